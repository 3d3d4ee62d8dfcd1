// Asynchronous loading: packing, the request queue, the worker pool, main-thread calls, and the
// handle manager's waits for loads that run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempFolderTest.h"
#include "handle/VqASyncLoad.h"
#include "handle/VqHandle.h"
#include "system/VqLog.h"
#include "memory/VqMemory.h"

using namespace ViRez;

namespace {

constexpr int kType = 0;      // type numbers the handle manager does not use otherwise
constexpr int kKeptType = 9;

// Header has to stay the first member: the handle manager hands out HANDLE_HEADER pointers, and
// the tests cast them to LoadRecord.
struct LoadRecord {
    HANDLE_HEADER Header;
    int Value;
    int Loaded;
    // Copy of Loaded taken by the delete callback, which shows whether deletion waited for the
    // load.
    int LoadedWhenDeleted;
};

// Polls while serving main-thread calls, as the library's wait loops do. The deadline only keeps
// a broken build from hanging; no test relies on speed.
template <class Predicate>
bool ServeUntil(Predicate done)
{
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (!done()) {
        // A worker inside ASyncLoad_CallOnMainThread is blocked until this thread runs its call,
        // so a loop that only slept could wait for a request that cannot finish.
        ASyncLoad_ServeMainThreadCalls();
        Sleep(0);
        if (GetTickCount64() > deadline) return false;
    }
    return true;
}

// A request whose payload holds the given ints.
ASYNC_REQUEST* MakeRequest(ASYNC_REQUEST_CALLBACK callback, std::initializer_list<int> values)
{
    // Packing with a null payload writes nothing and only advances the offset, so this first pass
    // measures the size and the second one fills the allocated payload. Both must pack the same
    // values in the same order.
    int size = 0;
    for (int v : values) ASyncLoad_PackInt(nullptr, &size, v);
    ASYNC_REQUEST* request = ASyncLoad_AllocRequest(size);
    // A size of -1, left by a refused value, gives no request.
    if (request == nullptr) return nullptr;
    request->Callback = callback;
    int offset = 0;
    for (int v : values) ASyncLoad_PackInt(request->Payload, &offset, v);
    return request;
}

// Log lines land in the test's own folder.
class ASyncLoadTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The thread that runs the test becomes the loader's main thread, so the test itself has
        // to serve the workers' calls.
        ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
        ASSERT_EQ(Handle_RegisterType(kType, sizeof(LoadRecord), 1024, nullptr, &NoteLoaded, u"Load"), 0);
    }
    void TearDown() override
    {
        // Workers stop before the loader and the type go away, since a running callback may still
        // use both. Some tests have stopped their workers already or never started them, so the
        // result is not asserted.
        ASyncLoad_StopWorkers();
        ASyncLoad_Terminate();
        Handle_UnregisterType(kType);
        TempFolderTest::TearDown();
    }
    // Delete callback of kType. Returning 0 lets the deletion go ahead; a callback that returns 1,
    // as KeepUntilServed does, keeps the record.
    static int NoteLoaded(HANDLE_HEADER* record)
    {
        auto* r = reinterpret_cast<LoadRecord*>(record);
        r->LoadedWhenDeleted = r->Loaded;
        // The record cannot be read through its handle after deletion, so the value is also kept
        // outside it.
        s_lastLoadedWhenDeleted = r->Loaded;
        return 0;
    }
    // -1 means that no deletion has been noted since the last reset.
    static inline std::atomic<int> s_lastLoadedWhenDeleted{-1};
};

