// Text drawn on Direct3D 9 in a process of its own that the leak checker judges (in the sanitizer
// build) in the middle, with fonts alive, and at its end: every font kind, a font handle made and
// deleted, a device loss and restore in between. The run is one case started by the other one;
// its leak report is what fails.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../spine/SpineD3D9Test.h"
#include "graphics/VqGraphicsHardware.h"

extern char** environ;
// The leak checker's check in the middle of a run (sanitizer builds only; null otherwise).
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

using namespace ViRez;

namespace {

class D3D9TextRun : public SpineD3D9Test {};

// What a program's run's standard error said, and how it ended (exit code, -1 for a signal).
struct Ended {
    int code = -1;
    std::string errors;
};

Ended RunSelf(const std::string& filter, const std::string& extraEnvironment)
{
    Ended ended;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return ended;
    int fds[2];
    if (pipe(fds) != 0) return ended;
    std::string filterArgument = "--gtest_filter=" + filter;
    std::vector<char*> argv{self, filterArgument.data(), nullptr};
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("GTEST_", 0) != 0) environment.emplace_back(*e);
    environment.push_back(extraEnvironment);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return ended;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) ended.errors.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

}  // namespace

// Started by the case below only.
TEST_F(D3D9TextRun, DrawsTextInEveryFontKindAndEnds)
{
    for (const int kind : {0, 1, 2, 3, 0x12, 0x13, 0x22, 0x23}) {
        ASSERT_EQ(SetDefaultFontType(kind), 0);
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawFormattedText(10, 10, 0xFFFFFF, "kind %d Abg", kind), 0);
        ASSERT_EQ(DrawFormattedText(10, 40, 0xFFFF00, "\x82\xa0\x82\xa2\x88\xa2"), 0);  // three Japanese characters
        const int font = CreateFontToHandle(nullptr, 24, -1, kind, -1, -1, 1, -1);
        ASSERT_NE(font, -1);
        ASSERT_EQ(DrawFormattedTextToHandle(10, 80, 0x00FFFF, font, "handle %d", font), 0);
        if (kind == 2) {  // fonts made again on the restore
            D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::NotReset);
            EXPECT_EQ(Graphics_Hardware_Device_CheckLost(), 0);
            D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
            ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
            ASSERT_EQ(DrawFormattedTextToHandle(10, 80, 0x00FFFF, font, "after %d", font), 0);
        }
        EXPECT_EQ(PresentScreen(), 0);
        // With fonts alive (as a fuzzer's check after each input finds them): nothing they hold
        // looks lost.
        if (kind == 3 && __lsan_do_recoverable_leak_check != nullptr) {
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
        }
        EXPECT_EQ(DeleteAnyHandle(font), 0);
    }
    SetDefaultFontType(0);
}

// In the sanitizer build the leak checker runs at the end of the spawned process and fails it
// (exit code 23) with its report on standard error.
TEST(D3D9TextLeakTest, ATextDrawingRunEndsWithNoLeakReport)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string("ASAN_OPTIONS=") +
                                (asan != nullptr && *asan != 0 ? std::string(asan) + ":" : "") + "detect_leaks=1";
    const Ended ended = RunSelf("D3D9TextRun.DrawsTextInEveryFontKindAndEnds", options);
    EXPECT_EQ(ended.errors.find("LeakSanitizer"), std::string::npos) << ended.errors;
    EXPECT_EQ(ended.code, 0) << ended.errors;
}
