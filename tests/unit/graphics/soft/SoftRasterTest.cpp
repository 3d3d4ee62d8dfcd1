// The software primitives (triangles, quad, rotated blit, box, lines) against the reference model
// over formats, source kinds, modes, parameters and modifiers with random geometry; pinned values;
// the seam, row and clipping mends; hostile callers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "SoftRasterReference.h"
#include "SoftTestSupport.h"
#include "graphics/soft/VqMemImgBlit.h"
#include "graphics/soft/VqMemImgRaster.h"

using namespace ViRez;
using namespace softtest;

namespace {

void FillRasterSource(MEMIMG* img, int kind, std::mt19937& rng)
{
    MEMIMG_STORAGE* s = img->Storage;
    const int type = s->FormatType, bytes = MemImg_BytesPerPixel(s);
    if (kind == PALETTE) {
        auto* pal = static_cast<uint8_t*>(s->PaletteTable);
        for (int i = 0; i < 256; ++i) SoftRef::Write(pal + i * (type == 1 ? 4 : 2), type == 1 ? 4 : 2, rng());
    }
    for (int y = 0; y < s->Height; ++y)
        for (int x = 0; x < s->Width; ++x) {
            uint32_t v = rng();
            const bool keyed = rng() % 4 == 0;
            if (kind == PALETTE) v = keyed ? s->TransparentColor : v & 255;
            else if (kind == ALPHA) {
                const uint32_t a = c_alphas[rng() % 5];
                v = type == 1 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFF00FFFF) | a << 16;
            } else {
                v = type == 1 ? v : v & 0xFFFF;
                if (keyed) v = s->TransparentColor;
            }
            SoftRef::Write(s->Pixels + y * s->Pitch + x * bytes, bytes, v);
        }
}

uint32_t Pixel(const MEMIMG& img, int x, int y)
{
    const int b = MemImg_BytesPerPixel(img.Storage);
    return SoftRef::Read(img.Pixels + y * img.Storage->Pitch + x * b, b);
}
void SetPixel(MEMIMG& img, int x, int y, uint32_t v)
{
    const int b = MemImg_BytesPerPixel(img.Storage);
    SoftRef::Write(img.Pixels + y * img.Storage->Pitch + x * b, b, v);
}

using Pixels = std::vector<std::pair<int, int>>;
// The pixels of a 16 x 12 image that are not 0, by row, then column.
Pixels LitPixels(const MEMIMG& img)
{
    Pixels lit;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if (Pixel(img, x, y)) lit.push_back({x, y});
    return lit;
}

class SoftRaster : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemImg_BuildBlendTables();
        MemImg_BuildBlendGraphTable(100, 60);
        MemImg_SetDrawBrightness(0xFFFFFF);
        MemImg_SetBlendMode(0, 255);
        SetArea(0, 0, 1 << 20, 1 << 20);
    }
    static void SetArea(int l, int t, int r, int b)
    {
        const RECT a{l, t, r, b};
        MemImg_SetDrawArea(&a);
    }
};

enum Prim { TRIANGLE, FILL_TRIANGLE, QUAD, ROTATED, TURNED, BOX, LINE, PRIM_COUNT };
const char* const c_primNames[] = {"triangle", "fill triangle", "quad", "rotated", "turned", "box", "line"};

// Every variant of every primitive against the model, random geometry crossing the draw area's
// edges inside a sentinel border that must stay untouched.
TEST_F(SoftRaster, EveryVariantMatchesTheModel)
{
    std::mt19937 rng(19);
    const int modes[] = {0, 1, 2, 3, 4, 5, 10, 11, 12, -1};
    const int params[] = {0, 1, 128, 255};
    const uint32_t brights[] = {0xFFFFFF, 0x80C0FE};
    const float angles[] = {0.0f, 1.5707964f, 3.1415927f, 0.5f, -2.3f};
    const float scales[] = {-1.0f, 0.5f, 1.0f, 1.5f, 3.7f};
    int compared = 0, drew[PRIM_COUNT] = {};
    for (int type = 0; type < 2; ++type)
        for (int kind = 0; kind < 3; ++kind) {
            Soft src, graph, dst, ref;
            ASSERT_EQ(CreateKindSource(&src.m, 13, 9, type, kind), 0);
            ASSERT_EQ(MemImg_Create(&graph.m, 14, 9, -1, 0, 2, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&dst.m, 40, 30, -1, 0, type, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&ref.m, 40, 30, -1, 0, type, 0, 0, 0, nullptr), 0);
            FillRasterSource(&src.m, kind, rng);
            FillRandom(&graph.m, rng);
            MEMIMG smallGraph{};  // a blend graph that covers only part of the source
            MemImg_MakeSubImage(&smallGraph, &graph.m, 3, 2, 9, 6);
            for (int mode : modes)
                for (int p : params)
                    for (uint32_t bright : brights)
                        for (int useGraph = 0; useGraph < 2; ++useGraph)
                            for (int T = 0; T < 2; ++T)
                                for (int prim = 0; prim < PRIM_COUNT; ++prim) {
                                    MemImg_SetBlendMode(mode, p);
                                    MemImg_SetDrawBrightness(bright);
                                    SetArea(2, 1, 38, 28);
                                    FillRandom(&dst.m, rng);
                                    std::memcpy(ref.m.Storage->Pixels, dst.m.Storage->Pixels,
                                                size_t(dst.m.Storage->Pitch) * 30);
                                    const std::vector<uint8_t> before(
                                        dst.m.Storage->Pixels, dst.m.Storage->Pixels + dst.m.Storage->Pitch * 30);
                                    const SoftRef::State st = ModelState();
                                    const MEMIMG* g = !useGraph ? nullptr : rng() % 2 ? &graph.m : &smallGraph;
                                    auto coord = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo)); };
                                    switch (prim) {
                                    case TRIANGLE:
                                    case FILL_TRIANGLE: {
                                        TRIANGLE_VERTEX t[3];
                                        for (auto& v : t)
                                            v = {coord(-8, 48), coord(-8, 38), coord(-4, 18), coord(-4, 13)};
                                        const MEMIMG* s = prim == TRIANGLE ? &src.m : nullptr;
                                        const uint32_t colour = rng();
                                        MemImg_DrawTriangle(&dst.m, s, t, T, g, colour);
                                        SoftRef::Triangle(st, &ref.m, s, t, T, g, colour);
                                        break;
                                    }
                                    case QUAD: {
                                        int c[8];
                                        for (int i = 0; i < 8; ++i) c[i] = coord(-10, i % 2 ? 40 : 50);
                                        MemImg_DrawQuad(&dst.m, &src.m, c, T, g);
                                        SoftRef::Quad(st, &ref.m, &src.m, c, T, g);
                                        break;
                                    }
                                    case ROTATED:
                                    case TURNED: {
                                        const int x = coord(-5, 45), y = coord(-5, 35);
                                        const float a = angles[rng() % 5], sc = scales[rng() % 5];
                                        MemImg_DrawRotated(&dst.m, &src.m, x, y, a, sc, T, prim == TURNED, g);
                                        SoftRef::Rotated(st, &ref.m, &src.m, x, y, a, sc, T, prim == TURNED, g);
                                        break;
                                    }
                                    case BOX: {
                                        const RECT r{coord(-5, 45), coord(-5, 35), coord(-5, 45), coord(-5, 35)};
                                        const uint32_t colour = rng();
                                        const RECT* box = rng() % 8 ? &r : nullptr;
                                        MemImg_FillBox(&dst.m, box, colour);
                                        SoftRef::FillBox(st, &ref.m, box, colour);
                                        break;
                                    }
                                    case LINE: {
                                        const int x1 = coord(-30, 70), y1 = coord(-30, 60), x2 = coord(-30, 70),
                                                  y2 = coord(-30, 60);
                                        const uint32_t colour = rng();
                                        MemImg_DrawLine(&dst.m, x1, y1, x2, y2, colour);
                                        SoftRef::Line(st, &ref.m, x1, y1, x2, y2, colour);
                                        break;
                                    }
                                    }
                                    ++compared;
                                    drew[prim] += std::memcmp(before.data(), dst.m.Storage->Pixels, before.size()) != 0;
                                    // The border outside the draw area is a sentinel.
                                    const int bpp = type ? 4 : 2, pitch = dst.m.Storage->Pitch;
                                    for (int y = 0; y < 30; ++y)
                                        for (int x = 0; x < 40; ++x)
                                            if (x < 2 || x >= 38 || y < 1 || y >= 28) {
                                                ASSERT_EQ(std::memcmp(before.data() + y * pitch + x * bpp,
                                                                      dst.m.Storage->Pixels + y * pitch + x * bpp, bpp),
                                                          0)
                                                    << c_primNames[prim] << " wrote outside at " << x << "," << y;
                                            }
                                    ASSERT_TRUE(SameStorage(dst.m, ref.m))
                                        << c_primNames[prim] << " type " << type << " kind " << kind << " mode " << mode
                                        << " p " << p << " bright " << std::hex << bright << std::dec << " graph "
                                        << useGraph << " T " << T;
                                }
            MemImg_Release(&smallGraph);
        }
    // Most draws change pixels: the comparison is not of untouched images.
    for (int prim = 0; prim < PRIM_COUNT; ++prim) EXPECT_GT(drew[prim] * 4, compared / PRIM_COUNT) << c_primNames[prim];
}

// A 16x12 destination of the type, cleared to `fill`.
void MakeTarget(Soft& dst, int type, uint32_t fill = 0, int w = 16, int h = 12)
{
    ASSERT_EQ(MemImg_Create(&dst.m, w, h, -1, 0, type, 0, 0, 0, nullptr), 0);
    MemImg_FillRect(&dst.m, nullptr, fill);
}

