// The plain and the scaled blit against the reference model over formats, source kinds, modes,
// parameters, modifiers, paths and the MMX flag; pinned pixel values, sampling, clipping, stale
// run tables, refusals and hostile geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "SoftBlitReference.h"
#include "SoftTestSupport.h"
#include "graphics/VqGraphicsTestHooks.h"
#include "graphics/soft/VqMemImgBlit.h"
#include "system/VqWindow.h"

using namespace ViRez;
using namespace softtest;

namespace {


void FillBlitSource(MEMIMG* img, int kind, std::mt19937& rng)
{
    MEMIMG_STORAGE* s = img->Storage;
    const int type = s->FormatType;
    if (kind == PALETTE) {
        auto* pal = static_cast<uint8_t*>(s->PaletteTable);
        for (int i = 0; i < 256; ++i) {
            const uint32_t v = rng();
            std::memcpy(pal + i * (type == 1 ? 4 : 2), &v, type == 1 ? 4 : 2);
            if (type == 1) pal[i * 4 + 3] = 0;
        }
    }
    for (int y = 0; y < s->Height; ++y) {
        for (int x = 0; x < s->Width; ++x) {
            uint32_t v = rng();
            const bool keyed = rng() % 4 == 0;
            if (kind == PALETTE) v = keyed ? s->TransparentColor & 255 : v & 255;
            else if (kind == ALPHA) {
                const uint32_t a = c_alphas[rng() % 5];
                v = type == 1 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFF00FFFF) | a << 16;
            } else {
                v = type == 1 ? v & 0xFFFFFF : v & 0xFFFF;
                if (keyed) v = s->TransparentColor;
            }
            SoftRef::Write(s->Pixels + y * s->Pitch + x * MemImg_BytesPerPixel(s), MemImg_BytesPerPixel(s), v);
        }
    }
    MemImg_BuildRunTable(s);
    s->RunTableValid = 1;
}

class SoftBlit : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemImg_BuildBlendTables();
        MemImg_BuildBlendGraphTable(100, 60);
        MemImg_SetDrawBrightness(0xFFFFFF);
        MemImg_SetBlendMode(0, 255);
        RECT all{0, 0, 1 << 20, 1 << 20};
        MemImg_SetDrawArea(&all);
        MemImg_SetMmxFlagForTest(-1);
        m_mmxUsable = g_Window.Settings.MmxUsable;
    }
    void TearDown() override
    {
        MemImg_SetMmxFlagForTest(-1);
        g_Window.Settings.MmxUsable = m_mmxUsable;
    }
    int m_mmxUsable = 0;
};

// Every variant of both blits against the model on random images.
TEST_F(SoftBlit, EveryVariantMatchesTheModel)
{
    std::mt19937 rng(18);
    const int modes[] = {0, 1, 2, 3, 4, 5, 10, 11, 12, -1};
    const int params[] = {0, 1, 100, 127, 128, 129, 254, 255};
    const uint32_t brights[] = {0xFFFFFF, 0, 0x808080, 0xFFFFFE};
    int compared = 0;
    for (int type = 0; type < 2; ++type) {
        for (int kind = 0; kind < 3; ++kind) {
            Soft src, graph, dst, ref;
            ASSERT_EQ(CreateKindSource(&src.m, 21, 5, type, kind, 1), 0);
            ASSERT_EQ(MemImg_Create(&graph.m, 23, 6, -1, 0, 2, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&dst.m, 40, 18, -1, 0, type, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&ref.m, 40, 18, -1, 0, type, 0, 0, 0, nullptr), 0);
            FillBlitSource(&src.m, kind, rng);
            FillRandom(&graph.m, rng);
            MEMIMG view{};  // a sub-image view: never the run-table path
            MemImg_MakeSubImage(&view, &src.m, 1, 1, 18, 4);
            MEMIMG smallGraph{};  // a blend graph that covers only part of the source
            MemImg_MakeSubImage(&smallGraph, &graph.m, 2, 1, 15, 3);
            for (int mode : modes)
                for (int p : params)
                    for (uint32_t bright : brights)
                        for (int useGraph = 0; useGraph < 2; ++useGraph)
                            for (int T = 0; T < 3; ++T)
                                for (int path = 0; path < 4; ++path)
                                    for (int mmx = 0; mmx < 2; ++mmx) {
                                        MemImg_SetBlendMode(mode, p);
                                        MemImg_SetDrawBrightness(bright);
                                        MemImg_SetMmxFlagForTest(mmx);
                                        const RECT area{2, 1, 38, 16};
                                        MemImg_SetDrawArea(&area);
                                        FillRandom(&dst.m, rng);
                                        std::memcpy(ref.m.Storage->Pixels, dst.m.Storage->Pixels,
                                                    size_t(dst.m.Storage->Pitch) * 18);
                                        SoftRef::State st = ModelState();
                                        st.mmx = mmx;
                                        const MEMIMG* g = !useGraph ? nullptr : rng() % 2 ? &graph.m : &smallGraph;
                                        // 0 whole source unclipped, 1 clipped on the left and top, 2 a
                                        // view, 3 scaled (enlarged, reduced or mirrored).
                                        if (path < 3) {
                                            const MEMIMG* s = path == 2 ? &view : &src.m;
                                            const int x = path == 1 ? -1 : 6, y = path == 1 ? -2 : 5;
                                            MemImg_DrawImage(&dst.m, s, x, y, T, g);
                                            SoftRef::Plain(st, &ref.m, s, x, y, T, g);
                                        } else {
                                            const RECT rects[] = {
                                                {3, 2, 39, 13}, {30, 12, 5, 3}, {0, 0, 4, 3}, {37, 0, 1, 17}};
                                            const RECT r = rects[rng() % 4];
                                            MemImg_DrawStretched(&dst.m, &src.m, &r, T, g);
                                            SoftRef::Scaled(st, &ref.m, &src.m, r, T, g);
                                        }
                                        ++compared;
                                        ASSERT_TRUE(SameStorage(dst.m, ref.m))
                                            << "type " << type << " kind " << kind << " mode " << mode << " p " << p
                                            << " bright " << std::hex << bright << std::dec << " graph " << useGraph
                                            << " T " << T << " path " << path << " mmx " << mmx;
                                    }
            MemImg_Release(&view);
            MemImg_Release(&smallGraph);
        }
    }
    EXPECT_GT(compared, 0);
}

