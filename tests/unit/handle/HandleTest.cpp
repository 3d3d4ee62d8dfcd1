// Typed handles: values, slot choice, the live list, callbacks, stale handles and the waits of
// delete for a pending load.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTest.h"
#include "TempFolderTest.h"
#include "handle/VqHandle.h"

using namespace ViRez;

namespace {

// Drives the handle manager through its public calls and then checks both the returned values and
// the bookkeeping in the global table g_HandleTypeManagers. A type has to be registered before
// handles of it can be created, and the fixtures unregister it again in TearDown, because that
// table outlives a single test. HandleTypeTest covers the handles themselves, while HandleLogTest
// captures the message made when a type is full. The init and delete callbacks are plain
// functions, so they report to the tests through counters and a vector at file scope, which a test
// resets before it relies on them.
struct TestRecord {
    // Has to stay the first member: the manager hands out HANDLE_HEADER pointers and the tests
    // cast them straight to TestRecord.
    HANDLE_HEADER Header;
    int Value;
    int LoadedWhenDeleted;
};

// Every test uses its own type number. Check counters survive unregistering for the life of the
// process; each test starts its type as a fresh process would (so that repeated runs agree). The
// log file the manager's messages make lands in the test's own folder.
class HandleTypeTest : public TempFolderTest {
protected:
    // Returns void because ASSERT_EQ needs that. A failed assertion therefore leaves only this
    // helper, and the calling test runs on. type_ is set first so that TearDown and LiveList know
    // which table entry to use.
    void Register(int type, int maxCount, HANDLE_INIT_CALLBACK init = nullptr, HANDLE_DELETE_CALLBACK del = nullptr)
    {
        type_ = type;
        g_HandleTypeManagers[type].CheckCounter = 0;
        ASSERT_EQ(Handle_RegisterType(type, sizeof(TestRecord), maxCount, init, del, u"Test"), 0);
    }
    void TearDown() override
    {
        // The check for -1 has to come first, since it keeps a test that never set type_ from
        // indexing the table with -1. Initialised is tested because a test may already have
        // unregistered its type.
        if (type_ >= 0 && g_HandleTypeManagers[type_].Initialised) Handle_UnregisterType(type_);
        TempFolderTest::TearDown();
    }
    static int SlotOf(int handle) { return handle & HANDLE_SLOT_MASK; }
    // The check value sits above the 16 slot bits and below the type. For 0x04020001 this gives
    // check 2, with slot 1 and type 1.
    static int CheckOf(int handle) { return (handle & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT; }
    // Walks from the First sentinel to the Last sentinel, neither of which stands for a record,
    // and returns the handles in list order. On the way it checks that each node's successor
    // points back to it and that node and record agree on the handle, so a half-repaired link
    // shows up in any test that calls this.
    std::vector<int> LiveList() const
    {
        std::vector<int> handles;
        const HANDLE_TYPE_MANAGER& m = g_HandleTypeManagers[type_];
        for (const HANDLE_LIST_NODE* node = m.First.Next; node != &m.Last; node = node->Next) {
            EXPECT_EQ(node->Next->Prev, node);
            EXPECT_EQ(static_cast<HANDLE_HEADER*>(node->Data)->Handle, node->Handle);
            handles.push_back(node->Handle);
        }
        return handles;
    }
    int type_ = -1;
};

// Pins the bit layout with whole numbers: type 1 shifted by 26 is 0x04000000, check 1 shifted by
// 16 is 0x00010000, and slot 0 adds nothing. The second handle raises both check and slot by one.
// With no init callback, the record's own fields are expected to start at zero.
TEST_F(HandleTypeTest, FirstHandleOfTypeOneCarriesCheckOneInSlotZero)
{
    Register(HANDLETYPE_GRAPH, 32768);
    EXPECT_EQ(Handle_Create(HANDLETYPE_GRAPH, 0, -1), 0x04010000);
    EXPECT_EQ(Handle_Create(HANDLETYPE_GRAPH, 0, -1), 0x04020001);
    HANDLE_HEADER* record = Handle_GetData(0x04010000);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Check, 1);
    EXPECT_EQ(record->Handle, 0x04010000);
    EXPECT_EQ(record->DataSize, static_cast<int>(sizeof(TestRecord)));
    EXPECT_EQ(record->LoadingCount.load(), 0);
    EXPECT_EQ(reinterpret_cast<TestRecord*>(record)->Value, 0);
}

// The check field is ten bits wide, yet 1023 is never given out: after 1022 comes 0. Each handle
// is deleted at once, so four slots are enough for over a thousand creations. The final 1 shows
// that registering again continues the count; the record that got 0 is removed by the
// unregistering.
TEST_F(HandleTypeTest, CheckValueWrapsToZeroAfter1022AndSurvivesReRegistering)
{
    Register(20, 4);
    for (int expected = 1; expected <= 1022; ++expected) {
        const int handle = Handle_Create(20, 0, -1);
        ASSERT_EQ(CheckOf(handle), expected);
        ASSERT_EQ(Handle_Delete(handle), 0);
    }
    EXPECT_EQ(CheckOf(Handle_Create(20, 0, -1)), 0);
    ASSERT_EQ(Handle_UnregisterType(20), 0);
    ASSERT_EQ(Handle_RegisterType(20, sizeof(TestRecord), 4, nullptr, nullptr, u"Test"), 0);
    EXPECT_EQ(CheckOf(Handle_Create(20, 0, -1)), 1);
}

// The order expected is: the slot above the highest used one, then the slot below the lowest used
// one, then a search from 0. Each phase sets up a used range that rules out the earlier choices.
TEST_F(HandleTypeTest, SlotChoiceFollowsTheUsedRange)
{
    Register(21, 10);
    int handles[10];
    for (int i = 0; i < 10; ++i) {
        handles[i] = Handle_Create(21, 0, -1);
        ASSERT_EQ(SlotOf(handles[i]), i);
    }
    // Full range: the first free slot counted from 0.
    ASSERT_EQ(Handle_Delete(handles[3]), 0);
    EXPECT_EQ(SlotOf(Handle_Create(21, 0, -1)), 3);

    // Deleting the highest slots lowers the highest used slot past the empty ones.
    ASSERT_EQ(Handle_Delete(handles[9]), 0);
    // Slot 9 is already empty, so freeing slot 8 brings the highest used slot down to 7, and the
    // next handle gets 7 + 1 = 8.
    ASSERT_EQ(Handle_Delete(handles[8]), 0);
    EXPECT_EQ(g_HandleTypeManagers[21].HighestSlot, 7);
    EXPECT_EQ(SlotOf(Handle_Create(21, 0, -1)), 8);

    // Below the lowest slot, down to 1; slot 0 is then found as the first free one.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Handle_Delete(handles[i]), 0);
    const int filled = Handle_Create(21, 0, -1);  // slot 9: highest + 1 comes first
    EXPECT_EQ(SlotOf(filled), 9);
    // Slots 0 to 2 are free and the top is full again, so the next handles go downwards from 3 to
    // slots 2 and 1.
    EXPECT_EQ(g_HandleTypeManagers[21].LowestSlot, 3);
    EXPECT_EQ(SlotOf(Handle_Create(21, 0, -1)), 2);
    EXPECT_EQ(SlotOf(Handle_Create(21, 0, -1)), 1);
    EXPECT_EQ(SlotOf(Handle_Create(21, 0, -1)), 0);
    EXPECT_EQ(g_HandleTypeManagers[21].LiveCount, 10);
    // All ten slots are taken, so creation fails with -1.
    EXPECT_EQ(Handle_Create(21, 0, -1), -1);
}

TEST_F(HandleTypeTest, LiveListHoldsNewestFirst)
{
    Register(22, 16);
    const int a = Handle_Create(22, 0, -1), b = Handle_Create(22, 0, -1), c = Handle_Create(22, 0, -1);
    EXPECT_EQ(LiveList(), (std::vector<int>{c, b, a}));
    ASSERT_EQ(Handle_Delete(b), 0);
    EXPECT_EQ(LiveList(), (std::vector<int>{c, a}));
    // A null filter selects every record. Afterwards the empty type has both ends of its used
    // range back at 0.
    ASSERT_EQ(Handle_DeleteAll(22, nullptr), 0);
    EXPECT_TRUE(LiveList().empty());
    EXPECT_EQ(g_HandleTypeManagers[22].LiveCount, 0);
    EXPECT_EQ(g_HandleTypeManagers[22].LowestSlot, 0);
    EXPECT_EQ(g_HandleTypeManagers[22].HighestSlot, 0);
}

// The third argument of Handle_Create asks for a particular handle, with -1 meaning no wish. A
// wish that does not fit is no error: creation falls back to the normal choice of slot and check
// value.
TEST_F(HandleTypeTest, WantedHandleIsReusedOnlyWhenItFitsTheType)
{
    Register(23, 8);
    const int first = Handle_Create(23, 0, -1);  // slot 0, check 1
    ASSERT_EQ(Handle_Delete(first), 0);
    const int counter = g_HandleTypeManagers[23].CheckCounter;

    // A free slot of this type: the very handle comes back and the counter does not move.
    EXPECT_EQ(Handle_Create(23, 0, first), first);
    EXPECT_EQ(g_HandleTypeManagers[23].CheckCounter, counter);

    struct Case {
        const char* what;
        int wanted;
    } const ignored[] = {
        {"slot beyond the max count", (5 << HANDLE_CHECK_SHIFT) | (23 << HANDLE_TYPE_SHIFT) | 8},
        {"slot beyond 16 bits of table", (5 << HANDLE_CHECK_SHIFT) | (23 << HANDLE_TYPE_SHIFT) | 0xFFFF},
        {"another type", (5 << HANDLE_CHECK_SHIFT) | (24 << HANDLE_TYPE_SHIFT) | 3},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.what);
        const int before = g_HandleTypeManagers[23].CheckCounter;
        const int handle = Handle_Create(23, 0, c.wanted);
        ASSERT_GE(handle, 0);
        // An ignored wish uses up a counter value like any other creation. The wanted handles
        // carry check 5, while the counter goes through 2, 3 and 4 here, so a wrongly honoured
        // wish would be noticed.
        EXPECT_EQ(CheckOf(handle), before + 1);
        EXPECT_LT(SlotOf(handle), 8);
        EXPECT_EQ(handle & HANDLE_TYPE_MASK, 23 << HANDLE_TYPE_SHIFT);
        EXPECT_EQ(Handle_GetData(handle)->Handle, handle);
    }
}

