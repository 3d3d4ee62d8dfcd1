// Glyph cache entries without a display: cache geometry, and the pixels Font_CacheGlyph writes
// for each cache, kind and source type (reduction of supersampled bitmaps, edge kernels, the
// texture and software encodings, clipping to the cell, the index).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "font/VqFont.h"
#include "font/VqFontInternal.h"
#include "graphics/image/VqBaseImage.h"

using namespace ViRez;

namespace {

constexpr int CELL = 32;

// A font record with an empty cache of four slots.
struct TestFont {
    std::unique_ptr<FONT_HANDLE_DATA> record{new FONT_HANDLE_DATA()};
    std::vector<uint8_t> work, soft;

    TestFont(int kind, int edge, int texture, int colorBits)
    {
        Font_BuildBitCountTable();
        FONT_HANDLE_DATA& f = *record;
        f.Kind = kind;
        f.EdgeSize = edge;
        f.CellSize = CELL;
        f.TextureCache = texture;
        f.CacheColorBits = colorBits;
        f.CacheGraph = f.EdgeGraph = -1;
        f.SlotCount = 4;
        work.assign((CELL + 4) * (CELL + 4), 0);
        f.WorkBuffer = work.data();
        f.WorkBufferSize = static_cast<int>(work.size());
        for (int i = 0; i < FONT_GLYPH_ENTRY_COUNT; ++i) f.Glyphs[i].Slot = i;
        if (texture) {
            f.CacheWidth = 2 * CELL;
            f.CacheHeight = 2 * CELL;
            f.CellsPerColumn = 2;
            const int aa = (kind & 2) != 0;
            const PIXEL_FORMAT* format = Graphics_GetTextureColorFormat(aa, !aa, colorBits == 32, 0);
            EXPECT_NE(format, nullptr);
            f.CacheImage.Format = *format;
            f.CacheImage.Width = f.CacheWidth * ((kind & 1) ? 2 : 1);
            f.CacheImage.Height = f.CacheHeight;
            f.CacheImage.Pitch = format->BytesPerPixel * f.CacheImage.Width;
            f.CacheImage.Pixels = std::calloc(static_cast<size_t>(f.CacheImage.Pitch), f.CacheImage.Height);
        } else {
            f.SoftCacheBits = kind == 0 ? 1 : 8;
            f.SoftCachePitch = (CELL * f.SoftCacheBits + 7) / 8;
            f.CacheWidth = CELL;
            f.CacheHeight = 4 * CELL;
            f.CellsPerColumn = 4;
            soft.assign(static_cast<size_t>(f.SoftCachePitch) * f.CacheHeight, 0);
            f.SoftCache = soft.data();
        }
    }
    ~TestFont() { std::free(record->CacheImage.Pixels); }

    int Cache(int slot, unsigned code, int type, const std::vector<uint8_t>& bitmap, int width, int height, int pitch,
              int yOffset = 0)
    {
        return Font_CacheGlyph(record.get(), &record->Glyphs[slot], code, 0, type, bitmap.data(),
                               static_cast<unsigned>(width), static_cast<unsigned>(height),
                               static_cast<unsigned>(pitch), 0, yOffset, width, 0);
    }
    // Alpha of a texture pixel of slot 0's glyph area (edge image: x shifted by the cache width).
    uint32_t Alpha(int gx, int gy, int edgeImage = 0) const
    {
        const FONT_HANDLE_DATA& f = *record;
        const int e = (f.Kind & 1) ? f.EdgeSize : 0;
        const int x = 1 + e + gx + (edgeImage ? f.CacheWidth : 0);
        const int y = 1 + e + gy;
        const uint8_t* row =
            static_cast<const uint8_t*>(f.CacheImage.Pixels) + static_cast<size_t>(y) * f.CacheImage.Pitch;
        const uint32_t v = f.CacheImage.Format.BytesPerPixel == 2 ? reinterpret_cast<const uint16_t*>(row)[x]
                                                                  : reinterpret_cast<const uint32_t*>(row)[x];
        return (v & f.CacheImage.Format.AlphaMask) >> f.CacheImage.Format.AlphaShift;
    }
    // A byte of the software cache's slot 0, relative to the cell's corner.
    uint8_t Byte(int x, int y) const { return soft[static_cast<size_t>(y) * record->SoftCachePitch + x]; }
};

// One byte per pixel, width x height, all the given value.
std::vector<uint8_t> Levels(int width, int height, uint8_t value)
{
    return std::vector<uint8_t>(width * height, value);
}

// A 1-bit bitmap (rows of 4 bytes) with the first `count` pixels of every row set.
std::vector<uint8_t> Bits(int rows, int count)
{
    std::vector<uint8_t> b(static_cast<size_t>(rows) * 4, 0);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < count; ++x) b[y * 4 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return b;
}

}  // namespace

