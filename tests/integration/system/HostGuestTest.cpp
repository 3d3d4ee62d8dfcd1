// The library in a program of someone else's, as that program sees its own process: after two
// starts and ends on each back end, with and without the program's own SDL video up, SDL's
// subsystems, SDL's hints, the threads, the open descriptors, the child processes and the
// resident memory are what they were before the first start (the GL driver's own mappings and,
// while the program's display lives, its threads aside). The program has no session bus, as on
// a display of Xvfb, CI or ssh: no session bus is started for it. CTest runs each case in a
// process of its own, whose first display start is the case's own.
#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SpineTest.h"
#include "graphics/VqGraphicsHardware.h"

namespace {

using namespace ViRez;

// Every hint the platform layer sets, and the program's own value for some of them.
const char* const kHints[] = {
    SDL_HINT_NO_SIGNAL_HANDLERS,
    SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE,
    SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS,
    SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH,
    SDL_HINT_FRAMEBUFFER_ACCELERATION,
    SDL_HINT_IME_SUPPORT_EXTENDED_TEXT,
    SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR,
    SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS,
};
const std::pair<const char*, const char*> kProgramHints[] = {
    {SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "0"},
    {SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0"},
};

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Entries(const char* folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Every process started from this one inherits its environment, the mark with it: those still
// running (this one aside), whoever their parent is now (a daemon leaves its starter).
const char kMark[] = "VQ_HOST_GUEST_TEST";

int ProcessesStartedHere()
{
    const std::string self = std::to_string(getpid());
    const std::string wanted = std::string(kMark) + "=" + self;
    int count = 0;
    for (const std::string& pid : Entries("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        std::istringstream entries(ReadWhole("/proc/" + pid + "/environ"));
        for (std::string entry; std::getline(entries, entry, '\0');)
            if (entry == wanted) ++count;
    }
    return count;
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// What the GL driver's files (Mesa's driver, LLVM, the GL dispatch libraries) hold resident.
long DriverResidentKiB()
{
    static const char* const kDriverFiles[] = {"libLLVM", "libgallium", "_dri.so", "libGLX_mesa", "libEGL_mesa",
                                               "libglapi", "libGLX.so", "libGL.so", "libEGL.so", "libGLdispatch",
                                               "libdrm", "libxcb-glx", "libz3", "libelf", "libsensors"};
    std::ifstream maps("/proc/self/smaps");
    long total = 0;
    bool driver = false;
    for (std::string line; std::getline(maps, line);) {
        // A mapping's line ("start-end perms offset dev inode path"), then its fields ("Rss: n kB").
        const bool header = line.find(' ') != std::string::npos && line.find('-') != std::string::npos &&
                            line.find(':') > line.find(' ') && std::isxdigit(static_cast<unsigned char>(line[0]));
        if (header) {
            driver = false;
            for (const char* file : kDriverFiles)
                if (line.find(file) != std::string::npos) driver = true;
        } else if (driver && line.rfind("Rss:", 0) == 0) {
            total += std::atol(line.c_str() + 4);
        }
    }
    return total;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

// What the program finds in its own process.
struct Snapshot {
    Uint32 subsystems = 0;
    std::map<std::string, std::optional<std::string>> hints;
    std::map<int, std::string> tasks;  // thread id -> name
    std::multiset<std::string> Threads() const  // the threads' names
    {
        std::multiset<std::string> names;
        for (const auto& task : tasks) names.insert(task.second);
        return names;
    }
    std::map<int, std::string> descriptors;
    // What each descriptor is open on (device and inode): a file that someone else (the test
    // runner, say) renames or deletes meanwhile is still the same file.
    std::map<int, std::pair<dev_t, ino_t>> opened;
    std::set<int> children;
    int started = 0;  // processes started from this one and still running
    // With video up: text input, the screen saver, dropped-file events, two GL attributes.
    std::vector<int> video;

    static Snapshot Take()
    {
        Snapshot s;
        s.subsystems = SDL_WasInit(SDL_INIT_EVERYTHING);
        if ((s.subsystems & SDL_INIT_VIDEO) != 0) {
            int depth = -1, major = -1;
            SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
            SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
            s.video = {SDL_IsTextInputActive(), SDL_IsScreenSaverEnabled(), SDL_EventState(SDL_DROPFILE, SDL_QUERY),
                       depth, major};
        }
        for (const char* hint : kHints) {
            const char* value = SDL_GetHint(hint);
            s.hints[hint] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
        for (const std::string& task : Entries("/proc/self/task"))
            s.tasks[std::atoi(task.c_str())] = ReadFirstLine("/proc/self/task/" + task + "/comm");
        // The listing's own descriptor is the one that no longer names anything afterwards.
        for (const std::string& fd : Entries("/proc/self/fd")) {
            char target[512] = {};
            const ssize_t length = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            const int number = std::atoi(fd.c_str());
            s.descriptors[number] = std::string(target, static_cast<size_t>(length));
            struct stat file = {};
            if (fstat(number, &file) == 0) s.opened[number] = {file.st_dev, file.st_ino};
        }
        const std::string self = std::to_string(getpid());
        for (const std::string& pid : Entries("/proc")) {
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = ReadFirstLine("/proc/" + pid + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 2));
            std::string state, parent;
            fields >> state >> parent;
            if (parent == self) s.children.insert(std::atoi(pid.c_str()));
        }
        s.started = ProcessesStartedHere();
        return s;
    }
};

// Threads of Mesa's GL driver, which live with the display connection they were set up on: its
// rasterizer's ("llvmpipe-N") and its shader cache's ("<program>:disk$N").
bool DriverThread(const std::string& name)
{
    return name.rfind("llvmpipe-", 0) == 0 || name.find(":disk$") != std::string::npos;
}

// The threads of now that were not there before and are not the GL driver's named ones. Threads
// are told apart by id, not counted by name: a driver thread started with the program's own GL
// context names itself on its own time, so before may still show it under the program's name.
size_t NewOtherThreads(const std::map<int, std::string>& before, const std::map<int, std::string>& now)
{
    size_t count = 0;
    for (const auto& [id, name] : now)
        if (before.count(id) == 0 && !DriverThread(name)) ++count;
    return count;
}

std::string Names(const std::multiset<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) text += " " + name;
    return text;
}

std::string Describe(const std::map<int, std::string>& descriptors)
{
    std::string text;
    for (const auto& [fd, target] : descriptors) text += " " + std::to_string(fd) + "->" + target;
    return text;
}

// The descriptors open now that were not before, and those gone (the listing's own aside).
std::string DescriptorChanges(const Snapshot& before, const Snapshot& after)
{
    // The same descriptor open on the same thing in both. A file keeps its device and inode when
    // someone else renames or deletes it meanwhile; objects without a file of their own (eventfd,
    // inotify ...) share one inode and are told apart by their names.
    const auto same = [](const Snapshot& one, const Snapshot& other, int fd) {
        const auto name = other.descriptors.find(fd);
        if (name == other.descriptors.end()) return false;
        const std::string& mine = one.descriptors.at(fd);
        if (name->second == mine) return true;
        const auto file = one.opened.find(fd), theirs = other.opened.find(fd);
        return file != one.opened.end() && theirs != other.opened.end() && file->second == theirs->second &&
               mine.rfind("anon_inode:", 0) != 0 && name->second.rfind("anon_inode:", 0) != 0;
    };
    std::map<int, std::string> added, gone;
    for (const auto& [fd, target] : after.descriptors)
        if (!same(after, before, fd) && target.rfind("/proc/", 0) != 0) added[fd] = target;
    for (const auto& [fd, target] : before.descriptors)
        if (!same(before, after, fd) && target.rfind("/proc/", 0) != 0) gone[fd] = target;
    if (added.empty() && gone.empty()) return "";
    return "open now:" + Describe(added) + "; closed:" + Describe(gone);
}

struct BackEnd {
    const char* name;
    const char* disabled;  // components switched off
    int hardware;          // EnableHardwareRendering
    int api;
};

struct Case {
    BackEnd backEnd;
    bool programVideo;  // the program has SDL's video up itself
};

class HostGuestTest : public SpineTest, public ::testing::WithParamInterface<Case> {
protected:
    static void SetUpTestSuite()
    {
        // A display without a session bus, as Xvfb, CI and ssh give.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv(kMark, std::to_string(getpid()).c_str(), 1);
    }

    void SetUp() override
    {
        SpineTest::SetUp();
        if (GetParam().backEnd.disabled != nullptr) PlatformTest::SetModuleDisabled(GetParam().backEnd.disabled, true);
        EnableHardwareRendering(GetParam().backEnd.hardware);
    }

    void TearDown() override
    {
        EnableHardwareRendering(1);
        PlatformTest::ResetModuleSwitches();
        SpineTest::TearDown();
        for (const auto& [name, value] : kProgramHints) SDL_ResetHint(name);
        if (programVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The program's own display, with a GL window and context made and destroyed on it: what the
    // GL driver keeps while that display lives is up before the library starts.
    void StartProgramVideo()
    {
        // This program, too, wants no session bus started for it.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_EQ(started, 0) << SDL_GetError();
        programVideo_ = true;
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11") << SDL_GetError();
        SDL_Window* window = SDL_CreateWindow("host", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_GLContext context = SDL_GL_CreateContext(window);
        EXPECT_NE(context, nullptr) << SDL_GetError();
        if (context != nullptr) SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        // The program's own choices, which the library's windows change while they live.
        SDL_StopTextInput();
        SDL_EnableScreenSaver();
        SDL_EventState(SDL_DROPFILE, SDL_IGNORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    }

    // A frame drawn and a line of the program's own data file read, as a game's first frame does:
    // the file layer looks for an archive standing for the data's folder before the plain file.
    void Cycle()
    {
        ResetLibrarySettings();
        EnableHardwareRendering(GetParam().backEnd.hardware);
        ASSERT_EQ(InitLibrary(), 0);
        EXPECT_EQ(g_GraphicsApi, GetParam().backEnd.api);
        SelectDrawTarget(SCREEN_BACK);
        DrawRectangle(10, 10, 100, 100, PackScreenColor(255, 0, 0), 1);
        EXPECT_EQ(PresentScreen(), 0);
        const int file = OpenFileHandle("data/wave.csv", 0);
        EXPECT_GT(file, 0);
        char line[16] = {};
        EXPECT_EQ(ReadFileHandleLine(line, sizeof line, file), 5);
        EXPECT_STREQ(line, "1,2,3");
        EXPECT_EQ(DeleteAnyHandle(file), 0);
        Drain();
        EXPECT_EQ(EndLibrary(), 0);
    }

    bool programVideo_ = false;
};

TEST_P(HostGuestTest, EndLibraryLeavesTheProcessAsInitLibraryFoundIt)
{
    if (GetParam().programVideo) {
        ASSERT_NO_FATAL_FAILURE(StartProgramVideo());
    }
    std::filesystem::create_directory(root_ + "/data");
    Write("data/wave.csv", "1,2,3\r\n4,5,6\r\n");
    for (const auto& [name, value] : kProgramHints) SDL_SetHint(name, value);
    const Snapshot before = Snapshot::Take();
    const long residentBefore = ResidentKiB();
    const long driverBefore = DriverResidentKiB();

    // Threads of the GL driver end when it lets go of the display, on their own time. While the
    // program's display lives, the driver keeps its own (their number changes as it sees fit):
    // then only the others, new since before, are counted.
    const auto threadsBack = [&] {
        const Snapshot now = Snapshot::Take();
        if (GetParam().programVideo) return NewOtherThreads(before.tasks, now.tasks) == 0;
        return now.tasks.size() <= before.tasks.size();
    };
    ASSERT_NO_FATAL_FAILURE(Cycle());
    EXPECT_TRUE(WaitUntil(threadsBack)) << "before:" << Names(before.Threads())
                                        << "\nafter:" << Names(Snapshot::Take().Threads());
    const long residentFirst = ResidentKiB();
    const long driverFirst = DriverResidentKiB();
    ASSERT_NO_FATAL_FAILURE(Cycle());
    EXPECT_TRUE(WaitUntil(threadsBack)) << "before:" << Names(before.Threads())
                                        << "\nafter:" << Names(Snapshot::Take().Threads());
    const Snapshot after = Snapshot::Take();
    const long residentSecond = ResidentKiB();
    const long driverSecond = DriverResidentKiB();

    EXPECT_EQ(after.subsystems, before.subsystems) << std::hex << "SDL_WasInit";
    for (const char* hint : kHints)
        EXPECT_EQ(after.hints.at(hint), before.hints.at(hint)) << hint;
    for (const auto& [name, value] : kProgramHints) EXPECT_STREQ(SDL_GetHint(name), value) << name;
    EXPECT_EQ(after.video, before.video) << "text input, screen saver, dropped files, GL depth and version";
    if (GetParam().programVideo)
        EXPECT_EQ(NewOtherThreads(before.tasks, after.tasks), 0u)
            << "before:" << Names(before.Threads()) << "\nafter:" << Names(after.Threads());
    else
        EXPECT_EQ(after.Threads(), before.Threads()) << "before:" << Names(before.Threads()) << "\nafter:" << Names(after.Threads());
    EXPECT_EQ(DescriptorChanges(before, after), "");
    EXPECT_EQ(after.children, before.children) << "child processes";
    // Such as a session bus (dbus-launch and the dbus-daemon it starts) that outlives the program.
    EXPECT_EQ(after.started, 0) << "processes started from this one still run";
    EXPECT_EQ(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    // The library's own memory comes back: what stays is the GL driver's files, mapped while the
    // process lives (and the libraries the display brought in); a second cycle adds nothing to
    // the first beyond the heap's rounding.
    const long kept = (residentSecond - residentBefore) - (driverSecond - driverBefore);
    std::printf("resident KiB: before %ld (driver %ld), after one cycle %ld (driver %ld), after two %ld (driver %ld)\n",
                residentBefore, driverBefore, residentFirst, driverFirst, residentSecond, driverSecond);
    // A sanitizer keeps freed blocks aside and shadows every byte, so resident memory says
    // nothing about what the library gave back there: the bounds hold in the normal build.
    if (!kSanitizerBuild) {
        EXPECT_LE(kept, 24 * 1024) << "KiB kept beside the GL driver's files";
        EXPECT_LE(residentSecond - residentFirst, 4 * 1024) << "KiB added by the second cycle";
    }
}

const BackEnd kBackEnds[] = {
    {"Direct3D11", nullptr, 1, GRAPHICS_API_D3D11},
    {"Direct3D9", "d3d11.dll", 1, GRAPHICS_API_D3D9},
    {"Software", nullptr, 0, GRAPHICS_API_NONE},
};

INSTANTIATE_TEST_SUITE_P(BackEnds, HostGuestTest,
                         ::testing::Values(Case{kBackEnds[0], false}, Case{kBackEnds[1], false},
                                           Case{kBackEnds[2], false}, Case{kBackEnds[0], true},
                                           Case{kBackEnds[1], true}, Case{kBackEnds[2], true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.backEnd.name) +
                                    (info.param.programVideo ? "_WithProgramVideo" : "_Alone");
                         });

// What the library cannot end: a GL driver (Mesa's llvmpipe) keeps its threads for as long as
// the display connection it was set up on lives, after the last context and window on it are
// gone. A program of plain SDL shows it: the threads end only with the display.
// In a process of its own: the display it opens and closes is the only one of that process.
TEST(GlDriverTest, KeepsItsThreadsWhileTheDisplayLives)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
            if (SDL_WasInit(SDL_INIT_VIDEO) != 0) std::exit(2);
            const size_t before = Snapshot::Take().tasks.size();
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) std::exit(3);
            const size_t withDisplay = Snapshot::Take().tasks.size();
            SDL_Window* window = SDL_CreateWindow("plain", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (window == nullptr) std::exit(4);
            SDL_GLContext context = SDL_GL_CreateContext(window);
            if (context == nullptr) std::exit(5);
            SDL_GL_DeleteContext(context);
            SDL_DestroyWindow(window);
            const Snapshot kept = Snapshot::Take();
            std::fprintf(stderr, "threads kept with the display:%s\n", Names(kept.Threads()).c_str());
            if (kept.tasks.size() <= withDisplay) std::exit(6);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            // The driver's threads end as the display's connection closes; the bound only keeps a
            // hang from stopping the run.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (Snapshot::Take().tasks.size() > before)
                if (std::chrono::steady_clock::now() > end) std::exit(7);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "threads kept with the display: .*llvmpipe");
}

}  // namespace