// Passes each kind of invalid handle to every call that takes one. Each must fail without touching
// the live record, which is why the live count and the notify target are checked after the loop.
TEST_F(HandleTypeTest, StaleAndForgedHandlesAreRefusedEverywhere)
{
    Register(24, 4);
    const int stale = Handle_Create(24, 0, -1);
    ASSERT_EQ(Handle_Delete(stale), 0);
    const int live = Handle_Create(24, 0, -1);
    // Without the reuse of the slot, the stale handle would only point at an empty slot, and the
    // comparison of check values would go untested.
    ASSERT_EQ(SlotOf(live), SlotOf(stale));  // the slot was reused with another check value
    int notify = 0;

    const int bad[] = {
        stale,
        -1,
        live | 3,                                                      // slot 3 is empty
        (live & ~HANDLE_SLOT_MASK) | 4,                                // slot beyond the max count
        (live & ~HANDLE_TYPE_MASK) | (25 << HANDLE_TYPE_SHIFT),        // unregistered type
        live ^ (1 << HANDLE_CHECK_SHIFT),                              // wrong check value
    };
    for (int handle : bad) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(Handle_GetData(handle), nullptr);
        EXPECT_EQ(Handle_GetTypedData(handle, 24, 0), nullptr);
        EXPECT_EQ(Handle_ResizeData(handle, 256), -1);
        EXPECT_EQ(Handle_SetDeleteNotify(handle, &notify), -1);
        EXPECT_EQ(Handle_IsAsyncLoading(handle), -1);
        EXPECT_EQ(Handle_SetAsyncLoadRequest(handle, 0), -1);
        EXPECT_EQ(Handle_FinishAsyncLoadStep(handle), -1);
        EXPECT_EQ(Handle_BlockUntilLoaded(handle), -1);
        EXPECT_EQ(Handle_Delete(handle), -1);
    }
    EXPECT_EQ(notify, 0);
    EXPECT_NE(Handle_GetData(live), nullptr);
    // The handle is valid but belongs to type 24, so asking for it as type 23 must fail.
    EXPECT_EQ(Handle_GetTypedData(live, 23, 0), nullptr);
    EXPECT_EQ(g_HandleTypeManagers[24].LiveCount, 1);
}

