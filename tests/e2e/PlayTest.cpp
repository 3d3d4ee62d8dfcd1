// The game as its own process in this test's X display (the test runs under xvfb-run), played with
// real keys (xdotool) and watched through window dumps (xwd): the title, Z held a few frames, a
// game without input whose enemies walk into the player, the result with the known score, Enter
// back to the title, Escape. Pictures are checked against the generated files at probe pixels
// (compared as 16-bit colours, the screen's format); the sound, written by SDL's disk driver, must
// not be silent; the high-score file must hold the score. Once on Direct3D 11, once with Direct3D 11
// switched off (Direct3D 9) and once with both switched off (the software path).
//
// Waiting is for conditions on the screen or the process, polled at short intervals and bounded.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TestPrecondition.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScore = 283;  // frames alive with the play data (see the game's unit tests)

struct Rgb {
    int r, g, b;
};

// Two colours equal in the 16-bit screen format (5, 6, 5 bits), allowing one step of rounding.
bool Same565(Rgb a, Rgb b)
{
    return std::abs((a.r >> 3) - (b.r >> 3)) <= 1 && std::abs((a.g >> 2) - (b.g >> 2)) <= 1 &&
           std::abs((a.b >> 3) - (b.b >> 3)) <= 1;
}

std::string Show(Rgb c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// An RGBA picture read through libpng.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    bool Load(const fs::path& path)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
        image.format = PNG_FORMAT_RGBA;
        rgba.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) return false;
        width = int(image.width);
        height = int(image.height);
        return true;
    }
    Rgb At(int x, int y) const
    {
        const unsigned char* p = &rgba[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    int Alpha(int x, int y) const { return rgba[(size_t(y) * width + x) * 4 + 3]; }
};

// A window dump in the X window dump format (big-endian header, then the pixels).
struct Dump {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool Parse(const std::string& bytes)
    {
        auto field = [&](int index) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 4;
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        };
        if (bytes.size() < 100) return false;
        const uint32_t headerSize = field(0), byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
        const uint32_t masks[3] = {field(14), field(15), field(16)};
        const uint32_t colours = field(19);
        width = int(field(4));
        height = int(field(5));
        const size_t start = headerSize + size_t(colours) * 12;
        if (bitsPerPixel != 32 || bytes.size() < start + size_t(bytesPerLine) * height) return false;
        pixels.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto* p =
                    reinterpret_cast<const unsigned char*>(bytes.data()) + start + size_t(y) * bytesPerLine + x * 4;
                const uint32_t v = byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                                                  : (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
                int channel[3];
                for (int c = 0; c < 3; ++c) {
                    uint32_t m = masks[c], value = v & m;
                    while (m != 0 && (m & 1) == 0) {
                        m >>= 1;
                        value >>= 1;
                    }
                    channel[c] = m == 0 ? 0 : int(value * 255 / m);
                }
                pixels[size_t(y) * width + x] = {channel[0], channel[1], channel[2]};
            }
        }
        return true;
    }
};

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls the condition every 20 ms (at least once) until it holds or the bound passes.
bool WaitFor(const std::function<bool()>& condition, int boundMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Probe {
    int x, y;
    Rgb colour;
};

class PlayTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        VQ_REQUIRE_PRECONDITION(getenv("DISPLAY") != nullptr, "needs an X display (run under xvfb-run)");
        std::string pattern = (fs::temp_directory_path() / "tolvanplay.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directory(folder_ / "data");
        fs::create_directory_symlink(fs::path(VQ_GAME_DIR) / "img", folder_ / "img");
        fs::create_directory_symlink(fs::path(VQ_GAME_DIR) / "sound", folder_ / "sound");
        for (const auto& file : fs::directory_iterator(VQ_PLAY_TEST_DATA))
            fs::copy_file(file.path(), folder_ / "data" / file.path().filename());
        MakeProbes();
    }
    void TearDown() override
    {
        if (game_ > 0) {
            kill(game_, SIGKILL);
            waitpid(game_, nullptr, 0);
        }
        if (!folder_.empty() && !HasFailure()) fs::remove_all(folder_);
    }

    void MakeProbes()
    {
        const fs::path img = fs::path(VQ_GAME_DIR) / "img";
        Picture title, bar, endBack, result;
        ASSERT_TRUE(title.Load(img / "title/title.png") && bar.Load(img / "bar.png") &&
                    endBack.Load(img / "end/endback.png") && result.Load(img / "end/result1.png"));
        // The title, away from the prompt (200-440 x 320-360).
        for (auto [x, y] : {std::pair{10, 10}, {630, 10}, {10, 470}, {630, 470}, {320, 300}, {100, 400}, {70, 125}})
            titleProbes_.push_back({x, y, title.At(x, y)});
        // The bar, away from the gauges (17-123 x 7-43) and the time (420- x 10-40); row 0 orange.
        for (auto [x, y] : {std::pair{0, 0}, {320, 0}, {639, 1}, {5, 25}, {141, 20}, {150, 20}, {300, 47}, {639, 49}})
            playProbes_.push_back({x, y, bar.At(x, y)});
        // The result: the background where the banner is clear, away from the scores and the prompt.
        for (auto [x, y] : {std::pair{20, 20}, {620, 470}, {300, 200}, {20, 460}, {600, 300}, {300, 10}}) {
            ASSERT_EQ(result.Alpha(x, y), 0);
            resultProbes_.push_back({x, y, endBack.At(x, y)});
        }
    }

    // path: "Direct3D11", "Direct3D9" or "Software"; started in the test's folder or another.
    void StartGame(const std::string& path, const fs::path& startFolder = {})
    {
        const fs::path log = folder_ / "game.log";
        const fs::path start = startFolder.empty() ? folder_ : startFolder;
        game_ = fork();
        ASSERT_GE(game_, 0);
        if (game_ == 0) {
            if (chdir(start.c_str()) != 0) _exit(126);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", (folder_ / "audio.raw").c_str(), 1);
            setenv("VQ_PLATFORM_NONINTERACTIVE", "1", 1);
            // A desktop of its own: the library does not start beside another of its programs.
            setenv("VQ_PLATFORM_DESKTOP", Desktop().c_str(), 1);
            if (path == "Software") setenv("VQ_PLATFORM_DISABLE", "d3d11.dll,d3d9.dll", 1);
            if (path == "Direct3D9") setenv("VQ_PLATFORM_DISABLE", "d3d11.dll", 1);
            if (freopen(log.c_str(), "w", stderr) == nullptr) _exit(126);
            execl(VQ_GAME, VQ_GAME, static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(WaitFor(
            [&] {
                window_ = Output("xdotool search --name 'TOLVAN' 2>/dev/null | head -n 1");
                while (!window_.empty() && (window_.back() == '\n' || window_.back() == '\r')) window_.pop_back();
                return !window_.empty();
            },
            30000))
            << "the game's window";
        Output("xdotool windowfocus --sync " + window_ + " 2>/dev/null");
    }

    // The test's own desktop (the game started by StartGame sees the windows there).
    static std::string Desktop() { return "tolvan-play-" + std::to_string(getppid()); }

    // Runs the game in the test's folder with SDL's dummy sound and what environment() sets, its
    // standard error into log, and waits for its end.
    void RunGameToItsEnd(const fs::path& log, int& status, const std::function<void()>& environment)
    {
        const pid_t game = fork();
        ASSERT_GE(game, 0);
        if (game == 0) {
            if (chdir(folder_.c_str()) != 0) _exit(126);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            environment();
            if (freopen(log.c_str(), "w", stderr) == nullptr) _exit(126);
            execl(VQ_GAME, VQ_GAME, static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(WaitFor([&] { return waitpid(game, &status, WNOHANG) == game; }, 60000)) << "the game ended";
    }

    bool Grab(Dump& dump)
    {
        const fs::path file = folder_ / "window.xwd";
        Output("xwd -silent -id " + window_ + " -out " + file.string() + " 2>/dev/null");
        return dump.Parse(FileBytes(file)) && dump.width >= 640 && dump.height >= 480;
    }

    // Which probes differ (empty: the screen shows that picture).
    std::string Mismatches(const Dump& dump, const std::vector<Probe>& probes)
    {
        std::string out;
        for (const Probe& p : probes)
            if (!Same565(dump.At(p.x, p.y), p.colour))
                out += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") " + Show(dump.At(p.x, p.y)) +
                       " instead of " + Show(p.colour);
        return out;
    }

    bool Shows(const std::vector<Probe>& probes, int boundMs)
    {
        return WaitFor(
            [&] {
                Dump dump;
                return Grab(dump) && Mismatches(dump, probes).empty();
            },
            boundMs);
    }

    // Holds a key for a few frames (a fifth of a second, inside one xdotool call), then releases
    // it. The hold must not depend on this process: a slow window dump on a loaded machine kept Z
    // (the fire key) held into the play scene and changed the game.
    void Press(const char* key) { Output(std::string("xdotool keydown ") + key + " sleep 0.2 keyup " + key); }

    // From the title: Z a few frames confirms it; the play scene follows 101 frames later. A press
    // the game did not see (held for too short a time) is repeated; a title that is gone was
    // confirmed, and on a loaded machine (two cores, sanitizers) the game's real-time frames come
    // slowly: then only wait, as another Z would act in the play scene.
    bool StartPlaying()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Press("z");
            if (Shows(playProbes_, 60000)) return true;
            if (!Shows(titleProbes_, 0)) return Shows(playProbes_, 300000);
        }
        return false;
    }

    fs::path folder_;
    pid_t game_ = 0;
    std::string window_;
    std::vector<Probe> titleProbes_, playProbes_, resultProbes_;
};

}  // namespace

TEST_P(PlayTest, TitleGameResultAndBackWithTheKnownScore)
{
    StartGame(GetParam());
    if (!Shows(titleProbes_, 60000)) {
        Dump dump;
        ASSERT_TRUE(Grab(dump));
        bool plain = true;
        for (const Rgb& c : dump.pixels)
            plain = plain && c.r == dump.pixels[0].r && c.g == dump.pixels[0].g && c.b == dump.pixels[0].b;
        if (plain) FAIL() << "the window shows one plain colour: the title is not drawn";
        FAIL() << "the title:" << Mismatches(dump, titleProbes_);
    }

    ASSERT_TRUE(StartPlaying()) << "the play scene's bar";

    // Nothing pressed: the enemies end the game; the result comes 302 frames after.
    ASSERT_TRUE(Shows(resultProbes_, 300000)) << "the result";
    const std::string table = FileBytes(folder_ / "ハイスコア.dat");
    ASSERT_EQ(table.size(), 20u);
    EXPECT_EQ(int(uint8_t(table[0]) | uint8_t(table[1]) << 8 | uint8_t(table[2]) << 16 | uint8_t(table[3]) << 24),
              kScore);

    // Enter goes back to the title, Escape ends the program normally.
    bool title = false;
    for (int attempt = 0; attempt < 3 && !title; ++attempt) {
        Press("Return");
        title = Shows(titleProbes_, 20000);
        if (!title && !Shows(resultProbes_, 0)) title = Shows(titleProbes_, 300000);
    }
    EXPECT_TRUE(title) << "the title again";
    Press("Escape");
    int status = -1;
    EXPECT_TRUE(WaitFor([&] { return waitpid(game_, &status, WNOHANG) == game_; }, 60000)) << "the game ended";
    game_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the game's standard error:\n"
                                                               << FileBytes(folder_ / "game.log");

    const std::string audio = FileBytes(folder_ / "audio.raw");
    EXPECT_NE(audio.find_first_not_of('\0'), std::string::npos) << "the music and sounds were heard";
}

INSTANTIATE_TEST_SUITE_P(Paths, PlayTest, ::testing::Values("Direct3D11", "Direct3D9", "Software"));

namespace {

// The game's files and what goes wrong with them, on Direct3D 11.
using GameFilesTest = PlayTest;

}  // namespace

TEST_F(GameFilesTest, StartedFromAnotherFolderItShowsItsTitle)
{
    // A folder without img/, sound/ and data/: the game finds them beside its program.
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directory(elsewhere);
    StartGame("Direct3D11", elsewhere);
    EXPECT_TRUE(Shows(titleProbes_, 60000)) << "the title picture";
    Press("Escape");
    int status = -1;
    EXPECT_TRUE(WaitFor([&] { return waitpid(game_, &status, WNOHANG) == game_; }, 60000)) << "the game ended";
    game_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << FileBytes(folder_ / "game.log");
}

TEST_F(GameFilesTest, AMissingPictureAndAnUnwritableScoreAreNamedAndTheGameGoesOn)
{
    // The pictures without the player's shot, and a folder where the score table belongs.
    fs::remove(folder_ / "img");
    fs::copy(fs::path(VQ_GAME_DIR) / "img", folder_ / "img", fs::copy_options::recursive);
    fs::remove(folder_ / "img" / "bullet.png");
    const fs::path table = folder_ / reinterpret_cast<const char*>(u8"ハイスコア.dat");
    fs::create_directory(table);
    StartGame("Direct3D11");
    ASSERT_TRUE(Shows(titleProbes_, 60000)) << "the title";
    ASSERT_TRUE(StartPlaying()) << "the play scene";
    // The game goes on without the picture and ends with the result, the score unsaved.
    ASSERT_TRUE(Shows(resultProbes_, 300000)) << "the result";
    Press("Escape");
    int status = -1;
    EXPECT_TRUE(WaitFor([&] { return waitpid(game_, &status, WNOHANG) == game_; }, 60000)) << "the game ended";
    game_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string said = FileBytes(folder_ / "game.log");
    const std::string game = reinterpret_cast<const char*>(u8"TOLVAN β: ");
    EXPECT_NE(said.find(game + "img/bullet.png: the picture could not be loaded: No such file or directory"),
              std::string::npos)
        << said;
    EXPECT_NE(
        said.find(game + reinterpret_cast<const char*>(u8"ハイスコア.dat") + ": the high score could not be saved: "),
        std::string::npos)
        << said;
    EXPECT_TRUE(fs::is_directory(table));
}

TEST_F(GameFilesTest, WithoutADisplayItSaysSoAndEndsWithAnError)
{
    const fs::path log = folder_ / "game.log";
    int status = -1;
    RunGameToItsEnd(log, status, [] {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"})
            unsetenv(name);
        setenv("VQ_PLATFORM_DESKTOP", ("tolvan-nodisplay-" + std::to_string(getpid())).c_str(), 1);
    });
    const std::string said = FileBytes(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << said;
    // The display line comes first: nothing of the display libraries' own (libwayland's
    // "error: XDG_RUNTIME_DIR is invalid or not set") before it.
    EXPECT_EQ(said.rfind("Display: no display could be opened", 0), 0u) << said;
    EXPECT_EQ(said.find("XDG_RUNTIME_DIR"), std::string::npos) << said;
    EXPECT_NE(said.find("DISPLAY"), std::string::npos) << said;
    EXPECT_NE(said.find("SDL_VIDEODRIVER=offscreen"), std::string::npos) << said;
}

TEST_F(GameFilesTest, ASecondCopySaysItIsAlreadyRunningAndEndsWithAnError)
{
    StartGame("Direct3D11");
    ASSERT_TRUE(Shows(titleProbes_, 60000)) << "the first copy's title";
    // The second copy, in the same folder and on the same desktop, its library's log switched off
    // as the game does.
    const fs::path log = folder_ / "second.log";
    int status = -1;
    RunGameToItsEnd(log, status, [] {
        setenv("VQ_PLATFORM_NONINTERACTIVE", "1", 1);
        setenv("VQ_PLATFORM_DESKTOP", Desktop().c_str(), 1);
    });
    const std::string said = FileBytes(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
    const std::string reason = reinterpret_cast<const char*>(u8"二重起動されています、ソフトを終了します\n");
    const std::string failed = reinterpret_cast<const char*>(u8"TOLVAN β: ライブラリの初期化に失敗しました");
    EXPECT_NE(said.find(reason + failed), std::string::npos) << said;
    // The first copy plays on.
    EXPECT_EQ(waitpid(game_, nullptr, WNOHANG), 0);
    EXPECT_TRUE(Shows(titleProbes_, 0)) << "the first copy's title";
}
