// The functions of ViRez.h called as a hostile caller would: extreme integers (INT_MIN, INT_MAX,
// -1, 0, huge sizes), NaN and infinities, on each renderer (software, Direct3D 9, Direct3D 11).
// Every call keeps its word (0, or -1 for what it refuses), returns at once, exhausts no memory
// and, in the sanitizer build, runs without undefined behaviour. Sees only ViRez.h.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "ScratchFolder.h"
#include "ViRez.h"

namespace {

// kInts leaves this value out, which is why GetDrawTargetSize and SelectDrawTarget can be expected
// to answer -1 for each integer tried.
constexpr int kBackScreen = -2;
// Chosen around overflow: 46341 is the smallest number whose square (2147488281) passes INT_MAX,
// 65536 squared is 2^32 and so 0 in 32 bits, and 1 << 30 reaches 2^32 once multiplied by four. The
// tests also count on none of these being a live handle.
constexpr int kInts[] = {INT_MIN, INT_MIN + 1, -65536, -1, 0, 1, 46341, 65536, 1 << 30, INT_MAX - 1, INT_MAX};
// The two long literals are the nearest floats outside the range of int: 2^31 itself, and 256
// below INT_MIN, the spacing of floats at that size. Converting either to int without a check is
// undefined.
constexpr float kFloats[] = {NAN,    INFINITY,      -INFINITY,      FLT_MAX, -FLT_MAX, 1e30f,
                             -1e30f, 2147483648.0f, -2147483904.0f, 0.0f,    1.0f};
// 1e300 is finite, but its square is not, so a finite argument can still turn into infinity inside
// a calculation.
constexpr double kDoubles[] = {NAN, INFINITY, -INFINITY, DBL_MAX, -DBL_MAX, 1e300, -1e300, 0.0, 1.0};

// Calls call(args) with args = base with one argument replaced by each value in turn, and with
// every argument set to each value.
template <class T, size_t N, size_t M, class Call>
void Vary(const std::array<T, N>& base, const T (&values)[M], Call call)
{
    // This makes M * (N + 1) calls: nine arguments with the eleven integers give 110. The base
    // itself is not tried as such, so a test that needs the ordinary call must make it separately.
    for (const T value : values) {
        for (size_t i = 0; i < N; ++i) {
            // A fresh copy of base each time keeps the other arguments ordinary, so a call is not
            // refused early for a second bad argument and the one under test is really reached.
            std::array<T, N> args = base;
            args[i] = value;
            call(args);
        }
        std::array<T, N> args;
        args.fill(value);
        call(args);
    }
}

// The answer of a function whose word is "0 or -1".
#define EXPECT_ZERO_OR_FAILURE(call)                                                    \
    do {                                                                                \
        const int answer_ = (call);                                                     \
        EXPECT_TRUE(answer_ == 0 || answer_ == -1) << #call << " answered " << answer_; \
    } while (0)

// One row of the test's parameter. Disabled may be null, and then the environment variable is left
// unset.
struct RENDERER {
    const char* Name;
    int Hardware;          // EnableHardwareRendering
    const char* Disabled;  // the platform modules switched off (VQ_PLATFORM_DISABLE)
};

// Both hardware rows ask for the same thing; only switching off d3d11.dll brings the second one to
// Direct3D 9. SetUp checks in the log that this worked.
const RENDERER kRenderers[] = {
    {"Software", 0, nullptr},
    {"Direct3D9", 1, "d3d11.dll"},
    {"Direct3D11", 1, nullptr},
};

// Each test runs once per renderer, with a library started and ended for that run alone, so the
// state one test leaves behind does not reach the next.
class HostileCallsTest : public ::testing::TestWithParam<RENDERER> {
protected:
    void SetUp() override
    {
        // The folder comes first because Log() looks for Log.txt in it, and the tests write their
        // files by relative names. An empty name means it could not be entered.
        folder_ = EnterScratchFolder("virez-hostile-calls");
        ASSERT_FALSE(folder_.empty());
        // The variable has to be in place before InitLibrary, where the renderer is chosen.
        if (GetParam().Disabled != nullptr) setenv("VQ_PLATFORM_DISABLE", GetParam().Disabled, 1);
        ViRez::ChangeWindowMode(1);
        ASSERT_EQ(ViRez::SetScreenMode(640, 480, 32, 0), 0);
        ASSERT_EQ(ViRez::EnableHardwareRendering(GetParam().Hardware), 0);
        ASSERT_EQ(ViRez::InitLibrary(), 0);
        // The renderer asked for is the one running.
        const std::u16string log = Log();
        // Without these checks a renderer that quietly fell back to another would pass the tests
        // under the wrong name. For the software row both texts must be absent; for Direct3D 11 a
        // Direct3D 9 line beside its own is tolerated.
        const bool d3d11 = log.find(u"ID3D11Device オブジェクトを取得します.... 成功") != std::u16string::npos;
        const bool d3d9 = log.find(u"IDirect3D9Ex オブジェクトを取得します") != std::u16string::npos;
        ASSERT_EQ(d3d11, std::string(GetParam().Name) == "Direct3D11");
        ASSERT_EQ(d3d9 && !d3d11, std::string(GetParam().Name) == "Direct3D9");
    }
    void TearDown() override
    {
        // The library ends before its folder is removed, since its log lies there. The variable is
        // process-wide and must go too, or the Direct3D 11 tests that follow would run with
        // d3d11.dll still switched off.
        ViRez::EndLibrary();
        unsetenv("VQ_PLATFORM_DISABLE");
        RemoveScratchFolder(folder_);
    }
    // The log so far (UTF-16 text).
    std::u16string Log() const
    {
        // A log that cannot be opened gives an empty text, which then fails the search that
        // expects a line. The bytes are copied as they lie, so the file is taken to have the
        // machine's byte order, and an odd last byte is dropped.
        std::ifstream in(folder_ + "/Log.txt", std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text;
    }
    std::string folder_;
};

// DrawValid is what lets the canvas serve as a draw target as well as a source; the tests select
// it with SelectDrawTarget. Members not named here stay zero.
ViRez::GRAPH_CREATE_SETTINGS CanvasSettings()
{
    ViRez::GRAPH_CREATE_SETTINGS settings{};
    settings.TransparentColor = 0xFF00FF;
    settings.ColorBits = 32;
    settings.DrawValid = settings.MipLevels = settings.NoAlphaCompanion = 1;
    return settings;
}

// Made synchronously (the fifth argument is 0), so the graph can be used as soon as the call
// returns. Gives -1 on failure; the caller deletes the handle.
int CreateCanvas(int width, int height)
{
    const ViRez::GRAPH_CREATE_SETTINGS settings = CanvasSettings();
    return ViRez::CreateBlankGraph(&settings, width, height, 0, 0, nullptr);
}

TEST_P(HostileCallsTest, ExtremeIntegersGetTheFunctionsWordAndNothingElse)
{
    const int canvas = CreateCanvas(64, 32);
    ASSERT_NE(canvas, -1);
    for (const int v : kInts) {
        SCOPED_TRACE(v);
        EXPECT_GE(ViRez::GetPadInput(v), 0);
        EXPECT_GE(ViRez::GetPadInput(v | 0x1000), 0);
        // Of the values tried only 0 and 1 are possible key codes. Their answer depends on the
        // keyboard, so it is not checked.
        if (v < 0 || v > 255) {
            EXPECT_EQ(ViRez::IsKeyPressed(v), 0);
        }
        EXPECT_EQ(ViRez::GetMouseWheelNotches(v), 0);  // no wheel is turned here, whatever the reset
        EXPECT_GE(ViRez::GetDisplayModeCount(v), -1);
        ViRez::DISPLAY_MODE mode{};
        // The answer is the caller's own struct even for a mode number that does not exist, so the
        // pointer alone does not tell whether the mode was found.
        EXPECT_EQ(ViRez::GetDisplayModeInfo(&mode, v, v), &mode);
        EXPECT_EQ(ViRez::GetDisplayModeInfo(&mode, v, 0), &mode);
        int r, g, b;
        EXPECT_EQ(ViRez::UnpackScreenColor(ViRez::PackScreenColor(v, v, v), &r, &g, &b), 0);
        EXPECT_EQ(ViRez::UnpackScreenColor(static_cast<unsigned>(v), &r, &g, &b), 0);
        // 0 to max; a max below -1 draws from max + 1 to 0 (the generator's product, no overflow).
        const int n = ViRez::GetRandomNumber(v);
        // For v = -65536 the range is -65535 to 0, and for v = -1 it is just 0. The sum v + 1 is
        // evaluated only for negative v, so INT_MAX does not overflow in the test itself.
        EXPECT_GE(n, v >= 0 ? 0 : v + 1);
        EXPECT_LE(n, v >= 0 ? v : 0);
        EXPECT_EQ(ViRez::GetGraphSurfaceSize(v, nullptr, nullptr), -1);
        int lost = 0;
        EXPECT_EQ(ViRez::SetGraphLostFlag(v, &lost), -1);
        EXPECT_EQ(ViRez::SetGraphReleaseOnDeviceLost(v, v), -1);
        // With a real graph the extreme flag is the only odd argument, so it gets past the handle
        // check that stops the call above.
        EXPECT_ZERO_OR_FAILURE(ViRez::SetGraphReleaseOnDeviceLost(canvas, v));
        int width, height;
        EXPECT_EQ(ViRez::GetDrawTargetSize(v, &width, &height), -1);
        EXPECT_EQ(ViRez::SelectDrawTarget(v), -1);
        EXPECT_ZERO_OR_FAILURE(ViRez::SetDrawInterpolation(v));
        EXPECT_ZERO_OR_FAILURE(ViRez::SetDefaultFontType(v));
        // These three switches take whatever integer they are given and answer 0. The last value
        // of the loop is not zero, so the draws further down are made after they were last asked
        // to be on.
        EXPECT_EQ(ViRez::EnableDepthBuffer3D(v), 0);
        EXPECT_EQ(ViRez::EnableFog(v), 0);
        EXPECT_EQ(ViRez::EnableLighting(v), 0);
        EXPECT_EQ(ViRez::DeleteLight(v), -1);
        // If one of the values were a live handle, this would delete it; the canvas has to survive
        // the loop for the draws below.
        EXPECT_EQ(ViRez::DeleteAnyHandle(v), -1);
        EXPECT_EQ(ViRez::DeleteGraphOrSoundHandle(v, v), -1);
        EXPECT_ZERO_OR_FAILURE(ViRez::SelectVertexShader(v));
        EXPECT_ZERO_OR_FAILURE(ViRez::SelectPixelShader(v));
        EXPECT_EQ(ViRez::SetShadowMapLightDirection(v, ViRez::VEC3F{0, -1, 0}), -1);
        EXPECT_EQ(ViRez::IsFileHandleAtEnd(v), -1);
        EXPECT_EQ(ViRez::CheckSoundPlayingToHandle(v), -1);
        EXPECT_EQ(ViRez::GetSoundFrequencyToHandle(v), -1);
        EXPECT_EQ(ViRez::GetSoundDurationToHandle(v), -1);
        EXPECT_EQ(ViRez::StopSoundToHandle(v), -1);
        EXPECT_EQ(ViRez::PlaySoundToHandle(v, v, v), -1);
        EXPECT_EQ(ViRez::SetSoundVolumeToHandle(v, v), -1);
        EXPECT_EQ(ViRez::SetSoundLoopPosToHandle(v, v), -1);
        // The handle is refused before any filter parameter is needed, so none is passed.
        EXPECT_EQ(ViRez::ApplyGraphFilter(v, 5), -1);
        // The kinds run from one below zero upwards, and each gets the extreme value in all six
        // places behind it.
        for (int kind = -1; kind <= 11; ++kind)
            EXPECT_ZERO_OR_FAILURE(ViRez::ApplyGraphFilter(canvas, kind, v, v, v, v, v, v));
    }

    // Draw state and graph draws onto the back screen and into the canvas, each argument extreme in
    // turn (the graph argument too).
    for (const int target : {kBackScreen, canvas}) {
        // In the second round the canvas is both target and source, so the draws below also cover
        // a graph drawn onto itself.
        ASSERT_EQ(ViRez::SelectDrawTarget(target), 0);
        Vary(std::array{0, 0, 64, 32}, kInts,
             [](const auto& a) { EXPECT_ZERO_OR_FAILURE(ViRez::SetDrawClipRect(a[0], a[1], a[2], a[3])); });
        // Vary ends with a call whose arguments are all INT_MAX. Without an ordinary rectangle put
        // back, the draws could be clipped away before their own arguments mattered.
        ASSERT_EQ(ViRez::SetDrawClipRect(0, 0, 64, 32), 0);
        Vary(std::array{1, 128}, kInts, [](const auto& a) { EXPECT_ZERO_OR_FAILURE(ViRez::SetBlendMode(a[0], a[1])); });
        // Tint and alpha test are not put back afterwards, so the draws below are also made after
        // an extreme setting of both.
        Vary(std::array{255, 255, 255}, kInts,
             [](const auto& a) { EXPECT_EQ(ViRez::SetDrawTint(a[0], a[1], a[2]), 0); });
        Vary(std::array{5, 128}, kInts, [](const auto& a) { EXPECT_EQ(ViRez::SetAlphaTestCompare(a[0], a[1]), 0); });
        Vary(std::array{-1, 128, 64}, kInts,
             [](const auto& a) { EXPECT_ZERO_OR_FAILURE(ViRez::SelectBlendGraph(a[0], a[1], a[2])); });
        ASSERT_EQ(ViRez::SelectBlendGraph(-1, 0, 0), 0);
        for (const int blend : {0, 1, 3}) {
            ASSERT_EQ(ViRez::SetBlendMode(blend, 128), 0);
            // The graph handle is part of the array, so it is varied like a coordinate; while
            // another argument is replaced it stays a real graph, and the draw goes past the
            // handle check.
            Vary(std::array{5, 5, canvas, 1}, kInts,
                 [](const auto& a) { EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphAt(a[0], a[1], a[2], a[3])); });
            Vary(std::array{0, 0, 32, 16, canvas, 1}, kInts, [](const auto& a) {
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphStretched(a[0], a[1], a[2], a[3], a[4], a[5]));
            });
            Vary(std::array{5, 5, canvas, 1}, kInts,
                 [](const auto& a) { EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphTurned(a[0], a[1], a[2], a[3])); });
            Vary(std::array{20, 20, canvas, 1, 1}, kInts, [](const auto& a) {
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphRotated(a[0], a[1], 1.0, 0.5, a[2], a[3], a[4]));
            });
            Vary(std::array{5, 5, 0, 0, 16, 16, canvas, 1, 0}, kInts, [](const auto& a) {
                EXPECT_ZERO_OR_FAILURE(
                    ViRez::DrawGraphRectClipped(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]));
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphRectClipped(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], 1));
                // The float positions are fixed here so that only the integer arguments vary;
                // extreme floats have a test of their own.
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphRectAtF(1.0f, 1.0f, a[2], a[3], a[4], a[5], a[6], a[7], a[8]));
                EXPECT_ZERO_OR_FAILURE(
                    ViRez::DrawGraphRectStretchedF(0.0f, 0.0f, 9.0f, 9.0f, a[2], a[3], a[4], a[5], a[6], a[7]));
            });
            Vary(std::array{0, 0, 16, 16, 0, 1}, kInts, [](const auto& a) {
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawRectangle(a[0], a[1], a[2], a[3], static_cast<unsigned>(a[4]), a[5]));
            });
            // The same number serves as a colour in the first call and as a font handle in the
            // second. The printed number varies too: INT_MIN is the longest, with eleven
            // characters.
            Vary(std::array{0, 0, 0, 0}, kInts, [](const auto& a) {
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawFormattedText(a[0], a[1], static_cast<unsigned>(a[2]), "%d", a[3]));
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawFormattedTextToHandle(a[0], a[1], 0xFFFFFF, a[2], "%s", "text"));
            });
        }
        ASSERT_EQ(ViRez::SetBlendMode(0, 0), 0);
    }
    ASSERT_EQ(ViRez::SelectDrawTarget(kBackScreen), 0);
    Vary(std::array{0, 0, 64, 32, canvas}, kInts,
         [](const auto& a) { EXPECT_ZERO_OR_FAILURE(ViRez::CaptureDrawTargetToGraph(a[0], a[1], a[2], a[3], a[4])); });
    Vary(std::array{0, 0, 16, 16, canvas}, kInts, [](const auto& a) {
        // A refusal is accepted, but a sub-graph that is made must lie within the 64 x 32 canvas.
        // A width of INT_MAX at x = 0, for instance, may give -1 or a graph at most 64 wide, not
        // one that claims more than its source has.
        const int sub = ViRez::CreateSubGraph(a[0], a[1], a[2], a[3], a[4]);
        if (sub != -1) {
            int width = 0, height = 0;
            EXPECT_EQ(ViRez::GetDrawTargetSize(sub, &width, &height), 0);
            // A size of 0 is a graph of no pixels in the software renderer (a device refuses it).
            EXPECT_GE(width, 0);
            EXPECT_GE(height, 0);
            EXPECT_LE(a[0] + width, 64) << "a sub-graph reaches past its source";
            EXPECT_LE(a[1] + height, 32);
            EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphAt(0, 0, sub, 1));
            // Deleted within the round, so that the 66 rounds do not pile up handles.
            EXPECT_EQ(ViRez::DeleteAnyHandle(sub), 0);
        }
    });

    // Buffers, shaders and vertex lists.
    const unsigned char junk[64] = {};
    for (const int v : kInts) {
        // The array holds 64 bytes while v claims up to INT_MAX, so the calls have to be refused
        // without reading as far as the claimed size.
        EXPECT_EQ(ViRez::CreateShaderFromCode(v, junk, v, 0, 0, nullptr), -1);
        EXPECT_EQ(ViRez::CreateShaderFromCode(0, junk, v, 0, 0, nullptr), -1);
        EXPECT_EQ(ViRez::CreateShaderFromCode(1, nullptr, v, 0, v, nullptr), -1);
        EXPECT_ZERO_OR_FAILURE(ViRez::SelectShaderTexture(v, canvas));
        EXPECT_ZERO_OR_FAILURE(ViRez::SelectShaderTexture(0, v));
        EXPECT_EQ(ViRez::SetVertexBufferContents(v, junk, v, v), -1);
        EXPECT_EQ(ViRez::SetIndexBufferContents(v, junk, v, v), -1);
        // Here the first and third arguments are ordinary, which leaves the last one, v, as the
        // reason for the refusal.
        EXPECT_EQ(ViRez::SetVertexBufferContents(0, junk, 1, v), -1);
        const ViRez::VERTEX2D triangle[3] = {
            {0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {64, 0, 0, 1, 0xFFFFFFFF, 1, 0}, {0, 64, 0, 1, 0xFFFFFFFF, 0, 1}};
        // A vertex count is the caller's promise about its own array. With three vertices here a
        // larger count would make the test itself hand over memory it does not own.
        if (v <= 3) {
            EXPECT_ZERO_OR_FAILURE(ViRez::DrawVertexList2D(triangle, v, 4, -5, 0));
            EXPECT_ZERO_OR_FAILURE(ViRez::DrawVertexList2D(triangle, 3, v, canvas, v));
            EXPECT_ZERO_OR_FAILURE(ViRez::DrawVertexList2D(triangle, 3, 4, v, 0));
        }
        // The count is kept between 1 and 65536 (INT_MIN gives 1, -1 gives 65536), so the null
        // pointer is refused for itself and not because of a count of zero or less.
        EXPECT_EQ(ViRez::DrawVertexList2D(nullptr, 1 + (v & 0xFFFF), 4, -5, 0), -1);
    }
    EXPECT_ZERO_OR_FAILURE(ViRez::SelectShaderTexture(0, -1));
    EXPECT_EQ(ViRez::PresentScreen(), 0);
    // The answer 0 also shows that the canvas was still alive after all the calls above.
    EXPECT_EQ(ViRez::DeleteAnyHandle(canvas), 0);
}

