// Library start-up and shutdown in a real window: the public entry points, a start-up that fails
// at a late step, a second instance, the restored directory, paired timer requests and the log.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "SpineTest.h"
#include "handle/VqASyncLoad.h"
#include "file/VqFile.h"
#include "handle/VqHandle.h"
#include "system/VqSystemCpu.h"
#include "system/VqSystemWinFunctions.h"

namespace {

using namespace ViRez;

// The ids of the process's threads.
std::set<long> ThreadIds()
{
    std::set<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ids.insert(std::strtol(entry->d_name, nullptr, 10));
        closedir(dir);
    }
    return ids;
}

// The threads running now that were not running among the earlier ones.
std::set<long> ThreadsBesides(const std::set<long>& earlier)
{
    std::set<long> added;
    for (long id : ThreadIds())
        if (earlier.count(id) == 0) added.insert(id);
    return added;
}

// Whether a shared library whose file name contains the text is mapped into this process.
bool LibraryMapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

// Counts the timer-resolution requests made through the run-time function table.
int g_periodsBegun = 0;
int g_periodsEnded = 0;
UINT(WINAPI* g_realBegin)(UINT) = nullptr;
UINT(WINAPI* g_realEnd)(UINT) = nullptr;

UINT WINAPI CountingBegin(UINT period)
{
    ++g_periodsBegun;
    return g_realBegin(period);
}

UINT WINAPI CountingEnd(UINT period)
{
    ++g_periodsEnded;
    return g_realEnd(period);
}

// Loads the table now (start-up keeps what is loaded) and counts its timer requests.
void CountTimerPeriods()
{
    WinAPI_LoadFunctions();
    g_periodsBegun = g_periodsEnded = 0;
    g_realBegin = g_WinAPI.timeBeginPeriodFunc;
    g_realEnd = g_WinAPI.timeEndPeriodFunc;
    ASSERT_NE(g_realBegin, nullptr);
    ASSERT_NE(g_realEnd, nullptr);
    g_WinAPI.timeBeginPeriodFunc = &CountingBegin;
    g_WinAPI.timeEndPeriodFunc = &CountingEnd;
}

bool ClassRegistered(const char16_t* name)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(GetModuleHandleW(nullptr), name, &info) != 0;
}

} // namespace

TEST_F(SpineTest, SecondInitLibraryAndEarlyEndLibraryDoNothing)
{
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(g_Window.Run.MainWindow, nullptr);

    ASSERT_EQ(InitLibrary(), 0);
    const HWND window = MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(System_IsInitialized(), 1);
    EXPECT_EQ(System_IsInitialising(), 0);
    EXPECT_EQ(g_ASyncLoad.WorkerCount, ASYNC_WORKER_COUNT);
    EXPECT_EQ(g_HandleTypeManagers[FILE_HANDLE_TYPE].Initialised, 1);

    EXPECT_EQ(InitLibrary(), 0);
    EXPECT_EQ(MainWindow(), window);
    EXPECT_EQ(PlatformTest::LiveWindowCount(), windowsBefore_ + 1);

    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(System_IsInitialized(), 0);
    EXPECT_EQ(g_ASyncLoad.Initialised.load(), 0);
    EXPECT_EQ(g_HandleTypeManagers[FILE_HANDLE_TYPE].Initialised, 0);
    EXPECT_FALSE(ClassRegistered(u"VqMainWindow"));
    EXPECT_EQ(EndLibrary(), 0);
}

// Start-up makes the loader's 32 threads, each idle and waiting for a request; what only a later
// request needs stays off the way to the first frame: the movie decoder's libraries are mapped with
// the first graph that needs a decoder.
TEST_F(SpineTest, StartUpMakesTheLoaderThreadsAndMapsNoMovieDecoder)
{
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(g_ASyncLoad.WorkerCount, ASYNC_WORKER_COUNT);
    for (const ASYNC_WORKER& w : g_ASyncLoad.Workers) {
        EXPECT_EQ(Thread_HasHandle(&w.Thread), 1);
        EXPECT_EQ(w.Idle, 1);
    }
    EXPECT_FALSE(LibraryMapped("libavformat"));
    EXPECT_FALSE(LibraryMapped("libavcodec"));
    EXPECT_EQ(EndLibrary(), 0);
}

TEST_F(SpineTest, LibraryStartsAgainAfterEnd)
{
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(InitLibrary(), 0) << "round " << round;
        Drain();
        EXPECT_EQ(ProcessWindowMessages(), 0) << "round " << round;
        EXPECT_EQ(EndLibrary(), 0);
    }
}

TEST_F(SpineTest, EndLibraryRestoresTheDirectoryOfStartUp)
{
    std::filesystem::create_directory(root_ + "/elsewhere");
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(chdir((root_ + "/elsewhere").c_str()), 0);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(std::filesystem::current_path().string(), root_);
}

TEST_F(SpineTest, TimerRequestsArePaired)
{
    CountTimerPeriods();
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_GT(g_periodsBegun, 0);
    EndLibrary();
    EXPECT_EQ(g_periodsEnded, g_periodsBegun);
}