// A type can be used only after a successful registration, and a refused one must leave the table
// entry uninitialised. The limits are tested from both sides where it matters: a name of 64 units
// is refused and one of 63 is accepted and kept whole.
TEST_F(HandleTypeTest, RegistrationRefusesBadArguments)
{
    EXPECT_EQ(Handle_Create(26, 0, -1), -1);
    EXPECT_EQ(Handle_DeleteAll(26, nullptr), -1);
    EXPECT_EQ(Handle_UnregisterType(26), -1);
    const std::u16string longName(64, u'x');
    EXPECT_EQ(Handle_RegisterType(26, sizeof(TestRecord), 4, nullptr, nullptr, longName.c_str()), -1);
    EXPECT_EQ(Handle_RegisterType(32, sizeof(TestRecord), 4, nullptr, nullptr, u"Test"), -1);
    EXPECT_EQ(Handle_RegisterType(-1, sizeof(TestRecord), 4, nullptr, nullptr, u"Test"), -1);
    EXPECT_EQ(Handle_RegisterType(26, 4, 4, nullptr, nullptr, u"Test"), -1);  // smaller than the header
    EXPECT_EQ(Handle_RegisterType(26, sizeof(TestRecord), 0, nullptr, nullptr, u"Test"), -1);
    // 0x10001 is 65537, one more than the 65536 slots that 16 bits can number.
    EXPECT_EQ(Handle_RegisterType(26, sizeof(TestRecord), 0x10001, nullptr, nullptr, u"Test"), -1);
    EXPECT_EQ(g_HandleTypeManagers[26].Initialised, 0);

    const std::u16string longest(63, u'x');
    // Set by hand because this test does not go through Register; TearDown needs it to unregister
    // the type.
    type_ = 26;
    ASSERT_EQ(Handle_RegisterType(26, sizeof(TestRecord), 4, nullptr, nullptr, longest.c_str()), 0);
    EXPECT_EQ(std::u16string(g_HandleTypeManagers[26].TypeNameUtf16), longest);
    // A type that is already registered cannot be registered again without unregistering it first.
    EXPECT_EQ(Handle_RegisterType(26, sizeof(TestRecord), 4, nullptr, nullptr, u"Test"), -1);
}

