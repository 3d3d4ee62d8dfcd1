// Text on the Direct3D 11 and Direct3D 9 back ends in a real window: glyphs drawn from the cache texture cover the
// same pixels, with the same coverage, as the software path's rendering of the same string on a
// 32-bit screen; every kind, both directions, edges; the cache texture comes back after the device
// is rebuilt; tint and blend graph are left as they were.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../spine/SpineTest.h"
#include "DrawTargetPicture.h"
#include "MaskScreenSupport.h"
#include "PlatformD3D11Test.h"
#include "font/VqFont.h"
#include "font/VqFontInternal.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqMask.h"

using namespace ViRez;

namespace {

using Picture = DrawTargetPicture;

struct TextCase {
    int kind;
    int vertical;
    bool edgeColour;
};

class FontD3D11Test : public SpineTest, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override
    {
        SpineTest::TearDown();
        PlatformTest::ResetModuleSwitches();
        D3D11Test::Reset();
    }

    // Starts the library in a 640 x 480 32-bit window, on the device of the test's parameter
    // (GRAPHICS_API_D3D11 or GRAPHICS_API_D3D9) or on the software path.
    void Start(bool device)
    {
        ResetLibrarySettings();
        const int api = device ? GetParam() : GRAPHICS_API_NONE;
        PlatformTest::SetModuleDisabled("d3d11.dll", api != GRAPHICS_API_D3D11);
        PlatformTest::SetModuleDisabled("d3d9.dll", api == GRAPHICS_API_NONE);
        SetVSyncWait(0);
        ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, api);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ClearDrawTarget(nullptr);
    }

    static Picture Shown() { return DrawTargetPicture::ReadBackScreen(); }

    // Draws the cases' text with a new font each, one picture per case.
    static std::vector<Picture> DrawCases(const std::vector<TextCase>& cases)
    {
        std::vector<Picture> pictures;
        for (const TextCase& c : cases) {
            ClearDrawTarget(nullptr);
            const int font = CreateFontToHandle(nullptr, 24, -1, c.kind, -1, c.kind & 1 ? 2 : -1, 0, -1);
            EXPECT_NE(font, -1) << c.kind;
            const int white = static_cast<int>(PackScreenColor(255, 255, 255));
            const int edge = c.edgeColour ? static_cast<int>(PackScreenColor(255, 0, 0)) : 0;
            EXPECT_EQ(Font_DrawTextWide(100, 100, u"Ag5あ漢", white, font, edge, c.vertical), 0) << c.kind;
            pictures.push_back(Shown());
            DeleteAnyHandle(font);
        }
        return pictures;
    }

    static RECT InkBox(const Picture& p)
    {
        RECT box{p.width, p.height, 0, 0};
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                if (p.At(x, y) == 0) continue;
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
        return box;
    }
};

}  // namespace

// The software path draws the reference; the device path must put the same ink in the same place.
TEST_P(FontD3D11Test, TextFromTheCacheTextureMatchesTheSoftwareRendering)
{
    const std::vector<TextCase> cases = {
        {0, 0, false}, {2, 0, false}, {3, 0, true}, {0x12, 0, false}, {0x22, 0, false},
        {1, 0, true},  {2, 1, false}, {3, 1, true}, {0x23, 0, true},
    };
    Start(false);
    const std::vector<Picture> soft = DrawCases(cases);
    EndLibrary();
    Start(true);
    const std::vector<Picture> device = DrawCases(cases);
    ASSERT_EQ(soft.size(), device.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Picture &s = soft[i], &d = device[i];
        ASSERT_EQ(s.width, 640);
        ASSERT_EQ(d.width, 640);
        // The software path cuts the text to its measured box (a work image of that size); the
        // device path may keep a glyph's last row or column beyond it.
        const RECT sb = InkBox(s), db = InkBox(d);
        ASSERT_LT(sb.left, sb.right) << "case " << i;
        EXPECT_NEAR(db.left, sb.left, 1) << "case " << i;
        EXPECT_NEAR(db.top, sb.top, 1) << "case " << i;
        EXPECT_NEAR(db.right, sb.right, 1) << "case " << i;
        EXPECT_NEAR(db.bottom, sb.bottom, 1) << "case " << i;
        // Text coverage is in green (the edge is pure red): compared as a fraction of each path's
        // full-coverage level, inside the software's box. The software path keeps 16 levels,
        // rounded down; the texture keeps 64: two software levels apart at most, and a software
        // total a few per cent lower.
        const auto full = [](const Picture& p) {
            int top = 1;
            for (uint32_t v : p.pixels) top = std::max(top, static_cast<int>((v >> 8) & 0xFF));
            return top;
        };
        const double fullSoft = full(s), fullDevice = full(d);
        EXPECT_GE(fullDevice, 240) << "case " << i;
        double sumSoft = 0, sumDevice = 0, worst = 0;
        int worstX = 0, worstY = 0, edgeSoft = 0, edgeDevice = 0;
        for (int y = sb.top; y < sb.bottom; ++y)
            for (int x = sb.left; x < sb.right; ++x) {
                const double a = s.Channel(x, y, 8) / fullSoft, b = d.Channel(x, y, 8) / fullDevice;
                sumSoft += a;
                sumDevice += b;
                if (std::abs(a - b) > worst) worst = std::abs(a - b), worstX = x, worstY = y;
                edgeSoft += s.Channel(x, y, 16) > s.Channel(x, y, 8) ? 1 : 0;
                edgeDevice += d.Channel(x, y, 16) > d.Channel(x, y, 8) ? 1 : 0;
            }
        EXPECT_LE(worst, 0.125) << "case " << i << " kind " << cases[i].kind << " at " << worstX << "," << worstY
                                << std::hex << " soft " << s.At(worstX, worstY) << " device " << d.At(worstX, worstY);
        EXPECT_GE(sumDevice, sumSoft);
        EXPECT_LE(sumDevice, sumSoft * 1.08) << "case " << i;
        // Edges: the texture's and the software's kernels differ on diagonals; both draw a ring of
        // about the same number of pixels around the glyphs.
        if (cases[i].edgeColour) {
            EXPECT_GT(edgeSoft, 200) << "case " << i;
            EXPECT_NEAR(edgeDevice, edgeSoft, edgeSoft * 0.15) << "case " << i;
        } else {
            EXPECT_EQ(edgeDevice, 0) << "case " << i;
        }
    }
}