TEST(FontCacheSizeTest, TextureAndSoftwareSlotCounts)
{
    struct Case {
        int cell, wanted, max, width, height, slots;
    } cases[] = {
        {24, 0, 4096, 512, 512, 441},  // 262,144 >= 85 % of 640 x 480, 21 x 21 cells
        {8, 0, 4096, 512, 512, 2024},  // capped
        {24, 100, 4096, 256, 256, 100},
        {40, 0, 32, 32, 32, 0},  // the maximum texture size is below the cell
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(Font_ComputeTextureCacheSize(c.cell, c.wanted, 640, 480, c.max, &w, &h), c.slots) << c.cell;
        if (c.slots > 0 && c.slots < 2024) {
            EXPECT_EQ(w, c.width) << c.cell;
            EXPECT_EQ(h, c.height) << c.cell;
        }
    }
    // An edge font of cell size 24 doubles the width: 1024 x 512.
    EXPECT_EQ(Font_ComputeSoftCacheCount(16, 0), 1280);
    EXPECT_EQ(Font_ComputeSoftCacheCount(200, 0), 20);
    EXPECT_EQ(Font_ComputeSoftCacheCount(8, 0), 2024);
    EXPECT_EQ(Font_ComputeSoftCacheCount(16, 5000), 2024);
}

TEST(FontGlyphTest, TextureLevelEncodings)
{
    struct Case {
        const char* name;
        int kind, colorBits, type, level;  // type 2: level = set bits of an 8 x 8 block
        uint32_t alpha;
    } cases[] = {
        {"kind 2, 32-bit, full", 2, 32, 7, 64, 252},          {"kind 3, 32-bit, full", 3, 32, 7, 64, 255},
        {"kind 3, 32-bit, half", 3, 32, 7, 32, 127},          {"kind 2, 32-bit, level 1", 2, 32, 7, 1, 0},
        {"kind 2, 16-bit, level 1", 2, 16, 6, 1, 0},          {"kind 2, 16-bit, level 16", 2, 16, 6, 16, 15},
        {"kind 0x22, 16-bit, 64 bits", 0x22, 16, 2, 64, 15},  {"kind 0x22, 16-bit, 63 bits", 0x22, 16, 2, 63, 14},
        {"kind 0x22, 32-bit, 64 bits", 0x22, 32, 2, 64, 252},
    };
    for (const Case& c : cases) {
        TestFont font(c.kind, 1, 1, c.colorBits);
        if (c.type == 2) {
            std::vector<uint8_t> bitmap(8 * 4, 0);
            for (int bit = 0; bit < c.level; ++bit) bitmap[(bit / 8) * 4] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            ASSERT_EQ(font.Cache(0, 'A', 2, bitmap, 8, 8, 4), 0) << c.name;
        } else {
            ASSERT_EQ(font.Cache(0, 'A', c.type, Levels(4, 4, static_cast<uint8_t>(c.level)), 4, 4, 4), 0) << c.name;
        }
        EXPECT_EQ(font.Alpha(0, 0), c.alpha) << c.name;
    }
}

