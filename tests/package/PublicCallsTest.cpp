// Every function of ViRez.h, called through that header only (this program sees no other header
// of the library): the link proves each one exists, the checks that each keeps its word on
// ordinary and on hostile arguments. Runs in a window on the display (or SDL's offscreen driver)
// with the dummy sound driver, in a folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "ViRez.h"

namespace {

// Stands for the back screen in place of a graph handle: SelectDrawTarget takes it and
// GetDrawTarget gives it back. It is distinct from -1, which these calls return on failure.
constexpr int kBackScreen = -2;

// The rectangle a program fills: four 32-bit ints, left, top, right and bottom, as the library's own.
static_assert(sizeof(ViRez::RECT) == 16 && offsetof(ViRez::RECT, top) == 4 && offsetof(ViRez::RECT, bottom) == 12,
              "ViRez::RECT has the Windows rectangle's layout");

// A folder of the test's own as the working folder, for the files it writes.
class PublicCallsTest : public ::testing::Test {
protected:
    // Leaves the library configured but not started, because some tests must change settings that
    // are refused once it is up; each test calls InitLibrary itself. A fatal failure here skips
    // the test body, but TearDown still runs.
    void SetUp() override
    {
        folder_ = EnterScratchFolder("virez-public-calls");
        ASSERT_FALSE(folder_.empty());
        ViRez::EnableLogFile(0);
        ViRez::ChangeWindowMode(1);
        // These numbers are checked again after a start, by the size and colour depth tests, and
        // the camera test takes 160, 120 as the middle of this screen.
        ASSERT_EQ(ViRez::SetScreenMode(320, 240, 32, 0), 0);
    }
    void TearDown() override
    {
        // Some tests have already ended the library, so this may be a second call in a row. It has
        // to come before the renderer is reset, since EnableHardwareRendering returns -1 while the
        // library is up.
        ViRez::EndLibrary();
        // The renderer chosen before a start holds for the next one: back to the library's own.
        ViRez::EnableHardwareRendering(1);
        RemoveScratchFolder(folder_);
    }
    std::string folder_;
};

// A draw-valid graph of the given size that keeps an alpha channel (the examples draw into one
// without).
int CreateCanvas(int width, int height)
{
    // The empty braces zero every field, so whatever is not set below stays off.
    ViRez::GRAPH_CREATE_SETTINGS settings{};
    settings.TransparentColor = 0xFF00FF;
    settings.ColorBits = 32;
    settings.Alpha = settings.DrawValidAlpha = 1;
    settings.DrawValid = settings.MipLevels = settings.NoAlphaCompanion = 1;
    // The result is passed on unchecked, -1 included: some tests ask for sizes that must fail, the
    // others assert that the handle is not -1.
    return ViRez::CreateBlankGraph(&settings, width, height, 0, 0, nullptr);
}

// A WAV file of 0.1 s of a 440 Hz tone, 16-bit mono at 22050 Hz.
std::vector<unsigned char> MakeWav()
{
    // 22050 samples a second for 0.1 s gives 2205 samples, and at 2 bytes each 4410 bytes of data.
    const uint32_t rate = 22050, count = 2205, bytes = count * 2;
    // The 44 bytes in front are the RIFF header (12), the fmt chunk (8 + 16) and the data chunk's
    // own header (8), which makes 4454 bytes in all.
    std::vector<unsigned char> wav(44 + bytes);
    // WAV fields are little-endian and memcpy keeps the machine's own byte order, so this relies
    // on a little-endian host. Copying also avoids writing through a misaligned pointer.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&wav[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&wav[at], &v, 2); };
    std::memcpy(&wav[0], "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4454 - 8 = 4446, which is 36 + 4410.
    put32(4, 36 + bytes);
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    // The fmt chunk holds 16 bytes: format 1 (plain PCM), 1 channel, the sample rate, bytes per
    // second (22050 * 2 = 44100), bytes per sample frame (2) and bits per sample (16). These must
    // agree with each other and with the data written below.
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&wav[36], "data", 4);
    put32(40, bytes);
    // A square wave: the sign flips every 25 samples, so a period is 50 samples and the pitch
    // 22050 / 50 = 441 Hz. The cast keeps the two's complement bits of -8000 (57536 unsigned),
    // which is how a signed 16-bit sample is stored.
    for (uint32_t i = 0; i < count; ++i) put16(44 + i * 2, static_cast<uint16_t>((i / 25) % 2 ? 8000 : -8000));
    return wav;
}

// Does nothing; it gives SetGraphReloadCallback a valid function address to take.
void ReloadGraphs() {}

// The first half runs before InitLibrary, where settings may change and read back at once; the
// second half checks that a running library refuses the same changes.
TEST_F(PublicCallsTest, StartUpSettingsHoldUntilTheLibraryIsUpAndDisplayModesAreListed)
{
    // Fatal on failure, because strlen on the next line would read through a null pointer.
    ASSERT_NE(ViRez::GetLibraryVersionText(), nullptr);
    EXPECT_NE(std::strlen(ViRez::GetLibraryVersionText()), 0u);
    EXPECT_EQ(ViRez::SetWindowTitle("public calls"), 0);
    EXPECT_EQ(ViRez::SetWindowResizable(0, 0), 0);
    EXPECT_EQ(ViRez::EnableHardwareRendering(1), 0);
    EXPECT_EQ(ViRez::SetVSyncWait(0), 0);
    EXPECT_EQ(ViRez::GetVSyncWait(), 0);
    // Leaves the wait at 1 on purpose: after the start, the refused change to 0 must still read
    // back as 1.
    EXPECT_EQ(ViRez::SetVSyncWait(1), 0);
    EXPECT_EQ(ViRez::GetVSyncWait(), 1);
    EXPECT_EQ(ViRez::EnableDialogBoxMode(1), 0);
    EXPECT_EQ(ViRez::IsDialogBoxModeEnabled(), 1);
    EXPECT_EQ(ViRez::EnableDialogBoxMode(0), 0);
    EXPECT_EQ(ViRez::IsDialogBoxModeEnabled(), 0);

    ASSERT_EQ(ViRez::InitLibrary(), 0);
    // Settings that need a restart refuse to change now.
    EXPECT_EQ(ViRez::EnableHardwareRendering(0), -1);
    EXPECT_EQ(ViRez::SetVSyncWait(0), -1);
    EXPECT_EQ(ViRez::GetVSyncWait(), 1);
    int width = 0, height = 0;
    EXPECT_EQ(ViRez::GetMainScreenSize(&width, &height), 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(ViRez::GetScreenColorBits(), 32);

    // The count may be 0. The loop below then does nothing, and the out-of-range checks after it
    // still hold, as index 0 is then already past the end.
    const int count = ViRez::GetDisplayModeCount(0);
    EXPECT_GE(count, 0);
    EXPECT_EQ(ViRez::GetDisplayModeCount(-1), -1);
    EXPECT_EQ(ViRez::GetDisplayModeCount(1000), -1);
    ViRez::DISPLAY_MODE mode{};
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(ViRez::GetDisplayModeInfo(&mode, i, 0), &mode);
        EXPECT_GT(mode.Width, 0);
        EXPECT_GT(mode.Height, 0);
        EXPECT_GE(mode.ColorBits, 16);
    }
    // count is the first index past the last mode. The call returns the struct's address even for
    // a bad index and marks the failure by filling the fields with -1, so a caller has to look at
    // the fields and not at the returned pointer.
    for (const int bad : {count, -1}) {
        EXPECT_EQ(ViRez::GetDisplayModeInfo(&mode, bad, 0), &mode);
        EXPECT_EQ(mode.Width, -1);
        EXPECT_EQ(mode.Height, -1);
        EXPECT_EQ(mode.ColorBits, -1);
        EXPECT_EQ(mode.RefreshRate, -1);
    }
    EXPECT_EQ(ViRez::GetDisplayModeInfo(nullptr, 0, 0), nullptr);

    EXPECT_EQ(ViRez::EndLibrary(), 0);
}

TEST_F(PublicCallsTest, WindowInputAndUtilities)
{
    ASSERT_EQ(ViRez::InitLibrary(), 0);
    EXPECT_EQ(ViRez::ProcessWindowMessages(), 0);
    EXPECT_EQ(ViRez::PresentScreen(), 0);
    EXPECT_EQ(ViRez::GetMousePosition(nullptr, nullptr), 0);
    int x = -1, y = -1;
    // The coordinates themselves are not checked, as they depend on where the pointer happens to
    // be.
    EXPECT_EQ(ViRez::GetMousePosition(&x, &y), 0);
    EXPECT_EQ(ViRez::GetMouseWheelNotches(1), 0);
    EXPECT_EQ(ViRez::IsKeyPressed(0x01), 0);
    // A key code far out of range counts as not pressed rather than as an error; pad 99 below is
    // treated the same way.
    EXPECT_EQ(ViRez::IsKeyPressed(1000), 0);
    unsigned char keys[256];
    EXPECT_EQ(ViRez::GetAllKeyStates(keys), 0);
    // Null is an error here, unlike in GetMousePosition, where either output may be left out.
    EXPECT_EQ(ViRez::GetAllKeyStates(nullptr), -1);
    EXPECT_EQ(ViRez::GetPadInput(99), 0);
    EXPECT_GE(ViRez::GetPadCount(), 0);
    EXPECT_EQ(ViRez::GetMouseButtons(), 0);

    int r = 0, g = 0, b = 0;
    EXPECT_EQ(ViRez::UnpackScreenColor(ViRez::PackScreenColor(255, 128, 0), &r, &g, &b), 0);
    EXPECT_EQ(r, 255);
    // The middle value may come back as anything from 124 to 132, which leaves room for a screen
    // format with fewer bits per channel; the ends, 255 and 0, must survive exactly.
    EXPECT_NEAR(g, 128, 4);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(ViRez::UnpackScreenColor(0, nullptr, nullptr, nullptr), 0);
    for (int i = 0; i < 100; ++i) {
        // The argument is the highest value allowed, not the number of values: 10 may give 0 to
        // 10, both included.
        const int n = ViRez::GetRandomNumber(10);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 10);
    }
    EXPECT_EQ(ViRez::DeleteAnyHandle(-1), -1);
    EXPECT_EQ(ViRez::DeleteAnyHandle(0x12345678), -1);
    // No display to show it on in a test run: the text goes to standard error.
    EXPECT_EQ(ViRez::ShowMessageBox("a message from the public calls test", "public calls"), 0);
}