// What a draw does with such a position is not read back (ViRez.h has no read of pixels): each call
// answers 0 or -1, lights are refused, and drawing answers as before afterwards.
TEST_P(HostileCallsTest, NonFiniteAndHugeFloatsAreTakenOrRefusedAndLaterDrawsSucceed)
{
    const int canvas = CreateCanvas(64, 32);
    ASSERT_NE(canvas, -1);
    for (const int target : {kBackScreen, canvas}) {
        ASSERT_EQ(ViRez::SelectDrawTarget(target), 0);
        for (const int blend : {0, 1}) {
            ASSERT_EQ(ViRez::SetBlendMode(blend, 128), 0);
            // Vary's array has a single element type, so the graph handle, an int, is captured
            // here instead of being varied.
            Vary(std::array{1.0f, 1.0f}, kFloats,
                 [&](const auto& a) { EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphAtF(a[0], a[1], canvas, 1)); });
            Vary(std::array{0.0f, 0.0f, 32.0f, 16.0f}, kFloats, [&](const auto& a) {
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphStretchedF(a[0], a[1], a[2], a[3], canvas, 1));
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphRectStretchedF(a[0], a[1], a[2], a[3], 0, 0, 16, 16, canvas, 1));
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphRectAtF(a[0], a[1], 0, 0, 16, 16, canvas, 1, 1));
            });
            Vary(std::array{2.0f, 2.0f}, kFloats,
                 [&](const auto& a) { EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphTurnedF(a[0], a[1], canvas, 0)); });
            Vary(std::array{0.0f, 0.0f, 64.0f, 0.0f, 64.0f, 32.0f, 0.0f, 32.0f}, kFloats, [&](const auto& a) {
                EXPECT_ZERO_OR_FAILURE(
                    ViRez::DrawGraphQuadF(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], canvas, 1));
                EXPECT_ZERO_OR_FAILURE(
                    ViRez::DrawGraphQuadFEx(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], canvas, 1, 1));
            });
            Vary(std::array{0.0f, 0.0f, 0.0f, 0.0f}, kFloats, [&](const auto& a) {
                ViRez::TEXTURED_QUAD quad{};
                for (ViRez::TEXTURED_QUAD_VERTEX& corner : quad.Corners) corner = {a[0], a[1], a[2], a[3]};
                // The last corner stays finite, so a quad with extreme corners elsewhere mixes
                // both kinds, and interpolation between them has to cope.
                quad.Corners[3] = {64, 32, 1, 1};
                quad.Graph = canvas;
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphTexturedQuad(&quad));
                // The first vertex takes the values twice, as its position and as its texture
                // coordinates, while the other two stay ordinary.
                const ViRez::VERTEX2D triangle[3] = {{a[0], a[1], a[2], a[3], 0xFFFFFFFF, a[0], a[1]},
                                                     {64, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                                     {0, 64, 0, 1, 0xFFFFFFFF, 0, 1}};
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawVertexList2D(triangle, 3, 4, canvas, 1));
            });
            Vary(std::array{1.0, 0.5}, kDoubles, [&](const auto& a) {
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphRotated(20, 20, a[0], a[1], canvas, 1, 0));
                // The extreme scale and angle meet an extreme position, where sums that hold at
                // (20, 20) can leave the range of int.
                EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphRotated(INT_MAX, INT_MIN, a[0], a[1], canvas, 1, 1));
            });
        }
        ASSERT_EQ(ViRez::SetBlendMode(0, 0), 0);
    }
    ASSERT_EQ(ViRez::SelectDrawTarget(kBackScreen), 0);
    EXPECT_EQ(ViRez::DrawGraphTexturedQuad(nullptr), -1);

    // Lights and camera: a direction, position or centre that is not finite is refused or kept
    // harmless; none of them breaks later drawing.
    Vary(std::array{0.0f, -1.0f, 1.0f}, kFloats, [](const auto& a) {
        const int light = ViRez::CreateDirectionalLight(a[0], a[1], a[2]);
        // Only directions that are not finite must be refused. For huge finite ones, and for (0,
        // 0, 0), which has no direction, the test accepts a light or -1.
        if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2])) {
            EXPECT_EQ(light, -1);
        }
        if (light != -1) {
            EXPECT_EQ(ViRez::DeleteLight(light), 0);
        }
        const ViRez::VEC3F vector{a[0], a[1], a[2]}, origin{0, 0, 0}, up{0, 1, 0};
        // The vector is eye, target and up in turn. Some rounds are degenerate though finite: all
        // zeros puts eye and target in one place, and a third component of 0 gives (0, -1, 0),
        // which lies along the line of sight in the next two calls.
        EXPECT_ZERO_OR_FAILURE(ViRez::SetCameraLookAtF(&vector, &origin, &up));
        EXPECT_ZERO_OR_FAILURE(ViRez::SetCameraLookAtF(&origin, &vector, &up));
        EXPECT_ZERO_OR_FAILURE(ViRez::SetCameraLookAtF(&origin, &up, &vector));
    });
    Vary(std::array{160.0, 120.0}, kDoubles, [](const auto& a) {
        EXPECT_EQ(ViRez::SetCameraScreenCenter(a[0], a[1]), 0);
        // The eye's z of -20 keeps it away from the target even when both varied values are 0.
        const ViRez::VEC3D eye{a[0], a[1], -20}, target{0, 0, 0}, up{0, 1, 0};
        EXPECT_ZERO_OR_FAILURE(ViRez::SetCameraLookAt(&eye, &target, &up));
    });
    // Drawing goes on after all of it.
    ASSERT_EQ(ViRez::SelectDrawTarget(kBackScreen), 0);
    // Here -1 is no longer accepted: these are ordinary draws, and a failure would mean that some
    // state set above had stuck.
    EXPECT_EQ(ViRez::DrawGraphAt(0, 0, canvas, 1), 0);
    EXPECT_EQ(ViRez::DrawGraphRotated(100, 100, 2.0, 1.0, canvas, 1, 0), 0);
    EXPECT_EQ(ViRez::PresentScreen(), 0);
    EXPECT_EQ(ViRez::DeleteAnyHandle(canvas), 0);
}

