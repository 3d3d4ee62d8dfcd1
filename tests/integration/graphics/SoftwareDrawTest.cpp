// The software path drawing for real in a window: loaded pictures (one with alpha, one keyed)
// drawn with the game's calls into the screen, which must equal, byte for byte, the frame the
// software kernels' reference model computes for the same calls; the window then shows it.

#include <png.h>

#include <fstream>
#include <functional>

#include "../../unit/graphics/image/ImageFileSupport.h"
#include "../../unit/graphics/soft/SoftRasterReference.h"
#include "../spine/SpineTest.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"

using namespace ViRez;

namespace {

class SoftwareDrawTest : public SpineTest {
protected:
    // "d3d11.dll" and "d3d9.dll" switched off for the test's span: the library falls back to the software path.
    struct SoftwareOnly {
        // Has to be constructed before InitLibrary, which chooses the drawing path. Both modules
        // are switched off because with one left the library could still take a hardware path.
        SoftwareOnly()
        {
            PlatformTest::SetModuleDisabled("d3d11.dll", true);
            PlatformTest::SetModuleDisabled("d3d9.dll", true);
        }
        // Being a destructor, this also runs when a failed ASSERT leaves the test early, so later
        // tests get their devices back.
        ~SoftwareOnly() { PlatformTest::ResetModuleSwitches(); }
    };

    // Writes a 24 x 16 picture into the working directory, asking the callback for the pixels row
    // by row. The callback has to return at least `channels` bytes, as that many are copied
    // without a check.
    static void WritePng(const char* name, int colorType, int channels,
                         const std::function<std::vector<uint8_t>(int, int)>& pixel)
    {
        ImageFiles::PngSpec spec;
        spec.Width = 24;
        spec.Height = 16;
        spec.ColorType = colorType;
        for (int y = 0; y < spec.Height; ++y)
            for (int x = 0; x < spec.Width; ++x) {
                const std::vector<uint8_t> p = pixel(x, y);
                spec.Rows.insert(spec.Rows.end(), p.begin(), p.begin() + channels);
            }
        const ImageFiles::Bytes file = ImageFiles::Png(spec);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and is complete when LoadGraphFile opens it.
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    }

    // Hands the model the state the library holds at this moment, so call it after SetBlendMode
    // and SetDrawTint. The comparison thus covers the drawing itself and not how those calls fill
    // the state.
    static SoftRef::State ReferenceState()
    {
        const MEMIMG_DRAW_STATE& d = g_MemImgDrawState;
        return SoftRef::State{d.DrawArea, d.BlendMode, d.BlendParam, d.Brightness, MemImg_BlendGraphTable, 0};
    }

    // Joins the visible part of the rows and leaves out the padding up to Pitch, whose content
    // means nothing and whose size may differ between two images. A 640 x 480 image of 16 bits
    // gives 1280 bytes a row and 614400 in all.
    static std::vector<uint8_t> Bytes(const MEMIMG& image)
    {
        const int row = image.Width * MemImg_BytesPerPixel(image.Storage);
        std::vector<uint8_t> out;
        for (int y = 0; y < image.Height; ++y) {
            const uint8_t* p = image.Pixels + static_cast<size_t>(y) * image.Storage->Pitch;
            out.insert(out.end(), p, p + row);
        }
        return out;
    }
};

}  // namespace