std::atomic<int> g_initCalls{0};
int g_keepCount = 0;        // how many more deletes the callback refuses
std::vector<int> g_deleted; // handles whose delete callback let them go

// Writes 7 rather than 0, so that the result differs from a record that was merely cleared.
int CountInit(HANDLE_HEADER* record)
{
    ++g_initCalls;
    reinterpret_cast<TestRecord*>(record)->Value = 7;
    return 0;
}

// Delete callback: a nonzero result keeps the record alive, zero lets it go. Only handles really
// let go are noted in g_deleted, so a refused attempt leaves no entry.
int KeepSome(HANDLE_HEADER* record)
{
    if (g_keepCount > 0) {
        --g_keepCount;
        return 1;
    }
    g_deleted.push_back(record->Handle);
    return 0;
}

// Filter for Handle_DeleteAll, where nonzero means that the record is passed over. A value of 3
// gives 1 and stays; 4 gives 0 and is deleted.
int KeepOdd(HANDLE_HEADER* record)
{
    return reinterpret_cast<TestRecord*>(record)->Value & 1;
}

TEST_F(HandleTypeTest, CallbacksInitKeepAndFilter)
{
    g_initCalls = 0;
    g_keepCount = 0;
    g_deleted.clear();
    Register(27, 16, &CountInit, &KeepSome);
    int handles[6];
    for (int i = 0; i < 6; ++i) {
        handles[i] = Handle_Create(27, 0, -1);
        TestRecord* record = reinterpret_cast<TestRecord*>(Handle_GetData(handles[i]));
        EXPECT_EQ(record->Value, 7);
        // Replaces the 7 from the init callback with the index, which KeepOdd later reads.
        record->Value = i;
    }
    EXPECT_EQ(g_initCalls.load(), 6);

    // A kept record stays with its slot; the notify target is not written.
    int notify = 0;
    ASSERT_EQ(Handle_SetDeleteNotify(handles[0], &notify), 0);
    g_keepCount = 1;
    // A refusal by the callback still counts as success, so the result 0 alone does not prove that
    // the record is gone.
    EXPECT_EQ(Handle_Delete(handles[0]), 0);
    EXPECT_NE(Handle_GetData(handles[0]), nullptr);
    EXPECT_EQ(notify, 0);
    EXPECT_EQ(Handle_Delete(handles[0]), 0);
    EXPECT_EQ(Handle_GetData(handles[0]), nullptr);
    EXPECT_EQ(notify, -1);

    // The filter picks the even values; a record kept twice is met again until it goes.
    g_deleted.clear();
    g_keepCount = 2;
    ASSERT_EQ(Handle_DeleteAll(27, &KeepOdd), 0);
    // The expected order is oldest first, the reverse of the live list. Both refusals are used up
    // within the one call, and yet no even record is left behind.
    EXPECT_EQ(g_deleted, (std::vector<int>{handles[2], handles[4]}));
    EXPECT_EQ(g_keepCount, 0);
    for (int i : {1, 3, 5}) EXPECT_NE(Handle_GetData(handles[i]), nullptr);

    // Unregistering deletes what is left.
    g_deleted.clear();
    ASSERT_EQ(Handle_UnregisterType(27), 0);
    EXPECT_EQ(g_deleted.size(), 3u);
    EXPECT_EQ(Handle_GetData(handles[1]), nullptr);
}