// A source whose texel (x, y) holds x + 16 y + 1 in green (16-bit) or blue (32-bit).
void MakeCoordSource(Soft& src, int type, int w, int h)
{
    ASSERT_EQ(MemImg_Create(&src.m, w, h, -1, 0xFFFFFF, type, 0, 0, 0, nullptr), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(src.m, x, y, type == 1 ? uint32_t(x + 16 * y + 1) : uint32_t(x + 8 * y + 1) << 5);
}

TEST_F(SoftRaster, RightAngledTriangleShowsTexelsInPlace)
{
    Soft src, dst;
    MakeCoordSource(src, 1, 8, 8);
    MakeTarget(dst, 1);
    const TRIANGLE_VERTEX t[3] = {{0, 0, 0, 0}, {4, 0, 4, 0}, {0, 4, 0, 4}};
    MemImg_DrawTriangle(&dst.m, &src.m, t, 0, nullptr, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = y <= 3 && x <= 4 - y;
            EXPECT_EQ(Pixel(dst.m, x, y), inside ? uint32_t(x + 16 * y + 1) : 0u) << x << "," << y;
        }
}

// The filled triangle's colour is brightened once, by the table, before the mode.
TEST_F(SoftRaster, FilledTrianglePinnedValues)
{
    const TRIANGLE_VERTEX t[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}};
    Soft d32, d16;
    MakeTarget(d32, 1, 0x11223344);
    MakeTarget(d16, 0, 0x1234);
    MemImg_SetDrawBrightness(0x808080);
    MemImg_SetBlendMode(0, 0);
    MemImg_DrawTriangle(&d32.m, nullptr, t, 1, nullptr, 0x80FF8040);  // the fourth byte stored as given
    EXPECT_EQ(Pixel(d32.m, 0, 0), 0x80804020u);
    MemImg_SetDrawBrightness(0x000000);
    MemImg_DrawTriangle(&d16.m, nullptr, t, 0, nullptr, 0xFFFF);
    EXPECT_EQ(Pixel(d16.m, 1, 0), 0u);
    MemImg_SetDrawBrightness(0x7F7F7F);
    MemImg_SetBlendMode(10, 255);
    MemImg_FillRect(&d32.m, nullptr, 0);
    MemImg_DrawTriangle(&d32.m, nullptr, t, 0, nullptr, 0x00C8C8C8);
    EXPECT_EQ(Pixel(d32.m, 0, 1), 0x009B9B9Bu);
    MemImg_SetDrawBrightness(0xFFFFFF);
    MemImg_SetBlendMode(3, 0);
    MemImg_FillRect(&d32.m, nullptr, 0x7F102030);
    MemImg_DrawTriangle(&d32.m, nullptr, t, 0, nullptr, 0);
    EXPECT_EQ(Pixel(d32.m, 0, 0), 0x7F102030u);
    MemImg_SetBlendMode(3, 1);
    MemImg_DrawTriangle(&d32.m, nullptr, t, 0, nullptr, 0);
    EXPECT_EQ(Pixel(d32.m, 0, 0), 0x00112130u);
}

TEST_F(SoftRaster, QuadCoversColumnsAndRowsOfTheSource)
{
    Soft src, dst;
    MakeCoordSource(src, 0, 8, 6);
    MakeTarget(dst, 0);
    const int c[8] = {1, 1, 9, 1, 1, 7, 9, 7};
    MemImg_DrawQuad(&dst.m, &src.m, c, 0, nullptr);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 1 && x <= 8 && y >= 1 && y <= 6;
            EXPECT_EQ(Pixel(dst.m, x, y), inside ? uint32_t((x - 1) + 8 * (y - 1) + 1) << 5 : 0u) << x << "," << y;
        }
}

TEST_F(SoftRaster, AlphaTexelWeighedInModeZeroWithoutTransparency)
{
    Soft src, dst;
    ASSERT_EQ(MemImg_Create(&src.m, 2, 2, -1, 0, 1, 0, 1, 0, nullptr), 0);
    MemImg_FillRect(&src.m, nullptr, 0x801E140A);  // (10, 20, 30), alpha 128
    MakeTarget(dst, 1, 0x7F030201);
    const TRIANGLE_VERTEX t[3] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
    MemImg_DrawTriangle(&dst.m, &src.m, t, 0, nullptr, 0);
    EXPECT_EQ(Pixel(dst.m, 0, 0), 0x7F100B05u);
    MemImg_DrawTriangle(&dst.m, &src.m, t, 1, nullptr, 0);  // with transparency the same weight
    EXPECT_EQ(Pixel(dst.m, 0, 0), 0x7F170F07u);
}

// A palette source whose storage carries the alpha flag all the same.
constexpr int PALETTE_WITH_ALPHA_FLAG = 3;

// One texel drawn by the triangle (0, 0), (1, 0), (0, 1) onto a 1 x 1 destination: only pixel
// (0, 0) is covered with a texel inside the 1 x 1 source. A palette source holds index 9, whose
// entry is s. graph: the blend-graph byte (the weight table is the identity), or -1 for none.
struct TRIANGLE_PIXEL_CASE {
    int type, kind;
    uint32_t s, d;
    int T, mode, p;
    uint32_t bright;
    int graph;
    uint32_t key, expected;
};

