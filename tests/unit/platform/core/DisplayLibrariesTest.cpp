// The GL driver loaded ahead for the first GL-capable window: a question about the screen starts
// no loading, the window joins the loading it started before it returns, a GL context made after
// it works, and a child made by fork while the driver loads does not wait for it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "PlatformWin32.h"
#include "TestPrecondition.h"
#include "core/DisplayLibraries.h"
#include "gl/GlContext.h"

namespace {

// Starts the display the way a program's first question about the screen does.
int ScreenBits()
{
    HDC screen = GetDC(nullptr);
    const int bits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return bits;
}

// Each case runs in a fresh process, where nothing has loaded the driver yet.
class DisplayLibrariesTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(DisplayLibrariesTest, TheDriverLoadedAheadServesTheFirstGlContext)
{
    EXPECT_EXIT(
        {
            if (ScreenBits() <= 0) std::exit(2);
            platform::LoadDisplayDriverAhead();
            platform::AwaitDisplayDriver();
            // Where the system has EGL, loading ahead left it loaded.
            if (dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD) == nullptr &&
                dlopen("libEGL.so.1", RTLD_LAZY) != nullptr)
                std::exit(3);
            std::unique_ptr<platform::gl::Context> context = platform::gl::Context::Create();
            if (context == nullptr) std::exit(4);
            if (context->Caps().maxTextureSize <= 0) std::exit(5);
            context.reset();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// No thread of the loading is left for the program's end to meet, whatever the program did with
// the display: only asked about the screen, or made a window (which loads the driver ahead).
TEST_F(DisplayLibrariesTest, NoLoadingThreadOutlivesWhatStartedIt)
{
    EXPECT_EXIT(
        {
            if (ScreenBits() <= 0) std::exit(2);
            std::exit(platform::DisplayDriverThreadRunning() ? 5 : 7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = u"VqDisplayLibrariesTest";
            if (RegisterClassExW(&wc) == 0) std::exit(2);
            HWND window = CreateWindowExW(0, u"VqDisplayLibrariesTest", u"test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                          nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            if (window == nullptr) std::exit(3);
            if (platform::DisplayDriverThreadRunning()) std::exit(5);
            DestroyWindow(window);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            if (ScreenBits() <= 0) std::exit(2);
            std::unique_ptr<platform::gl::Context> context = platform::gl::Context::Create();
            if (context == nullptr) std::exit(4);
            if (platform::DisplayDriverThreadRunning()) std::exit(5);
            context.reset();
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(DisplayLibrariesTest, AChildForkedWhileTheDriverLoadsDoesNotWaitForIt)
{
    EXPECT_EXIT(
        {
            if (ScreenBits() <= 0) std::exit(2);
            platform::LoadDisplayDriverAhead();
            const pid_t child = fork();
            if (child == 0) {
                alarm(20);  // a child left waiting ends by the signal instead of hanging the test
                platform::AwaitDisplayDriver();
                _exit(0);
            }
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child) std::exit(3);
            platform::AwaitDisplayDriver();  // the program's own end: it joins the thread
            std::exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

// The window of an ended GL context kept for the next context: kept only while another user
// remains, one at a time, an ordinary user again once taken, and ended by the count when it is
// the last user left, so that the display still ends with its last window.
TEST_F(DisplayLibrariesTest, ASpareUserIsKeptWhileOthersRemainAndEndedWhenItIsTheLast)
{
    EXPECT_EXIT(
        {
            static int released = 0;
            void (*release)() = [] { ++released; };
            platform::AddDisplayUser();  // a window
            if (platform::KeepSpareDisplayUser(release)) std::exit(2);
            platform::AddDisplayUser();  // a GL context, then ended
            if (!platform::KeepSpareDisplayUser(release)) std::exit(3);
            if (platform::KeepSpareDisplayUser(release)) std::exit(4);
            platform::TakeSpareDisplayUser();  // the next context on the kept window
            if (platform::RemoveDisplayUser() || released != 0) std::exit(5);  // the window goes
            platform::AddDisplayUser();  // another window
            if (!platform::KeepSpareDisplayUser(release)) std::exit(6);  // the context ends again
            if (!platform::RemoveDisplayUser() || released != 1) std::exit(7);  // the last window
            if (platform::RemoveDisplayUser() || released != 1) std::exit(8);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