TEST_F(ASyncLoadTest, PackedValuesUnpackInOrder)
{
    const std::u16string japanese = u"画像データ.png";
    const uint8_t bytes[3] = {1, 2, 3};
    int local = 0;
    // One lambda serves the measuring and the writing pass, so the two cannot drift apart.
    auto pack = [&](uint8_t* payload, int* offset) {
        ASyncLoad_PackInt(payload, offset, -123456);
        ASyncLoad_PackString(payload, offset, nullptr);
        // The int ends at offset 4 and the null string's length field at 6; a 2-byte length and 3
        // bytes of data then end at 11.
        ASyncLoad_PackBytes(payload, offset, bytes, 3);  // leaves the next string at an odd offset
        ASyncLoad_PackString(payload, offset, u"");
        ASyncLoad_PackString(payload, offset, japanese.c_str());
        ASyncLoad_PackPointer(payload, offset, &local);
        ASyncLoad_PackBytes(payload, offset, nullptr, 0);
        ASyncLoad_PackInt(payload, offset, 0x7FFFFFFF);
    };
    int size = 0;
    pack(nullptr, &size);
    ASYNC_REQUEST* request = ASyncLoad_AllocRequest(size);
    ASSERT_NE(request, nullptr);
    int written = 0;
    pack(request->Payload, &written);
    EXPECT_EQ(written, size);

    const uint8_t* p = request->Payload;
    EXPECT_EQ(std::memcmp(p, "\xC0\x1D\xFE\xFF", 4), 0);  // little-endian -123456
    // The int takes bytes 0 to 3, so the 16-bit length field lies at 4. The length counts the
    // field itself, hence 2 for a null string.
    EXPECT_EQ(p[4] | (p[5] << 8), 2);                      // a null string is its length field

    int offset = 0;
    EXPECT_EQ(ASyncLoad_UnpackInt(p, &offset), -123456);
    EXPECT_EQ(ASyncLoad_UnpackString(p, &offset), nullptr);
    const auto* unpackedBytes = static_cast<const uint8_t*>(ASyncLoad_UnpackBytes(p, &offset));
    EXPECT_EQ(std::memcmp(unpackedBytes, bytes, 3), 0);
    // Strings start at an even offset: 11 is rounded up to 12. This is worked out before
    // unpacking, which moves the offset on.
    const int emptyAt = offset + (offset & 1);
    const char16_t* empty = ASyncLoad_UnpackString(p, &offset);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], u'\0');
    // 2 bytes of length field and 2 of terminator: this is what tells an empty string from a null
    // one, whose length is 2.
    EXPECT_EQ(p[emptyAt] | (p[emptyAt + 1] << 8), 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(empty) % alignof(char16_t), 0u);
    const char16_t* text = ASyncLoad_UnpackString(p, &offset);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), japanese);
    EXPECT_EQ(ASyncLoad_UnpackPointer(p, &offset), &local);
    // The empty block still takes up space, so it has to be unpacked to bring the offset to the
    // last int.
    ASyncLoad_UnpackBytes(p, &offset);
    EXPECT_EQ(ASyncLoad_UnpackInt(p, &offset), 0x7FFFFFFF);
    EXPECT_EQ(offset, size);
    // This request was never queued, so the loader does not own it and the test frees it.
    ASyncLoad_FreeRequest(request);
}