// One canvas goes through the whole test: it is drawn into, then used as the source of the draws,
// then captured into, and deleted at the end. Steps moved around must keep it alive and off the
// draw target while it is a source.
TEST_F(PublicCallsTest, GraphsDrawTargetsAndDrawing)
{
    ASSERT_EQ(ViRez::InitLibrary(), 0);
    EXPECT_EQ(ViRez::CreateBlankGraph(nullptr, 64, 32, 0, 0, nullptr), -1);
    ViRez::GRAPH_CREATE_SETTINGS settings{};
    settings.ColorBits = 32;
    settings.DrawValid = 1;
    EXPECT_EQ(ViRez::CreateBlankGraph(&settings, 0, 32, 0, 0, nullptr), -1);
    EXPECT_EQ(ViRez::CreateBlankGraph(&settings, 64, -1, 0, 0, nullptr), -1);
    // Both sizes catch arithmetic that overflows. In 32 bits, 2^20 squared wraps to 0 and 2^31 - 1
    // squared wraps to 1, so a size check made there would let them through.
    for (const int huge : {0x7FFFFFFF, 1 << 20}) EXPECT_EQ(CreateCanvas(huge, huge), -1) << huge;
    const int canvas = CreateCanvas(64, 32);
    ASSERT_NE(canvas, -1);
    int width = 0, height = 0;
    EXPECT_EQ(ViRez::GetDrawTargetSize(canvas, &width, &height), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(ViRez::GetGraphSurfaceSize(canvas, &width, &height), 0);
    // The surface may be larger than the graph that was asked for, so only a lower bound is
    // checked.
    EXPECT_GE(width, 64);
    EXPECT_GE(height, 32);
    EXPECT_EQ(ViRez::GetGraphSurfaceSize(canvas, nullptr, nullptr), 0);
    EXPECT_EQ(ViRez::GetGraphSurfaceSize(-1, &width, &height), -1);

    // A sub-graph, its lost flag and its deletion.
    const int sub = ViRez::CreateSubGraph(8, 8, 16, 16, canvas);
    ASSERT_NE(sub, -1);
    EXPECT_EQ(ViRez::CreateSubGraph(0, 0, 16, 16, -1), -1);
    // The canvas is 64 wide, with columns 0 to 63, so a left edge of 64 lies wholly outside it.
    EXPECT_EQ(ViRez::CreateSubGraph(64, 0, 16, 16, canvas), -1);
    EXPECT_EQ(ViRez::GetDrawTargetSize(sub, &width, &height), 0);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // Starts at -1 so that the 0 read below shows that SetGraphLostFlag wrote to it. The library
    // keeps the address and writes 1 there when the sub-graph is deleted, so the variable must
    // outlive the graph.
    int lost = -1;
    EXPECT_EQ(ViRez::SetGraphLostFlag(sub, &lost), 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(ViRez::SetGraphLostFlag(-1, &lost), -1);
    EXPECT_EQ(ViRez::SetGraphReleaseOnDeviceLost(sub, 1), 0);
    EXPECT_EQ(ViRez::SetGraphReleaseOnDeviceLost(-1, 1), -1);
    EXPECT_EQ(ViRez::DeleteGraphOrSoundHandle(sub, 0), 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(ViRez::SetGraphReloadCallback(&ReloadGraphs), 0);
    // Null takes the callback off again.
    EXPECT_EQ(ViRez::SetGraphReloadCallback(nullptr), 0);

    // Drawing into the graph.
    EXPECT_EQ(ViRez::SelectDrawTarget(canvas), 0);
    EXPECT_EQ(ViRez::GetDrawTarget(), canvas);
    EXPECT_EQ(ViRez::SetDrawClipRect(0, 0, 64, 32), 0);
    EXPECT_EQ(ViRez::ClearDrawTarget(nullptr), 0);
    // Right and bottom are edges, not sizes: this covers 16 by 8 pixels.
    const ViRez::RECT part = {8, 4, 24, 12};
    EXPECT_EQ(ViRez::ClearDrawTarget(&part), 0);
    EXPECT_EQ(ViRez::DrawRectangle(0, 0, 32, 32, ViRez::PackScreenColor(255, 0, 0), 1), 0);
    // Back to the screen before the canvas serves as a source, so that it is not read and drawn
    // into at once.
    EXPECT_EQ(ViRez::SelectDrawTarget(kBackScreen), 0);
    EXPECT_EQ(ViRez::GetDrawTarget(), kBackScreen);
    EXPECT_EQ(ViRez::SelectDrawTarget(0x7654321), -1);

    // Draw state.
    EXPECT_EQ(ViRez::SetBlendMode(1, 128), 0);
    EXPECT_EQ(ViRez::SetBlendMode(23, 0), -1);
    // Returns to mode 0, so the blend of 128 set above does not carry over into the draws below.
    EXPECT_EQ(ViRez::SetBlendMode(0, 0), 0);
    EXPECT_EQ(ViRez::SetDrawTint(255, 255, 255), 0);
    EXPECT_EQ(ViRez::SetDrawInterpolation(1), 0);
    EXPECT_EQ(ViRez::SetDrawInterpolation(0), 0);
    // A reference value above 255 is accepted, and so is -1 as the comparison.
    EXPECT_EQ(ViRez::SetAlphaTestCompare(5, 300), 0);
    EXPECT_EQ(ViRez::SetAlphaTestCompare(-1, 0), 0);
    EXPECT_EQ(ViRez::SelectBlendGraph(0x7654321, 0, 0), -1);
    // -1 is accepted here as no graph at all, while a handle that names nothing is refused.
    EXPECT_EQ(ViRez::SelectBlendGraph(-1, 0, 0), 0);

    // Every graph draw, from the graph onto the back screen; and their refusal of a bad graph.
    EXPECT_EQ(ViRez::DrawGraphAt(0, 0, canvas, 1), 0);
    EXPECT_EQ(ViRez::DrawGraphAt(0, 0, -1, 1), -1);
    EXPECT_EQ(ViRez::DrawGraphAtF(1.5f, 1.5f, canvas, 0), 0);
    EXPECT_EQ(ViRez::DrawGraphStretched(0, 0, 128, 64, canvas, 0), 0);
    // The left edge (128) lies right of the right edge (0); a swapped rectangle is accepted, not
    // refused.
    EXPECT_EQ(ViRez::DrawGraphStretchedF(128.f, 0.f, 0.f, 64.f, canvas, 0), 0);
    EXPECT_EQ(ViRez::DrawGraphTurned(10, 10, canvas, 0), 0);
    EXPECT_EQ(ViRez::DrawGraphTurnedF(10.f, 10.f, canvas, 0), 0);
    EXPECT_EQ(ViRez::DrawGraphRotated(160, 120, 1.5, 0.5, canvas, 1, 1), 0);
    EXPECT_EQ(ViRez::DrawGraphQuadF(0, 0, 64, 0, 64, 32, 0, 32, canvas, 0), 0);
    EXPECT_EQ(ViRez::DrawGraphQuadFEx(0, 0, 64, 0, 64, 32, 0, 32, canvas, 0, 0), 0);
    // Corner 0 keeps its zeros, the top left of screen and texture. The order is top left, top
    // right, bottom left, bottom right, in rows, whereas DrawGraphQuadF above takes its corners
    // going round the outline.
    ViRez::TEXTURED_QUAD quad{};
    quad.Corners[1] = {64, 0, 1, 0};
    quad.Corners[2] = {0, 32, 0, 1};
    quad.Corners[3] = {64, 32, 1, 1};
    quad.Graph = canvas;
    EXPECT_EQ(ViRez::DrawGraphTexturedQuad(&quad), 0);
    EXPECT_EQ(ViRez::DrawGraphRectStretchedF(0, 0, 32, 32, 0, 0, 16, 16, canvas, 0), 0);
    EXPECT_EQ(ViRez::DrawGraphRectAtF(5, 5, 0, 0, 16, 16, canvas, 0, 0), 0);
    EXPECT_EQ(ViRez::DrawGraphRectClipped(5, 5, 0, 0, 16, 16, canvas, 0, 1), 0);
    const ViRez::VERTEX2D triangle[3] = {
        {0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {64, 0, 0, 1, 0xFFFFFFFF, 1, 0}, {0, 64, 0, 1, 0xFFFFFFFF, 0, 1}};
    // The graph argument takes -5 here as well as a real handle, although DrawGraphAt refuses a
    // negative one such as -1.
    EXPECT_EQ(ViRez::DrawVertexList2D(triangle, 3, 4, -5, 0), 0);
    EXPECT_EQ(ViRez::DrawVertexList2D(triangle, 3, 4, canvas, 0), 0);
    // The back screen's corner copied back into a graph of exactly that size.
    EXPECT_EQ(ViRez::CaptureDrawTargetToGraph(0, 0, 64, 32, canvas), 0);
    // One column more than the canvas has: a capture must match the graph's size.
    EXPECT_EQ(ViRez::CaptureDrawTargetToGraph(0, 0, 65, 32, canvas), -1);
    // A filter runs where the renderer has one (0), else -1; a bad graph or kind is always -1.
    const int invert = ViRez::ApplyGraphFilter(canvas, 5);
    EXPECT_TRUE(invert == 0 || invert == -1);
    EXPECT_EQ(ViRez::ApplyGraphFilter(-1, 5), -1);
    EXPECT_EQ(ViRez::ApplyGraphFilter(canvas, 99), -1);
    EXPECT_EQ(ViRez::LoadGraphFile("no such picture.png", 0), -1);
    EXPECT_EQ(ViRez::PresentScreen(), 0);

    // Shaders and buffers: nothing valid to select or fill here.
    const unsigned char junk[16] = {};
    EXPECT_EQ(ViRez::CreateShaderFromCode(0, junk, sizeof junk, 0, 0, nullptr), -1);
    EXPECT_EQ(ViRez::CreateShaderFromCode(1, nullptr, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(ViRez::SelectVertexShader(-1), 0);
    EXPECT_EQ(ViRez::SelectPixelShader(0), 0);
    // The canvas is a live handle but of the wrong kind, so it must be refused; -1 and 0 above are
    // accepted as no shader. The vertex buffer call below gets the canvas for the same reason.
    EXPECT_EQ(ViRez::SelectVertexShader(canvas), -1);
    EXPECT_EQ(ViRez::SelectShaderTexture(0, -1), 0);
    EXPECT_EQ(ViRez::SelectShaderTexture(0, canvas), 0);
    EXPECT_EQ(ViRez::SelectShaderTexture(0, -1), 0);
    // The same canvas was accepted in slot 0, so it is the slot number that is refused here.
    EXPECT_EQ(ViRez::SelectShaderTexture(16, canvas), -1);
    EXPECT_EQ(ViRez::SetVertexBufferContents(0, junk, 1, canvas), -1);
    EXPECT_EQ(ViRez::SetIndexBufferContents(0, junk, 1, -1), -1);

    EXPECT_EQ(ViRez::DeleteAnyHandle(canvas), 0);
    // A handle stops being valid with its first deletion, so the second one fails.
    EXPECT_EQ(ViRez::DeleteAnyHandle(canvas), -1);
}

// The software renderer takes graphs of any size its memory holds, but not more, and draws into
// graphs without alpha only.
TEST_F(PublicCallsTest, SoftwareRendererRefusesBlankGraphsBeyondItsMemory)
{
    // Has to come before InitLibrary, as a running library refuses the change. TearDown puts the
    // setting back for the next test.
    ASSERT_EQ(ViRez::EnableHardwareRendering(0), 0);
    ASSERT_EQ(ViRez::InitLibrary(), 0);
    for (const int huge : {0x7FFFFFFF, 1 << 20}) EXPECT_EQ(CreateCanvas(huge, huge), -1) << huge;
    // A graph with alpha cannot be its draw target; one without can.
    const int withAlpha = CreateCanvas(64, 64);
    ASSERT_NE(withAlpha, -1);
    // Creating the graph with alpha works; it is selecting it as the draw target that fails.
    EXPECT_EQ(ViRez::SelectDrawTarget(withAlpha), -1);
    // Filled in by hand because CreateCanvas turns alpha on; here the zeroed alpha fields stay
    // off.
    ViRez::GRAPH_CREATE_SETTINGS settings{};
    settings.ColorBits = 32;
    settings.DrawValid = settings.MipLevels = 1;
    // Large but within reach: 4096 * 4096 pixels at 4 bytes each are 64 MiB.
    const int canvas = ViRez::CreateBlankGraph(&settings, 4096, 4096, 0, 0, nullptr);
    ASSERT_NE(canvas, -1);
    EXPECT_EQ(ViRez::SelectDrawTarget(canvas), 0);
    EXPECT_EQ(ViRez::DrawRectangle(0, 0, 4096, 4096, ViRez::PackScreenColor(0, 0, 255), 1), 0);
    EXPECT_EQ(ViRez::SelectDrawTarget(kBackScreen), 0);
    // The canvas is far larger than the 320 by 240 screen, so most of it falls outside.
    EXPECT_EQ(ViRez::DrawGraphAt(0, 0, canvas, 0), 0);
    EXPECT_EQ(ViRez::ApplyGraphFilter(canvas, 5), -1);  // no filter passes without a device
    EXPECT_EQ(ViRez::DeleteAnyHandle(canvas), 0);
}

// The software renderer has no shader package, whatever a device of an earlier start had.
TEST_F(PublicCallsTest, ASoftwareStartAfterADeviceStartMakesNoShader)
{
    ASSERT_EQ(ViRez::InitLibrary(), 0);
    // The renderer can change only while the library is down, so the device start has to be ended
    // first. Each step is fatal on failure, since the check at the end means nothing unless both
    // starts took place.
    ASSERT_EQ(ViRez::EndLibrary(), 0);
    ASSERT_EQ(ViRez::EnableHardwareRendering(0), 0);
    ASSERT_EQ(ViRez::InitLibrary(), 0);
    const unsigned char code[64] = {};
    for (const int kind : {0, 1}) EXPECT_EQ(ViRez::CreateShaderFromCode(kind, code, sizeof code, 0, 0, nullptr), -1);
}

TEST_F(PublicCallsTest, ThreeDimensionalStateLightsAndCamera)
{
    ASSERT_EQ(ViRez::InitLibrary(), 0);
    EXPECT_EQ(ViRez::EnableDepthBuffer3D(1), 0);
    EXPECT_EQ(ViRez::EnableDepthBuffer3D(0), 0);
    EXPECT_EQ(ViRez::EnableFog(1), 0);
    EXPECT_EQ(ViRez::EnableFog(0), 0);
    EXPECT_EQ(ViRez::EnableLighting(0), 0);
    EXPECT_EQ(ViRez::EnableLighting(1), 0);
    // A direction of zero length points nowhere, so no light is made.
    EXPECT_EQ(ViRez::CreateDirectionalLight(0, 0, 0), -1);
    const int light = ViRez::CreateDirectionalLight(0, -1, 1);
    ASSERT_NE(light, -1);
    EXPECT_EQ(ViRez::DeleteLight(light), 0);
    EXPECT_EQ(ViRez::DeleteLight(light), -1);
    EXPECT_EQ(ViRez::DeleteLight(-1), -1);

    const ViRez::VEC3D eye{0, 10, -20}, target{0, 0, 0}, up{0, 1, 0};
    EXPECT_EQ(ViRez::SetCameraLookAt(&eye, &target, &up), 0);
    // One pointer is null at a time while the others are valid, so each refusal is down to that
    // one argument.
    EXPECT_EQ(ViRez::SetCameraLookAt(nullptr, &target, &up), -1);
    EXPECT_EQ(ViRez::SetCameraLookAt(&eye, nullptr, &up), -1);
    EXPECT_EQ(ViRez::SetCameraLookAt(&eye, &target, nullptr), -1);
    const ViRez::VEC3F eyeF{0, 10, -20}, targetF{0, 0, 0}, upF{0, 1, 0};
    EXPECT_EQ(ViRez::SetCameraLookAtF(&eyeF, &targetF, &upF), 0);
    EXPECT_EQ(ViRez::SetCameraLookAtF(&eyeF, nullptr, &upF), -1);
    EXPECT_EQ(ViRez::SetCameraScreenCenter(160.0, 120.0), 0);
    EXPECT_EQ(ViRez::SetShadowMapLightDirection(-1, ViRez::VEC3F{0, -1, 0}), -1);
}

TEST_F(PublicCallsTest, TextFilesAndSound)
{
    ASSERT_EQ(ViRez::InitLibrary(), 0);
    EXPECT_EQ(ViRez::SetDefaultFontType(2), 0);
    EXPECT_EQ(ViRez::SetDefaultFontType(-1), 0);
    const int font = ViRez::CreateFontToHandle(nullptr, 20, -1, 2, -1, -1, 0, -1);
    // A null font name is accepted, and a usable handle still comes back.
    ASSERT_NE(font, -1);
    const unsigned int white = ViRez::PackScreenColor(255, 255, 255);
    EXPECT_EQ(ViRez::DrawFormattedText(0, 0, white, "frame %d", 1), 0);
    EXPECT_EQ(ViRez::DrawFormattedTextToHandle(0, 20, white, font, "%s", "text"), 0);
    EXPECT_EQ(ViRez::DrawFormattedTextToHandle(0, 20, white, -1, "%s", "text"), -1);
    EXPECT_EQ(ViRez::DeleteAnyHandle(font), 0);

    // A file written, read whole and read by lines.
    const char text[] = "first line\r\nsecond";
    // The size leaves out the terminating zero: 10 + 2 + 6 = 18 bytes, the same number the load
    // below must return.
    EXPECT_EQ(ViRez::SaveMemoryToFile("lines.txt", text, sizeof text - 1), 0);
    char buffer[64] = {};
    EXPECT_EQ(ViRez::LoadFileToMemory("lines.txt", buffer, sizeof buffer), static_cast<int>(sizeof text - 1));
    EXPECT_EQ(ViRez::LoadFileToMemory("no such file", buffer, sizeof buffer), -1);
    const int file = ViRez::OpenFileHandle("lines.txt", 0);
    // OpenFileHandle reports failure as 0, not -1 as most calls here do, so a good handle is one
    // above 0.
    ASSERT_GT(file, 0);
    EXPECT_EQ(ViRez::IsFileHandleAtEnd(file), 0);
    // The line's length comes back without its ending: the 10 characters of "first line", with the
    // carriage return and line feed neither counted nor stored.
    EXPECT_EQ(ViRez::ReadFileHandleLine(buffer, sizeof buffer, file), 10);
    EXPECT_STREQ(buffer, "first line");
    // The last line has no line ending and is still returned in full, 6 characters; the file is
    // then at its end and a further read gives -1.
    EXPECT_EQ(ViRez::ReadFileHandleLine(buffer, sizeof buffer, file), 6);
    EXPECT_EQ(ViRez::IsFileHandleAtEnd(file), 1);
    EXPECT_EQ(ViRez::ReadFileHandleLine(buffer, sizeof buffer, file), -1);
    EXPECT_EQ(ViRez::DeleteAnyHandle(file), 0);
    // A closed handle gives -1, which keeps it apart from the 0 and 1 of an open file.
    EXPECT_EQ(ViRez::IsFileHandleAtEnd(file), -1);
    EXPECT_EQ(ViRez::OpenFileHandle("no such file", 0), 0);

    // Sound on SDL's dummy driver.
    EXPECT_EQ(ViRez::IsSoundOutputReady(), 1);
    const std::vector<unsigned char> wav = MakeWav();
    ASSERT_EQ(ViRez::SaveMemoryToFile("tone.wav", wav.data(), static_cast<int>(wav.size())), 0);
    const int sound = ViRez::LoadSoundFromFile("tone.wav", 2, -1);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(ViRez::GetSoundFrequencyToHandle(sound), 22050);
    // In milliseconds: 2205 samples / 22050 per second = 100, give or take 1 for rounding.
    EXPECT_NEAR(ViRez::GetSoundDurationToHandle(sound), 100, 1);
    EXPECT_EQ(ViRez::SetSoundVolumeToHandle(128, sound), 0);
    EXPECT_EQ(ViRez::SetSoundLoopPosToHandle(-1, sound), 0);
    // 5000 lies past the end of the tone whether counted in milliseconds (100) or in samples
    // (2205); -1 above is accepted.
    EXPECT_EQ(ViRez::SetSoundLoopPosToHandle(5000, sound), -1);
    EXPECT_EQ(ViRez::PlaySoundToHandle(sound, 3, 1), 0);
    // Asked straight after the start, as the tone lasts just 0.1 s.
    EXPECT_EQ(ViRez::CheckSoundPlayingToHandle(sound), 1);
    EXPECT_EQ(ViRez::StopSoundToHandle(sound), 0);
    EXPECT_EQ(ViRez::CheckSoundPlayingToHandle(sound), 0);
    EXPECT_EQ(ViRez::CheckSoundPlayingToHandle(-1), -1);
    EXPECT_EQ(ViRez::PlaySoundFromFile("tone.wav", 1), 0);
    // The wide form takes a UTF-16 name, hence the u prefix, and must find the same file; a
    // missing file and a null name both give -1.
    EXPECT_EQ(ViRez::PlaySoundFromFileWide(u"tone.wav", 1), 0);
    EXPECT_EQ(ViRez::PlaySoundFromFileWide(u"no such sound.wav", 1), -1);
    EXPECT_EQ(ViRez::PlaySoundFromFileWide(nullptr, 1), -1);
    EXPECT_EQ(ViRez::DeleteGraphOrSoundHandle(sound, 0), 0);
    EXPECT_EQ(ViRez::DeleteGraphOrSoundHandle(sound, 0), -1);
    EXPECT_EQ(ViRez::EndLibrary(), 0);
    // The query may be made with the library down, and then answers 0 where it gave 1 before.
    EXPECT_EQ(ViRez::IsSoundOutputReady(), 0) << "the library down";
}

}  // namespace