// Alpha sources in mode 0 are drawn whole rows at a time. Against the model, byte for byte: every
// alpha value (0 and 255 often), rows of every width from 1 to 40 (whole vector steps and their
// tails), the run-table path, its runs made stale by a later change of the pixels (the runs still
// decide), and the general path (clipped, and with transparency 2).
TEST_F(SoftBlit, AlphaRowsMatchTheModelByteForByte)
{
    std::mt19937 rng(47);
    int compared = 0;
    for (int type = 0; type < 2; ++type) {
        for (int width = 1; width <= 40; ++width) {
            Soft src, dst, ref;
            ASSERT_EQ(MemImg_Create(&src.m, width, 7, -1, 0, type, 0, 1, 1, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&dst.m, width + 4, 10, -1, 0, type, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&ref.m, width + 4, 10, -1, 0, type, 0, 0, 0, nullptr), 0);
            MEMIMG_STORAGE* ss = src.m.Storage;
            auto setAlpha = [&](int x, int y, uint32_t a) {
                uint8_t* p = ss->Pixels + y * ss->Pitch + x * 4;
                const uint32_t v = SoftRef::Read(p, 4);
                SoftRef::Write(p, 4, type == 1 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFF00FFFF) | a << 16);
            };
            auto anyAlpha = [&] {
                return rng() % 3 == 0 ? (rng() % 2 ? 255u : 0u) : static_cast<uint32_t>(rng() % 256);
            };
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < width; ++x) {
                    SoftRef::Write(ss->Pixels + y * ss->Pitch + x * 4, 4, static_cast<uint32_t>(rng()));
                    setAlpha(x, y, anyAlpha());
                }
            MemImg_BuildRunTable(ss);
            ss->RunTableValid = 1;
            for (int stale = 0; stale < 2; ++stale) {
                if (stale)
                    for (int y = 0; y < 7; ++y)
                        for (int x = 0; x < width; ++x)
                            if (rng() % 3 == 0) setAlpha(x, y, anyAlpha());
                for (int T = 1; T <= 2; ++T)
                    for (int clipped = 0; clipped < 2; ++clipped) {
                        FillRandom(&dst.m, rng);
                        std::memcpy(ref.m.Storage->Pixels, dst.m.Storage->Pixels, size_t(dst.m.Storage->Pitch) * 10);
                        const int x = clipped ? -1 : 2, y = clipped ? -2 : 1;
                        MemImg_DrawImage(&dst.m, &src.m, x, y, T, nullptr);
                        SoftRef::Plain(ModelState(), &ref.m, &src.m, x, y, T, nullptr);
                        ++compared;
                        ASSERT_TRUE(SameStorage(dst.m, ref.m)) << "type " << type << " width " << width << " stale "
                                                               << stale << " T " << T << " clipped " << clipped;
                    }
            }
        }
    }
    EXPECT_EQ(compared, 2 * 40 * 2 * 2 * 2);
}

// A one-pixel draw: source value s onto destination value d, returning the new destination value.
uint32_t OnePixel(int type, int kind, uint32_t s, uint32_t d, int T = 0, bool stretch = false, uint32_t palette = 0)
{
    Soft src, dst;
    EXPECT_EQ(MemImg_Create(&src.m, 1, 1, -1, 0x7777, type, kind == PALETTE, kind == ALPHA, 0, nullptr), 0);
    EXPECT_EQ(MemImg_Create(&dst.m, 1, 1, -1, 0, type, 0, 0, 0, nullptr), 0);
    const int sb = MemImg_BytesPerPixel(src.m.Storage), db = type == 1 ? 4 : 2;
    if (kind == PALETTE) {
        SoftRef::Write(static_cast<uint8_t*>(src.m.Storage->PaletteTable) + 5 * db, db, palette);
        s = 5;
    }
    SoftRef::Write(src.m.Pixels, sb, s);
    SoftRef::Write(dst.m.Pixels, db, d);
    if (stretch) {
        const RECT r{1, 0, 0, 1};  // mirrored: the stepping loop, one pixel
        MemImg_DrawStretched(&dst.m, &src.m, &r, T, nullptr);
    } else {
        MemImg_DrawImage(&dst.m, &src.m, 0, 0, T, nullptr);
    }
    return SoftRef::Read(dst.m.Pixels, db);
}