// The list node lives inside the record, so when resizing moves the memory, both neighbours and
// the node's Data pointer have to follow. Resizing b, the middle one of three, exercises the links
// on both sides.
TEST_F(HandleTypeTest, ResizeKeepsContentAndListLinks)
{
    Register(28, 8);
    const int a = Handle_Create(28, 0, -1), b = Handle_Create(28, 0, -1), c = Handle_Create(28, 0, -1);
    reinterpret_cast<TestRecord*>(Handle_GetData(b))->Value = 1234;
    EXPECT_EQ(Handle_ResizeData(b, sizeof(TestRecord)), 0);
    // Four bytes could not hold even the header, so the request is refused and the record stays as
    // it was.
    EXPECT_EQ(Handle_ResizeData(b, 4), -1);
    for (int size : {1 << 16, 1 << 20, static_cast<int>(sizeof(TestRecord)) + 8}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(Handle_ResizeData(b, size), 0);
        // Fetched anew after each resize, because a pointer from before may refer to the old
        // memory.
        HANDLE_HEADER* record = Handle_GetData(b);
        EXPECT_EQ(record->DataSize, size);
        EXPECT_EQ(record->Node.Data, record);
        EXPECT_EQ(reinterpret_cast<TestRecord*>(record)->Value, 1234);
        EXPECT_EQ(LiveList(), (std::vector<int>{c, b, a}));
    }
    EXPECT_EQ(Handle_Delete(b), 0);
    EXPECT_EQ(LiveList(), (std::vector<int>{c, a}));
}

// Two threads delete a handle whose load still runs: both wait, and once the load ends exactly
// one of them deletes it; the other finds it gone.
std::atomic<int> g_concurrentDeletes{0};
int CountDelete(HANDLE_HEADER*)
{
    ++g_concurrentDeletes;
    return 0;
}

// Creating with 1 as the second argument starts the handle with one load step pending, which holds
// back both deletes. A single Handle_FinishAsyncLoadStep then releases them.
TEST_F(HandleTypeTest, ConcurrentDeletesOfALoadingHandleFreeItOnce)
{
    Register(29, 64, nullptr, &CountDelete);
    for (int round = 0; round < 20; ++round) {
        g_concurrentDeletes = 0;
        const int handle = Handle_Create(29, 1, -1);
        ASSERT_EQ(Handle_IsAsyncLoading(handle), 1);
        std::atomic<int> started{0};
        int results[2] = {0, 0};
        std::thread deleters[2];
        for (int i = 0; i < 2; ++i)
            deleters[i] = std::thread([&, i] {
                ++started;
                results[i] = Handle_Delete(handle);
            });
        while (started.load() < 2) std::this_thread::yield();
        // started only shows that the threads are about to call Handle_Delete. Pauses of 0, 1 and
        // 2 ms in turn vary how far they have got when the load ends.
        Sleep(round % 3);
        ASSERT_EQ(Handle_FinishAsyncLoadStep(handle), 0);
        for (std::thread& t : deleters) t.join();
        // One delete returns 0 and the other -1, in either order, so the sum is -1.
        EXPECT_EQ(results[0] + results[1], -1) << results[0] << " " << results[1];
        EXPECT_EQ(g_concurrentDeletes.load(), 1);
        EXPECT_EQ(Handle_GetData(handle), nullptr);
    }
    EXPECT_EQ(g_HandleTypeManagers[29].LiveCount, 0);
}