TEST_F(ASyncLoadTest, ValuesOverTheLengthLimitsRefuseTheRequest)
{
    const std::u16string longest(ASYNC_STRING_MAX_UNITS, u'a');
    const std::u16string tooLong(ASYNC_STRING_MAX_UNITS + 1, u'a');
    // One byte over the limit when passed with its full size; the negative-size case uses the same
    // data with a length of -1.
    const std::vector<uint8_t> block(ASYNC_BYTES_MAX + 1, 0x5A);

    int offset = 0;
    ASyncLoad_PackString(nullptr, &offset, longest.c_str());
    // Two bytes per unit, plus 2 for the length field and 2 for the terminator. The limit does not
    // count the terminator.
    EXPECT_EQ(offset, 2 * ASYNC_STRING_MAX_UNITS + 4);
    ASyncLoad_PackBytes(nullptr, &offset, block.data(), ASYNC_BYTES_MAX);
    EXPECT_EQ(offset, 2 * ASYNC_STRING_MAX_UNITS + 4 + ASYNC_BYTES_MAX + 2);

    struct Case {
        const char* what;
        void (*pack)(int* offset, const std::u16string& text, const std::vector<uint8_t>& block);
    } const cases[] = {
        {"string", [](int* o, const std::u16string& t, const std::vector<uint8_t>&) { ASyncLoad_PackString(nullptr, o, t.c_str()); }},
        {"bytes", [](int* o, const std::u16string&, const std::vector<uint8_t>& b) { ASyncLoad_PackBytes(nullptr, o, b.data(), static_cast<int>(b.size())); }},
        {"negative size", [](int* o, const std::u16string&, const std::vector<uint8_t>& b) { ASyncLoad_PackBytes(nullptr, o, b.data(), -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int size = 0;
        // Starts from a valid size, so the refusal has to replace a good offset with -1.
        ASyncLoad_PackInt(nullptr, &size, 1);
        c.pack(&size, tooLong, block);
        EXPECT_EQ(size, -1);
        ASyncLoad_PackInt(nullptr, &size, 2);  // stays refused
        EXPECT_EQ(size, -1);
        // Because -1 sticks, a caller can pack every value and check just once, at the allocation.
        EXPECT_EQ(ASyncLoad_AllocRequest(size), nullptr);
    }
}

TEST_F(ASyncLoadTest, QueueSlotsAndRangeEnd)
{
    // No workers run: requests stay queued.
    for (int expected = 0; expected < 4; ++expected)
        EXPECT_EQ(ASyncLoad_AddRequest(MakeRequest(nullptr, {expected})), expected);
    EXPECT_EQ(ASyncLoad_GetRequestCount(), 4);
    // With 1 as the second argument, a request that a worker has claimed is refused with -2; an
    // empty slot gives -1, as the next line shows.
    EXPECT_EQ(ASyncLoad_RemoveRequest(1, 1), 0);
    EXPECT_EQ(ASyncLoad_RemoveRequest(1, 1), -1);
    EXPECT_EQ(ASyncLoad_RemoveRequest(2, 0), 0);
    // Slots 1 and 2 are empty now, but slot 3 is still used, so the range cannot shrink yet.
    EXPECT_EQ(g_ASyncLoad.RangeEnd, 4);
    EXPECT_EQ(ASyncLoad_RemoveRequest(3, 1), 0);  // the last used slot: the range ends after slot 0
    EXPECT_EQ(g_ASyncLoad.RangeEnd, 1);
    // Slot 1 is where the shortened range ended, so the new request goes there and not to slot 4.
    EXPECT_EQ(ASyncLoad_AddRequest(MakeRequest(nullptr, {9})), 1);
    for (int slot : {-1, ASYNC_REQUEST_MAX}) EXPECT_EQ(ASyncLoad_RemoveRequest(slot, 0), -1);
    EXPECT_EQ(ASyncLoad_RemoveRequest(0, 0), 0);
    EXPECT_EQ(ASyncLoad_RemoveRequest(1, 0), 0);
    EXPECT_EQ(g_ASyncLoad.RangeEnd, 0);
    EXPECT_EQ(ASyncLoad_GetRequestCount(), 0);
}

// The range reaches the end of the table: a request goes to the first free slot; once all 32,768
// are taken, another request ends the process with the message.
class ASyncLoadQueueDeathTest : public ASyncLoadTest {};

TEST_F(ASyncLoadQueueDeathTest, FullQueueTakesTheFirstFreeSlotThenEndsTheProcess)
{
    // In this style the child process runs the test again from its start, so it fills its own
    // queue before it reaches the exiting statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int i = 0; i < ASYNC_REQUEST_MAX; ++i) ASSERT_EQ(ASyncLoad_AddRequest(MakeRequest(nullptr, {i})), i);
    ASSERT_EQ(ASyncLoad_RemoveRequest(5, 1), 0);
    // Slot 5 is the one hole in a full table, so the search has to find it.
    EXPECT_EQ(ASyncLoad_AddRequest(MakeRequest(nullptr, {-1})), 5);
    EXPECT_EQ(ASyncLoad_GetRequestCount(), ASYNC_REQUEST_MAX);
    // The request too many is added in the child process only; the queue of this process stays
    // full and is released by TearDown. Debug output is switched on there so that the message
    // reaches the stderr text being matched.
    EXPECT_EXIT(
        {
            PlatformTest::SetDebugOutputEnabled(true);
            ASyncLoad_AddRequest(MakeRequest(nullptr, {-2}));
        },
        ::testing::ExitedWithCode(255),
        ::testing::HasSubstr(reinterpret_cast<const char*>(u8"非同期読み込みデータの数が許容量を越えました終了します")));
    // The rest is freed when the loader ends (the leak check of the sanitizer build sees it).
}

std::atomic<int> g_runs{0};
int CountRun(ASYNC_REQUEST*)
{
    ++g_runs;
    return 0;
}

TEST_F(ASyncLoadTest, DeletingAHandleCancelsItsQueuedRequest)
{
    g_runs = 0;
    const int handle = Handle_Create(kType, 0, -1);
    const int slot = ASyncLoad_AddRequest(MakeRequest(&CountRun, {handle}));
    ASSERT_GE(slot, 0);
    // Ties the queue slot to the handle and marks the handle as loading. Deletion finds the
    // request to cancel through this slot.
    ASSERT_EQ(Handle_SetAsyncLoadRequest(handle, slot), 0);
    EXPECT_EQ(Handle_IsAsyncLoading(handle), 1);
    // No worker exists, so this returns only if the queued request is cancelled and not waited
    // for.
    EXPECT_EQ(Handle_Delete(handle), 0);
    EXPECT_EQ(ASyncLoad_GetRequestCount(), 0);

    // A request that stays is run once workers exist; the cancelled one never is.
    ASSERT_GE(ASyncLoad_AddRequest(MakeRequest(&CountRun, {0})), 0);
    ASSERT_EQ(ASyncLoad_StartWorkers(4), 0);
    EXPECT_TRUE(ServeUntil([] { return ASyncLoad_GetRequestCount() == 0; }));
    ASSERT_EQ(ASyncLoad_StopWorkers(), 0);
    // One run, that of the request without a handle to delete; the count is read after the workers
    // have ended.
    EXPECT_EQ(g_runs.load(), 1);
}

// Queueing a handle's load counts the step, records the slot and names the owner in one go, so
// that no worker can see the request without them; a refused queueing changes nothing.
TEST_F(ASyncLoadTest, QueueingAHandlesLoadCountsAndRecordsItAtOnce)
{
    const int handle = Handle_Create(kType, 0, -1);
    ASYNC_REQUEST* request = MakeRequest(&CountRun, {handle});
    // The refused call leaves the request with the caller, which is why the same request can be
    // queued for the valid handle below.
    EXPECT_EQ(Handle_QueueAsyncLoad(-1, request), -1);
    EXPECT_EQ(ASyncLoad_GetRequestCount(), 0);
    EXPECT_EQ(Handle_IsAsyncLoading(handle), 0);
    const int slot = Handle_QueueAsyncLoad(handle, request);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Handle_IsAsyncLoading(handle), 1);
    EXPECT_EQ(Handle_GetData(handle)->RequestSlot.load(), slot);
    // The owner recorded in the request lets the handle manager tell whether a slot still holds
    // this handle's request.
    EXPECT_EQ(g_ASyncLoad.Requests[slot]->OwnerHandle, handle);
    EXPECT_EQ(Handle_Delete(handle), 0);  // the queued request is cancelled
    EXPECT_EQ(ASyncLoad_GetRequestCount(), 0);
}

// A handle whose first request ran is still in a second load step when its queue slot is taken
// by another handle's request: deleting the first waits for its step and leaves the other
// handle's request queued.
TEST_F(ASyncLoadTest, DeletingAHandleLeavesAnotherHandlesRequestInItsOldSlot)
{
    g_runs = 0;
    const int first = Handle_Create(kType, 0, -1);
    const int slot = ASyncLoad_AddRequest(MakeRequest(&CountRun, {first}));
    ASSERT_GE(slot, 0);
    ASSERT_EQ(Handle_SetAsyncLoadRequest(first, slot), 0);
    // Only the queue slot is freed. The load step counted for the handle stays open until
    // Handle_FinishAsyncLoadStep, so the handle now remembers a slot that is no longer its own.
    ASSERT_EQ(ASyncLoad_RemoveRequest(slot, 0), 0);  // as a worker does once the request ran

    const int second = Handle_Create(kType, 0, -1);
    // Getting the same slot is a condition of the scenario: the old slot number of the first
    // handle now leads to the request of the second.
    ASSERT_EQ(ASyncLoad_AddRequest(MakeRequest(&CountRun, {second})), slot);
    ASSERT_EQ(Handle_SetAsyncLoadRequest(second, slot), 0);

    // Ends the open step from another thread while the main thread is expected to be waiting in
    // Handle_Delete.
    std::thread finisher([first] {
        Sleep(20);
        Handle_FinishAsyncLoadStep(first);
    });
    EXPECT_EQ(Handle_Delete(first), 0);
    finisher.join();
    EXPECT_EQ(Handle_GetData(first), nullptr);
    EXPECT_EQ(ASyncLoad_GetRequestCount(), 1);
    EXPECT_EQ(Handle_IsAsyncLoading(second), 1);

    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    EXPECT_TRUE(ServeUntil([] { return ASyncLoad_GetRequestCount() == 0; }));
    ASSERT_EQ(ASyncLoad_StopWorkers(), 0);
    // The first request was taken out without being run, so the single run belongs to the second
    // handle.
    EXPECT_EQ(g_runs.load(), 1);
}

// One processor is left to the main thread, with at least one running place: 8 gives 7, while 0, 1
// and 2 all give 1.
TEST_F(ASyncLoadTest, RunningPlacesFollowTheProcessorCount)
{
    const struct {
        int processors, maxRunning;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {8, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        ASSERT_EQ(ASyncLoad_StartWorkers(c.processors), 0);
        EXPECT_EQ(ASyncLoad_StartWorkers(c.processors), -1);  // already started
        EXPECT_EQ(g_ASyncLoad.MaxRunning, c.maxRunning);
        // The processor count limits how many requests run at once, not how many threads are made.
        EXPECT_EQ(g_ASyncLoad.WorkerCount, ASYNC_WORKER_COUNT);
        ASSERT_EQ(ASyncLoad_StopWorkers(), 0);
    }
}

// The 32 worker threads are made by the start, each idle and waiting to be woken; the same threads
// serve every request, and all of them end with the stop.
TEST_F(ASyncLoadTest, WorkerThreadsAreMadeByTheStartAndServeEveryRequest)
{
    g_runs = 0;
    ASSERT_EQ(ASyncLoad_StartWorkers(4), 0);
    for (const ASYNC_WORKER& w : g_ASyncLoad.Workers) {
        EXPECT_EQ(Thread_HasHandle(&w.Thread), 1);
        // Checked straight after the start without a wait, so ASyncLoad_StartWorkers may return
        // only once each worker has become idle.
        EXPECT_EQ(w.Idle, 1);
    }
    EXPECT_EQ(g_ASyncLoad.RunningCount, 0);
    DWORD threads[ASYNC_WORKER_COUNT];
    for (int i = 0; i < ASYNC_WORKER_COUNT; ++i) threads[i] = g_ASyncLoad.Workers[i].Thread.ThreadId;
    for (int round = 0; round < 2; ++round) {
        ASSERT_GE(ASyncLoad_AddRequest(MakeRequest(&CountRun, {round})), 0);
        EXPECT_TRUE(ServeUntil([] { return ASyncLoad_GetRequestCount() == 0; }));
    }
    // Unchanged thread ids show that no worker was replaced between the two rounds.
    for (int i = 0; i < ASYNC_WORKER_COUNT; ++i) EXPECT_EQ(g_ASyncLoad.Workers[i].Thread.ThreadId, threads[i]);
    EXPECT_EQ(g_runs.load(), 2);
    ASSERT_EQ(ASyncLoad_StopWorkers(), 0);
    for (const ASYNC_WORKER& w : g_ASyncLoad.Workers) {
        EXPECT_EQ(w.Exited, 1);
        EXPECT_EQ(Thread_HasHandle(&w.Thread), 0);
    }
}

std::mutex g_orderMutex;
std::vector<int> g_order;
// Records the slot and not the payload, since the order is defined on slots.
int NoteOrder(ASYNC_REQUEST* request)
{
    std::lock_guard<std::mutex> lock(g_orderMutex);
    g_order.push_back(request->Slot);
    return 0;
}

TEST_F(ASyncLoadTest, RequestsOfTheSameMillisecondRunFromTheHighestSlotDown)
{
    g_order.clear();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ASyncLoad_AddRequest(MakeRequest(&NoteOrder, {i})), i);
    ASSERT_GE(ASyncLoad_AddRequest(MakeRequest(&NoteOrder, {3})), 3);
    // EnqueueTime belongs to the queue, so it is changed under the loader's lock. Equal times are
    // written by hand because the clock could tick between two additions.
    VQ_LOCK(&g_ASyncLoad.Lock);
    for (int i = 0; i < 3; ++i) g_ASyncLoad.Requests[i]->EnqueueTime = 1000;
    g_ASyncLoad.Requests[3]->EnqueueTime = 999;  // older than the rest: first
    VQ_UNLOCK(&g_ASyncLoad.Lock);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);  // one running place: one request at a time
    // A request counts until its callback has returned, so a count of 0 means that all the slots
    // have been noted.
    EXPECT_TRUE(ServeUntil([] { return ASyncLoad_GetRequestCount() == 0; }));
    std::lock_guard<std::mutex> lock(g_orderMutex);
    // Slot 3 comes first by age; 2, 1 and 0 share one time and run from the highest slot down.
    EXPECT_EQ(g_order, (std::vector<int>{3, 2, 1, 0}));
}

std::atomic<int> g_started{0};
std::atomic<int> g_release{0};
// Holds a worker inside its callback: g_started reports that the request is claimed, and g_release
// lets it return.
int WaitForRelease(ASYNC_REQUEST*)
{
    g_started = 1;
    while (g_release.load() == 0) Sleep(1);
    return 0;
}

TEST_F(ASyncLoadTest, ClaimedRequestIsNotRemovedWhenRefused)
{
    g_started = 0;
    g_release = 0;
    ASSERT_EQ(ASyncLoad_StartWorkers(4), 0);
    const int slot = ASyncLoad_AddRequest(MakeRequest(&WaitForRelease, {0}));
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(ServeUntil([] { return g_started.load() != 0; }));
    // -2 reports a claimed request, as opposed to -1 for an empty slot. The request stays in the
    // queue and still counts.
    EXPECT_EQ(ASyncLoad_RemoveRequest(slot, 1), -2);
    EXPECT_EQ(ASyncLoad_GetRequestCount(), 1);
    // Needed before the test ends, as the callback would otherwise never return and its worker
    // could not be stopped.
    g_release = 1;
    EXPECT_TRUE(ServeUntil([] { return ASyncLoad_GetRequestCount() == 0; }));
}

// A worker's calls run on the main thread and hand back the main thread's results.
struct CallOutcome {
    // Id of the thread that ran the call, written through the pointer passed in Arguments[1].
    DWORD thread;
};
DWORD g_mainThread = 0;
// Raised both by the called function and by the worker that checks the outcome; it has to stay 0.
std::atomic<int> g_offMainThread{0};

// Writes to a CallOutcome on the worker's stack. That is valid because the worker stays in
// ASyncLoad_CallOnMainThread until this function has returned.
int DoubleOnMainThread(MAIN_THREAD_CALL* call)
{
    auto* outcome = reinterpret_cast<CallOutcome*>(call->Arguments[1]);
    outcome->thread = GetCurrentThreadId();
    if (!ASyncLoad_IsMainThread()) ++g_offMainThread;
    return static_cast<int>(call->Arguments[0]) * 2;
}

// Makes three calls in a row and adds up their results: a value of 5 gives 10 + 12 + 14 = 36. The
// payload must hold the handle first and then the value, as the tests pack it.
int LoadThroughMainThread(ASYNC_REQUEST* request)
{
    int offset = 0;
    const int handle = ASyncLoad_UnpackInt(request->Payload, &offset);
    const int value = ASyncLoad_UnpackInt(request->Payload, &offset);
    auto* record = reinterpret_cast<LoadRecord*>(Handle_GetData(handle));
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
        CallOutcome outcome{0};
        MAIN_THREAD_CALL call{};
        call.Function = &DoubleOnMainThread;
        call.Arguments[0] = value + k;
        call.Arguments[1] = reinterpret_cast<intptr_t>(&outcome);
        sum += ASyncLoad_CallOnMainThread(&call);
        if (outcome.thread != g_mainThread) ++g_offMainThread;
    }
    record->Value = sum;
    // The record is completed before the step is finished, because finishing releases whoever
    // waits for the handle, to read the record or to delete it.
    record->Loaded = 1;
    return Handle_FinishAsyncLoadStep(handle);
}