// DrawFormattedTextToHandle(100, 100, white, font, "%d", 5) inks only inside the glyph box; the
// cache texture is made again after the device is rebuilt and draws the same; tint and blend graph
// stay as the caller set them.
TEST_P(FontD3D11Test, TheCacheTextureComesBackAfterARebuildAndTheDrawStateIsKept)
{
    Start(true);
    const int font = CreateFontToHandle(nullptr, 24, -1, 2, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->TextureCache, 1);
    SetDrawTint(255, 128, 64);
    const unsigned white = PackScreenColor(255, 255, 255);
    const auto frame = [&] {
        ClearDrawTarget(nullptr);
        EXPECT_EQ(DrawFormattedTextToHandle(100, 100, white, font, "%d", 5), 0);
        return Shown();
    };
    const Picture before = frame();
    const RECT box = InkBox(before);
    ASSERT_LT(box.left, box.right);
    EXPECT_GE(box.left, 100);
    EXPECT_GE(box.top, 100 - record->LeadingAdjust / 2);
    EXPECT_LE(box.right, 100 + record->CellSize);
    EXPECT_LE(box.bottom, 100 + record->LineHeight);
    EXPECT_EQ((std::vector<int>{g_DrawState.TintRed, g_DrawState.TintGreen, g_DrawState.TintBlue}),
              (std::vector<int>{255, 128, 64}));
    EXPECT_EQ(g_DrawState.BlendGraph, -1);

    const int cacheGraph = record->CacheGraph;
    ASSERT_GE(cacheGraph, 0);
    ASSERT_EQ(Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1), 0);
    ASSERT_EQ(g_GraphicsApi, GetParam());
    record = Font_GetHandleData(font);
    ASSERT_NE(record, nullptr);
    const Picture after = frame();
    int differing = 0;
    for (int y = 90; y < 140; ++y)
        for (int x = 90; x < 140; ++x) differing += after.At(x, y) != before.At(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "the same glyph after the rebuild";
    EXPECT_GE(record->CacheGraph, 0);
}

// The mask screen hides text where its bytes are set, and subtraction takes the text's coverage
// off what is there: each pixel the negative of the plain drawing's.
TEST_P(FontD3D11Test, MaskedAndSubtractedTextFollowThePlainDrawing)
{
    Start(true);
    const int font = CreateFontToHandle(nullptr, 24, -1, 2, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const unsigned white = PackScreenColor(255, 255, 255);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawFormattedTextToHandle(100, 100, white, font, "%s", "MMMM"), 0);
    const Picture plain = Shown();
    const RECT box = InkBox(plain);
    ASSERT_LT(box.left, 120);
    ASSERT_GT(box.right, 140);

    ASSERT_TRUE(MakeSplitMaskScreen(640, 480, 120, 1, 0));
    ClearDrawTarget(nullptr);
    ASSERT_EQ(Mask_EnableScreen(1), 0);
    ASSERT_EQ(DrawFormattedTextToHandle(100, 100, white, font, "%s", "MMMM"), 0);
    ASSERT_EQ(Mask_EnableScreen(0), 0);
    const Picture masked = Shown();
    int wrong = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) wrong += masked.At(x, y) != (x < 120 ? 0u : plain.At(x, y)) ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "hidden left of 120, unchanged right of it";

    ASSERT_EQ(DrawRectangle(0, 0, 640, 480, white, 1), 0);
    ASSERT_EQ(SetBlendMode(3, 255), 0);
    ASSERT_EQ(DrawFormattedTextToHandle(100, 100, white, font, "%s", "MMMM"), 0);
    ASSERT_EQ(SetBlendMode(0, 255), 0);
    const Picture subtracted = Shown();
    int worst = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            worst = std::max(worst, std::abs(subtracted.Channel(x, y, 8) - (255 - plain.Channel(x, y, 8))));
    EXPECT_LE(worst, 4);
    EXPECT_EQ(subtracted.At(box.right + 2, box.top), 0xFFFFFFu) << "nothing beyond the text";
}

INSTANTIATE_TEST_SUITE_P(Devices, FontD3D11Test, ::testing::Values(GRAPHICS_API_D3D11, GRAPHICS_API_D3D9),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == GRAPHICS_API_D3D11 ? std::string("Direct3D11")
                                                                     : std::string("Direct3D9");
                         });