uint32_t TrianglePixel(const TRIANGLE_PIXEL_CASE& c)
{
    Soft src, dst, graph;
    const bool palette = c.kind == PALETTE || c.kind == PALETTE_WITH_ALPHA_FLAG;
    EXPECT_EQ(MemImg_Create(&src.m, 1, 1, -1, c.key, c.type, palette, c.kind == ALPHA, 0, nullptr), 0);
    EXPECT_EQ(MemImg_Create(&dst.m, 1, 1, -1, 0, c.type, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(MemImg_Create(&graph.m, 1, 1, -1, 0, 2, 0, 0, 0, nullptr), 0);
    uint32_t texel = c.s;
    if (palette) {
        SoftRef::Write(static_cast<uint8_t*>(src.m.Storage->PaletteTable) + 9 * (c.type ? 4 : 2), c.type ? 4 : 2, c.s);
        texel = 9;
        if (c.kind == PALETTE_WITH_ALPHA_FLAG) src.m.Storage->AlphaFlag = 1;
    }
    SetPixel(src.m, 0, 0, texel);
    SetPixel(dst.m, 0, 0, c.d);
    graph.m.Pixels[0] = static_cast<uint8_t>(c.graph);
    MemImg_BuildBlendGraphTable(128, 255);
    MemImg_SetBlendMode(c.mode, c.p);
    MemImg_SetDrawBrightness(c.bright);
    const TRIANGLE_VERTEX t[3] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
    MemImg_DrawTriangle(&dst.m, &src.m, t, c.T, c.graph < 0 ? nullptr : &graph.m, 0);
    return Pixel(dst.m, 0, 0);
}

// The triangle's pixel arithmetic on single pixels: no special forms of the blits, the alpha
// applied by the texel's own alpha byte, palette entries read whole, brightness before the mode
// (after the complement in mode 10), floor weights against the signed table's truncation.
TEST_F(SoftRaster, TrianglePinnedPixels)
{
    constexpr uint32_t W = 0xFFFFFF, NO_KEY = 0x7777;
    const TRIANGLE_PIXEL_CASE cases[] = {
        // 32-bit, direct and alpha-plane sources.
        {1, DIRECT, 0x80332211, 0x7F000000, 0, 0, 0, W, -1, NO_KEY, 0x80332211},         // the whole word, s3 included
        {1, DIRECT, 0x80FF8040, 0x7F000000, 0, 0, 0, 0x808080, -1, NO_KEY, 0x7F804020},  // brightened, d3 kept
        {1, ALPHA, 0xFFFFFFFF, 0x00000000, 1, 0, 0, W, -1, NO_KEY, 0xFFFFFFFF},          // a = 255 under T: copied
        {1, ALPHA, 0xFFFFFFFF, 0x00000000, 0, 0, 0, W, -1, NO_KEY, 0x00FEFEFE},          // without T: weighed
        {1, ALPHA, 0x00FFFFFF, 0x12345678, 0, 0, 0, W, -1, NO_KEY, 0x12345678},          // a = 0 weighs nothing
        {1, ALPHA, 0xFFFFFFFF, 0x00000000, 1, 1, 255, W, -1, NO_KEY, 0xFFFFFFFF},        // mode 1 at 255 is mode 0
        {1, DIRECT, 0x0001FF03, 0x7F010001, 0, 1, 128, W, -1, NO_KEY, 0x7F017F02},       // no packed average
        {1, DIRECT, 0x00C08140, 0x00404040, 0, 2, 255, W, -1, NO_KEY, 0x01FFC180},       // packed add with the OR
        {1, ALPHA, 0x00FFFFFF, 0x7F123456, 1, 4, 0, W, -1, NO_KEY, 0x7F000000},          // a = 0: black in mode 4
        {1, ALPHA, 0x00FFFFFF, 0x7F123456, 0, 4, 0, W, -1, NO_KEY, 0x7F000000},
        {1, ALPHA, 0x00FFFFFF, 0x7F123456, 1, 1, 200, W, -1, NO_KEY, 0x7F123456},  // other modes skip it
        {1, ALPHA, 0x00FFFFFF, 0x7F123456, 1, 11, 200, W, -1, NO_KEY, 0x7F123456},
        {1, DIRECT, 0x00000000, 0x7F123456, 0, 2, 200, W, -1, NO_KEY, 0x00123456},    // zero amount, d3 cleared
        {1, DIRECT, 0x00000000, 0x7F123456, 0, 3, 200, W, -1, NO_KEY, 0x00133556},    // low bits of G and R set
        {1, DIRECT, 0x00FFFFFF, 0x12345678, 0, 3, 0, W, -1, NO_KEY, 0x12345678},      // direct: p = 0 draws nothing
        {1, DIRECT, 0x80FFFFFF, 0x12345678, 1, 0, 0, W, -1, 0x80FFFFFF, 0x12345678},  // keyed in all four bytes
        {1, DIRECT, 0x00FFFFFF, 0x12345678, 1, 0, 0, W, -1, 0x80FFFFFF, 0x00FFFFFF},  // s3 differs: drawn
        {1, DIRECT, 0x00C8C8C8, 0x00000000, 0, 10, 255, 0x7F7F7F, -1, NO_KEY, 0x001A1A1A},  // bright after 255 - s
        {1, DIRECT, 0x00FFFFFF, 0x00000000, 0, 0, 0, W, 255, NO_KEY, 0x00FEFEFE},           // g = 255 weighs 255 / 256
        // 32-bit palette sources.
        {1, PALETTE, 0x80112233, 0x7F000000, 0, 0, 0, W, -1, NO_KEY, 0x80112233},  // the whole entry
        {1, PALETTE, 0x80112233, 0x7F000000, 0, 0, 0, 0x808080, -1, NO_KEY, 0x7F081119},
        {1, PALETTE_WITH_ALPHA_FLAG, 0x80112233, 0x7F000000, 0, 0, 0, W, -1, NO_KEY, 0x80112233},
        {1, PALETTE, 0x00FFFFFF, 0x7F102030, 0, 3, 0, W, -1, NO_KEY, 0x00112130},  // p = 0 subtracts nothing
        {1, PALETTE, 0x00FFFFFF, 0x7F102030, 0, 2, 0, W, -1, NO_KEY, 0x7F102030},
        {1, PALETTE, 0x00FFFFFF, 0x7F102030, 0, 10, 0, W, -1, NO_KEY, 0x7F102030},
        {1, PALETTE, 0x00FFFFFF, 0x7F102030, 1, 0, 0, W, -1, 9, 0x7F102030},        // the index is the key
        {1, PALETTE, 0x00FFFFFF, 0x7F102030, 1, 0, 0, W, -1, 9 + 256, 0x00FFFFFF},  // a key above 255: none
        // 16-bit palette sources.
        {0, PALETTE, 0x0000, 0xF800, 0, 1, 128, W, -1, NO_KEY, 0x8000},   // 31 + trunc(-15.56)
        {0, PALETTE, 0x0000, 0xF800, 0, 1, 128, W, 255, NO_KEY, 0x7800},  // 31 + floor(-15.44)
        {0, PALETTE, 0xF800, 0x0000, 0, 0, 0, W, 255, NO_KEY, 0xF000},
        {0, PALETTE, 0x07E0, 0x0000, 0, 1, 255, W, 248, NO_KEY, 0x07A0},  // by g / 256, not g x 255 / 65536
        {0, PALETTE, 0x0001, 0x001F, 0, 2, 255, W, -1, NO_KEY, 0x003F},   // blue's carry sets green's low bit
        {0, PALETTE, 0x0821, 0x0821, 0, 2, 255, W, -1, NO_KEY, 0x0822},
        {0, PALETTE, 0x0821, 0x1042, 0, 3, 255, W, -1, NO_KEY, 0x1841},
        {0, PALETTE, 0xFFFF, 0x1234, 0, 3, 0, W, -1, NO_KEY, 0x1A14},  // p = 0 subtracts nothing
        {0, PALETTE, 0xFFFF, 0x0000, 0, 3, 0, W, -1, NO_KEY, 0x0800},
        {0, PALETTE, 0xFFFF, 0xFFFF, 0, 4, 77, W, -1, NO_KEY, 0xF7DE},
        {0, PALETTE, 0xFFFF, 0xFFFF, 0, 4, 77, W, 0, NO_KEY, 0x0000},
        {0, PALETTE, 0xF800, 0x1234, 0, 10, 255, W, -1, NO_KEY, 0x07FF},  // the complement of the entry
        {0, PALETTE, 0xFFFF, 0x1234, 0, 0, 0, 0x000000, -1, NO_KEY, 0x0000},
        {0, PALETTE, 0xFFFF, 0x1234, 1, 0, 0, W, -1, 9, 0x1234},
        {0, PALETTE, 0xFFFF, 0x1234, 0, 0, 0, W, -1, 9, 0xFFFF},  // without T the key is drawn
        // 16-bit, direct and alpha-plane sources.
        {0, DIRECT, 0xFFFF, 0xFFFF, 0, 11, 255, W, -1, NO_KEY, 0xF7DE},
        {0, DIRECT, 0x0000, 0xF800, 0, 1, 100, W, -1, NO_KEY, 0x9800},   // the signed table, not the 6-bit lerp
        {0, ALPHA, 0x00FFFFFF, 0x0000, 1, 0, 0, W, -1, NO_KEY, 0xFFFF},  // a = 255 under T: copied
        {0, ALPHA, 0x00FFFFFF, 0x0000, 0, 0, 0, W, -1, NO_KEY, 0xF7DE},  // without T weighed, unlike the blit
        {0, ALPHA, 0x00FFFFFF, 0x0000, 1, 2, 255, W, -1, NO_KEY, 0xFFFF},
        {0, ALPHA, 0x00FFFFFF, 0x0000, 0, 2, 255, W, -1, NO_KEY, 0xF7DE},
        {0, ALPHA, 0x0000FFFF, 0x1234, 0, 3, 255, W, -1, NO_KEY, 0x1A14},  // a = 0 is a zero amount
        {0, ALPHA, 0x0000FFFF, 0x1234, 1, 4, 0, W, -1, NO_KEY, 0x0000},
        {0, ALPHA, 0x0000FFFF, 0x1234, 0, 4, 0, W, -1, NO_KEY, 0x0000},
        {0, ALPHA, 0xAB80F800, 0x001F, 0, 1, 200, W, -1, NO_KEY, 0x6012},  // bits 24-31 play no part
        {0, ALPHA, 0x0080F800, 0x001F, 0, 1, 200, W, -1, NO_KEY, 0x6012},
        {0, ALPHA, 0x00FF0020, 0x07E0, 0, 11, 255, W, -1, NO_KEY, 0x0020},  // green with five more fraction bits
        {0, DIRECT, 0x001F, 0x1234, 1, 0, 0, W, -1, 0x001F, 0x1234},
        {0, DIRECT, 0x001F, 0x1234, 1, 0, 0, W, -1, 0x1001F, 0x001F},        // a key above 16 bits: none
        {0, ALPHA, 0x00FF001F, 0x1234, 1, 0, 0, W, -1, 0x00FF001F, 0x001F},  // alpha sources have no key
        {0, DIRECT, 0xFFFF, 0x1234, 0, 6, 255, W, -1, NO_KEY, 0x1234},
        {0, DIRECT, 0xFFFF, 0x1234, 0, 12, 255, W, -1, NO_KEY, 0x1234},
    };
    for (const TRIANGLE_PIXEL_CASE& c : cases)
        EXPECT_EQ(TrianglePixel(c), c.expected)
            << std::hex << "type " << c.type << " kind " << c.kind << " s " << c.s << " d " << c.d << " T " << c.T
            << std::dec << " mode " << c.mode << " p " << c.p << std::hex << " bright " << c.bright << std::dec
            << " graph " << c.graph;
}

// A fill reads neither the vertices' texture coordinates nor the transparency flag or blend graph.
TEST_F(SoftRaster, FilledTriangleIgnoresTextureCoordinates)
{
    const int uv[][2] = {{0, 0}, {9000, -9000}, {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}};
    Soft graph;
    ASSERT_EQ(MemImg_Create(&graph.m, 1, 1, -1, 0, 2, 0, 0, 0, nullptr), 0);
    MemImg_SetBlendMode(2, 200);
    for (int type = 0; type < 2; ++type) {
        Soft expected;
        MakeTarget(expected, type, 0x1234);
        const TRIANGLE_VERTEX plain[3] = {{1, 1, 0, 0}, {12, 3, 0, 0}, {4, 10, 0, 0}};
        MemImg_DrawTriangle(&expected.m, nullptr, plain, 0, nullptr, 0x4321);
        for (auto& w : uv) {
            Soft dst;
            MakeTarget(dst, type, 0x1234);
            const TRIANGLE_VERTEX t[3] = {{1, 1, w[0], w[1]}, {12, 3, w[1], w[0]}, {4, 10, w[0], w[0]}};
            MemImg_DrawTriangle(&dst.m, nullptr, t, 1, &graph.m, 0x4321);
            EXPECT_TRUE(SameStorage(dst.m, expected.m)) << "type " << type << " u " << w[0] << " v " << w[1];
        }
    }
}

// Collinear and coincident vertices, and three vertices on one row, draw nothing, with or without
// a texture; so do a textured triangle whose texture coordinates differ by 8192 or more.
TEST_F(SoftRaster, DegenerateTrianglesDrawNothing)
{
    const TRIANGLE_VERTEX triangles[][3] = {
        {{2, 2, 0, 0}, {6, 6, 4, 0}, {10, 10, 0, 4}},  // on one diagonal
        {{1, 5, 0, 0}, {14, 5, 4, 0}, {7, 5, 0, 4}},   // on one row
        {{5, 1, 0, 0}, {5, 11, 4, 0}, {5, 6, 0, 4}},   // on one column
        {{3, 3, 0, 0}, {3, 3, 4, 0}, {3, 3, 0, 4}},    // one point
        {{3, 3, 0, 0}, {3, 3, 4, 0}, {9, 9, 0, 4}},    // two coincide
    };
    Soft src;
    MakeCoordSource(src, 0, 8, 8);
    MemImg_SetBlendMode(2, 255);
    for (auto& t : triangles)
        for (const MEMIMG* s : {static_cast<const MEMIMG*>(&src.m), static_cast<const MEMIMG*>(nullptr)}) {
            Soft dst, before;
            MakeTarget(dst, 0, 0x1234);
            MakeTarget(before, 0, 0x1234);
            MemImg_DrawTriangle(&dst.m, s, t, 0, nullptr, 0xFFFF);
            EXPECT_TRUE(SameStorage(dst.m, before.m)) << t[0].X << "," << t[0].Y << " " << t[1].X << "," << t[1].Y
                                                      << " " << t[2].X << "," << t[2].Y << (s ? " textured" : " fill");
        }
    Soft dst, before;
    MakeTarget(dst, 0, 0x1234);
    MakeTarget(before, 0, 0x1234);
    const TRIANGLE_VERTEX far[3] = {{1, 1, -4096, 0}, {12, 3, 4096, 0}, {4, 10, 0, 4}};
    MemImg_DrawTriangle(&dst.m, &src.m, far, 0, nullptr, 0);
    EXPECT_TRUE(SameStorage(dst.m, before.m));
}

// Where the rotated blit puts texel (i, j) of a 7 x 5 source centred on (10, 9): doubled, turned
// by half a turn, turned by a quarter (the top row becomes the rightmost column, read downwards).
TEST_F(SoftRaster, RotatedPlacesTexels)
{
    struct Case {
        float angle, scale;
        int covered;                 // destination pixels per texel
        int x0, xi, xj, y0, yi, yj;  // texel (i, j) starts at (x0 + xi i + xj j, y0 + yi i + yj j)
    };
    const Case cases[] = {
        {0.0f, 2.0f, 2, 10 - 6, 2, 0, 9 - 4, 0, 2},
        {0.0f, -1.0f, 1, 10 + 3, -1, 0, 9 + 2, 0, -1},
        {3.1415927f, 1.0f, 1, 10 + 3, -1, 0, 9 + 2, 0, -1},
        {1.5707964f, 1.0f, 1, 10 + 2, 0, -1, 9 - 3, 1, 0},
    };
    for (int type = 0; type < 2; ++type)
        for (const Case& c : cases) {
            Soft src, dst;
            MakeCoordSource(src, type, 7, 5);
            MakeTarget(dst, type, 0, 24, 20);
            MemImg_DrawRotated(&dst.m, &src.m, 10, 9, c.angle, c.scale, 0, 0, nullptr);
            Soft expected;
            MakeTarget(expected, type, 0, 24, 20);
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 7; ++i)
                    for (int dy = 0; dy < c.covered; ++dy)
                        for (int dx = 0; dx < c.covered; ++dx)
                            SetPixel(expected.m, c.x0 + c.xi * i + c.xj * j + dx, c.y0 + c.yi * i + c.yj * j + dy,
                                     Pixel(src.m, i, j));
            EXPECT_TRUE(SameStorage(dst.m, expected.m))
                << "type " << type << " angle " << c.angle << " scale " << c.scale;
        }
}

TEST_F(SoftRaster, RotatedAtAngleZeroPlacesEveryTexelOnce)
{
    for (int type = 0; type < 2; ++type) {
        Soft src, dst;
        MakeCoordSource(src, type, 7, 5);
        MakeTarget(dst, type, 0, 24, 20);
        MemImg_DrawRotated(&dst.m, &src.m, 10, 9, 0.0f, 1.0f, 0, 0, nullptr);
        int changed = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) changed += Pixel(dst.m, x, y) != 0;
        EXPECT_EQ(changed, 35);
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ(Pixel(dst.m, 10 - 3 + i, 9 - 2 + j), Pixel(src.m, i, j)) << i << "," << j;
    }
}