// A graph the renderer cannot hold is refused at once, with a log line, and exhausts nothing; the
// other settings' extreme values make a graph or -1.
TEST_P(HostileCallsTest, GraphsBeyondTheRendererAreRefusedAtOnce)
{
    // Each size breaks another calculation: 65536 x 65536 wraps to 0 pixels in 32 bits, 46341 x
    // 46341 just passes INT_MAX, and 40000 x 40000 still fits an int as a pixel count (1.6
    // thousand million) but not as bytes at four per pixel. The sizes with a side of 1 have few
    // pixels for their length, so a limit on area alone could miss them.
    const std::pair<int, int> huge[] = {{65536, 65536}, {46341, 46341}, {INT_MAX, INT_MAX}, {INT_MAX, 1},
                                        {1, INT_MAX},   {1 << 30, 2},   {40000, 40000}};
    for (const int drawValid : {1, 0}) {
        // An asynchronous request must be refused by the call itself too, not by handing out a
        // handle whose loading fails later.
        for (const int async : {0, 1}) {
            for (const auto& [width, height] : huge) {
                ViRez::GRAPH_CREATE_SETTINGS settings = CanvasSettings();
                settings.DrawValid = drawValid;
                EXPECT_EQ(ViRez::CreateBlankGraph(&settings, width, height, 0, async, nullptr), -1)
                    << width << " x " << height << (drawValid ? " draw-valid" : "") << (async ? " async" : "");
            }
        }
    }
    EXPECT_NE(Log().find(u"65536 x 65536 のグラフィックは大きすぎて作成できません"), std::u16string::npos);

    const int fields[] = {INT_MIN, -1, 0, 1, 2, 3, 4, 8, 16, 24, 32, 64, 65536, INT_MAX};
    // The settings are walked as a row of ints starting at TransparentColor, which is field 0 and
    // left alone. This needs at least 19 ints lying together from there on, so a change to the
    // struct's members has to be matched in this bound.
    for (int field = 1; field < 19; ++field) {
        for (const int value : fields) {
            ViRez::GRAPH_CREATE_SETTINGS settings = CanvasSettings();
            (&settings.TransparentColor)[field] = value;
            const int graph = ViRez::CreateBlankGraph(&settings, 40, 24, 0, 0, nullptr);
            if (graph == -1) continue;
            int width = 0, height = 0;
            EXPECT_EQ(ViRez::GetGraphSurfaceSize(graph, &width, &height), 0);
            EXPECT_GE(width, 1);  // the first texture's size: small pieces are asked for too
            EXPECT_GE(height, 1);
            // Unlike the size of the first texture, this is the size of the whole graph, and it
            // must be exactly what was asked for whatever the setting did.
            EXPECT_EQ(ViRez::GetDrawTargetSize(graph, &width, &height), 0);
            EXPECT_EQ(width, 40);
            EXPECT_EQ(height, 24);
            EXPECT_ZERO_OR_FAILURE(ViRez::DrawGraphAt(0, 0, graph, 1));
            // Not each combination can be drawn into, so a refusal is passed over. Once selected,
            // the graph must take a fill, and the back screen is selected again before the graph
            // is deleted.
            if (ViRez::SelectDrawTarget(graph) == 0) {
                EXPECT_EQ(ViRez::DrawRectangle(0, 0, 40, 24, 0xFFFFFF, 1), 0);
                EXPECT_EQ(ViRez::SelectDrawTarget(kBackScreen), 0);
            }
            EXPECT_EQ(ViRez::DeleteAnyHandle(graph), 0) << "field " << field << " = " << value;
        }
    }
    // The renderer still makes and draws graphs of an ordinary size.
    const int canvas = CreateCanvas(256, 256);
    ASSERT_NE(canvas, -1);
    EXPECT_EQ(ViRez::DrawGraphAt(0, 0, canvas, 0), 0);
    EXPECT_EQ(ViRez::DeleteAnyHandle(canvas), 0);
}