TEST_F(SoftwareDrawTest, TheGamesCallsDrawWhatTheKernelModelComputesAndTheWindowShowsIt)
{
    // A picture with alpha (a ramp and fully clear corners) and a keyed one (black is see-through).
    WritePng("alpha.png", PNG_COLOR_TYPE_RGBA, 4, [](int x, int y) {
        // The largest x is 23, which gives 253, so the ramp fits into a byte and covers partial
        // alpha without reaching full opacity.
        const uint8_t a = (x < 3 && y < 3) ? 0 : static_cast<uint8_t>(x * 11);
        return std::vector<uint8_t>{uint8_t(200 - x * 5), uint8_t(y * 15), 90, a};
    });
    WritePng("keyed.png", PNG_COLOR_TYPE_RGB, 3, [](int x, int y) {
        // One pixel in four is black. The others have green 180, so none of them can match the key
        // colour by accident.
        return (x + y) % 4 == 0 ? std::vector<uint8_t>{0, 0, 0}
                                : std::vector<uint8_t>{uint8_t(x * 10), 180, uint8_t(y * 9)};
    });
    const SoftwareOnly software;
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        // Drops what the previous pass set. The colour depth is chosen after this and before
        // InitLibrary, so the library starts in it.
        ResetLibrarySettings();
        SetVSyncWait(0);
        SetScreenMode(640, 480, bits, 0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsSettings.HardwarePath, 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        const int alpha = LoadGraphFile("alpha.png", 0);
        const int keyed = LoadGraphFile("keyed.png", 0);
        ASSERT_GT(alpha, 0);
        ASSERT_GT(keyed, 0);
        // These point into the library's graph records, so they may be used only until EndLibrary
        // at the end of the pass.
        const MEMIMG* alphaImage = &Graphics_GetGraphRecord(alpha, 0)->Image;
        const MEMIMG* keyedImage = &Graphics_GetGraphRecord(keyed, 0)->Image;
        ASSERT_EQ(alphaImage->Storage->AlphaFlag, 1);

        MEMIMG reference{};
        ASSERT_EQ(MemImg_CreateSimple(&reference, 640, 480, -1), 0);
        MEMIMG& screen = g_GraphicsSettings.Screen;
        // The final comparison is made on raw bytes, which means something only if both images
        // store their pixels in the same format.
        ASSERT_EQ(screen.Storage->FormatType, reference.Storage->FormatType);
        g_GraphicsSettings.BackgroundRed = 30;
        g_GraphicsSettings.BackgroundGreen = 60;
        g_GraphicsSettings.BackgroundBlue = 90;
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        // Blending reads what is already there, so the model has to begin from the same background
        // as the screen and then repeat the draws in the same order.
        MemImg_FillRect(&reference, nullptr, BaseImage_PackColor(reference.Storage->Format, 30, 60, 90, 0));

        for (int mode = 0; mode <= 3; ++mode) {
            ASSERT_EQ(SetBlendMode(mode, 160), 0);
            // Mode 2 dims red and mode 3 dims blue, while modes 0 and 1 draw untinted, so both the
            // plain and the tinted case are compared.
            ASSERT_EQ(SetDrawTint(mode == 2 ? 200 : 255, 255, mode == 3 ? 128 : 255), 0);
            const SoftRef::State st = ReferenceState();
            // The bands start at 20, 130, 240 and 350. The tallest shape is 50 high, so the bands
            // stay apart and the last one ends at 400, above the quad drawn from 440 on.
            const int y = 20 + mode * 110;
            ASSERT_EQ(DrawGraphAt(10, y, alpha, 1), 0);
            SoftRef::Plain(st, &reference, alphaImage, 10, y, 1, nullptr);
            ASSERT_EQ(DrawGraphAt(50, y, keyed, 1), 0);
            SoftRef::Plain(st, &reference, keyedImage, 50, y, 1, nullptr);
            for (const double angle : {0.0, 0.5}) {
                const int x = angle == 0.0 ? 120 : 170;
                ASSERT_EQ(DrawGraphRotated(x, y + 20, 1.0, angle, keyed, 1, 0), 0);
                // The model takes the angle before the scale, the reverse of DrawGraphRotated.
                SoftRef::Rotated(st, &reference, keyedImage, x, y + 20, static_cast<float>(angle), 1.0f, 1, 0, nullptr);
                ASSERT_EQ(DrawGraphRotated(x + 100, y + 20, 1.5, angle, alpha, 1, 0), 0);
                SoftRef::Rotated(st, &reference, alphaImage, x + 100, y + 20, static_cast<float>(angle), 1.5f, 1, 0,
                                 nullptr);
            }
            ASSERT_EQ(DrawGraphStretched(380, y, 440, y + 50, keyed, 1), 0);
            SoftRef::Scaled(st, &reference, keyedImage, RECT{380, y, 440, y + 50}, 1, nullptr);
            const unsigned colour = PackScreenColor(40 + mode * 50, 220, 10);
            // A 16-bit pixel has room for the low 16 bits only, so the model gets the colour cut
            // to them.
            const uint32_t raw = bits == 16 ? colour & 0xFFFF : colour;
            ASSERT_EQ(DrawRectangle(460, y, 520, y + 40, colour, 1), 0);
            const RECT box{460, y, 520, y + 40};
            SoftRef::FillBox(st, &reference, &box, raw);
            ASSERT_EQ(DrawRectangle(540, y, 600, y + 40, colour, 0), 0);
            // The right and bottom edges are exclusive: a box from 540 to 600 has its last column
            // at 599, and one ending at y + 40 has its last row at y + 39.
            SoftRef::Line(st, &reference, 540, y, 599, y, raw);
            SoftRef::Line(st, &reference, 599, y, 599, y + 39, raw);
            SoftRef::Line(st, &reference, 599, y + 39, 540, y + 39, raw);
            SoftRef::Line(st, &reference, 540, y + 39, 540, y, raw);
        }
        // A free quad (clockwise from the top-left corner) and a turned graph, in mode 1.
        ASSERT_EQ(SetBlendMode(1, 200), 0);
        ASSERT_EQ(DrawGraphQuadF(300.7f, 440, 350, 445, 340, 475, 296, 470, keyed, 1), 0);
        // The model wants the bottom-left corner before the bottom-right one, so the last two
        // pairs are swapped against the call. The 300.7 becomes 300, as the fraction is cut off
        // and not rounded.
        const int corners[8] = {300, 440, 350, 445, 296, 470, 340, 475};
        SoftRef::Quad(ReferenceState(), &reference, keyedImage, corners, 1, nullptr);
        ASSERT_EQ(DrawGraphTurned(400, 450, alpha, 1), 0);
        // Left and right are exchanged to express the mirroring: the 24 pixel wide picture at 400
        // runs from 424 back to 400.
        SoftRef::Scaled(ReferenceState(), &reference, alphaImage, RECT{424, 450, 400, 466}, 1, nullptr);
        // Partly outside the screen: clipped the same way.
        ASSERT_EQ(DrawGraphAt(630, 470, keyed, 1), 0);
        SoftRef::Plain(ReferenceState(), &reference, keyedImage, 630, 470, 1, nullptr);
        const std::vector<uint8_t> drawn = Bytes(screen);
        const std::vector<uint8_t> expected = Bytes(reference);
        size_t differences = 0;
        // Counting the differences gives one figure per depth instead of a failure message for
        // each wrong byte.
        for (size_t i = 0; i < drawn.size(); ++i) differences += drawn[i] != expected[i];
        EXPECT_EQ(differences, 0u);
        size_t changed = 0;
        for (size_t i = 0; i < expected.size(); ++i) changed += expected[i] != expected[0];
        EXPECT_GT(changed, 20000u) << "the calls drew something";

        // The window shows the screen: 32-bit pixels exactly, 16-bit ones at their 5-6-5 bits.
        ASSERT_EQ(PresentScreen(), 0);
        PlatformTest::Frame frame;
        ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
        ASSERT_GE(frame.width, 640);
        ASSERT_GE(frame.height, 480);
        size_t wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint32_t shown = frame.At(x, y) & 0xFFFFFF;
                uint32_t value = 0;
                // Copies 2 or 4 bytes into a zeroed value, which leaves the upper half 0 at 16
                // bits.
                std::memcpy(&value, screen.Pixels + static_cast<size_t>(y) * screen.Storage->Pitch + x * (bits / 8),
                            bits / 8);
                if (bits == 32) {
                    wrong += shown != (value & 0xFFFFFF);
                } else {
                    const uint32_t r = (shown >> 16) & 255, g = (shown >> 8) & 255, b = shown & 255;
                    // Cutting the shown colour back to 5-6-5 makes the test independent of how the
                    // low bits were filled in. For example 200, 100, 48 becomes 25, 25, 6, which
                    // packs to 0xCB26.
                    wrong += ((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)) != (value & 0xFFFF);
                }
            }
        EXPECT_EQ(wrong, 0u);
        // The reference image belongs to the test and not to a graph handle, so it is released
        // here by hand in each pass.
        MemImg_Release(&reference);
        EndLibrary();
    }
}