// A 1 x 1 source drawn at angle 0, scale 1 onto one pixel: s onto d under the mode, the new d.
uint32_t RotatedPixel(int type, int kind, uint32_t s, uint32_t d, int T, int mode, int p)
{
    Soft src, dst;
    EXPECT_EQ(MemImg_Create(&src.m, 1, 1, -1, 0x7777, type, kind == PALETTE, kind == ALPHA, 0, nullptr), 0);
    EXPECT_EQ(MemImg_Create(&dst.m, 1, 1, -1, 0, type, 0, 0, 0, nullptr), 0);
    if (kind == PALETTE) {
        SoftRef::Write(static_cast<uint8_t*>(src.m.Storage->PaletteTable) + 9 * (type ? 4 : 2), type ? 4 : 2, s);
        s = 9;
    }
    SetPixel(src.m, 0, 0, s);
    SetPixel(dst.m, 0, 0, d);
    MemImg_SetBlendMode(mode, p);
    MemImg_DrawRotated(&dst.m, &src.m, 0, 0, 0.0f, 1.0f, T, 0, nullptr);
    return Pixel(dst.m, 0, 0);
}

TEST_F(SoftRaster, RotatedPinnedPixels)
{
    struct Case {
        int type, kind;
        uint32_t s, d;
        int T, mode, p;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, DIRECT, 0xF800, 0x0000, 0, 1, 128, 15u << 11},  // the signed table: toward d
        {0, DIRECT, 0x0000, 0xF800, 0, 1, 128, 16u << 11},
        {0, ALPHA, 0x00FFFFFF, 0x0000, 1, 0, 0, 0xFFFF},  // alpha 255 under transparency: copied
        {0, ALPHA, 0x00FFFFFF, 0x0000, 0, 0, 0, 0xF7DE},  // otherwise weighed by 255 / 256
        {0, DIRECT, 0x0001, 0x001F, 0, 2, 255, 0x003F},   // blue saturates, its carry sets green's low bit
        {0, DIRECT, 0xFFFF, 0xFFFF, 0, 2, 255, 0xFFFF},
        {0, DIRECT, 0x0000, 0x0000, 0, 3, 200, 0x0800},  // red's low bit set
        {0, DIRECT, 0xFFFF, 0x1234, 0, 3, 0, 0x1234},    // direct: nothing drawn
        {0, PALETTE, 0xFFFF, 0x0000, 0, 3, 0, 0x0800},   // palette: drawn with amount 0
        {0, DIRECT, 0xFFFF, 0x1234, 0, 10, 255, 0x0000},
        {0, ALPHA, 0x00FF0020, 0x07E0, 0, 11, 255, 0x0020},  // green with five more fraction bits
        {0, DIRECT, 0x0020, 0x07E0, 0, 11, 255, 0x0000},
        {0, ALPHA, 0x0000FFFF, 0x1234, 1, 4, 0, 0x0000},    // multiply writes alpha 0 black
        {0, ALPHA, 0x0000FFFF, 0x1234, 1, 1, 200, 0x1234},  // other modes skip it
        {1, DIRECT, 0x00C08140, 0x00404040, 0, 2, 255, 0x01FFC180},
        {1, PALETTE, 0x00FFFFFF, 0x7F102030, 0, 3, 0, 0x00112130},
        {1, ALPHA, 0x80FFFFFF, 0x00000000, 0, 1, 255, 0x007F7F7F},
        {1, DIRECT, 0x00123456, 0xAB000000, 1, 0, 0, 0x00123456},  // the whole word, fourth byte included
        {1, DIRECT, 0x00000000, 0x00ABCDEF, 0, 6, 255, 0x00ABCDEF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RotatedPixel(c.type, c.kind, c.s, c.d, c.T, c.mode, c.p), c.expected)
            << std::hex << "type " << c.type << " kind " << c.kind << " s " << c.s << " d " << c.d << " mode " << c.mode
            << " p " << std::dec << c.p;
}

TEST_F(SoftRaster, TurnedAtAngleZeroIsTheMirroredQuad)
{
    Soft src, a, b;
    MakeCoordSource(src, 1, 8, 6);
    MakeTarget(a, 1, 0, 24, 20);
    MakeTarget(b, 1, 0, 24, 20);
    MemImg_DrawRotated(&a.m, &src.m, 10, 9, 0.0f, 1.0f, 0, 1, nullptr);
    const int c[8] = {14, 6, 6, 6, 14, 12, 6, 12};
    MemImg_DrawQuad(&b.m, &src.m, c, 0, nullptr);
    EXPECT_TRUE(SameStorage(a.m, b.m));
    EXPECT_EQ(Pixel(a.m, 14, 6), Pixel(src.m, 0, 0));  // the top-left texel at the right
    EXPECT_EQ(Pixel(a.m, 7, 11), Pixel(src.m, 7, 5));
}

TEST_F(SoftRaster, LineWalkAndClipping)
{
    Soft dst;
    MakeTarget(dst, 0);
    MemImg_DrawLine(&dst.m, 0, 0, 4, 2, 0xFFFF);
    EXPECT_EQ(LitPixels(dst.m), (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));

    // A line passing outside the area although its box overlaps it draws nothing.
    MemImg_FillRect(&dst.m, nullptr, 0);
    SetArea(0, 0, 8, 6);
    MemImg_DrawLine(&dst.m, -10, 5, 5, -10, 0xFFFF);
    MemImg_DrawLine(&dst.m, 0, 0, 0, 0, 0xFFFF);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(Pixel(dst.m, x, y), 0u);
    // A vertical line from below the area runs up to row 1.
    MemImg_DrawLine(&dst.m, 2, 5, 2, 0, 0xFFFF);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(Pixel(dst.m, 2, y), y >= 1 ? 0xFFFFu : 0u);
}