TEST(FontGlyphTest, SupersampledRowsFollowTheYOffsetRemainder)
{
    // y offset 5 at 4x: remainder 1, so the first output row sums three bitmap rows and one empty row.
    TestFont font(0x12, 1, 0, 16);
    ASSERT_EQ(font.Cache(0, 'A', 1, Bits(8, 4), 4, 8, 4, 5), 0);
    const FONT_GLYPH_ENTRY& e = font.record->Glyphs[0];
    EXPECT_EQ(e.YOffset, 1);
    EXPECT_EQ(e.Height, 3);
    EXPECT_EQ(e.Width, 1);
    EXPECT_EQ(font.Byte(0, 0), 12 - 1);
    EXPECT_EQ(font.Byte(0, 1), 16 - 1);
    EXPECT_EQ(font.Byte(0, 2), 4 - 1);
}

TEST(FontGlyphTest, EdgeKernels)
{
    // One glyph pixel: edge size 1 is a ring on the texture cache and a plus on the software cache.
    {
        TestFont texture(1, 1, 1, 16);
        ASSERT_EQ(texture.Cache(0, 'A', 0, Bits(1, 1), 1, 1, 4), 0);
        EXPECT_EQ(texture.Alpha(0, 0), 1u);
        EXPECT_EQ(texture.Alpha(0, 0, 1), 0u);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx != 0 || dy != 0) { EXPECT_EQ(texture.Alpha(dx, dy, 1), 1u) << dx << "," << dy; }
            }
        }
        EXPECT_EQ(texture.record->Glyphs[0].Width, 3);
    }
    struct Case {
        int edge;
        std::vector<int> rows;  // kernel pixels per row
    } cases[] = {
        {1, {1, 3, 1}},
        {2, {3, 5, 5, 5, 3}},
        {3, {1, 5, 5, 7, 5, 5, 1}},
        {4, {5, 7, 9, 9, 9, 9, 9, 7, 5}},
        {6, std::vector<int>(13, 13)},
    };
    for (const Case& c : cases) {
        TestFont font(1, c.edge, 0, 16);
        ASSERT_EQ(font.Cache(0, 'A', 0, Bits(1, 1), 1, 1, 4), 0);
        const int e = c.edge;
        EXPECT_EQ(font.Byte(e, e), 1) << e;
        for (int y = 0; y <= 2 * e; ++y) {
            int count = 0;
            for (int x = 0; x <= 2 * e; ++x) count += font.Byte(x, y) != 0;
            EXPECT_EQ(count, c.rows[y]) << "edge " << e << " row " << y;
        }
        EXPECT_EQ(font.Byte(2 * e + 1, e), 0) << e;
    }
    // Levels: the edge keeps the highest glyph level around it (software, kind 3).
    TestFont levels(3, 1, 0, 16);
    std::vector<uint8_t> two = {9, 16};
    ASSERT_EQ(levels.Cache(0, 'A', 6, two, 2, 1, 2), 0);
    EXPECT_EQ(levels.Byte(1, 1) & 0x0F, 8);
    EXPECT_EQ(levels.Byte(2, 1) & 0x0F, 15);
    EXPECT_EQ(levels.Byte(1, 1) >> 4, 15);
    EXPECT_EQ(levels.Byte(0, 1) >> 4, 8);
    EXPECT_EQ(levels.Byte(2, 0) >> 4, 15);
}

TEST(FontGlyphTest, GlyphsLargerThanTheCellStayInside)
{
    TestFont font(1, 2, 0, 16);
    std::memset(font.soft.data() + CELL * font.record->SoftCachePitch, 0x77, CELL * font.record->SoftCachePitch);
    const int big = 3 * CELL;
    std::vector<uint8_t> bitmap(static_cast<size_t>(big) * big, 1);
    ASSERT_EQ(font.Cache(0, 'W', 5, bitmap, big, big, big), 0);
    const FONT_GLYPH_ENTRY& e = font.record->Glyphs[0];
    EXPECT_LE(e.Width, CELL);
    EXPECT_LE(e.Height, CELL);
    for (int i = 0; i < CELL * font.record->SoftCachePitch; ++i) {
        ASSERT_EQ(font.soft[CELL * font.record->SoftCachePitch + i], 0x77) << i;
    }
    TestFont texture(3, 2, 1, 32);
    ASSERT_EQ(texture.Cache(0, 'W', 7, std::vector<uint8_t>(static_cast<size_t>(big) * big, 64), big, big, big), 0);
    EXPECT_LE(texture.record->Glyphs[0].Width, CELL - 1);
}