class MainThreadCallTest : public ASyncLoadTest, public ::testing::WithParamInterface<int> {};

TEST_P(MainThreadCallTest, WorkersGetTheMainThreadsResults)
{
    g_mainThread = GetCurrentThreadId();
    g_offMainThread = 0;
    ASSERT_EQ(ASyncLoad_StartWorkers(GetParam()), 0);
    std::vector<int> handles;
    for (int i = 0; i < 48; ++i) {
        // Tests that pass 0 here register the load with Handle_SetAsyncLoadRequest. This one
        // passes 1 and makes no such call, yet the callback finishes one load step per handle.
        const int handle = Handle_Create(kType, 1, -1);
        ASSERT_GE(handle, 0);
        ASSERT_GE(ASyncLoad_AddRequest(MakeRequest(&LoadThroughMainThread, {handle, i * 10})), 0);
        handles.push_back(handle);
    }
    for (size_t i = 0; i < handles.size(); ++i) {
        // The loads depend on calls that only this thread can run, so the wait has to serve them
        // itself.
        ASSERT_EQ(Handle_BlockUntilLoaded(handles[i]), 0);
        auto* record = reinterpret_cast<LoadRecord*>(Handle_GetData(handles[i]));
        // The sum of 2 * (v + k) for k = 0, 1, 2 with v = 10 * i. For i = 2 that is 40 + 42 + 44 =
        // 126, the same as 2 * (60 + 3).
        EXPECT_EQ(record->Value, 2 * (3 * static_cast<int>(i) * 10 + 3));
    }
    EXPECT_EQ(g_offMainThread.load(), 0);
    // A load step is finished inside the callback, so the last requests can still be in the queue
    // after their handles count as loaded.
    EXPECT_TRUE(ServeUntil([] { return ASyncLoad_GetRequestCount() == 0; }));
    ASSERT_EQ(ASyncLoad_StopWorkers(), 0);
    EXPECT_EQ(g_ASyncLoad.CallCount, 0);
}

