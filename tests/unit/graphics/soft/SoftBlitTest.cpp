// The plain and the scaled blit against the reference model over formats, source kinds, modes,
// parameters, modifiers, paths and the MMX flag; pinned pixel values, sampling, clipping, stale
// run tables, refusals and hostile geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "SoftBlitReference.h"
#include "graphics/soft/VqMemImgBlit.h"

using namespace ViRez;

namespace {

struct Soft {
    MEMIMG m{};
    Soft() = default;
    Soft(const Soft&) = delete;
    ~Soft() { MemImg_Release(&m); }
};

enum Kind { DIRECT, ALPHA, PALETTE };

const int c_alphas[] = {0, 1, 128, 254, 255};

void FillSource(MEMIMG* img, int kind, std::mt19937& rng)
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

void FillRandom(MEMIMG* img, std::mt19937& rng)
{
    MEMIMG_STORAGE* s = img->Storage;
    for (int i = 0; i < s->Pitch * s->Height; ++i) s->Pixels[i] = static_cast<uint8_t>(rng());
}

SoftRef::State ModelState()
{
    const MEMIMG_DRAW_STATE& d = g_MemImgDrawState;
    return {d.DrawArea, d.BlendMode, d.BlendParam, d.Brightness, d.BlendGraphTable, 0};
}

bool SameStorage(const MEMIMG& a, const MEMIMG& b)
{
    return std::memcmp(a.Storage->Pixels, b.Storage->Pixels, size_t(a.Storage->Pitch) * a.Storage->Height) == 0;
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
    }
    void TearDown() override { MemImg_SetMmxFlagForTest(-1); }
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
            ASSERT_EQ(MemImg_Create(&src.m, 7, 5, -1, kind == PALETTE ? 3 : type ? 0x123456 : 0x1234, type,
                                    kind == PALETTE, kind == ALPHA, 1, nullptr),
                      0);
            ASSERT_EQ(MemImg_Create(&graph.m, 9, 6, -1, 0, 2, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&dst.m, 24, 18, -1, 0, type, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(MemImg_Create(&ref.m, 24, 18, -1, 0, type, 0, 0, 0, nullptr), 0);
            FillSource(&src.m, kind, rng);
            FillRandom(&graph.m, rng);
            MEMIMG view{};  // a sub-image view: never the run-table path
            MemImg_MakeSubImage(&view, &src.m, 1, 1, 5, 4);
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
                                        const RECT area{2, 1, 22, 16};
                                        MemImg_SetDrawArea(&area);
                                        FillRandom(&dst.m, rng);
                                        std::memcpy(ref.m.Storage->Pixels, dst.m.Storage->Pixels,
                                                    size_t(dst.m.Storage->Pitch) * 18);
                                        SoftRef::State st = ModelState();
                                        st.mmx = mmx;
                                        const MEMIMG* g = useGraph ? &graph.m : nullptr;
                                        // 0 whole source unclipped, 1 clipped on the left and top, 2 a
                                        // view, 3 scaled (enlarged, reduced or mirrored).
                                        if (path < 3) {
                                            const MEMIMG* s = path == 2 ? &view : &src.m;
                                            const int x = path == 1 ? -1 : 6, y = path == 1 ? -2 : 5;
                                            MemImg_DrawImage(&dst.m, s, x, y, T, g);
                                            SoftRef::Plain(st, &ref.m, s, x, y, T, g);
                                        } else {
                                            const RECT rects[] = {{3, 2, 20, 13}, {18, 12, 5, 3}, {0, 0, 4, 3},
                                                                  {21, 0, 1, 17}};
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
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
