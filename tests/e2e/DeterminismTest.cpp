// The whole game in this process, from the title through a game to the result: random numbers
// seeded right after the library starts and keys given at fixed passes of the frame loop make every
// drawn screen the same from run to run; another seed changes them. Each screen is hashed as the
// loop presents it. Presents do not wait for the vertical blank, so a run takes no wall time of
// its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "GameCalls.h"
#include "GameMain.h"
#include "HighScore.h"
#include "HoldFrames.h"
#include "PlatformTest.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "system/VqSystem.h"

namespace {

constexpr int kKeyEscape = 0x01, kKeyZ = 0x2C;
// Z in passes 3-5 confirms the title; the play scene starts in pass 105 and its data end the life
// in its update 283 (pass 388); the result follows 302 game-over updates later, in pass 691.
constexpr int kZFrom = 3, kZTo = 5, kEscapePass = 700;
constexpr int kScore = 283;
constexpr size_t kPlayFirstPresent = 106, kPlayLastPresent = 389;

// What a run records and when it ends.
struct RunPlan {
    bool hash = true;                   // hash every screen
    std::vector<size_t> capturePasses;  // passes whose presented screen is kept whole
    int escapePass = kEscapePass;
};

struct Screen {
    size_t pass = 0;
    std::vector<uint32_t> pixels;  // 640 x 480, 0x00RRGGBB
};

struct GameRun {
    std::vector<uint64_t> hashes;  // one per present, of the screen the previous pass drew
    std::vector<Screen> screens;   // the captured passes' screens, in pass order
    int score = 0;
    int api = -1;  // the graphics API the library chose
};

uint32_t g_seed;
int g_pass;
GameRun* g_run;
const RunPlan* g_plan;

uint64_t HashScreen()
{
    const RECT whole{0, 0, 640, 480};
    ViRez::RASTER_IMAGE image{};
    if (ViRez::Graphics_LockDrawTargetRect(&whole, &image, -1, -1, 1, 0) != 0) return 0;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the rows' pixels
    const size_t rowBytes = size_t(image.Width) * image.Format.BytesPerPixel;
    for (int y = 0; y < image.Height; ++y) {
        const auto* row = static_cast<const unsigned char*>(image.Pixels) + size_t(y) * image.Pitch;
        for (size_t i = 0; i < rowBytes; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
    }
    ViRez::Graphics_UnlockDrawTarget();
    return hash;
}

Screen CaptureScreen(size_t pass)
{
    Screen screen;
    screen.pass = pass;
    const RECT whole{0, 0, 640, 480};
    ViRez::RASTER_IMAGE image{};
    if (ViRez::Graphics_LockDrawTargetRect(&whole, &image, -1, -1, 1, 0) != 0) return screen;
    screen.pixels.resize(size_t(640) * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            screen.pixels[size_t(y) * 640 + size_t(x)] = ViRez::BaseImage_ReadPixelXRGB(&image, x, y) & 0xFFFFFFu;
    ViRez::Graphics_UnlockDrawTarget();
    return screen;
}

void InstallCalls()
{
    g_GameCalls.InitLibrary = [] {
        ViRez::SetVSyncWait(0);
        const int result = ViRez::InitLibrary();
        if (result == 0) ViRez::System_RandomSeed(g_seed);
        g_run->api = ViRez::g_GraphicsApi;
        return result;
    };
    g_GameCalls.PresentScreen = [] {
        ++g_pass;
        if (g_plan->hash) g_run->hashes.push_back(HashScreen());
        const std::vector<size_t>& captures = g_plan->capturePasses;
        if (std::find(captures.begin(), captures.end(), size_t(g_pass)) != captures.end())
            g_run->screens.push_back(CaptureScreen(size_t(g_pass)));
        return ViRez::PresentScreen();
    };
    g_GameCalls.GetAllKeyStates = [](unsigned char* states) {
        std::memset(states, 0, 256);
        states[kKeyZ] = g_pass >= kZFrom && g_pass <= kZTo;
        states[kKeyEscape] = g_pass == g_plan->escapePass;
        return 0;
    };
    g_GameCalls.IsKeyPressed = [](int key) { return key == kKeyEscape && g_pass == g_plan->escapePass ? 1 : 0; };
    g_GameCalls.GetPadInput = [](int) { return 0; };
}

class DeterminismTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        saved_ = std::filesystem::current_path();
        // A desktop of its own: the library refuses to start a second time beside another program
        // of its own on the same desktop, and other tests may run one at the same time.
        setenv("VQ_PLATFORM_DESKTOP", ("tolvan-determinism-" + std::to_string(getpid())).c_str(), 1);
    }
    void TearDown() override
    {
        GameCalls_Reset();
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(folder_);
    }

    // One run of the game in a fresh folder holding the game's pictures and sounds and the play
    // test's data files.
    GameRun Play(uint32_t seed, const RunPlan& plan = RunPlan())
    {
        const std::filesystem::path folder = folder_ / std::to_string(runs_++);
        std::filesystem::create_directories(folder / "data");
        std::filesystem::create_directory_symlink(std::filesystem::path(VQ_GAME_DIR) / "img", folder / "img");
        std::filesystem::create_directory_symlink(std::filesystem::path(VQ_GAME_DIR) / "sound", folder / "sound");
        for (const auto& file : std::filesystem::directory_iterator(VQ_PLAY_TEST_DATA))
            std::filesystem::copy_file(file.path(), folder / "data" / file.path().filename());
        std::filesystem::current_path(folder);
        for (int& k : KeyHoldFrames) k = 0;
        for (int& p : PadHoldFrames) p = 0;
        GameRun run;
        g_seed = seed;
        g_pass = 0;
        g_run = &run;
        g_plan = &plan;
        InstallCalls();
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(g_pass, plan.escapePass) << "the game ended with Escape";
        run.score = LastScore;
        return run;
    }

    std::filesystem::path folder_, saved_;
    int runs_ = 0;
};

}  // namespace