// 2 processors give one running place and 8 give seven, so the calls are tested both one at a time
// and from several workers at once.
INSTANTIATE_TEST_SUITE_P(Processors, MainThreadCallTest, ::testing::Values(2, 8));

// The load runs when the handle is deleted: delete waits, serving the main-thread call the load
// makes, and the delete callback sees the finished load.
std::atomic<int> g_deleting{0};
int LoadSlowly(ASYNC_REQUEST* request)
{
    g_started = 1;
    while (g_deleting.load() == 0) Sleep(1);
    // Gives the main thread time to enter Handle_Delete before the load posts its first call.
    Sleep(5);
    return LoadThroughMainThread(request);
}

TEST_F(ASyncLoadTest, DeletingAHandleWhoseLoadRunsWaitsServingCalls)
{
    g_mainThread = GetCurrentThreadId();
    g_started = 0;
    g_deleting = 0;
    s_lastLoadedWhenDeleted = -1;
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    const int handle = Handle_Create(kType, 0, -1);
    const int slot = ASyncLoad_AddRequest(MakeRequest(&LoadSlowly, {handle, 5}));
    ASSERT_GE(slot, 0);
    ASSERT_EQ(Handle_SetAsyncLoadRequest(handle, slot), 0);
    // Once the callback has started, the request is claimed and deletion can no longer cancel it
    // but has to wait.
    ASSERT_TRUE(ServeUntil([] { return g_started.load() != 0; }));
    // Set only after ServeUntil has returned. The load posts no call before this, so Handle_Delete
    // is what has to serve them.
    g_deleting = 1;
    EXPECT_EQ(Handle_Delete(handle), 0);
    // 1 means that the delete callback ran after the load had set Loaded; a deletion that did not
    // wait would have noted 0.
    EXPECT_EQ(s_lastLoadedWhenDeleted.load(), 1);
    EXPECT_EQ(Handle_GetData(handle), nullptr);
}