TEST_F(SoftBlit, PinnedPixelValues)
{
    // 32-bit full-strength add: the fourth byte takes the carry out of red without MMX.
    MemImg_SetBlendMode(2, 255);
    MemImg_SetMmxFlagForTest(0);
    EXPECT_EQ(OnePixel(1, DIRECT, 0x00C08040, 0x00404040), 0x01FFC080u);
    MemImg_SetMmxFlagForTest(1);
    EXPECT_EQ(OnePixel(1, DIRECT, 0x00C08040, 0x00404040), 0x00FFC080u);
    // 32-bit packed subtract of a zero amount.
    MemImg_SetBlendMode(3, 1);
    EXPECT_EQ(OnePixel(1, DIRECT, 0x00101010, 0x12345678), 0x00355778u);
    // RGB565 add of blue onto blue carries into green, plain and scaled.
    MemImg_SetBlendMode(2, 255);
    EXPECT_EQ(OnePixel(0, DIRECT, 0x001F, 0x001F), 0x003Fu);
    EXPECT_EQ(OnePixel(0, DIRECT, 0x001F, 0x001F, 0, true), 0x003Fu);
    EXPECT_EQ(OnePixel(0, DIRECT, 0xFFFF, 0x0000), 0xF7DFu);
    EXPECT_EQ(OnePixel(0, DIRECT, 0xFFFF, 0x0000, 0, true), 0xFFFFu);
    // Palette subtract at parameter 0 clears the low green bit and sets the low red bit.
    MemImg_SetBlendMode(3, 0);
    EXPECT_EQ(OnePixel(0, PALETTE, 0, 0x1234, 0, false, 0xFFFF), 0x1A14u);
    EXPECT_EQ(OnePixel(0, DIRECT, 0xFFFF, 0x1234), 0x1234u);
    MemImg_SetBlendMode(3, 255);
    EXPECT_EQ(OnePixel(0, DIRECT, 0xF800, 0xFFFF), 0x0FDFu);
    EXPECT_EQ(OnePixel(0, DIRECT, 0xF800, 0xFFFF, 0, true), 0x0FDFu);
    // Multiply: white onto white darkens.
    MemImg_SetBlendMode(4, 0);
    EXPECT_EQ(OnePixel(0, DIRECT, 0xFFFF, 0xFFFF), 0xF7DEu);
    MemImg_SetBlendMode(10, 255);
    EXPECT_EQ(OnePixel(0, DIRECT, 0x0000, 0x1234, 0, true), 0xFFFFu);
    // Mode 1 at 100: the plain blit's 6-bit table, the scaled blit's signed table.
    MemImg_SetBlendMode(1, 100);
    EXPECT_EQ(OnePixel(0, DIRECT, 0xFFFF, 0x0000, 0, true), uint32_t(12 << 11 | 24 << 5 | 12));
    MemImg_SetBlendMode(1, 128);
    EXPECT_EQ(OnePixel(0, DIRECT, 0x0000, 0xFFFF, 0, true), uint32_t(16 << 11 | 32 << 5 | 16));
    // An alpha pixel with alpha 255 in mode 0: copied with transparency on, weighed without.
    MemImg_SetBlendMode(0, 0);
    EXPECT_EQ(OnePixel(0, ALPHA, 0x00FFFFFF, 0x0000, 1, true), 0xFFFFu);
    EXPECT_EQ(OnePixel(0, ALPHA, 0x00FFFFFF, 0x0000, 0, true), 0xF7DEu);
    MemImg_SetBlendMode(4, 0);
    EXPECT_EQ(OnePixel(0, ALPHA, 0x0000FFFF, 0x1234, 1, true), 0x1234u);
    EXPECT_EQ(OnePixel(0, ALPHA, 0x0000FFFF, 0x1234, 1, false), 0x0000u);
}

// Unforced, the blits take the MMX flag the system information set, not the processor's own.
TEST_F(SoftBlit, FullStrengthFollowsTheSystemMmxFlag)
{
    MemImg_SetBlendMode(2, 255);
    g_Window.Settings.MmxUsable = 0;
    EXPECT_EQ(OnePixel(1, DIRECT, 0x00C08040, 0x00404040), 0x01FFC080u);
    g_Window.Settings.MmxUsable = 1;
    EXPECT_EQ(OnePixel(1, DIRECT, 0x00C08040, 0x00404040), 0x00FFC080u);
    MemImg_SetBlendMode(3, 255);
    EXPECT_EQ(OnePixel(1, DIRECT, 0x01102030, 0x05806040), 0x04704010u);  // every byte on its own
    g_Window.Settings.MmxUsable = 0;
    EXPECT_EQ(OnePixel(1, DIRECT, 0x01102030, 0x05806040), 0x00714110u);  // the packed subtract
}