// A screen mode the renderer refuses changes nothing the program sees: the previous screen stays.
TEST_P(HostileCallsTest, ARefusedScreenModeKeepsThePreviousScreen)
{
    // Width, height, colour bits and refresh rate. Several rows have just one bad member, such as
    // {640, 480, INT_MAX, 0}, so that each is checked for itself.
    const std::array<int, 4> refused[] = {
        {INT_MAX, INT_MAX, 32, 60}, {65536, 65536, 32, 0},  {INT_MAX, 480, 32, 0},  {640, INT_MAX, 16, 0},
        {INT_MIN, INT_MIN, 32, 0},  {640, 480, INT_MAX, 0}, {640, 480, INT_MIN, 0}, {-1, 480, 32, 0},
    };
    for (const auto& mode : refused) {
        SCOPED_TRACE(::testing::Message() << mode[0] << " x " << mode[1] << " x " << mode[2]);
        EXPECT_EQ(ViRez::SetScreenMode(mode[0], mode[1], mode[2], mode[3]), -1);
        int width = 0, height = 0;
        EXPECT_EQ(ViRez::GetMainScreenSize(&width, &height), 0);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        EXPECT_EQ(ViRez::GetScreenColorBits(), 32);
        // The back screen is asked apart from the main screen, because a refusal that came halfway
        // could leave the two with different sizes.
        EXPECT_EQ(ViRez::GetDrawTargetSize(kBackScreen, &width, &height), 0);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        // Filling and presenting the screen shows that it still works and has not merely kept its
        // numbers.
        EXPECT_EQ(ViRez::DrawRectangle(0, 0, 640, 480, ViRez::PackScreenColor(0, 0, 255), 1), 0);
        EXPECT_EQ(ViRez::PresentScreen(), 0);
    }
    // A mode it can show is still taken afterwards.
    EXPECT_EQ(ViRez::SetScreenMode(800, 600, 32, 0), 0);
    int width = 0, height = 0;
    EXPECT_EQ(ViRez::GetMainScreenSize(&width, &height), 0);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
}