TEST_F(SpineTest, StartUpWritesTheSystemInformation)
{
    ASSERT_EQ(InitLibrary(), 0);
    EndLibrary();
    const std::u16string log = LogText();
    const std::string version = GetLibraryVersionText();
    const std::u16string versionLine = u"ＶＱライブラリ Ver" + std::u16string(version.begin(), version.end());
    for (const std::u16string& line :
         {std::u16string(u"ＶＱライブラリの初期化処理開始"), std::u16string(u"システムの情報を出力します"), versionLine,
          std::u16string(u"論理プロセッサの数 : "), std::u16string(u"ＯＳ  Windows"),
          std::u16string(u"ＣＯＭの初期化... 成功しました"), std::u16string(u"ウインドウの作成に成功しました"),
          std::u16string(u"ＶＱライブラリの初期化処理終了"), std::u16string(u"ウインドウを閉じようとしています"),
          std::u16string(u"ＣＯＭを終了... 完了")})
        EXPECT_NE(log.find(line), std::u16string::npos) << std::string(line.begin(), line.end()).size();
    EXPECT_EQ(log.find(u"初期化処理失敗"), std::u16string::npos);
}

// The processor's speed is measured where the system information stands, with the log on (its
// line between the OS and the processor's features) and off, and kept in the settings.
TEST_F(SpineTest, TheProcessorSpeedIsKeptWithAndWithoutTheLog)
{
    ASSERT_NE(System_IdentifyCpu().TimeStampCounter, 0) << "x86-64 processors have a time-stamp counter";
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_GT(g_Window.Settings.CpuSpeedMHz, 0);
    EXPECT_GT(g_Window.Settings.TimeStampFrequency, 0u);
    EndLibrary();
    const std::u16string log = LogText();
    const size_t os = log.find(u"ＯＳ  Windows");
    const size_t speed = log.find(u"現時点のＣＰＵ動作速度：大体");
    const size_t features = log.find(u"ＭＭＸ命令を使用します");
    ASSERT_NE(speed, std::u16string::npos);
    EXPECT_LT(os, speed);
    EXPECT_LT(speed, features);

    ResetLibrarySettings();
    EnableLogFile(0);
    const bool started = InitLibrary() == 0;
    const int mhz = g_Window.Settings.CpuSpeedMHz;
    const uint64_t frequency = g_Window.Settings.TimeStampFrequency;
    EndLibrary();
    EnableLogFile(1);
    ASSERT_TRUE(started);
    EXPECT_GT(mhz, 0);
    EXPECT_EQ(frequency / 10 / 100000, static_cast<uint64_t>(mhz));
}

// A start-up that fails at one of its steps stops everything the earlier steps started: no
// window, no loader threads, no File handles, no class, COM and the timer back as they were.
class FailingStartupTest : public SpineTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailingStartupTest, LeavesNothingRunning)
{
    // A first start and end brings up what the process keeps (the display).
    ASSERT_EQ(InitLibrary(), 0);
    EndLibrary();
    ResetLibrarySettings();
    // Threads the first start and end left ending may still be listed: each thread is compared
    // by its id, so that one of them that ends later counts for nothing either way.
    const std::set<long> threadsBefore = ThreadIds();

    CountTimerPeriods();
    System_SetStartupFailureStep(GetParam());
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_EQ(System_IsInitialized(), 0);
    EXPECT_EQ(System_IsInitialising(), 0);
    EXPECT_EQ(PlatformTest::LiveWindowCount(), windowsBefore_);
    EXPECT_EQ(g_ASyncLoad.Initialised.load(), 0);
    EXPECT_EQ(g_HandleTypeManagers[FILE_HANDLE_TYPE].Initialised, 0);
    EXPECT_FALSE(ClassRegistered(u"VqMainWindow"));
    EXPECT_EQ(g_periodsEnded, g_periodsBegun);
    EXPECT_EQ(std::filesystem::current_path().string(), root_);
    EXPECT_TRUE(WaitUntil([&] { return ThreadsBesides(threadsBefore).empty(); }))
        << ThreadsBesides(threadsBefore).size() << " threads of the failed start-up left running";
    // COM was ended: this is the thread's first start again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();

    // Nothing is left to be started twice.
    System_SetStartupFailureStep(STARTUP_STEP_NONE);
    ResetLibrarySettings();
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_NE(MainWindow(), nullptr);
    EXPECT_EQ(EndLibrary(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStartupTest,
                         ::testing::Values(STARTUP_STEP_WINDOW, STARTUP_STEP_INPUT, STARTUP_STEP_GRAPHICS,
                                           STARTUP_STEP_TEXT_INPUT, STARTUP_STEP_MODELS),
                         [](const ::testing::TestParamInfo<int>& info) { return "Step" + std::to_string(info.param); });

TEST_F(SpineTest, SecondInstanceIsRefused)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = u"VqMainWindow";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    const HWND first = CreateWindowExW(0, u"VqMainWindow", u"first", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_EQ(PlatformTest::LiveWindowCount(), windowsBefore_ + 1);
    EXPECT_TRUE(IsWindow(first));
    EXPECT_EQ(g_ASyncLoad.Initialised.load(), 0);
    EXPECT_EQ(System_IsInitialized(), 0);

    DestroyWindow(first);
    EXPECT_TRUE(UnregisterClassW(u"VqMainWindow", GetModuleHandleW(nullptr)));
}