TEST(FontGlyphTest, ABitmapWithoutInkKeepsTheEdgeMargin)
{
    // A character of no width from a face without outlines: its cell is cleared, and the entry
    // still carries the edge margin on both sides.
    for (const int texture : {0, 1}) {
        TestFont font(1, 2, texture, 16);
        if (!texture) std::memset(font.soft.data(), 0x55, static_cast<size_t>(CELL) * font.record->SoftCachePitch);
        ASSERT_EQ(font.Cache(0, 0x200B, 5, Levels(4, 16, 0), 0, 16, 4), 0) << texture;
        const FONT_GLYPH_ENTRY& e = font.record->Glyphs[0];
        EXPECT_EQ(e.Width, 4) << texture;
        EXPECT_EQ(e.Height, 16 + 4) << texture;
        EXPECT_EQ(e.Advance, 4) << texture;
        EXPECT_EQ(font.record->CodeTable[0x200B].Entry, &e) << texture;
        if (!texture) {
            EXPECT_EQ(font.Byte(0, 0), 0);
            EXPECT_EQ(font.Byte(CELL - 1, CELL - 1), 0);
        } else {
            EXPECT_EQ(font.Alpha(0, 0), 0u);
            EXPECT_EQ(font.Alpha(0, 0, 1), 0u);
        }
    }
}

TEST(FontGlyphTest, IndexLinksAndEvictsCodes)
{
    TestFont font(2, 1, 0, 16);
    FONT_HANDLE_DATA& f = *font.record;
    const auto bitmap = Levels(2, 2, 16);
    ASSERT_EQ(font.Cache(0, 0x20B9F, 6, bitmap, 2, 2, 2), 0);
    EXPECT_EQ(f.BigCodeCount, 1);
    ASSERT_EQ(font.Cache(1, 0x20BA0, 6, bitmap, 2, 2, 2), 0);
    // Slot 0 taken by a plain character: the big code leaves the list, the later one moves down.
    ASSERT_EQ(font.Cache(0, 'x', 6, bitmap, 2, 2, 2), 0);
    EXPECT_EQ(f.BigCodeCount, 1);
    EXPECT_EQ(f.BigCodeList[0], &f.Glyphs[1]);
    EXPECT_EQ(f.CodeTable['x'].Present, 1);
    EXPECT_EQ(f.CodeTable['x'].Entry, &f.Glyphs[0]);
    ASSERT_EQ(font.Cache(0, 'y', 6, bitmap, 2, 2, 2), 0);
    EXPECT_EQ(f.CodeTable['x'].Present, 0);
    // A space writes no pixels: the cell keeps what it held.
    const uint8_t before = font.Byte(0, 0);
    ASSERT_EQ(Font_CacheGlyph(&f, &f.Glyphs[0], ' ', 1, 6, nullptr, 0, 0, 0, 0, 0, 7, 0), 0);
    EXPECT_EQ(font.Byte(0, 0), before);
    EXPECT_EQ(f.Glyphs[0].Advance, 7);
    EXPECT_EQ(f.Glyphs[0].Width, 0);
    // 1025 big codes: the oldest leaves the list.
    TestFont many(2, 1, 0, 16);
    FONT_HANDLE_DATA& m = *many.record;
    m.SlotCount = FONT_GLYPH_SLOT_MAX;
    for (int i = 0; i <= FONT_BIG_CODE_MAX; ++i) {
        ASSERT_EQ(Font_CacheGlyph(&m, &m.Glyphs[i], 0x20000 + i, 1, 6, nullptr, 0, 0, 0, 0, 0, 8, 0), 0);
    }
    EXPECT_EQ(m.BigCodeCount, FONT_BIG_CODE_MAX);
    EXPECT_EQ(m.BigCodeList[0]->Code, 0x20001u);
    EXPECT_EQ(m.Glyphs[0].InUse, 0);
}