// Delete-all meets a record that its callback keeps until a worker's main-thread call has run:
// it must serve that call between its scans.
std::atomic<int> g_callServed{0};
// Tells a record released by the deadline from one released because the call was served.
std::atomic<int> g_gaveUp{0};
ULONGLONG g_keepDeadline = 0;
// Returning 1 keeps the record, so Handle_DeleteAll has to scan again. After the deadline it
// returns 0, so that a delete-all that serves no calls fails the test and does not loop forever.
int KeepUntilServed(HANDLE_HEADER*)
{
    if (g_callServed.load() != 0) return 0;
    if (GetTickCount64() > g_keepDeadline) {
        g_gaveUp = 1;
        return 0;
    }
    return 1;
}
int MarkServed(MAIN_THREAD_CALL*)
{
    g_callServed = 1;
    return 0;
}
int PostOneCall(ASYNC_REQUEST*)
{
    MAIN_THREAD_CALL call{};
    call.Function = &MarkServed;
    return ASyncLoad_CallOnMainThread(&call);
}

TEST_F(ASyncLoadTest, DeleteAllServesCallsWhileACallbackKeepsItsRecord)
{
    g_callServed = 0;
    g_gaveUp = 0;
    g_keepDeadline = GetTickCount64() + 60000;
    ASSERT_EQ(Handle_RegisterType(kKeptType, sizeof(LoadRecord), 8, nullptr, &KeepUntilServed, u"Kept"), 0);
    const int kept = Handle_Create(kKeptType, 0, -1);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    // No ServeUntil follows, so the worker's call can only be run from within Handle_DeleteAll.
    ASSERT_GE(ASyncLoad_AddRequest(MakeRequest(&PostOneCall, {0})), 0);
    EXPECT_EQ(Handle_DeleteAll(kKeptType, nullptr), 0);
    EXPECT_EQ(g_gaveUp.load(), 0);
    EXPECT_EQ(g_callServed.load(), 1);
    EXPECT_EQ(Handle_GetData(kept), nullptr);
    // TearDown unregisters kType only, so this type has to be removed here.
    Handle_UnregisterType(kKeptType);
}