// Straight, diagonal and sloped lines each have their own stepping; all must light the model's
// pixels: both directions, odd starts and lengths of runs, one-pixel lines, clipped ends, and
// lengths around 65,536 where the sloped stepping changes its error arithmetic.
TEST_F(SoftRaster, LineSteppingMatchesTheModelOnEveryPath)
{
    const int lines[][4] = {{3, 5, 20, 5},     {20, 6, 3, 6},    {5, 7, 6, 7},     {5, 8, 12, 8},   {6, 9, 23, 9},
                            {-10, 10, 60, 10}, {60, 11, 2, 11},  {37, 12, -9, 12}, {4, 2, 4, 20},   {5, 20, 5, 2},
                            {6, -5, 6, 40},    {7, 40, 7, 27},   {3, 3, 13, 13},   {13, 3, 3, 13},  {13, 13, 3, 3},
                            {3, 13, 13, 3},    {-5, -5, 50, 50}, {50, -4, -5, 51}, {8, 8, 9, 8},    {8, 8, 7, 8},
                            {8, 8, 8, 9},      {8, 8, 8, 7},     {8, 8, 9, 9},     {8, 8, 7, 7},    {2, 2, 30, 3},
                            {30, 27, 2, 26},   {3, 1, 27, 24},   {27, 24, 3, 1},   {3, 1, 4, 27},   {3, 1, 28, 27},
                            {2, 2, 14, 8},     {3, 3, 12, 9},    {30, 20, 10, 5},  {-20, 3, 60, 7}, {36, -3, 30, 40},
                            {37, 27, 38, 28},  {1, 14, 2, 14}};
    const int modes[][2] = {{0, 255}, {2, 200}};
    std::mt19937 rng(5);
    for (int type = 0; type < 2; ++type)
        for (auto& m : modes)
            for (uint32_t bright : {0xFFFFFFu, 0x80C0FEu}) {
                MemImg_SetBlendMode(m[0], m[1]);
                MemImg_SetDrawBrightness(bright);
                SetArea(2, 1, 38, 28);
                Soft dst, ref;
                MakeTarget(dst, type, 0, 40, 30);
                MakeTarget(ref, type, 0, 40, 30);
                FillRandom(&dst.m, rng);
                std::memcpy(ref.m.Storage->Pixels, dst.m.Storage->Pixels, size_t(dst.m.Storage->Pitch) * 30);
                for (auto& l : lines) {
                    const uint32_t colour = rng();
                    MemImg_DrawLine(&dst.m, l[0], l[1], l[2], l[3], colour);
                    SoftRef::Line(ModelState(), &ref.m, l[0], l[1], l[2], l[3], colour);
                    ASSERT_TRUE(SameStorage(dst.m, ref.m))
                        << "type " << type << " mode " << m[0] << " bright " << std::hex << bright << std::dec
                        << " line " << l[0] << "," << l[1] << " to " << l[2] << "," << l[3];
                }
            }

    // Long lines along either axis: sloped up to and past 65,536 pixels, and straight.
    MemImg_SetBlendMode(0, 255);
    MemImg_SetDrawBrightness(0xFFFFFF);
    SetArea(0, 0, 1 << 20, 1 << 20);
    const int longLines[][4] = {{0, 0, 65535, 1},  {0, 1, 65535, 0}, {0, 0, 65536, 7},  {3, 7, 65524, 0},
                                {0, 0, 65537, 1},  {65599, 7, 0, 0}, {65599, 2, 10, 5}, {5, 3, 65599, 3},
                                {65598, 0, -1, 7}, {0, 0, 65521, 6}};
    for (int tall = 0; tall < 2; ++tall) {
        Soft dst, ref;
        MakeTarget(dst, 0, 0, tall ? 8 : 65600, tall ? 65600 : 8);
        MakeTarget(ref, 0, 0, tall ? 8 : 65600, tall ? 65600 : 8);
        for (auto& l : longLines) {
            const uint32_t colour = rng();
            const int x1 = l[tall], y1 = l[1 - tall], x2 = l[2 + tall], y2 = l[3 - tall];
            MemImg_DrawLine(&dst.m, x1, y1, x2, y2, colour);
            SoftRef::Line(ModelState(), &ref.m, x1, y1, x2, y2, colour);
            ASSERT_TRUE(SameStorage(dst.m, ref.m)) << x1 << "," << y1 << " to " << x2 << "," << y2;
        }
    }
}

TEST_F(SoftRaster, BoxOutlineAddsOnceToEveryBorderPixel)
{
    const int boxes[][4] = {{2, 2, 9, 7}, {3, 1, 4, 8}, {1, 5, 12, 6}, {6, 6, 7, 7}, {0, 0, 16, 12}};
    MemImg_SetBlendMode(2, 255);
    for (auto& b : boxes) {
        Soft dst;
        MakeTarget(dst, 1);
        MemImg_DrawBoxOutline(&dst.m, b[0], b[1], b[2], b[3], 0x010101, 255);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inBox = x >= b[0] && x < b[2] && y >= b[1] && y < b[3];
                const bool border = inBox && (x == b[0] || x == b[2] - 1 || y == b[1] || y == b[3] - 1);
                EXPECT_EQ(Pixel(dst.m, x, y) & 0xFFFFFF, border ? 0x010101u : 0u)
                    << b[0] << "," << b[1] << "-" << b[2] << "," << b[3] << " at " << x << "," << y;
            }
    }
    // A box of no width or height is drawn as its four lines, as the device draws its four strips:
    // a bar two pixels across, each pixel once.
    const struct {
        int Box[4];
        RECT Bar;
    } empty[] = {{{5, 2, 5, 7}, {4, 2, 6, 7}},
                 {{2, 5, 9, 5}, {2, 4, 9, 6}},
                 {{5, 5, 5, 5}, {4, 4, 6, 6}},
                 {{5, 3, 5, 4}, {4, 3, 6, 4}}};
    for (const auto& e : empty) {
        Soft dst;
        MakeTarget(dst, 1);
        MemImg_DrawBoxOutline(&dst.m, e.Box[0], e.Box[1], e.Box[2], e.Box[3], 0x010101, 255);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool bar = x >= e.Bar.left && x < e.Bar.right && y >= e.Bar.top && y < e.Bar.bottom;
                EXPECT_EQ(Pixel(dst.m, x, y) & 0xFFFFFF, bar ? 0x010101u : 0u)
                    << e.Box[0] << "," << e.Box[1] << "-" << e.Box[2] << "," << e.Box[3] << " at " << x << "," << y;
            }
    }
}

TEST_F(SoftRaster, BoxPinnedValues)
{
    Soft d32, d16;
    MakeTarget(d32, 1, 0x00F0F0F0);
    MakeTarget(d16, 0);
    const RECT reversed{10, 10, 2, 2};
    MemImg_SetBlendMode(2, 255);
    MemImg_FillBox(&d32.m, &reversed, 0x00202020);
    EXPECT_EQ(Pixel(d32.m, 2, 2), 0x01FFFFFFu);
    EXPECT_EQ(Pixel(d32.m, 9, 9), 0x01FFFFFFu);
    EXPECT_EQ(Pixel(d32.m, 10, 10), 0x00F0F0F0u);
    MemImg_SetBlendMode(1, 128);
    MemImg_FillBox(&d16.m, nullptr, 0xF800);
    EXPECT_EQ(Pixel(d16.m, 0, 0), 15u << 11);
    MemImg_SetBlendMode(0, 0);
    MemImg_SetDrawBrightness(0xFFFFFE);
    MemImg_FillBox(&d32.m, nullptr, 0x00FFFFFF);
    EXPECT_EQ(Pixel(d32.m, 5, 5), 0x00FEFEFDu);
    MemImg_SetDrawBrightness(0xFFFFFF);

    // One pixel per case: the colour over the destination value d.
    struct Case {
        int type;
        uint32_t d, colour;
        int mode, p;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0x7F000000, 0x00FFFFFF, 1, 128, 0x7F7F7F7F},  // the fourth byte kept
        {1, 0x00FFFFFF, 0x00000000, 1, 128, 0x007F7F7F},
        {1, 0x00405060, 0x00102030, 3, 255, 0x00313130},  // low bits set where the channel below kept its own
        {1, 0x7F804020, 0x00FFFFFF, 4, 0, 0x7F7F3F1F},    // white multiplies by 255 / 256
        {1, 0x7F804020, 0x00FFFFFF, 10, 0, 0x7F804020},
        {1, 0x7F804020, 0x00FFFFFF, 11, 0, 0x7F804020},
        {0, 0xF800, 0x0000, 1, 128, 0x8000},  // 31 + trunc(-15.56)
        {0, 0x1234, 0xFFFF, 5, 255, 0x1234},
    };
    for (const Case& c : cases) {
        Soft dst;
        MakeTarget(dst, c.type, c.d, 1, 1);
        MemImg_SetBlendMode(c.mode, c.p);
        MemImg_FillBox(&dst.m, nullptr, c.colour);
        EXPECT_EQ(Pixel(dst.m, 0, 0), c.expected) << std::hex << "type " << c.type << " d " << c.d << " colour "
                                                  << c.colour << std::dec << " mode " << c.mode << " p " << c.p;
    }
}

// The pixels a line lights: its first point, never its last, the minor step taken when the error
// reaches the major length; each direction from its own first point.
TEST_F(SoftRaster, LinePixelsLit)
{
    struct Case {
        int x1, y1, x2, y2;
        Pixels lit;  // by row, then column
    };
    const Case cases[] = {
        {0, 0, 1, 0, {{0, 0}}},
        {5, 0, 1, 0, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {0, 0, 7, 5, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 4}}},
        {7, 5, 0, 0, {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {6, 5}, {7, 5}}},
        {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}},
        {3, 7, 3, 4, {{3, 5}, {3, 6}, {3, 7}}},
    };
    for (const Case& c : cases) {
        Soft dst;
        MakeTarget(dst, 0);
        MemImg_DrawLine(&dst.m, c.x1, c.y1, c.x2, c.y2, 0xFFFF);
        EXPECT_EQ(LitPixels(dst.m), c.lit) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }

    // A list is drawn in order, and the records' sixth word plays no part.
    for (int param : {0, 255, -1}) {
        Soft dst;
        MakeTarget(dst, 0);
        const MEMIMG_LINE_RECORD records[2] = {{0, 0, 4, 0, 0x1111, param}, {2, 0, 6, 0, 0x2222, param}};
        MemImg_DrawLines(&dst.m, records, 2);
        const uint32_t row[7] = {0x1111, 0x1111, 0x2222, 0x2222, 0x2222, 0x2222, 0};
        for (int x = 0; x < 7; ++x) EXPECT_EQ(Pixel(dst.m, x, 0), row[x]) << "param " << param << " x " << x;
    }
}

