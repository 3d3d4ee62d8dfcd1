// Asynchronous loading: the request queue, the worker pool and the main-thread call queue.
#include "handle/VqASyncLoad.h"

#include <cstdint>
#include <cstdlib>

#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"

namespace ViRez {

// A test's hook, called once a request is queued (handle/VqASyncLoadTestHooks.h sets it; null: none).
std::atomic<void (*)(int slot)> g_ASyncLoadQueuedHook{nullptr};

// Holds the state that queueing threads, workers and the main thread share under one recursive
// lock. A request is packed, put in a slot by ASyncLoad_AddRequest, claimed by a worker, handed to
// its callback with the lock released, then freed. A callback that needs the main thread parks its
// worker in ASyncLoad_CallOnMainThread until ASyncLoad_ServeMainThreadCalls has run the call.
// ASyncLoad_Initialize must come before everything else, since the other entry points refuse or do
// nothing until Initialised is set.
ASYNC_LOAD_STATE g_ASyncLoad;

namespace {

ASYNC_LOAD_STATE& S = g_ASyncLoad;

void Lock() { VQ_LOCK(&S.Lock); }
void Unlock() { VQ_UNLOCK(&S.Lock); }

// The worker to resume, chosen under the lock: first a worker whose main-thread call has been
// served (the one whose request is oldest), else the worker idle the longest; -1 when none.
int ChooseWorkerToWake()
{
    int chosen = -1;
    for (int i = 0; i < S.WorkerCount; ++i) {
        const ASYNC_WORKER& w = S.Workers[i];
        // Idle together with Busy means suspended in the middle of a request. Waiting is still set
        // while the main thread owes the result, and resuming the worker then would make it read a
        // result that is not there yet.
        if (w.Exited || !w.Idle || !w.Busy || w.Waiting || w.CurrentRequest == nullptr) continue;
        if (chosen < 0 || w.CurrentRequest->EnqueueTime < S.Workers[chosen].CurrentRequest->EnqueueTime) chosen = i;
    }
    if (chosen >= 0) return chosen;
    for (int i = 0; i < S.WorkerCount; ++i) {
        const ASYNC_WORKER& w = S.Workers[i];
        if (w.Exited || !w.Idle || w.Waiting) continue;
        if (chosen < 0 || w.IdleSince < S.Workers[chosen].IdleSince) chosen = i;
    }
    return chosen;
}

// Under AddressSanitizer requests come from the C runtime, which the sanitizer watches: a request
// touched after a worker freed it is then reported where it happens.
#if defined(__SANITIZE_ADDRESS__)
#define VQ_ASYNC_REQUESTS_FROM_CALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_ASYNC_REQUESTS_FROM_CALLOC 1
#endif
#endif

// ASyncLoad_FreeRequest tests the same macro, because a block has to go back to the allocator it
// came from.
void* AllocRequestBlock(size_t size)
{
#if defined(VQ_ASYNC_REQUESTS_FROM_CALLOC)
    return std::calloc(1, size);
#else
    return VQ_ALLOC(size);
#endif
}

// The unclaimed request queued first (on equal times the later slot), or null; under the lock.
ASYNC_REQUEST* OldestUnclaimedRequest()
{
    ASYNC_REQUEST* oldest = nullptr;
    for (int slot = 0; slot < S.RangeEnd; ++slot) {
        ASYNC_REQUEST* request = S.Requests[slot];
        if (request == nullptr || request->Claimed) continue;
        if (oldest == nullptr || request->EnqueueTime <= oldest->EnqueueTime) oldest = request;
    }
    return oldest;
}

// The calling worker gives up its running place and sleeps until a wake chooses it; the lock is
// held on entry and released before the thread suspends.
void IdleAndSuspend(ASYNC_WORKER* worker)
{
    worker->Idle = 1;
    worker->IdleSince = System_GetTimeMs();
    // The count drops before the lock is released, so the next thread to take the lock already
    // sees the free running place. The lock must be held exactly once here: Unlock gives back one
    // level, and a second level would stay held while the thread sleeps.
    --S.RunningCount;
    Unlock();
    Thread_SuspendSelf();
}

// Strings start at an even offset so that the text unpacks as an aligned char16_t array; the
// pad byte is skipped the same way when unpacking.
int AlignForString(uint8_t* payload, int offset)
{
    if (offset & 1) {
        if (payload != nullptr) payload[offset] = 0;
        ++offset;
    }
    return offset;
}

// Stores the low 16 bits, low byte first; a larger length would read back cut, which is why the
// packers limit their sizes beforehand.
void WriteU16(uint8_t* destination, int value)
{
    destination[0] = static_cast<uint8_t>(value);
    destination[1] = static_cast<uint8_t>(value >> 8);
}

int ReadU16(const uint8_t* source) { return source[0] | (source[1] << 8); }

}  // namespace

// ---- Set-up and tear-down -------------------------------------------------------------------

int ASyncLoad_Initialize(DWORD mainThreadId)
{
    if (S.Initialised.load()) return -1;
    S.MainThreadId = mainThreadId;
    S.EndFlag.store(0);
    S.WorkerCount = 0;
    S.MaxRunning = 0;
    Memory_Fill(S.Workers, 0, sizeof S.Workers);
    S.RunningCount = 0;
    S.CallCount = 0;
    Memory_Fill(S.Requests, 0, sizeof S.Requests);
    S.QueuedCount = 0;
    S.RangeEnd = 0;
    Thread_InitLock(&S.Lock);
    // Set last, because other functions test this flag before they take the lock, which must exist
    // by then.
    S.Initialised.store(1);
    return 0;
}

int ASyncLoad_StartWorkers(int processorCount)
{
    if (!S.Initialised.load()) return -1;
    Lock();
    if (S.WorkerCount != 0) {  // already started
        Unlock();
        return -1;
    }
    S.EndFlag.store(0);
    S.WorkerCount = ASYNC_WORKER_COUNT;
    // Leaves one processor to the main thread but allows at least one running worker: 8 processors
    // give 7, while 2 and 1 both give 1.
    S.MaxRunning = processorCount - 1 > 0 ? processorCount - 1 : 1;
    S.RunningCount = 0;
    // Clears Exited and the other marks left by an earlier run, so that workers can be started
    // again after a stop.
    Memory_Fill(S.Workers, 0, sizeof S.Workers);
    // The lock stays held through the loop, so a new worker that reaches its first Lock waits
    // until all the records are filled in.
    for (int i = 0; i < S.WorkerCount; ++i) {
        ASYNC_WORKER& w = S.Workers[i];
        if (Thread_Spawn(&w.Thread, &ASyncLoad_WorkerThread, i) != 0) {
            // WorkerCount keeps its full value here so that ASyncLoad_StopWorkers visits the
            // threads already made. Records not reached have Idle 0 and are not chosen for waking.
            Unlock();
            return -1;  // the caller stops the workers made so far
        }
        Thread_ApplyPriorityCode(&w.Thread, 0);
        w.Idle = 1;
        w.IdleSince = System_GetTimeMs();
    }
    Unlock();
    Sleep(16);
    return 0;
}

// Must run on the main thread if a worker may be parked in a main-thread call, because calls are
// served from the wait loop and refused on other threads. A claimed request is finished first;
// unclaimed ones stay queued.
int ASyncLoad_StopWorkers()
{
    if (!S.Initialised.load()) return 0;
    S.EndFlag.store(1);
    for (int i = 0; i < S.WorkerCount; ++i) {
        ASYNC_WORKER& w = S.Workers[i];
        if (!Thread_HasHandle(&w.Thread)) continue;
        for (;;) {
            Lock();
            const bool exited = w.Exited != 0;
            Unlock();
            if (exited) break;
            ASyncLoad_ServeMainThreadCalls();
            Lock();
            // Suspended workers have to be resumed to notice EndFlag. With nothing running, one is
            // woken; it leaves its loop, lowers RunningCount, and a later pass wakes the next. The
            // one woken need not be the worker being waited for.
            if (S.RunningCount == 0) ASyncLoad_WakeWorker(0);
            Unlock();
            Sleep(1);
        }
        Thread_CloseHandle(&w.Thread);
    }
    Lock();
    S.WorkerCount = 0;
    S.RunningCount = 0;
    Unlock();
    return 0;
}

int ASyncLoad_Terminate()
{
    if (!S.Initialised.load()) return -1;
    if (S.WorkerCount != 0) ASyncLoad_StopWorkers();  // no worker may hold the lock when it goes
    for (int slot = 0; slot < ASYNC_REQUEST_MAX; ++slot) {
        ASyncLoad_FreeRequest(S.Requests[slot]);
        S.Requests[slot] = nullptr;
    }
    S.QueuedCount = 0;
    S.RangeEnd = 0;
    S.CallCount = 0;
    // Cleared before the lock is deleted, so that later calls turn back at the flag instead of
    // using a deleted lock.
    S.Initialised.store(0);
    Thread_DeleteLock(&S.Lock);
    return 0;
}

int ASyncLoad_IsMainThread() { return S.Initialised.load() && GetCurrentThreadId() == S.MainThreadId ? 1 : 0; }

// ---- Requests -------------------------------------------------------------------------------

ASYNC_REQUEST* ASyncLoad_AllocRequest(int payloadSize)
{
    if (payloadSize < 0) return nullptr;  // a value could not be packed
    // Added in 64 bits, so a payload size near INT32_MAX cannot wrap into a small allocation.
    const int64_t size = static_cast<int64_t>(sizeof(ASYNC_REQUEST)) + payloadSize;
    auto* request =
        size <= INT32_MAX ? static_cast<ASYNC_REQUEST*>(AllocRequestBlock(static_cast<size_t>(size))) : nullptr;
    if (request == nullptr) {
        Log_Printf(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました",
                   static_cast<int>(size <= INT32_MAX ? size : INT32_MAX));
        return nullptr;
    }
    request->Slot = -1;
    request->Claimed = 0;
    request->EnqueueTime = 0;
    request->OwnerHandle = -1;
    request->Callback = nullptr;
    return request;
}

void ASyncLoad_FreeRequest(ASYNC_REQUEST* request)
{
#if defined(VQ_ASYNC_REQUESTS_FROM_CALLOC)
    std::free(request);
#else
    VQ_FREE(request);
#endif
}

// Like the other packers, with a null payload it just advances the offset, so running the same
// sequence once with null yields the size for ASyncLoad_AllocRequest. A negative offset marks an
// earlier failure and is left as it is, so one check at the end is enough.
void ASyncLoad_PackInt(uint8_t* payload, int* offset, int value)
{
    if (*offset < 0) return;
    if (payload != nullptr) {
        const auto bits = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) payload[*offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    *offset += 4;
}

void ASyncLoad_PackString(uint8_t* payload, int* offset, const char16_t* string)
{
    if (*offset < 0) return;
    int units = 0;
    if (string != nullptr) {
        while (string[units] != 0 && units <= ASYNC_STRING_MAX_UNITS) ++units;
        if (units > ASYNC_STRING_MAX_UNITS) {
            *offset = -1;
            return;
        }
    }
    const int at = AlignForString(payload, *offset);
    // The stored length includes its own two bytes and the terminator. "ab" gives 2 * 2 + 4 = 8;
    // packed at offset 5 it is padded to 6 and ends at 14. Null stores 2 and an empty string 4, so
    // the two stay distinct.
    const int length = string == nullptr ? 2 : 2 * units + 4;
    if (payload != nullptr) {
        WriteU16(payload + at, length);
        if (string != nullptr) Memory_Copy(payload + at + 2, string, static_cast<uint32_t>(2 * units + 2));
    }
    *offset = at + length;
}

void ASyncLoad_PackBytes(uint8_t* payload, int* offset, const void* data, int size)
{
    if (*offset < 0) return;
    if (size < 0 || size > ASYNC_BYTES_MAX || (data == nullptr && size > 0)) {
        *offset = -1;
        return;
    }
    if (payload != nullptr) {
        // The length counts its own two bytes, so the reader can add it straight to the offset. No
        // padding is inserted, so the data may start at an odd offset.
        WriteU16(payload + *offset, size + 2);
        if (size > 0) Memory_Copy(payload + *offset + 2, data, static_cast<uint32_t>(size));
    }
    *offset += size + 2;
}

// Stores the address, not what it points to; the target must stay alive until the callback has
// used it.
void ASyncLoad_PackPointer(uint8_t* payload, int* offset, const void* pointer)
{
    if (*offset < 0) return;
    if (payload != nullptr) Memory_Copy(payload + *offset, &pointer, sizeof pointer);
    *offset += static_cast<int>(sizeof pointer);
}

int ASyncLoad_UnpackInt(const uint8_t* payload, int* offset)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(payload[*offset + i]) << (8 * i);
    *offset += 4;
    return static_cast<int>(bits);
}

// The result points into the payload, so it is valid just as long as the request, which is freed
// after its callback returns. The same holds for ASyncLoad_UnpackBytes.
const char16_t* ASyncLoad_UnpackString(const uint8_t* payload, int* offset)
{
    const int at = *offset + (*offset & 1);
    const int length = ReadU16(payload + at);
    *offset = at + length;
    return length == 2 ? nullptr : reinterpret_cast<const char16_t*>(payload + at + 2);
}

const void* ASyncLoad_UnpackBytes(const uint8_t* payload, int* offset)
{
    // The size is not handed back, so the reader has to know it by other means, such as an integer
    // packed beside the data.
    const int length = ReadU16(payload + *offset);
    const void* data = payload + *offset + 2;
    *offset += length;
    return data;
}

void* ASyncLoad_UnpackPointer(const uint8_t* payload, int* offset)
{
    void* pointer;
    Memory_Copy(&pointer, payload + *offset, sizeof pointer);
    *offset += static_cast<int>(sizeof pointer);
    return pointer;
}

// On success the queue owns the request and will free it; on -1 nothing is freed here and the
// caller still owns it.
int ASyncLoad_AddRequest(ASYNC_REQUEST* request, std::atomic<int>* slotRecord)
{
    if (request == nullptr || !S.Initialised.load()) return -1;
    Lock();
    if (S.QueuedCount >= ASYNC_REQUEST_MAX) {
        Unlock();
        System_FatalError(u"非同期読み込みデータの数が許容量を越えました終了します");
        return -1;
    }
    // Slots at and above RangeEnd are empty, so new requests are appended there. Once RangeEnd
    // reaches the maximum, the first hole is reused; one must exist, because QueuedCount was just
    // found to be below the maximum.
    int slot = S.RangeEnd;
    if (slot == ASYNC_REQUEST_MAX) {
        slot = 0;
        while (S.Requests[slot] != nullptr) ++slot;
    }
    request->Slot = slot;
    request->Claimed = 0;
    request->EnqueueTime = System_GetTimeMs();
    if (slot == S.RangeEnd) ++S.RangeEnd;
    S.Requests[slot] = request;
    ++S.QueuedCount;
    // Stored while the lock is held, so the slot number is in place before a worker can claim the
    // request.
    if (slotRecord != nullptr) slotRecord->store(slot);
    ASyncLoad_WakeWorker(0);
    // From here on a worker may already have run and freed the request, so only the local slot is
    // used below.
    Unlock();
    if (auto hook = g_ASyncLoadQueuedHook.load(std::memory_order_relaxed)) [[unlikely]]
        hook(slot);
    return slot;
}

void ASyncLoad_SetRequestOwner(int slot, int handle)
{
    if (!S.Initialised.load() || slot < 0 || slot >= ASYNC_REQUEST_MAX) return;
    Lock();
    ASYNC_REQUEST* request = S.Requests[slot];
    // The first owner stays; -1 means that none has been set.
    if (request != nullptr && request->OwnerHandle == -1) request->OwnerHandle = handle;
    Unlock();
}

int ASyncLoad_CancelRequestOf(int slot, int handle)
{
    if (!S.Initialised.load()) return -3;
    if (slot < 0 || slot >= ASYNC_REQUEST_MAX) return -1;
    Lock();  // recursive: the removal below takes it again
    ASYNC_REQUEST* request = S.Requests[slot];
    // Owner check and removal share one hold of the lock, so the slot cannot pass to another
    // request in between. The result is 0 when removed, -1 for an empty slot or another owner, and
    // -2 when a worker has already claimed it.
    const int result = request == nullptr || request->OwnerHandle != handle ? -1 : ASyncLoad_RemoveRequest(slot, 1);
    Unlock();
    return result;
}

int ASyncLoad_RemoveRequest(int slot, int refuseIfClaimed)
{
    if (!S.Initialised.load() || slot < 0 || slot >= ASYNC_REQUEST_MAX) return -1;
    Lock();
    ASYNC_REQUEST* request = S.Requests[slot];
    if (request == nullptr) {
        Unlock();
        return -1;
    }
    if (request->Claimed && refuseIfClaimed) {
        Unlock();
        return -2;
    }
    S.Requests[slot] = nullptr;
    --S.QueuedCount;
    // Keeps RangeEnd just above the highest occupied slot. With slots 0 and 2 in use, removing 2
    // takes RangeEnd from 3 past the empty slot 1 down to 1; removing slot 0 instead leaves it at
    // 3.
    if (slot == S.RangeEnd - 1) {
        if (S.QueuedCount == 0) {
            S.RangeEnd = 0;
        } else {
            while (S.RangeEnd > 0 && S.Requests[S.RangeEnd - 1] == nullptr) --S.RangeEnd;
        }
    }
    ASyncLoad_FreeRequest(request);
    Unlock();
    return 0;
}

int ASyncLoad_GetRequestCount()
{
    if (!S.Initialised.load()) return 0;
    Lock();
    const int count = S.QueuedCount;
    Unlock();
    return count;
}

// ---- Workers and the main thread ------------------------------------------------------------

void ASyncLoad_WorkerThread(THREAD_RECORD*, intptr_t workerIndex)
{
    ASYNC_WORKER* worker = &S.Workers[workerIndex];
    while (S.EndFlag.load() != 1) {
        Lock();
        if (S.RangeEnd != 0) {
            ASYNC_REQUEST* request = OldestUnclaimedRequest();
            if (request != nullptr) {
                request->Claimed = 1;
                worker->Busy = 1;
                worker->CurrentRequest = request;
                const int slot = request->Slot;
                Unlock();
                // Runs without the lock, so loading does not hold up the queue. The request stays
                // in its slot meanwhile, and Claimed keeps other workers and cancellation away
                // from it.
                if (request->Callback != nullptr) request->Callback(request);
                Lock();
                // Frees the request. CurrentRequest is cleared under the same hold of the lock,
                // because ChooseWorkerToWake reads through that pointer.
                ASyncLoad_RemoveRequest(slot, 0);
                worker->Busy = 0;
                worker->CurrentRequest = nullptr;
                Unlock();
                continue;
            }
            Unlock();
            ASyncLoad_WakeWorker(1);  // hand this worker's running place on
            Lock();
        }
        IdleAndSuspend(worker);
    }
    Lock();
    worker->Exited = 1;
    --S.RunningCount;
    Unlock();
}

// Wakes at most one worker. Callers about to suspend pass extra 1, as they still count as running:
// with MaxRunning 3 and three running, 3 < 4 lets a replacement start, and the count returns to 3
// once the caller sleeps.
int ASyncLoad_WakeWorker(int extra)
{
    if (!S.Initialised.load()) return 0;
    Lock();
    if (S.RunningCount < S.MaxRunning + extra) {
        for (;;) {
            const int chosen = ChooseWorkerToWake();
            if (chosen < 0) break;
            ASYNC_WORKER& w = S.Workers[chosen];
            // 0: the worker has not reached its suspension yet (it holds no lock on the way
            // there); try again.
            if (Thread_Wake(&w.Thread) == 0) {
                Sleep(0);
                continue;
            }
            // Marked by the waker rather than by the woken thread, so another wake arriving before
            // that thread runs does not choose it again.
            w.Idle = 0;
            ++S.RunningCount;
            break;
        }
    }
    Unlock();
    return 0;
}

// Blocks the calling worker until the main thread has run the call, so the record may live on the
// caller's stack. The caller must not hold the lock, or the main thread could not get in to serve
// it.
int ASyncLoad_CallOnMainThread(MAIN_THREAD_CALL* call)
{
    if (!S.Initialised.load()) return -1;
    Lock();
    if (S.CallCount >= ASYNC_MAIN_THREAD_CALL_MAX) {
        System_FatalError(u"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
        Unlock();
        return -1;
    }
    // The caller is looked up before the call is queued, so that a refused call never stays
    // in the queue.
    const DWORD self = GetCurrentThreadId();
    int index = -1;
    for (int i = 0; i < S.WorkerCount; ++i) {
        if (Thread_HasHandle(&S.Workers[i].Thread) && S.Workers[i].Thread.ThreadId == self) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        System_FatalError(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
        Unlock();
        return -1;
    }
    call->Result = 0;
    call->WorkerIndex = index;
    S.MainThreadCalls[S.CallCount++] = call;
    ASYNC_WORKER* worker = &S.Workers[index];
    worker->Waiting = 1;
    ASyncLoad_WakeWorker(1);  // another worker may run while this one waits
    IdleAndSuspend(worker);
    // Resumed: the main thread has run the call, and a wake chose this worker.
    Lock();
    const int result = call->Result;
    Unlock();
    return result;
}

int ASyncLoad_ServeMainThreadCalls()
{
    if (!S.Initialised.load() || GetCurrentThreadId() != S.MainThreadId) return -1;
    Lock();
    if (S.CallCount > 0) {
        const int start = System_GetTimeMs();
        int served = 0;
        // The time is checked between calls, so a long call can overrun the 2 ms, and the rest
        // wait for the next round. The functions run with the lock held, which keeps other threads
        // out of the queue meanwhile.
        while (served < S.CallCount && System_GetTimeMs() - start <= 2) {
            MAIN_THREAD_CALL* call = S.MainThreadCalls[served++];
            call->Result = call->Function(call);
            // Cleared before the wake, which skips waiting workers. If the running limit refuses
            // the wake, the worker remains first choice for a later one.
            S.Workers[call->WorkerIndex].Waiting = 0;
            ASyncLoad_WakeWorker(0);
        }
        // Moves the unserved calls to the front in order: with 2 of 5 served, entries 2 to 4
        // become 0 to 2.
        for (int i = served; i < S.CallCount; ++i) S.MainThreadCalls[i - served] = S.MainThreadCalls[i];
        S.CallCount -= served;
    }
    if (S.QueuedCount > 0) {
        // Makes up for wakes refused earlier. With MaxRunning 4, 5 requests queued and 1 worker
        // running, limit and wanted are 3, so two wakes are tried. QueuedCount includes claimed
        // requests.
        const int limit = S.MaxRunning == 1 ? 1 : S.MaxRunning - 1;
        const int wanted = S.QueuedCount < limit ? S.QueuedCount : limit;
        for (int i = S.RunningCount; i < wanted; ++i) ASyncLoad_WakeWorker(0);
    }
    Unlock();
    return 0;
}

}  // namespace ViRez