// The RGB565 add and subtract at full strength on the plain blit's general path go by pixel pairs
// from the first drawn pixel of the row: the right pixel's blue lowest bit is the left red's carry
// (add) or starts set less the left red's borrow (subtract); a pixel whose partner is transparent,
// and the last of an odd row, is drawn alone.
TEST_F(SoftBlit, FullStrengthRgb565GoesByPairs)
{
    struct Case {
        const char* what;
        int mode, T, x;
        uint32_t src[3], dst[3], expect[3];
    };
    const uint32_t key = 0xF81F;
    const Case cases[] = {
        {"add: the right blue loses its lowest bit", 2, 0, 0, {1, 1, 1}, {0, 0, 0}, {1, 0, 1}},
        {"add: left red carry", 2, 0, 0, {0x8000, 0, 0x8000}, {0x8000, 0, 0x8000}, {0xF800, 0x0001, 0xF800}},
        {"add: white pairs saturate", 2, 0, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {0xF7DF, 0xF7DE, 0xF7DF}},
        {"subtract: nothing from black sets the right blue", 3, 0, 0, {0, 0, 0}, {0, 0, 0}, {0x0800, 0x0801, 0x0800}},
        {"subtract: left red borrow", 3, 0, 0, {0xF800, 0, 0}, {0, 0, 0}, {0x0000, 0x0800, 0x0800}},
        {"add: a keyed partner leaves the pixel alone", 2, 1, 0, {key, 1, 1}, {0, 0, 0}, {0, 1, 1}},
        {"subtract: a keyed partner leaves the pixel alone", 3, 1, 0, {0, key, 0}, {0, 0, 0}, {0x0800, 0, 0x0800}},
        {"add: pairs start at the first drawn pixel", 2, 0, -1, {1, 1, 1}, {0, 0, 0x1234}, {1, 0, 0x1234}},
    };
    for (const Case& c : cases) {
        Soft src, dst;
        ASSERT_EQ(MemImg_Create(&src.m, 3, 1, -1, key, 0, 0, 0, 0, nullptr), 0);
        ASSERT_EQ(MemImg_Create(&dst.m, 3, 1, -1, 0, 0, 0, 0, 0, nullptr), 0);
        for (int i = 0; i < 3; ++i) {
            SoftRef::Write(src.m.Pixels + 2 * i, 2, c.src[i]);
            SoftRef::Write(dst.m.Pixels + 2 * i, 2, c.dst[i]);
        }
        MemImg_SetBlendMode(c.mode, 255);
        MemImg_DrawImage(&dst.m, &src.m, c.x, 0, c.T, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(SoftRef::Read(dst.m.Pixels + 2 * i, 2), c.expect[i]) << c.what << ", pixel " << i;
    }
}

// The pair loops against the model: direct and palette sources, rows of every vector step and
// tail, cut on the left by even and odd counts, keyed runs of every length (eight keyed pixels in
// a step included); drawn whole with transparency 1 they take the run table, which has no pairs.
TEST_F(SoftBlit, FullStrengthPairsMatchTheModel)
{
    std::mt19937 rng(29);
    const int widths[] = {1, 2, 3, 7, 8, 9, 16, 17, 33};
    const int runs[] = {1, 2, 5, 9, 17};
    for (int kind : {DIRECT, PALETTE})
        for (int w : widths) {
            Soft src, dst, ref;
            const uint32_t key = kind == PALETTE ? 7 : 0xF81F;
            ASSERT_EQ(MemImg_Create(&src.m, w, 5, -1, key, 0, kind == PALETTE, 0, 1, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&dst.m, w + 4, 7, -1, 0, 0, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&ref.m, w + 4, 7, -1, 0, 0, 0, 0, 0, nullptr), 0);
            FillBlitSource(&src.m, kind, rng);
            const int bytes = MemImg_BytesPerPixel(src.m.Storage);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x / runs[y]) % 2 == y % 2)
                        SoftRef::Write(src.m.Pixels + y * src.m.Storage->Pitch + x * bytes, bytes, key);
            MemImg_BuildRunTable(src.m.Storage);  // drawn whole with T = 1: the runs, no pairs
            for (int mode : {2, 3})
                for (int T = 0; T < 3; ++T)
                    for (int x : {2, -1, -2, -3}) {
                        MemImg_SetBlendMode(mode, 255);
                        FillRandom(&dst.m, rng);
                        std::memcpy(ref.m.Storage->Pixels, dst.m.Storage->Pixels, size_t(dst.m.Storage->Pitch) * 7);
                        MemImg_DrawImage(&dst.m, &src.m, x, 1, T, nullptr);
                        SoftRef::Plain(ModelState(), &ref.m, &src.m, x, 1, T, nullptr);
                        ASSERT_TRUE(SameStorage(dst.m, ref.m))
                            << "kind " << kind << " width " << w << " mode " << mode << " T " << T << " x " << x;
                    }
        }
}

TEST_F(SoftBlit, BlendGraphTableEdges)
{
    MemImg_BuildBlendGraphTable(64, 0);
    EXPECT_EQ(MemImg_BlendGraphTable[63], 0);
    EXPECT_EQ(MemImg_BlendGraphTable[64], 192);
    EXPECT_EQ(MemImg_BlendGraphTable[65], 255);
    MemImg_BuildBlendGraphTable(128, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImg_BlendGraphTable[i], i);
    // Border 0: every weight 255; border 255: 0 but the last one or two entries.
    struct Edge {
        int border, range, last2, last;
    };
    for (const Edge& e : {Edge{255, 0, 0, 1}, Edge{255, 2, 0, 2}, Edge{255, 188, 1, 2}, Edge{255, 255, 0, 1}}) {
        MemImg_BuildBlendGraphTable(e.border, e.range);
        EXPECT_EQ(MemImg_BlendGraphTable[0], 0) << e.range;
        EXPECT_EQ(MemImg_BlendGraphTable[253], 0) << e.range;
        EXPECT_EQ(MemImg_BlendGraphTable[254], e.last2) << e.range;
        EXPECT_EQ(MemImg_BlendGraphTable[255], e.last) << e.range;
    }
    MemImg_BuildBlendGraphTable(0, 77);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImg_BlendGraphTable[i], 255);
    // Values outside 0-255 are taken as the nearest end (a range of -1 divides by nothing).
    uint8_t clamped[256];
    MemImg_BuildBlendGraphTable(255, 0);
    std::memcpy(clamped, MemImg_BlendGraphTable, 256);
    MemImg_BuildBlendGraphTable(INT32_MAX, -1);
    EXPECT_EQ(std::memcmp(clamped, MemImg_BlendGraphTable, 256), 0);
    MemImg_BuildBlendGraphTable(0, 255);
    std::memcpy(clamped, MemImg_BlendGraphTable, 256);
    MemImg_BuildBlendGraphTable(INT32_MIN, INT32_MAX);
    EXPECT_EQ(std::memcmp(clamped, MemImg_BlendGraphTable, 256), 0);
}

