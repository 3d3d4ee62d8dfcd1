// Change notifications on a folder: which changes signal a handle, re-arming, several handles on
// one folder, a folder that goes, and refused arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "PlatformKernel32.h"
#include "PlatformTest.h"
#include "TempFolderTest.h"

namespace {

using PlatformNotify = TempFolderTest;

// A timeout of 0 only polls, so a change must already have reached the handle when the call that
// made it returns. Polling does not clear the signal; FindNextChangeNotification does.
bool Signalled(HANDLE handle) { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

// Each change is made after the handles are re-armed, and must signal exactly the handles whose
// filter asks for it.
TEST_F(PlatformNotify, EachChangeSignalsTheFiltersThatAskForIt)
{
    // Compared again at the end, to show that closing the handles gives back everything they
    // registered. A difference is used so the test does not depend on the count being 0 at the
    // start.
    const long before = PlatformTest::LiveChangeNotificationCount();
    // The folder old and file.txt exist before the first handle does, so making them is no change
    // to report. Later rows remove the one and overwrite the other.
    std::filesystem::create_directories(root_ + "/watched/old");
    Write("watched/file.txt", "x");
    HANDLE names = FindFirstChangeNotificationW(u"watched", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    HANDLE folders = FindFirstChangeNotificationA("WATCHED", FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);  // any case
    HANDLE writes = FindFirstChangeNotificationW(u"watched", FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(names, INVALID_HANDLE_VALUE);
    ASSERT_NE(folders, INVALID_HANDLE_VALUE);
    ASSERT_NE(writes, INVALID_HANDLE_VALUE);
    const std::string w = root_ + "/watched";
    struct Case {
        const char* Change;
        std::function<void()> Make;
        // The state expected of each of the three handles after Make has run.
        bool Names, Folders, Writes;
    };
    // The rows share one folder and must stay in this order: the rename needs new.VQA from the
    // creation row, the removal needs renamed.vqa, and deep.txt goes into the sub made two rows
    // before it. Creating a file signals the write filter too, since content is written, while a
    // rename or removal signals only the name filter. The first row shows that re-arming alone
    // leaves a handle unsignalled.
    const Case cases[] = {
        {"nothing", [] {}, false, false, false},
        {"file created", [&] { Write("watched/new.VQA", "a"); }, true, false, true},
        {"file written", [&] { Write("watched/file.txt", "longer"); }, false, false, true},
        {"file renamed", [&] { std::filesystem::rename(w + "/new.VQA", w + "/renamed.vqa"); }, true, false, false},
        {"file removed", [&] { std::filesystem::remove(w + "/renamed.vqa"); }, true, false, false},
        {"folder created", [&] { std::filesystem::create_directory(w + "/sub"); }, false, true, false},
        {"folder removed", [&] { std::filesystem::remove(w + "/old"); }, false, true, false},
        {"a file in a subfolder", [&] { Write("watched/sub/deep.txt", "d"); }, false, false, false},
        {"a file beside the folder", [&] { Write("beside.txt", "b"); }, false, false, false},
    };
    for (const Case& c : cases) {
        // All three are re-armed for each row, before the change. A signal left from the row
        // before would otherwise be taken for this one.
        ASSERT_TRUE(FindNextChangeNotification(names) && FindNextChangeNotification(folders) &&
                    FindNextChangeNotification(writes));
        c.Make();
        EXPECT_EQ(Signalled(names), c.Names) << c.Change;
        EXPECT_EQ(Signalled(folders), c.Folders) << c.Change;
        EXPECT_EQ(Signalled(writes), c.Writes) << c.Change;
        EXPECT_EQ(Signalled(names), c.Names) << c.Change << ": stays signalled until re-armed";
    }
    // One wait over several: the first signalled handle.
    ASSERT_TRUE(FindNextChangeNotification(names) && FindNextChangeNotification(folders));
    const HANDLE both[] = {names, folders};
    // Both were just re-armed and nothing has changed since, so the wait must find neither
    // signalled.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    std::filesystem::create_directory(w + "/another");
    // A new folder concerns only the second handle of the array, hence index 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    // A timed wait too.
    ASSERT_TRUE(FindNextChangeNotification(names));
    // The change comes before the wait, so the wait should return at once; the 1000 ms are only an
    // upper limit.
    Write("watched/late.txt", "l");
    EXPECT_EQ(WaitForSingleObject(names, 1000), WAIT_OBJECT_0);

    // Closing one handle leaves the others on the same folder working.
    EXPECT_TRUE(FindCloseChangeNotification(writes));
    ASSERT_TRUE(FindNextChangeNotification(names));
    Write("watched/after.txt", "a");
    EXPECT_TRUE(Signalled(names));

    // The folder itself removed: signalled, for every filter.
    ASSERT_TRUE(FindNextChangeNotification(names) && FindNextChangeNotification(folders));
    std::filesystem::remove_all(w);
    EXPECT_TRUE(Signalled(names));
    EXPECT_TRUE(Signalled(folders));
    EXPECT_TRUE(FindCloseChangeNotification(names));
    EXPECT_TRUE(FindCloseChangeNotification(folders));
    // The writes handle was closed further up, so with these two the count is back where it began.
    EXPECT_EQ(PlatformTest::LiveChangeNotificationCount(), before);
    EXPECT_FALSE(FindCloseChangeNotification(names)) << "a closed handle";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(PlatformNotify, RefusesWhatCannotBeWatched)
{
    Write("plain.txt", "p");
    struct Case {
        const char16_t* Path;
        BOOL Subtree;
        DWORD Filter;
        DWORD Error;
    };
    // Each row has one reason to be refused. A missing last part of the path gives
    // ERROR_FILE_NOT_FOUND, a missing parent ERROR_PATH_NOT_FOUND, and a plain file
    // ERROR_DIRECTORY. Watching a subtree is refused outright instead of quietly watching the top
    // folder alone.
    const Case cases[] = {
        {u"missing", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_FILE_NOT_FOUND},
        {u"missing\\below", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_PATH_NOT_FOUND},
        {u"plain.txt", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_DIRECTORY},
        {u".", TRUE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_NOT_SUPPORTED},
        {u".", FALSE, 0, ERROR_INVALID_PARAMETER},
        {u".", FALSE, 0x100, ERROR_INVALID_PARAMETER},  // security changes are not watched
        {nullptr, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindFirstChangeNotificationW(c.Path, c.Subtree, c.Filter), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.Error);
    }
    // An event can be waited on like a notification but is not one. The refused close must leave
    // it open, which the CloseHandle below confirms.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(FindNextChangeNotification(event)) << "another kind of handle";
    EXPECT_FALSE(FindCloseChangeNotification(event));
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(FindNextChangeNotification(nullptr));
}

} // namespace