int Nothing(MAIN_THREAD_CALL*)
{
    return 0;
}

TEST(ASyncLoadDeathTest, CallsFromOtherThreadsThanWorkersEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    // The main thread may not post a call to itself, even with the loader initialised.
    EXPECT_EXIT(
        {
            EnableLogFile(0);
            MAIN_THREAD_CALL call{};
            call.Function = &Nothing;
            ASyncLoad_CallOnMainThread(&call);
        },
        ::testing::ExitedWithCode(255), "");
    // A thread that is neither the main thread nor a worker is turned away in the same way. It is
    // created inside the statement so that it exists in the child process.
    EXPECT_EXIT(
        {
            EnableLogFile(0);
            std::thread other([] {
                MAIN_THREAD_CALL call{};
                call.Function = &Nothing;
                ASyncLoad_CallOnMainThread(&call);
            });
            other.join();
        },
        ::testing::ExitedWithCode(255), "");
    ASyncLoad_Terminate();
}

TEST(ASyncLoadStateTest, ServingIsForTheMainThreadOfAnInitialisedLoader)
{
    // Relies on earlier tests in the same process having terminated their loader.
    EXPECT_EQ(ASyncLoad_ServeMainThreadCalls(), -1);  // not initialised
    EXPECT_EQ(ASyncLoad_Terminate(), -1);
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    EXPECT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), -1);
    EXPECT_EQ(ASyncLoad_IsMainThread(), 1);
    EXPECT_EQ(ASyncLoad_ServeMainThreadCalls(), 0);
    // Both start with the opposite of the expected values, so the checks fail if the thread does
    // not write them. Joining before they are read makes plain ints enough.
    int fromOther = 0, isMain = 1;
    std::thread([&] {
        fromOther = ASyncLoad_ServeMainThreadCalls();
        isMain = ASyncLoad_IsMainThread();
    }).join();
    EXPECT_EQ(fromOther, -1);
    EXPECT_EQ(isMain, 0);
    EXPECT_EQ(ASyncLoad_Terminate(), 0);
}

} // namespace
