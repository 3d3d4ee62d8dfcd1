// The whole game in this process, from the title through a game to the result: random numbers
// seeded right after the library starts and keys given at fixed passes of the frame loop make every
// drawn screen the same from run to run; another seed changes them. Each screen is hashed as the
// loop presents it. Presents do not wait for the vertical blank, so a run takes no wall time of
// its own.
#include <gtest/gtest.h>
#include <unistd.h>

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

struct GameRun {
    std::vector<uint64_t> hashes;  // one per present, of the screen the previous pass drew
    int score = 0;
    int api = -1;  // the graphics API the library chose
};

uint32_t g_seed;
int g_pass;
GameRun* g_run;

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
        g_run->hashes.push_back(HashScreen());
        return ViRez::PresentScreen();
    };
    g_GameCalls.GetAllKeyStates = [](unsigned char* states) {
        std::memset(states, 0, 256);
        states[kKeyZ] = g_pass >= kZFrom && g_pass <= kZTo;
        states[kKeyEscape] = g_pass == kEscapePass;
        return 0;
    };
    g_GameCalls.IsKeyPressed = [](int key) { return key == kKeyEscape && g_pass == kEscapePass ? 1 : 0; };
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
    GameRun Play(uint32_t seed)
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
        InstallCalls();
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(g_pass, kEscapePass) << "the game ended with Escape";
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