TEST_F(SoftRaster, QuadSeamIsDrawnOnce)
{
    // Adding 1 onto black: every covered pixel becomes 1, none 2, no hole inside.
    const int quads[][8] = {{1, 1, 14, 2, 2, 10, 13, 11}, {0, 0, 15, 0, 0, 11, 15, 11}, {8, 0, 15, 6, 0, 5, 8, 11}};
    for (int type = 0; type < 2; ++type)
        for (auto& c : quads) {
            Soft src, dst;
            ASSERT_EQ(MemImg_Create(&src.m, 8, 8, -1, 0xFFFFFF, type, 0, 0, 0, nullptr), 0);
            MemImg_FillRect(&src.m, nullptr, 1);
            MakeTarget(dst, type);
            MemImg_SetBlendMode(2, 255);
            MemImg_DrawQuad(&dst.m, &src.m, c, 0, nullptr);
            int ones = 0;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x) {
                    const uint32_t v = Pixel(dst.m, x, y) & 0xFFFFFF;
                    EXPECT_LE(v, 1u) << x << "," << y;
                    ones += v == 1;
                }
            EXPECT_GT(ones, 40);
            // No hole: every row's lit pixels are one run.
            for (int y = 0; y < 12; ++y) {
                int first = -1, last = -1, count = 0;
                for (int x = 0; x < 16; ++x)
                    if (Pixel(dst.m, x, y) & 0xFFFFFF) {
                        if (first < 0) first = x;
                        last = x, ++count;
                    }
                if (count) {
                    EXPECT_EQ(count, last - first + 1) << "row " << y;
                }
            }
        }
}

// Negative coordinates convert by floor: a triangle past the top-left corner draws what its copy
// moved by (6, 6) draws, moved back; a top vertex above row 0 does not draw its middle row twice.
TEST_F(SoftRaster, TrianglesAboveAndLeftOfTheOriginKeepTheirRows)
{
    Soft src, a, b;
    MakeCoordSource(src, 1, 16, 16);
    MakeTarget(a, 1, 0, 40, 40);
    MakeTarget(b, 1, 0, 40, 40);
    const TRIANGLE_VERTEX t[3] = {{-5, -4, 0, 0}, {9, -2, 13, 1}, {-1, 8, 2, 12}};
    TRIANGLE_VERTEX moved[3];
    for (int i = 0; i < 3; ++i) moved[i] = {t[i].X + 6, t[i].Y + 6, t[i].U, t[i].V};
    MemImg_DrawTriangle(&a.m, &src.m, t, 0, nullptr, 0);
    MemImg_DrawTriangle(&b.m, &src.m, moved, 0, nullptr, 0);
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 34; ++x) EXPECT_EQ(Pixel(a.m, x, y), Pixel(b.m, x + 6, y + 6)) << x << "," << y;

    Soft dst;
    MakeTarget(dst, 1, 0, 24, 16);
    MemImg_SetBlendMode(2, 255);
    const TRIANGLE_VERTEX u[3] = {{10, -3, 0, 0}, {0, 5, 0, 0}, {20, 12, 0, 0}};
    MemImg_DrawTriangle(&dst.m, nullptr, u, 0, nullptr, 0x010101);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) EXPECT_LE(Pixel(dst.m, x, y) & 0xFFFFFF, 0x010101u) << x << "," << y;
    EXPECT_EQ(Pixel(dst.m, 5, 5) & 0xFFFFFF, 0x010101u);
    EXPECT_EQ(Pixel(dst.m, 10, 0) & 0xFFFFFF, 0x010101u);
}

// A source taller than any fixed row table, drawn rotated and shrunk.
TEST_F(SoftRaster, TallSourceRotated)
{
    Soft src, dst, ref;
    ASSERT_EQ(MemImg_Create(&src.m, 3, 5000, -1, 0, 0, 0, 0, 0, nullptr), 0);  // a 16-bit source
    std::mt19937 rng(5);
    FillRandom(&src.m, rng);
    MakeTarget(dst, 0, 0, 64, 64);
    MakeTarget(ref, 0, 0, 64, 64);
    MemImg_SetBlendMode(1, 200);
    for (float angle : {0.3f, 0.0f}) {
        MemImg_DrawRotated(&dst.m, &src.m, 32, 32, angle, 0.012f, 0, 0, nullptr);
        SoftRef::Rotated(ModelState(), &ref.m, &src.m, 32, 32, angle, 0.012f, 0, 0, nullptr);
    }
    EXPECT_TRUE(SameStorage(dst.m, ref.m));
    int changed = 0;
    for (int y = 0; y < 64; ++y) changed += Pixel(dst.m, 32, y) != 0;
    EXPECT_GT(changed, 50);
}

// A blend graph narrower and lower than the source weighs the source pixels it covers as a graph
// of the source's size does, and leaves the others undrawn: every kernel reads it at the source
// pixel's (the texel's) column and row, never past its right or bottom edge. The graphs are views
// of one image of weight-255 bytes, so that bytes read past the small one's edges would draw the
// whole source. Which source pixel each destination pixel shows comes from a draw without graph.
TEST_F(SoftRaster, ASmallBlendGraphWeighsOnlyTheSourcePixelsItCovers)
{
    enum { PLAIN, SCALED, MIRRORED, QUAD_DRAW, ROTATED_DRAW, TURNED_DRAW, KERNEL_COUNT };
    Soft bytes;
    ASSERT_EQ(MemImg_Create(&bytes.m, 8, 8, -1, 0, 2, 0, 0, 0, nullptr), 0);
    MemImg_FillRect(&bytes.m, nullptr, 255);
    MEMIMG full{}, small{};
    MemImg_MakeSubImage(&full, &bytes.m, 0, 0, 4, 4);
    MemImg_MakeSubImage(&small, &bytes.m, 0, 0, 2, 3);
    for (int type = 0; type < 2; ++type) {
        // Texel (u, v): u + 1 and v + 1 in two channels, and a third that a weight of 255 keeps
        // above 0.
        Soft src;
        ASSERT_EQ(MemImg_Create(&src.m, 4, 4, -1, 0, type, 0, 0, 0, nullptr), 0);
        for (int v = 0; v < 4; ++v)
            for (int u = 0; u < 4; ++u)
                SetPixel(src.m, u, v, type ? 0x800000u | (u + 1) << 8 | (v + 1) : 16u << 11 | (u + 1) << 5 | (v + 1));
        for (int kernel = 0; kernel < KERNEL_COUNT; ++kernel) {
            Soft texels, weighed, cut;
            auto draw = [&](Soft& dst, const MEMIMG* graph) {
                MakeTarget(dst, type);
                const RECT scaled{1, 1, 9, 9}, mirrored{9, 1, 1, 9};
                const int corners[8] = {1, 1, 5, 1, 1, 5, 5, 5};
                switch (kernel) {
                case PLAIN: MemImg_DrawImage(&dst.m, &src.m, 1, 1, 0, graph); break;
                case SCALED: MemImg_DrawStretched(&dst.m, &src.m, &scaled, 0, graph); break;
                case MIRRORED: MemImg_DrawStretched(&dst.m, &src.m, &mirrored, 0, graph); break;
                case QUAD_DRAW: MemImg_DrawQuad(&dst.m, &src.m, corners, 0, graph); break;
                case ROTATED_DRAW: MemImg_DrawRotated(&dst.m, &src.m, 7, 6, 0.5f, 2.0f, 0, 0, graph); break;
                case TURNED_DRAW: MemImg_DrawRotated(&dst.m, &src.m, 7, 6, 0.5f, 2.0f, 0, 1, graph); break;
                }
            };
            draw(texels, nullptr);
            draw(weighed, &full);
            draw(cut, &small);
            int covered = 0;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x) {
                    const uint32_t t = Pixel(texels.m, x, y);
                    const int u = int(type ? (t >> 8) & 255 : (t >> 5) & 63) - 1, v = int(type ? t & 255 : t & 31) - 1;
                    const bool inside = t != 0 && u < 2 && v < 3;
                    covered += inside;
                    EXPECT_EQ(Pixel(cut.m, x, y), inside ? Pixel(weighed.m, x, y) : 0u)
                        << "kernel " << kernel << " type " << type << " at " << x << "," << y;
                }
            EXPECT_GT(covered, 3) << "kernel " << kernel << " type " << type;
        }
    }
    MemImg_Release(&full);
    MemImg_Release(&small);
}

// The first triangle of a quad leaves to the second only the pixels the second draws. In mode 0
// the quad is then exactly the two triangles drawn one after the other, whatever the second leaves
// alone: texels outside the source (a corner of a turned square), keyed texels, the overlap of a
// concave or crossed quad. With the second triangle's whole span left out, (11, 7) of
// the turned square would keep the destination, where the first triangle gives it texel (1, 0).
TEST_F(SoftRaster, QuadLeavesOutOnlyWhatTheSecondTriangleDraws)
{
    auto triangles = [](MEMIMG* dst, const MEMIMG* src, const int* c, int T) {
        const int W = src->Width, H = src->Height;
        const TRIANGLE_VERTEX first[3] = {{c[0], c[1], 0, 0}, {c[2], c[3], W, 0}, {c[4], c[5], 0, H}};
        const TRIANGLE_VERTEX second[3] = {{c[2], c[3], W, 0}, {c[4], c[5], 0, H}, {c[6], c[7], W, H}};
        MemImg_DrawTriangle(dst, src, first, T, nullptr, 0);
        MemImg_DrawTriangle(dst, src, second, T, nullptr, 0);
    };
    {
        Soft src, dst;
        MakeCoordSource(src, 1, 2, 2);
        MakeTarget(dst, 1, 0x00ABCDEF, 24, 16);
        const int turned[8] = {10, 10, 11, 7, 13, 11, 14, 8};
        MemImg_DrawQuad(&dst.m, &src.m, turned, 0, nullptr);
        EXPECT_EQ(Pixel(dst.m, 11, 7), Pixel(src.m, 1, 0));
    }
    const int quads[][8] = {{10, 10, 11, 7, 13, 11, 14, 8}, {1, 1, 14, 2, 2, 10, 13, 11}, {3, 2, 20, 4, 1, 13, 9, 6},
                            {2, 2, 20, 2, 2, 13, 5, 5},     {4, 1, 18, 12, 18, 1, 4, 12}, {21, 3, 2, 2, 22, 14, 1, 13}};
    std::mt19937 rng(23);
    for (int type = 0; type < 2; ++type)
        for (int kind : {DIRECT, PALETTE})  // mode 0 copies their texels unweighed
            for (int T = 0; T < 2; ++T)
                for (auto& c : quads) {
                    Soft src, quad, pair;
                    ASSERT_EQ(CreateKindSource(&src.m, 7, 5, type, kind), 0);
                    FillRasterSource(&src.m, kind, rng);
                    MakeTarget(quad, type, 0, 24, 16);
                    FillRandom(&quad.m, rng);
                    MakeTarget(pair, type, 0, 24, 16);
                    std::memcpy(pair.m.Storage->Pixels, quad.m.Storage->Pixels, size_t(quad.m.Storage->Pitch) * 16);
                    MemImg_DrawQuad(&quad.m, &src.m, c, T, nullptr);
                    triangles(&pair.m, &src.m, c, T);
                    EXPECT_TRUE(SameStorage(quad.m, pair.m))
                        << "type " << type << " kind " << kind << " T " << T << " quad " << c[0] << "," << c[1];
                }
}