// The source column each destination column of a one-row scaled draw shows.
std::vector<int> SampledColumns(int srcW, RECT r)
{
    Soft src, dst;
    EXPECT_EQ(MemImg_Create(&src.m, srcW, 1, -1, 0xFFFF, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(MemImg_Create(&dst.m, 16, 1, -1, 0, 0, 0, 0, 0, nullptr), 0);
    std::memset(dst.m.Pixels, 0, 2 * 16);                                                  // new pixels are not cleared
    for (int x = 0; x < srcW; ++x) SoftRef::Write(src.m.Pixels + 2 * x, 2, (x + 1) << 5);  // in green
    MemImg_DrawStretched(&dst.m, &src.m, &r, 0, nullptr);
    std::vector<int> out;
    for (int x = 0; x < 16; ++x)
        if (const uint32_t v = SoftRef::Read(dst.m.Pixels + 2 * x, 2) >> 5 & 63) out.push_back(int(v) - 1);
    return out;
}

TEST_F(SoftBlit, ScaledSampling)
{
    EXPECT_EQ(SampledColumns(5, {0, 0, 11, 1}), (std::vector<int>{0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(SampledColumns(8, {0, 0, 4, 1}), (std::vector<int>{0, 1, 3, 5}));     // strict copy
    EXPECT_EQ(SampledColumns(5, {5, 0, 0, 1}), (std::vector<int>{4, 3, 2, 1, 0}));  // mirrored
    MemImg_SetDrawBrightness(0xFEFFFF);                                          // red only: green carries the column
    EXPECT_EQ(SampledColumns(8, {0, 0, 4, 1}), (std::vector<int>{0, 2, 4, 6}));  // inclusive
    MemImg_SetDrawBrightness(0xFFFFFF);
    // Cut by one column: the strict rule follows its formula, the inclusive one the unclipped run.
    MemImg_SetBlendMode(0, 0);
    const RECT area{1, 0, 100, 100};
    MemImg_SetDrawArea(&area);
    EXPECT_EQ(SampledColumns(8, {0, 0, 4, 1}), (std::vector<int>{2, 3, 5}));
    MemImg_SetBlendMode(1, 255);
    EXPECT_EQ(SampledColumns(8, {0, 0, 4, 1}), (std::vector<int>{2, 3, 5}));
    MemImg_SetDrawBrightness(0xFEFFFF);
    EXPECT_EQ(SampledColumns(8, {0, 0, 4, 1}), (std::vector<int>{2, 4, 6}));
}

// Clipping at every edge and corner, draw area inset with a sentinel border, mirrored draws.
TEST_F(SoftBlit, ClippingKeepsTheBorder)
{
    std::mt19937 rng(7);
    Soft src, graph, dst, ref;
    ASSERT_EQ(MemImg_Create(&src.m, 6, 5, -1, 0x1234, 0, 0, 1, 1, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&graph.m, 6, 5, -1, 0, 2, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&dst.m, 20, 16, -1, 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&ref.m, 20, 16, -1, 0, 0, 0, 0, 0, nullptr), 0);
    FillBlitSource(&src.m, ALPHA, rng);
    FillRandom(&graph.m, rng);
    const RECT area{3, 2, 17, 13};
    MemImg_SetDrawArea(&area);
    MemImg_SetBlendMode(1, 200);
    for (int x = -4; x <= 16; x += 2) {
        for (int y = -4; y <= 13; y += 3) {
            for (int mirror = 0; mirror < 3; ++mirror) {
                FillRandom(&dst.m, rng);
                std::memcpy(ref.m.Storage->Pixels, dst.m.Storage->Pixels, size_t(dst.m.Storage->Pitch) * 16);
                if (mirror == 0) {
                    MemImg_DrawImage(&dst.m, &src.m, x, y, 1, &graph.m);
                    SoftRef::Plain(ModelState(), &ref.m, &src.m, x, y, 1, &graph.m);
                } else {
                    const RECT r = mirror == 1 ? RECT{x + 9, y, x, y + 7} : RECT{x, y + 8, x + 4, y};
                    MemImg_DrawStretched(&dst.m, &src.m, &r, 1, &graph.m);
                    SoftRef::Scaled(ModelState(), &ref.m, &src.m, r, 1, &graph.m);
                }
                ASSERT_TRUE(SameStorage(dst.m, ref.m)) << x << "," << y << " mirror " << mirror;
                for (int row = 0; row < 16; ++row)
                    for (int col = 0; col < 20; ++col)
                        if (row < 2 || row >= 13 || col < 3 || col >= 17) {
                            const size_t at = row * dst.m.Storage->Pitch + col * 2;
                            ASSERT_EQ(std::memcmp(dst.m.Pixels + at, ref.m.Pixels + at, 2), 0);
                        }
            }
        }
    }
    // Cut by 3 columns and 1 row: the blend graph is read from (3, 1) on.
    Soft one;
    ASSERT_EQ(MemImg_Create(&one.m, 6, 5, -1, 0, 0, 0, 0, 0, nullptr), 0);
    MemImg_FillRect(&one.m, nullptr, 0xFFFF);
    std::memset(graph.m.Pixels, 0, size_t(graph.m.Storage->Pitch) * 5);
    graph.m.Pixels[1 * graph.m.Storage->Pitch + 3] = 255;
    MemImg_BuildBlendGraphTable(128, 255);
    MemImg_SetBlendMode(0, 0);
    MemImg_FillRect(&dst.m, nullptr, 0);
    MemImg_DrawImage(&dst.m, &one.m, 0, 1, 0, &graph.m);
    EXPECT_NE(SoftRef::Read(dst.m.Pixels + 2 * dst.m.Storage->Pitch + 3 * 2, 2), 0u);
    EXPECT_EQ(SoftRef::Read(dst.m.Pixels + 2 * dst.m.Storage->Pitch + 4 * 2, 2), 0u);
}

// The keyed copy through the run table on runs of every length: one pixel, a few, wide moves,
// longer than one run (split at 64), and rows of one to 150 pixels, against the model.
TEST_F(SoftBlit, KeyedRunsOfEveryLength)
{
    std::mt19937 rng(7);
    const int widths[] = {1, 3, 8, 21, 64, 65, 150};
    for (int type = 0; type < 2; ++type)
        for (int w : widths) {
            Soft src, dst, ref;
            const uint32_t key = type ? 0x123456 : 0x1234;
            ASSERT_EQ(MemImg_Create(&src.m, w, 6, -1, key, type, 0, 0, 1, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&dst.m, w + 4, 8, -1, 0, type, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&ref.m, w + 4, 8, -1, 0, type, 0, 0, 0, nullptr), 0);
            const int bytes = type ? 4 : 2;
            for (int y = 0; y < 6; ++y) {
                // Alternating runs whose lengths grow with the row: 1, 2, 5, 9, 17, 70 pixels.
                const int len[] = {1, 2, 5, 9, 17, 70};
                for (int x = 0; x < w; ++x) {
                    const bool keyed = (x / len[y]) % 2 == (y % 2);
                    // The low bit set: never the key.
                    const uint32_t v = keyed ? key : (rng() & (type ? 0xFFFFFF : 0xFFFF)) | 1;
                    SoftRef::Write(src.m.Pixels + y * src.m.Storage->Pitch + x * bytes, bytes, v);
                }
            }
            MemImg_BuildRunTable(src.m.Storage);
            src.m.Storage->RunTableValid = 1;
            FillRandom(&dst.m, rng);
            std::memcpy(ref.m.Storage->Pixels, dst.m.Storage->Pixels, size_t(dst.m.Storage->Pitch) * 8);
            MemImg_DrawImage(&dst.m, &src.m, 2, 1, 1, nullptr);
            SoftRef::Plain(ModelState(), &ref.m, &src.m, 2, 1, 1, nullptr);
            EXPECT_TRUE(SameStorage(dst.m, ref.m)) << "type " << type << " width " << w;
        }
}

// A picture stretched onto itself reads rows the draw has already changed, as the model does.
TEST_F(SoftBlit, StretchOntoItself)
{
    std::mt19937 rng(9);
    const RECT rects[] = {{0, 0, 24, 18}, {24, 18, 0, 0}, {-3, -2, 20, 30}};
    for (int type = 0; type < 2; ++type)
        for (const RECT& r : rects) {
            Soft img, ref;
            ASSERT_EQ(MemImg_Create(&img.m, 12, 9, -1, 0, type, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&ref.m, 12, 9, -1, 0, type, 0, 0, 0, nullptr), 0);
            FillRandom(&img.m, rng);
            std::memcpy(ref.m.Storage->Pixels, img.m.Storage->Pixels, size_t(img.m.Storage->Pitch) * 9);
            MemImg_DrawStretched(&img.m, &img.m, &r, 0, nullptr);
            SoftRef::Scaled(ModelState(), &ref.m, &ref.m, r, 0, nullptr);
            EXPECT_TRUE(SameStorage(img.m, ref.m)) << "type " << type << " rect " << r.left << "," << r.top;
        }
}

TEST_F(SoftBlit, StaleRunTable)
{
    Soft src, dst;
    ASSERT_EQ(MemImg_Create(&src.m, 4, 3, -1, 0x0000, 0, 0, 0, 1, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&dst.m, 8, 8, -1, 0, 0, 0, 0, 0, nullptr), 0);
    MemImg_FillRect(&src.m, nullptr, 0x1111);
    MemImg_BuildRunTable(src.m.Storage);
    src.m.Storage->RunTableValid = 1;
    SoftRef::Write(src.m.Pixels + 2 * 2 + src.m.Storage->Pitch, 2, 0x0000);  // now keyed; the runs say opaque
    auto at = [&](int x, int y) { return SoftRef::Read(dst.m.Pixels + y * dst.m.Storage->Pitch + x * 2, 2); };
    MemImg_FillRect(&dst.m, nullptr, 0x5555);
    MemImg_DrawImage(&dst.m, &src.m, 1, 1, 1, nullptr);
    EXPECT_EQ(at(3, 2), 0x0000u);  // the runs decide
    MemImg_FillRect(&dst.m, nullptr, 0x5555);
    MemImg_DrawImage(&dst.m, &src.m, 1, 1, 2, nullptr);
    EXPECT_EQ(at(3, 2), 0x5555u);  // the pixels decide
    MemImg_FillRect(&dst.m, nullptr, 0x5555);
    MemImg_DrawImage(&dst.m, &src.m, -1, 1, 1, nullptr);
    EXPECT_EQ(at(1, 2), 0x5555u);  // clipped
    MEMIMG view{};
    MemImg_MakeSubImage(&view, &src.m, 1, 1, 3, 2);
    MemImg_FillRect(&dst.m, nullptr, 0x5555);
    MemImg_DrawImage(&dst.m, &view, 0, 0, 1, nullptr);
    EXPECT_EQ(at(1, 0), 0x5555u);  // a view follows its pixels and stays in its rectangle
    EXPECT_EQ(at(3, 0), 0x5555u);
    EXPECT_EQ(at(0, 2), 0x5555u);
    MemImg_Release(&view);
    // A run reaching past the row's end (64 opaque pixels in a row of 4) stops at the row's end,
    // in the copy and in a blending mode.
    src.m.Storage->RunTable[0] = 0x40 | 63;
    for (int mode : {0, 2}) {
        MemImg_SetBlendMode(mode, 255);
        MemImg_FillRect(&dst.m, nullptr, 0x0000);
        MemImg_DrawImage(&dst.m, &src.m, 1, 1, 1, nullptr);
        EXPECT_EQ(at(4, 1), 0x1111u) << mode;
        for (int x = 5; x < 8; ++x) EXPECT_EQ(at(x, 1), 0x0000u) << mode << " " << x;
        EXPECT_EQ(at(0, 2), 0x0000u) << mode;
    }
}

TEST_F(SoftBlit, RefusalsLeaveTheTargetAlone)
{
    Soft s16, s32, pal, chan, d16, d32, dpal, dalpha;
    ASSERT_EQ(MemImg_Create(&s16.m, 4, 4, -1, 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&s32.m, 4, 4, -1, 0, 1, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&pal.m, 4, 4, -1, 0, 1, 1, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&chan.m, 4, 4, -1, 0, 2, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&d16.m, 8, 8, -1, 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&d32.m, 8, 8, -1, 0, 1, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&dpal.m, 8, 8, -1, 0, 1, 1, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&dalpha.m, 8, 8, -1, 0, 1, 0, 1, 0, nullptr), 0);
    MemImg_FillRect(&s16.m, nullptr, 0xFFFF);
    MemImg_FillRect(&s32.m, nullptr, 0xFFFFFFFF);
    auto unchanged = [](MEMIMG* dst, auto draw) {
        MemImg_FillRect(dst, nullptr, 0x1234);
        std::vector<uint8_t> before(dst->Storage->Pixels, dst->Storage->Pixels + dst->Storage->Pitch * dst->Height);
        draw();
        return std::memcmp(before.data(), dst->Storage->Pixels, before.size()) == 0;
    };
    const RECT big{0, 0, 7, 6};
    EXPECT_TRUE(unchanged(&d16.m, [&] { MemImg_DrawImage(&d16.m, &s32.m, 0, 0, 0, nullptr); }));
    EXPECT_TRUE(unchanged(&dpal.m, [&] { MemImg_DrawImage(&dpal.m, &s32.m, 0, 0, 0, nullptr); }));
    EXPECT_TRUE(unchanged(&dalpha.m, [&] { MemImg_DrawImage(&dalpha.m, &s32.m, 0, 0, 0, nullptr); }));
    EXPECT_FALSE(unchanged(&dalpha.m, [&] { MemImg_DrawStretched(&dalpha.m, &s32.m, &big, 0, nullptr); }));
    EXPECT_TRUE(unchanged(&d16.m, [&] { MemImg_DrawImage(&d16.m, &chan.m, 0, 0, 0, nullptr); }));
    MEMIMG invalidGraph{};
    EXPECT_TRUE(unchanged(&d16.m, [&] { MemImg_DrawImage(&d16.m, &s16.m, 0, 0, 0, &invalidGraph); }));
    EXPECT_TRUE(unchanged(&d16.m, [&] { MemImg_DrawStretched(&d16.m, &s16.m, &big, 0, &invalidGraph); }));
    for (int mode : {5, 6, 7, 8, 9, 12, -1}) {
        MemImg_SetBlendMode(mode, 128);
        EXPECT_TRUE(unchanged(&d32.m, [&] { MemImg_DrawImage(&d32.m, &s32.m, 0, 0, 0, nullptr); })) << mode;
        EXPECT_TRUE(unchanged(&d32.m, [&] { MemImg_DrawStretched(&d32.m, &s32.m, &big, 0, nullptr); })) << mode;
        // The palette copy is made before the mode is looked at.
        static_cast<uint32_t*>(pal.m.Storage->PaletteTable)[255] = 0xABCDEF;
        MemImg_PaletteCopy[255] = 0;
        MemImg_DrawImage(&d32.m, &pal.m, 0, 0, 0, nullptr);
        EXPECT_EQ(MemImg_PaletteCopy[255], 0xABCDEFu);
    }
    // A same-size scaled draw is the plain blit, byte for byte.
    Soft a, b;
    ASSERT_EQ(MemImg_Create(&a.m, 8, 8, -1, 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&b.m, 8, 8, -1, 0, 0, 0, 0, 0, nullptr), 0);
    MemImg_SetBlendMode(1, 128);
    const RECT same{2, 3, 6, 7};
    MemImg_FillRect(&a.m, nullptr, 0x8410);
    MemImg_FillRect(&b.m, nullptr, 0x8410);
    MemImg_DrawStretched(&a.m, &s16.m, &same, 0, nullptr);
    MemImg_DrawImage(&b.m, &s16.m, 2, 3, 0, nullptr);
    EXPECT_TRUE(SameStorage(a.m, b.m));
}

// A 16-bit image with alpha has 4-byte pixels: the colour in the low 16 bits, the alpha above it. A
// scaled draw into it puts each pixel's colour in its own place from the clipped corner on, as the
// model does, and leaves every alpha as it was; written 2 bytes apart, the colours would fall into
// their neighbours' alphas and the drawn row would shrink to half its width.
TEST_F(SoftBlit, AScaledDrawIntoASixteenBitImageWithAlphaKeepsEachPixelInItsPlace)
{
    std::mt19937 rng(61);
    int compared = 0;
    for (int kind = 0; kind < 3; ++kind) {
        Soft src, graph, dst, ref;
        ASSERT_EQ(MemImg_Create(&src.m, 7, 5, -1, kind == PALETTE ? 3 : 0x1234, 0, kind == PALETTE, kind == ALPHA, 0,
                                nullptr),
                  0);
        ASSERT_EQ(MemImg_Create(&graph.m, 7, 5, -1, 0, 2, 0, 0, 0, nullptr), 0);
        ASSERT_EQ(MemImg_Create(&dst.m, 30, 20, -1, 0, 0, 0, 1, 0, nullptr), 0);
        ASSERT_EQ(MemImg_Create(&ref.m, 30, 20, -1, 0, 0, 0, 1, 0, nullptr), 0);
        ASSERT_EQ(MemImg_BytesPerPixel(dst.m.Storage), 4);
        FillBlitSource(&src.m, kind, rng);
        FillRandom(&graph.m, rng);
        const size_t bytes = size_t(dst.m.Storage->Pitch) * 20;
        for (const RECT r : {RECT{1, 1, 29, 17}, RECT{26, 18, 2, 1}})  // enlarged, and mirrored both ways
            for (int mode : {0, 1, 2, 3, 4, 10, 11})
                for (int p : {100, 255})
                    for (uint32_t bright : {0xFFFFFFu, 0x808080u})
                        for (int useGraph = 0; useGraph < 2; ++useGraph)
                            for (int T = 0; T < 2; ++T) {
                                MemImg_SetBlendMode(mode, p);
                                MemImg_SetDrawBrightness(bright);
                                const RECT area{3, 2, 28, 19};
                                MemImg_SetDrawArea(&area);
                                FillRandom(&dst.m, rng);
                                std::memcpy(ref.m.Storage->Pixels, dst.m.Storage->Pixels, bytes);
                                const std::vector<uint8_t> before(dst.m.Storage->Pixels, dst.m.Storage->Pixels + bytes);
                                const MEMIMG* g = useGraph ? &graph.m : nullptr;
                                MemImg_DrawStretched(&dst.m, &src.m, &r, T, g);
                                SoftRef::Scaled(ModelState(), &ref.m, &src.m, r, T, g);
                                ++compared;
                                const std::string what = "kind " + std::to_string(kind) + " mode " +
                                                         std::to_string(mode) + " p " + std::to_string(p) + " bright " +
                                                         std::to_string(bright) + " graph " + std::to_string(useGraph) +
                                                         " T " + std::to_string(T) + " rect " + std::to_string(r.left);
                                ASSERT_TRUE(SameStorage(dst.m, ref.m)) << what;
                                for (int y = 0; y < 20; ++y)
                                    for (int x = 0; x < 30; ++x) {
                                        const size_t at = size_t(y) * dst.m.Storage->Pitch + size_t(x) * 4;
                                        ASSERT_EQ(dst.m.Storage->Pixels[at + 2], before[at + 2]) << what;
                                        ASSERT_EQ(dst.m.Storage->Pixels[at + 3], before[at + 3]) << what;
                                    }
                            }
    }
    EXPECT_EQ(compared, 3 * 2 * 7 * 2 * 2 * 2 * 2);
    // Mode 0 copies the colour: a white source drawn over a black image with alpha 0x5A.
    Soft white, dst;
    ASSERT_EQ(MemImg_Create(&white.m, 2, 2, -1, 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&dst.m, 8, 2, -1, 0, 0, 0, 1, 0, nullptr), 0);
    MemImg_FillRect(&white.m, nullptr, 0xFFFF);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y) SoftRef::Write(dst.m.Pixels + y * dst.m.Storage->Pitch + x * 4, 4, 0x005A0000u);
    MemImg_SetBlendMode(0, 255);
    MemImg_SetDrawBrightness(0xFFFFFF);
    const RECT all{0, 0, 8, 2};
    MemImg_SetDrawArea(&all);
    const RECT right{4, 0, 8, 1};
    MemImg_DrawStretched(&dst.m, &white.m, &right, 0, nullptr);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(SoftRef::Read(dst.m.Pixels + x * 4, 4), x >= 4 ? 0x005AFFFFu : 0x005A0000u) << x;
}

// Hostile geometry: huge rectangles and offsets, empty sources, invalid records.
TEST_F(SoftBlit, HostileGeometry)
{
    Soft src, dst;
    ASSERT_EQ(MemImg_Create(&src.m, 5, 4, -1, 0, 1, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&dst.m, 16, 16, -1, 0, 1, 0, 0, 0, nullptr), 0);
    MemImg_FillRect(&src.m, nullptr, 0xFFFFFFFF);
    const uint32_t background = 0x00345678;
    MemImg_FillRect(&dst.m, nullptr, background);
    MemImg_SetBlendMode(1, 100);
    // Every hostile draw is cut to the draw area: nothing outside it changes.
    const RECT inner{4, 5, 12, 11};
    MemImg_SetDrawArea(&inner);
    const RECT rects[] = {{-35000, -35000, 35000, 35000},
                          {0, 0, 70000, 70000},
                          {70000, 0, 0, 9},
                          {-40000, -40000, -39990, -39990},
                          {0, 0, 1, 1},
                          {3, 3, 3, 9},
                          {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                          {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}};
    for (const RECT& r : rects)
        for (int T = 0; T < 2; ++T) MemImg_DrawStretched(&dst.m, &src.m, &r, T, nullptr);
    for (int off : {40000, -40000, INT32_MAX, INT32_MIN}) {
        MemImg_DrawImage(&dst.m, &src.m, off, 2, 0, nullptr);
        MemImg_DrawImage(&dst.m, &src.m, 2, off, 1, nullptr);
    }
    MemImg_DrawImage(&dst.m, &src.m, 10, 9, 0, nullptr);  // half inside
    const MEMIMG_STORAGE* d = dst.m.Storage;
    int changedInside = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t v;
            std::memcpy(&v, d->Pixels + y * d->Pitch + x * 4, 4);
            const bool inside = x >= inner.left && x < inner.right && y >= inner.top && y < inner.bottom;
            if (!inside) EXPECT_EQ(v, background) << x << "," << y;
            else changedInside += v != background;
        }
    EXPECT_GT(changedInside, 0);                        // the draws inside the area did happen
    const RECT area{-100000, -100000, 100000, 100000};  // past the destination: cut to it
    MemImg_SetDrawArea(&area);
    MemImg_DrawImage(&dst.m, &src.m, 14, 14, 0, nullptr);
    const RECT wide{-35000, 0, 35000, 16};
    MemImg_DrawStretched(&dst.m, &src.m, &wide, 0, nullptr);
    MEMIMG empty{};
    MemImg_DrawImage(&dst.m, &empty, 0, 0, 0, nullptr);
    MemImg_DrawStretched(&dst.m, &empty, &wide, 0, nullptr);
    MemImg_DrawImage(&empty, &src.m, 0, 0, 0, nullptr);
    MEMIMG zero = src.m;  // a view claiming no pixels
    zero.Width = 0;
    MemImg_DrawStretched(&dst.m, &zero, &wide, 0, nullptr);
    MemImg_DrawImage(&dst.m, &zero, 0, 0, 0, nullptr);
    MemImg_DrawStretched(&dst.m, &src.m, nullptr, 0, nullptr);
    // The source is never written.
    const MEMIMG_STORAGE* s = src.m.Storage;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            uint32_t v;
            std::memcpy(&v, s->Pixels + y * s->Pitch + x * 4, 4);
            EXPECT_EQ(v & 0xFFFFFF, 0xFFFFFFu);
        }
}

}  // namespace