TEST_F(DeterminismTest, SameSeedAndKeysGiveTheSameScreensAnotherSeedOthers)
{
    const GameRun first = Play(12345);
    // The run's switches choose the device: none Direct3D 11, "d3d11.dll" off Direct3D 9, both off
    // the software path.
    const char* disabled = std::getenv("VQ_PLATFORM_DISABLE");
    const std::string off = disabled != nullptr ? disabled : "";
    const int api = off.find("d3d9.dll") != std::string::npos    ? ViRez::GRAPHICS_API_NONE
                    : off.find("d3d11.dll") != std::string::npos ? ViRez::GRAPHICS_API_D3D9
                                                                 : ViRez::GRAPHICS_API_D3D11;
    EXPECT_EQ(first.api, api) << "VQ_PLATFORM_DISABLE=" << off;
    ASSERT_EQ(first.score, kScore) << "the game reached the result with the known score";
    EXPECT_EQ(HighScores[0], kScore);
    const GameRun second = Play(12345);
    EXPECT_EQ(second.score, kScore);
    const GameRun other = Play(777);
    EXPECT_EQ(other.score, kScore) << "the play data do not depend on the random numbers";

    // The grid scrolls every second frame of the play scene (whose frames are presented in passes
    // 106 to 389): its screens change unless rectangles are not drawn.
    size_t playChanges = 0;
    for (size_t pass = kPlayFirstPresent + 1; pass <= kPlayLastPresent && pass <= first.hashes.size(); ++pass)
        playChanges += first.hashes[pass - 1] != first.hashes[pass - 2];
    EXPECT_GT(playChanges, 0u) << "the play scene's screens do not change: rectangles or rotated graphs are not drawn";
    ASSERT_EQ(first.hashes.size(), second.hashes.size());
    for (size_t i = 0; i < first.hashes.size(); ++i) ASSERT_EQ(first.hashes[i], second.hashes[i]) << "pass " << i + 1;
    size_t differing = 0;
    for (size_t i = 0; i < first.hashes.size() && i < other.hashes.size(); ++i)
        differing += first.hashes[i] != other.hashes[i];
    EXPECT_GT(differing, 0u) << "the grid's tints follow the random numbers";
}

// The title and a play frame drawn on Direct3D 9 ("d3d11.dll" switched off) against the same
// passes on Direct3D 11, within 2 per channel. Two kinds of pixel may differ more:
// - The game asks for a 16-bit screen. In a window Direct3D 9 takes the desktop's 32 bits, while
//   Direct3D 11 keeps 16, so the colours the game packs (PackScreenColor) keep 5-6-5 bits there:
//   such a pixel matches the Direct3D 9 pixel cut to 5-6-5 and widened again.
// - A graph rotated about the centre of an odd size sits one pixel right and down on Direct3D 9
//   (its vertices at half pixels round the other way): such a pixel matches the Direct3D 11
//   pixel up and left of it.
TEST_F(DeterminismTest, Direct3D9ScreensMatchDirect3D11)
{
    constexpr size_t kTitlePass = 3, kPlayPass = 150;
    RunPlan plan;
    plan.hash = false;
    plan.capturePasses = {kTitlePass, kPlayPass};
    plan.escapePass = int(kPlayPass) + 1;
    // Either order works: a Direct3D 11 start writes its swap chain's sample count back to the
    // settings as 0 when it does not multisample, so a later Direct3D 9 start reads no
    // multisampling.
    PlatformTest::SetModuleDisabled("d3d11.dll", true);
    const GameRun d3d9 = Play(12345, plan);
    PlatformTest::ResetModuleSwitches();
    const GameRun d3d11 = Play(12345, plan);
    ASSERT_EQ(d3d11.api, ViRez::GRAPHICS_API_D3D11);
    ASSERT_EQ(d3d9.api, ViRez::GRAPHICS_API_D3D9);
    ASSERT_EQ(d3d11.screens.size(), 2u);
    ASSERT_EQ(d3d9.screens.size(), 2u);
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 2) return false;
        return true;
    };
    const auto to565 = [](uint32_t c) {
        const uint32_t r = c >> 19 & 31, g = c >> 10 & 63, b = c >> 3 & 31;
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    };
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<uint32_t>& a = d3d11.screens[i].pixels;
        const std::vector<uint32_t>& b = d3d9.screens[i].pixels;
        ASSERT_EQ(a.size(), size_t(640) * 480);
        ASSERT_EQ(b.size(), a.size());
        size_t sixteenBit = 0, shifted = 0, beyond = 0;
        std::string first;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const size_t at = size_t(y) * 640 + size_t(x);
                if (near(a[at], b[at])) continue;
                if (near(a[at], to565(b[at]))) {
                    ++sixteenBit;
                    continue;
                }
                if (x > 0 && y > 0 && near(a[at - 641], b[at])) {
                    ++shifted;
                    continue;
                }
                if (beyond++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): Direct3D 11 " +
                            std::to_string(a[at]) + ", Direct3D 9 " + std::to_string(b[at]);
            }
        EXPECT_EQ(beyond, 0u) << "pass " << d3d11.screens[i].pass << ": first at " << first << "; " << sixteenBit
                              << " pixels of 16-bit colour, " << shifted << " one right and down";
    }
}