// The row steps of the rotated blit span the texel distance between the box's top and bottom
// whole. A 4 x 10000 source, texel row r holding r + 1: at scale 1, centred 3000 rows above the
// screen, destination row y shows source row 8000 + y; shrunk to 1/32 and centred at row 240,
// rows 84 .. 396 show source row 32 y - 2680, the box's top and bottom then lying 10208 texels
// apart, a distance that a 32-bit difference would wrap.
TEST_F(SoftRaster, RotatedRowStepsOfATallSource)
{
    Soft src;
    ASSERT_EQ(MemImg_Create(&src.m, 4, 10000, -1, 0, 1, 0, 0, 0, nullptr), 0);
    for (int r = 0; r < 10000; ++r)
        for (int u = 0; u < 4; ++u) SetPixel(src.m, u, r, uint32_t(r + 1));
    const struct {
        float scale;
        int y, first, last, row0, step;  // rows first .. last show source row row0 + step x row
    } cases[] = {{1.0f, -3000, 0, 479, 8000, 1}, {0.03125f, 240, 84, 396, -2680, 32}};
    for (const auto& c : cases) {
        Soft dst;
        MakeTarget(dst, 1, 0, 640, 480);
        MemImg_DrawRotated(&dst.m, &src.m, 320, c.y, 0.0f, c.scale, 0, 0, nullptr);
        for (int y = 0; y < 480; ++y) {
            const bool shown = y >= c.first && y <= c.last;
            ASSERT_EQ(Pixel(dst.m, 320, y), shown ? uint32_t(c.row0 + c.step * y + 1) : 0u)
                << "scale " << c.scale << " row " << y;
        }
    }
}

// A source of 16384 texels or more on a side. The triangle's texel test takes the side whole, and
// the triangle shows the source texel for texel as far as its coordinates reach; in 32 bits the
// bound would wrap and pass one column (row) alone. A rotated draw takes its texel positions whole
// and shows such a source as a smaller one: its last columns at the box's left, turned and scaled
// as the model draws it; in 32-bit positions it would show its first column alone, 8192 pixels
// left of the centre, or nothing.
TEST_F(SoftRaster, SourcesOf16384TexelsOrMore)
{
    const TRIANGLE_VERTEX t[3] = {{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8}};
    for (const auto& side : {std::pair{16385, 9}, std::pair{9, 16385}}) {
        Soft src, dst;
        ASSERT_EQ(MemImg_Create(&src.m, side.first, side.second, -1, 0, 1, 0, 0, 0, nullptr), 0);
        for (int v = 0; v < 9; ++v)
            for (int u = 0; u < 9; ++u) SetPixel(src.m, u, v, uint32_t(u + 16 * v + 1));
        MakeTarget(dst, 1);
        MemImg_DrawTriangle(&dst.m, &src.m, t, 0, nullptr, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x <= 8 - y; ++x)
                EXPECT_EQ(Pixel(dst.m, x, y), uint32_t(x + 16 * y + 1))
                    << side.first << " x " << side.second << " at " << x << "," << y;
    }
    for (const auto& side : {std::pair{16385, 3}, std::pair{40000, 3}, std::pair{3, 40000}}) {
        const int W = side.first, H = side.second;
        Soft big;
        ASSERT_EQ(MemImg_Create(&big.m, W, H, -1, 0, 1, 0, 0, 0, nullptr), 0);
        for (int v = 0; v < H; ++v)
            for (int u = 0; u < W; ++u) SetPixel(big.m, u, v, uint32_t(u) + 65536u * uint32_t(v) + 1u);
        if (W > H) {
            // Unturned at scale 1, the last ten columns at the left of the screen, rows 0-2.
            Soft dst;
            MakeTarget(dst, 1);
            MemImg_DrawRotated(&dst.m, &big.m, 10 - (W - W / 2), 1, 0.0f, 1.0f, 0, 0, nullptr);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x)
                    ASSERT_EQ(Pixel(dst.m, x, y), x < 10 && y < 3 ? uint32_t(W - 10 + x + 65536 * y + 1) : 0u)
                        << W << " at " << x << "," << y;
        }
        // Turned and scaled near the far end, and shrunk whole onto a few pixels (each pixel
        // thousands of texels from the next): as the model, whose positions are whole.
        // The centre placed so that the source's far end (its last columns, or rows) lands on
        // the screen's middle.
        auto farEnd = [&](float angle, float scale) {
            const double reach = ((W > H ? W : H) / 2 - 3) * double(scale);
            const double dx = W > H ? std::cos(angle) * reach : -std::sin(angle) * reach;
            const double dy = W > H ? std::sin(angle) * reach : std::cos(angle) * reach;
            return std::pair{8 - int(std::lround(dx)), 6 - int(std::lround(dy))};
        };
        const struct {
            std::pair<int, int> at;
            float angle, scale;
        } draws[] = {{farEnd(0.7f, 1.5f), 0.7f, 1.5f},
                     {farEnd(-2.5f, 0.75f), -2.5f, 0.75f},
                     {{8, 6}, 0.3f, 1.0f / 4096},
                     {{8, 6}, 1.9f, 1.0f / 8192}};
        for (const auto& d : draws) {
            Soft dst, ref, blank;
            MakeTarget(dst, 1);
            MakeTarget(ref, 1);
            MakeTarget(blank, 1);
            MemImg_DrawRotated(&dst.m, &big.m, d.at.first, d.at.second, d.angle, d.scale, 0, 0, nullptr);
            SoftRef::Rotated(ModelState(), &ref.m, &big.m, d.at.first, d.at.second, d.angle, d.scale, 0, 0, nullptr);
            EXPECT_TRUE(SameStorage(dst.m, ref.m)) << W << " x " << H << " angle " << d.angle << " scale " << d.scale;
            EXPECT_FALSE(SameStorage(dst.m, blank.m)) << W << " x " << H << " angle " << d.angle << ": nothing drawn";
        }
    }
    // A small source magnified past 16384 pixels: its corners lie as far out, and the screen shows
    // its middle texels (in 32-bit corner offsets the box would be placed from overflowed values).
    Soft small, dst;
    ASSERT_EQ(MemImg_Create(&small.m, 4, 4, -1, 0, 1, 0, 0, 0, nullptr), 0);
    for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u) SetPixel(small.m, u, v, uint32_t(u + 16 * v + 1));
    MakeTarget(dst, 1);
    MemImg_DrawRotated(&dst.m, &small.m, 8, 6, 0.0f, 5000.0f, 0, 0, nullptr);
    EXPECT_EQ(Pixel(dst.m, 0, 0), uint32_t(1 + 16 * 1 + 1));
    EXPECT_EQ(Pixel(dst.m, 15, 11), uint32_t(2 + 16 * 2 + 1));
}

// A blend parameter outside 0-255 (the graphics core clamps it before it gets here) is held to that
// range by every kernel: 1000 draws as 255, -5 as 0, in the modes that weigh by it without a test
// of its value. Unheld, it would address rows past the ends of the blend tables.
TEST_F(SoftRaster, AParameterOutsideItsRangeIsHeldToIt)
{
    enum { PLAIN, SCALED, TRIANGLE_DRAW, ROTATED_DRAW, BOX_DRAW, LINE_DRAW, KERNEL_COUNT };
    std::mt19937 rng(31);
    for (int type = 0; type < 2; ++type) {
        Soft src;
        ASSERT_EQ(MemImg_Create(&src.m, 6, 5, -1, 0, type, 0, 0, 0, nullptr), 0);
        FillRandom(&src.m, rng);
        for (int mode : {10, 11})
            for (const auto& p : {std::pair{1000, 255}, std::pair{-5, 0}})
                for (int kernel = 0; kernel < KERNEL_COUNT; ++kernel) {
                    Soft held, inRange;
                    MakeTarget(held, type);
                    FillRandom(&held.m, rng);
                    MakeTarget(inRange, type);
                    std::memcpy(inRange.m.Storage->Pixels, held.m.Storage->Pixels, size_t(held.m.Storage->Pitch) * 12);
                    for (Soft* dst : {&held, &inRange}) {
                        MemImg_SetBlendMode(mode, dst == &held ? p.first : p.second);
                        const RECT r{1, 1, 14, 10}, box{2, 2, 9, 7};
                        const TRIANGLE_VERTEX t[3] = {{1, 1, 0, 0}, {12, 2, 6, 0}, {3, 10, 0, 5}};
                        switch (kernel) {
                        case PLAIN: MemImg_DrawImage(&dst->m, &src.m, 3, 2, 0, nullptr); break;
                        case SCALED: MemImg_DrawStretched(&dst->m, &src.m, &r, 0, nullptr); break;
                        case TRIANGLE_DRAW: MemImg_DrawTriangle(&dst->m, &src.m, t, 0, nullptr, 0); break;
                        case ROTATED_DRAW: MemImg_DrawRotated(&dst->m, &src.m, 8, 6, 0.4f, 1.5f, 0, 0, nullptr); break;
                        case BOX_DRAW: MemImg_FillBox(&dst->m, &box, 0x00A05030); break;
                        case LINE_DRAW: MemImg_DrawLine(&dst->m, 0, 1, 15, 9, 0x00A05030); break;
                        }
                    }
                    EXPECT_TRUE(SameStorage(held.m, inRange.m))
                        << "type " << type << " mode " << mode << " p " << p.first << " kernel " << kernel;
                }
    }
}