TEST_F(HandleTypeTest, BlockUntilLoadedReturnsWhenTheLastStepEnds)
{
    Register(30, 8);
    const int handle = Handle_Create(30, 1, -1);
    // Adds a second step to the one from creation, so the count is 2 and one finished step is not
    // enough to end the wait.
    ASSERT_EQ(Handle_SetAsyncLoadRequest(handle, -1), 0);
    EXPECT_EQ(Handle_GetData(handle)->LoadingCount.load(), 2);
    // With 1 as the last argument the lookup refuses a record that is still loading; with 0 it
    // returns the record regardless.
    EXPECT_EQ(Handle_GetTypedData(handle, 30, 1), nullptr);
    EXPECT_NE(Handle_GetTypedData(handle, 30, 0), nullptr);
    std::thread loader([handle] {
        for (int i = 0; i < 2; ++i) {
            Sleep(2);
            Handle_FinishAsyncLoadStep(handle);
        }
    });
    EXPECT_EQ(Handle_BlockUntilLoaded(handle), 0);
    EXPECT_EQ(Handle_IsAsyncLoading(handle), 0);
    loader.join();
    EXPECT_NE(Handle_GetTypedData(handle, 30, 1), nullptr);
}

// The log goes to the debugger output and, once the log file exists, to "Log.txt".
class HandleLogTest : public TempFolderTest {
protected:
    // The debug output is switched on before the capture starts, and the earlier setting is kept
    // so that TearDown can restore it.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        wasEnabled_ = PlatformTest::SetDebugOutputEnabled(true);
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        // Ends a capture that Logged has not ended already, so that stderr is not left redirected
        // for later tests.
        if (capturing_) ::testing::internal::GetCapturedStderr();
        PlatformTest::SetDebugOutputEnabled(wasEnabled_);
        if (g_HandleTypeManagers[31].Initialised) Handle_UnregisterType(31);
        TempFolderTest::TearDown();
    }
    // Whether the log got the line, in either place.
    bool Logged(const std::u16string& line)
    {
        capturing_ = false;
        const std::string debugOutput = ::testing::internal::GetCapturedStderr();
        std::string utf8;
        for (char16_t unit : line) {  // the lines tested hold no surrogates
            if (unit < 0x80) {
                utf8 += static_cast<char>(unit);
            } else if (unit < 0x800) {
                utf8 += static_cast<char>(0xC0 | (unit >> 6));
                utf8 += static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                // Units from 0x800 up take three bytes: ハ, U+30CF, becomes E3 83 8F.
                utf8 += static_cast<char>(0xE0 | (unit >> 12));
                utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
        if (debugOutput.find(utf8) != std::string::npos) return true;
        // Binary mode keeps the bytes of the UTF-16 units unchanged. If the file does not exist,
        // the text stays empty and the line is not found.
        std::ifstream file(root_ + "/Log.txt", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text.find(line) != std::u16string::npos;
    }
    bool wasEnabled_ = false;
    bool capturing_ = true;
};

TEST_F(HandleLogTest, FullTypeLogsTheLimitAndMakesNoRecord)
{
    ASSERT_EQ(Handle_RegisterType(31, sizeof(TestRecord), 2, nullptr, nullptr, u"Sample"), 0);
    ASSERT_GE(Handle_Create(31, 0, -1), 0);
    ASSERT_GE(Handle_Create(31, 0, -1), 0);
    // The limit is 2, so the third creation must fail, leave the live count alone and log a
    // message with the type's name and the limit.
    EXPECT_EQ(Handle_Create(31, 0, -1), -1);
    EXPECT_EQ(g_HandleTypeManagers[31].LiveCount, 2);
    EXPECT_TRUE(Logged(u"Sampleハンドルの数が限界数( 2 )に達していて新たなハンドルを作成できません"));
}

} // namespace