TEST_P(HostileCallsTest, TextFilesAndSoundTakeExtremeSizesAndCounts)
{
    char buffer[16] = {};
    // The 18 bytes are two lines of eight characters and the line break; the terminating zero is
    // not written.
    ASSERT_EQ(ViRez::SaveMemoryToFile("data.txt", "line one\r\nline two", 18), 0);
    for (const int v : kInts) {
        SCOPED_TRACE(v);
        const int font = ViRez::CreateFontToHandle(nullptr, v, v, v, v, v, v, v);
        if (font != -1) {
            EXPECT_ZERO_OR_FAILURE(ViRez::DrawFormattedTextToHandle(0, 0, 0xFFFFFF, font, "%s", "text"));
            EXPECT_EQ(ViRez::DeleteAnyHandle(font), 0);
        }
        // Here only the first number is extreme, so it is not hidden behind a refusal of the other
        // arguments.
        const int sized = ViRez::CreateFontToHandle(nullptr, v, -1, 2, -1, -1, 0, -1);
        if (sized != -1) {
            EXPECT_ZERO_OR_FAILURE(ViRez::DrawFormattedTextToHandle(0, 0, 0xFFFFFF, sized, "%s", "text"));
            EXPECT_EQ(ViRez::DeleteAnyHandle(sized), 0);
        }
        // The size is the caller's promise about buffer, so values above its 16 bytes are left
        // out. That leaves the negative ones, 0 and 1.
        if (v <= static_cast<int>(sizeof buffer)) {
            const int file = ViRez::OpenFileHandle("data.txt", 0);
            ASSERT_GT(file, 0);
            const int line = ViRez::ReadFileHandleLine(buffer, v, file);
            // The length does not count the terminator: with v = 1 only the terminator fits, so
            // the answer can be 0 at most. For v of 0 or less the bound is the same.
            EXPECT_LT(line, v > 0 ? v : 1);
            EXPECT_EQ(ViRez::DeleteAnyHandle(file), 0);
            EXPECT_LE(ViRez::LoadFileToMemory("data.txt", buffer, v), v > 0 ? v : 0);
            if (v < 0) {
                EXPECT_EQ(ViRez::SaveMemoryToFile("refused.txt", buffer, v), -1);
            }
        }
        EXPECT_EQ(ViRez::LoadSoundFromFile("no such sound.wav", v, v), -1);
    }
    // The count is ordinary here and in the next call, so it is the null pointer that must be
    // refused.
    EXPECT_EQ(ViRez::LoadFileToMemory("data.txt", nullptr, 4), -1);
    EXPECT_EQ(ViRez::SaveMemoryToFile("refused.txt", nullptr, 4), -1);
    EXPECT_EQ(ViRez::ReadFileHandleLine(nullptr, 4, 1), -1);
}

// The name becomes part of the test's name, where googletest takes only letters, digits and
// underscores and wants no duplicates; a new row in kRenderers has to keep to that.
INSTANTIATE_TEST_SUITE_P(Renderers, HostileCallsTest, ::testing::ValuesIn(kRenderers),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