// A line that starts outside the area is clipped to where it enters, truncating toward zero: one
// that runs within half a pixel of the area's top or bottom row is drawn along it. A line that
// passes beside the area, though its box overlaps the area, draws nothing: the start its crossing
// gives lies more than a pixel to the area's side. An empty area takes no line.
TEST_F(SoftRaster, LinesBesideTheArea)
{
    Pixels row0, row11;
    for (int x = 0; x < 10; ++x) row0.push_back({x, 0}), row11.push_back({x, 11});
    const struct {
        RECT area;
        int x1, y1, x2, y2;
        Pixels lit;  // by row, then column
    } cases[] = {
        {{0, 0, 16, 12}, -10, -1, 10, 0, row0},    // the true line at y -0.5 .. 0
        {{0, 0, 16, 12}, -10, 12, 10, 11, row11},  // at y 11.5 .. 11
        {{0, 0, 8, 6}, -10, 5, 5, -10, {}},        // passes 4 pixels beside the corner
        {{0, 0, 8, 6}, 4, 12, 12, 2, {}},          // passes below the bottom-right corner
        {{2, 1, 16, 12}, 0, -1, 6, 5, {{2, 1}, {3, 2}, {4, 3}, {5, 4}}},
        {{0, 0, 0, 12}, -5, 3, 5, 3, {}},  // an area of no width at the image's left edge
        {{6, 0, 6, 12}, 0, 2, 12, 9, {}},
        {{0, 5, 16, 5}, 3, 0, 4, 11, {}},  // and of no height
    };
    for (const auto& c : cases) {
        Soft dst;
        MakeTarget(dst, 0);
        SetArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        MemImg_DrawLine(&dst.m, c.x1, c.y1, c.x2, c.y2, 0xFFFF);
        EXPECT_EQ(LitPixels(dst.m), c.lit) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

// An angle (or a scale) that is not a finite number draws nothing. Its sine and cosine have no
// value: taken as 0x80000000 they would put the centre texel on the drawn position (0, 0) and on
// every other pixel of the box.
TEST_F(SoftRaster, NonFiniteAngleOrScaleDrawsNothing)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float angle, scale;
        int turn;
    } cases[] = {{nan, 1.0f, 0}, {inf, 1.0f, 0}, {-inf, 1.0f, 1}, {nan, 1.0f, 1}, {0.3f, nan, 0}, {0.3f, inf, 1}};
    Soft src;
    MakeCoordSource(src, 0, 8, 8);
    for (const auto& c : cases) {
        Soft dst, before;
        MakeTarget(dst, 0, 0x1234);
        MakeTarget(before, 0, 0x1234);
        MemImg_DrawRotated(&dst.m, &src.m, 0, 0, c.angle, c.scale, 0, c.turn, nullptr);
        EXPECT_TRUE(SameStorage(dst.m, before.m)) << c.angle << " " << c.scale << " " << c.turn;
    }
}

// Callers passing what they should not: nothing is drawn outside the images and nothing crashes.
TEST_F(SoftRaster, HostileCallers)
{
    Soft src, dst, pal, alpha, channel;
    MakeCoordSource(src, 0, 8, 8);
    MakeTarget(dst, 0, 0x1234);
    ASSERT_EQ(MemImg_Create(&pal.m, 16, 12, -1, 0, 0, 1, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&alpha.m, 16, 12, -1, 0, 0, 0, 1, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&channel.m, 16, 12, -1, 0, 2, 0, 0, 0, nullptr), 0);
    std::vector<uint8_t> palBefore(pal.m.Storage->Pixels, pal.m.Storage->Pixels + pal.m.Storage->Pitch * 12);
    std::vector<uint8_t> alphaBefore(alpha.m.Storage->Pixels, alpha.m.Storage->Pixels + alpha.m.Storage->Pitch * 12);
    const TRIANGLE_VERTEX t[3] = {{0, 0, 0, 0}, {15, 0, 8, 0}, {0, 11, 0, 8}};
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    MEMIMG invalid{};
    // The draw area reaching far outside the destination is cut to it.
    SetArea(-1000, -1000, 100000, 100000);
    for (MEMIMG* target : {&pal.m, &alpha.m, &channel.m}) {
        MemImg_FillBox(target, nullptr, 0xFFFF);
        MemImg_DrawLine(target, 0, 0, 10, 5, 0xFFFF);
        MemImg_DrawTriangle(target, nullptr, t, 0, nullptr, 0xFFFF);
        MemImg_DrawRotated(target, &src.m, 5, 5, 0.1f, 1.0f, 0, 0, nullptr);
    }
    EXPECT_EQ(std::memcmp(palBefore.data(), pal.m.Storage->Pixels, palBefore.size()), 0);
    EXPECT_EQ(std::memcmp(alphaBefore.data(), alpha.m.Storage->Pixels, alphaBefore.size()), 0);

    Soft before;
    MakeTarget(before, 0, 0x1234);
    // Refused outright: null or invalid images, null vertex or corner lists, an invalid blend graph,
    // out-of-range triangles, non-finite angles and scales.
    MemImg_DrawTriangle(nullptr, &src.m, t, 0, nullptr, 0);
    MemImg_DrawTriangle(&dst.m, &invalid, t, 0, nullptr, 0);
    MemImg_DrawTriangle(&dst.m, &src.m, nullptr, 0, nullptr, 0);
    MemImg_DrawTriangle(&dst.m, &src.m, t, 0, &invalid, 0);
    MemImg_DrawQuad(&dst.m, &src.m, nullptr, 0, nullptr);
    MemImg_DrawQuad(nullptr, &src.m, nullptr, 0, nullptr);
    MemImg_DrawRotated(&dst.m, nullptr, 0, 0, 0, 1, 0, 0, nullptr);
    MemImg_DrawRotated(&invalid, &src.m, 0, 0, 0, 1, 0, 0, nullptr);
    MemImg_DrawLines(&dst.m, nullptr, 5);
    MemImg_FillBox(nullptr, nullptr, 0);
    for (float bad : {inf, -inf, nan}) {
        MemImg_DrawRotated(&dst.m, &src.m, 5, 5, bad, 1.0f, 0, 0, nullptr);
        MemImg_DrawRotated(&dst.m, &src.m, 5, 5, 0.3f, bad, 0, 1, nullptr);
    }
    MemImg_DrawRotated(&dst.m, &src.m, 5, 5, 0.3f, 0.0f, 0, 0, nullptr);
    for (int far : {9000, -9000}) {
        const TRIANGLE_VERTEX f[3] = {{far, 0, 0, 0}, {3, 0, 8, 0}, {0, 5, 0, 8}};
        MemImg_DrawTriangle(&dst.m, &src.m, f, 0, nullptr, 0);
        const TRIANGLE_VERTEX g[3] = {{0, 0, far, 0}, {3, 0, 8, 0}, {0, 5, 0, 8}};
        MemImg_DrawTriangle(&dst.m, &src.m, g, 0, nullptr, 0);
    }
    const TRIANGLE_VERTEX wide[3] = {{-5000, 0, 0, 0}, {5000, 1, 8, 0}, {0, 5, 0, 8}};  // difference 10000
    MemImg_DrawTriangle(&dst.m, &src.m, wide, 0, nullptr, 0);
    EXPECT_TRUE(SameStorage(dst.m, before.m));

    // Far-reaching geometry: clipped and compared with the model where its walk is short enough.
    Soft ref;
    MakeTarget(ref, 0, 0x1234);
    const SoftRef::State st = ModelState();
    const int lines[][4] = {
        {-100000, 7, 100000, 2}, {3, -70000, 4, 90000}, {-50000, -49990, 50000, 50010}, {15, 11, -200000, -150000}};
    for (auto& l : lines) {
        MemImg_DrawLine(&dst.m, l[0], l[1], l[2], l[3], 0xF00F);
        SoftRef::Line(st, &ref.m, l[0], l[1], l[2], l[3], 0xF00F);
    }
    const RECT boxes[] = {{small, small, big, big}, {big, big, small, small}, {big, 0, big, 5}, {-7, small, 3, 4}};
    for (const RECT& b : boxes) {
        MemImg_FillBox(&dst.m, &b, 0x0F0F);
        SoftRef::FillBox(st, &ref.m, &b, 0x0F0F);
    }
    EXPECT_TRUE(SameStorage(dst.m, ref.m));
    // Beyond any model: these must only stay inside the image (the sanitizer build checks).
    const int huge[][4] = {{small, small, big, big}, {big, 3, small, 4},   {small, 0, 5, 5},        {3, big, 4, small},
                           {big, big, big, big},     {small, 5, small, 6}, {small, big, big, small}};
    for (auto& l : huge) MemImg_DrawLine(&dst.m, l[0], l[1], l[2], l[3], 0xF00F);
    const int quad[8] = {small, small, big, small, small, big, big, big};
    MemImg_DrawQuad(&dst.m, &src.m, quad, 0, nullptr);
    MemImg_DrawRotated(&dst.m, &src.m, big, small, 0.5f, 3.0f, 0, 0, nullptr);
    MemImg_DrawRotated(&dst.m, &src.m, 8, 6, 0.5f, 1e30f, 0, 0, nullptr);
    MemImg_DrawRotated(&dst.m, &src.m, 8, 6, 0.5f, 1e-30f, 0, 1, nullptr);
    MemImg_DrawRotated(&dst.m, &src.m, 8, 6, 0.5f, 1e-6f, 0, 0, nullptr);
    MemImg_DrawBoxOutline(&dst.m, small, small, big, big, 0xFFFF, 0);
    SUCCEED();
}

}  // namespace
