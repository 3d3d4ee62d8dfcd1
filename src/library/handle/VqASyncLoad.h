// Asynchronous loading: a queue of load requests with packed arguments, a pool of 32 worker
// threads of which only a limited number run at once, and a queue through which a worker has a
// call (device and COM work) run on the main thread while it sleeps. The main thread serves such
// calls from its message pump and from every wait loop (ASyncLoad_ServeMainThreadCalls).
//
// A load function: creates its handle; runs its pack calls once with a null payload to measure;
// ASyncLoad_AllocRequest(measured size); stores the callback; runs the same pack calls into the
// request's payload; Handle_QueueAsyncLoad(handle, request), which counts the load step on the
// handle and records the request's slot before a worker can take the request; returns the handle.
// When the request cannot be allocated or queued it frees it (ASyncLoad_FreeRequest) and deletes
// the handle. Once queued, the request belongs to the queue: a worker may run and free it before
// the queueing call returns. The callback, on a worker, unpacks in the same order, does the work
// and ends with Handle_FinishAsyncLoadStep (then Handle_Delete on failure).
#pragma once

#include <atomic>
#include <cstdint>

#include "handle/VqThread.h"

namespace ViRez {

constexpr int ASYNC_WORKER_COUNT = 32;
constexpr int ASYNC_REQUEST_MAX = 32768;
constexpr int ASYNC_MAIN_THREAD_CALL_MAX = 32;
constexpr int ASYNC_STRING_MAX_UNITS = 32765;  // a packed string's u16 length is 2 * units + 4
constexpr int ASYNC_BYTES_MAX = 65533;         // a packed byte block's u16 length is size + 2
constexpr int MAIN_THREAD_CALL_ARGUMENTS = 16;

struct ASYNC_REQUEST;
// Runs on a worker; its result is not used.
using ASYNC_REQUEST_CALLBACK = int (*)(ASYNC_REQUEST* request);

// One allocated block: the header, then the packed arguments.
struct ASYNC_REQUEST {
    int Slot;         // index in the request table
    int Claimed;      // 1 once a worker took it
    int EnqueueTime;  // System_GetTimeMs when queued
    int OwnerHandle;  // the handle whose load this is, -1 until known
    ASYNC_REQUEST_CALLBACK Callback;
    uint8_t Payload[];
};

struct MAIN_THREAD_CALL;
using MAIN_THREAD_FUNCTION = int (*)(MAIN_THREAD_CALL* call);

// A call a worker has the main thread run; the worker keeps it on its own stack. The arguments
// are laid out by the caller, one pointer-sized word each.
struct MAIN_THREAD_CALL {
    MAIN_THREAD_FUNCTION Function;
    int WorkerIndex;
    int Result;
    intptr_t Arguments[MAIN_THREAD_CALL_ARGUMENTS];
};

struct ASYNC_WORKER {
    THREAD_RECORD Thread;
    int Exited;     // the thread has left its loop
    int Busy;       // it is running a request
    int Waiting;    // it has posted a main-thread call that has not been served
    int Idle;       // it has suspended itself, or is about to, and may be woken
    int IdleSince;  // System_GetTimeMs when it became idle
    ASYNC_REQUEST* CurrentRequest;
};

// The loader's global record. Everything but Initialised and EndFlag is guarded by Lock.
struct ASYNC_LOAD_STATE {
    std::atomic<int> Initialised;  // the lock exists
    DWORD MainThreadId;
    std::atomic<int> EndFlag;  // 1: the workers are to exit
    int WorkerCount;
    int MaxRunning;  // logical processors - 1, at least 1
    ASYNC_WORKER Workers[ASYNC_WORKER_COUNT];
    int RunningCount;
    TRACED_LOCK Lock;
    MAIN_THREAD_CALL* MainThreadCalls[ASYNC_MAIN_THREAD_CALL_MAX];  // in order of posting
    int CallCount;
    ASYNC_REQUEST* Requests[ASYNC_REQUEST_MAX];  // null = free slot
    int QueuedCount;                             // claimed requests included
    int RangeEnd;                                // one past the highest used slot, 0 when empty
};

extern ASYNC_LOAD_STATE g_ASyncLoad;

// Set-up and tear-down (main-window creation and teardown).
int ASyncLoad_Initialize(DWORD mainThreadId);
// Makes the 32 worker threads, each suspended at the lowest priority and idle, and lets them settle
// (16 ms); -1 as soon as one cannot be made (the caller then stops those made so far) or when the
// workers are started already.
int ASyncLoad_StartWorkers(int processorCount);
int ASyncLoad_StopWorkers();
int ASyncLoad_Terminate();  // frees requests that never ran
int ASyncLoad_IsMainThread();

// Requests. A payload offset of -1 means a value could not be packed (a string over 32,765 units
// or a byte block over 65,533 bytes): every later pack leaves it at -1 and ASyncLoad_AllocRequest
// refuses a negative size, so the load fails as when memory is short.
ASYNC_REQUEST* ASyncLoad_AllocRequest(int payloadSize);
void ASyncLoad_PackInt(uint8_t* payload, int* offset, int value);
void ASyncLoad_PackString(uint8_t* payload, int* offset, const char16_t* string);
void ASyncLoad_PackBytes(uint8_t* payload, int* offset, const void* data, int size);
void ASyncLoad_PackPointer(uint8_t* payload, int* offset, const void* pointer);
int ASyncLoad_UnpackInt(const uint8_t* payload, int* offset);
const char16_t* ASyncLoad_UnpackString(const uint8_t* payload, int* offset);  // null if packed null
const void* ASyncLoad_UnpackBytes(const uint8_t* payload, int* offset);
void* ASyncLoad_UnpackPointer(const uint8_t* payload, int* offset);
// A request that was never queued (or that ASyncLoad_AddRequest refused); null does nothing.
void ASyncLoad_FreeRequest(ASYNC_REQUEST* request);
// Queues the request and returns its slot (0 or more); -1 when the loader is not initialised (the
// request then still belongs to the caller). A full queue (32,768 requests) is a fatal error.
// A slot record, when given, receives the slot under the queue's lock, before any worker can take
// the request; after a successful call the request may be gone already.
int ASyncLoad_AddRequest(ASYNC_REQUEST* request, std::atomic<int>* slotRecord = nullptr);
// 0: removed and freed; -1: slot empty; -2: claimed by a worker and refuseIfClaimed is set.
int ASyncLoad_RemoveRequest(int slot, int refuseIfClaimed);
// Records the handle whose load the request in the slot is, unless it has an owner already.
void ASyncLoad_SetRequestOwner(int slot, int handle);
// Cancels the handle's own request in the slot: 0 removed and freed; -2 a worker runs it; -1 the
// slot holds no request of this handle (it ran already, or the slot now serves another handle);
// -3 the loader is down (no request will run or finish any more).
int ASyncLoad_CancelRequestOf(int slot, int handle);
int ASyncLoad_GetRequestCount();

// Workers and the main thread.
void ASyncLoad_WorkerThread(THREAD_RECORD* record, intptr_t workerIndex);
int ASyncLoad_WakeWorker(int extra);
// On a worker: has the main thread run call->Function and returns its result.
int ASyncLoad_CallOnMainThread(MAIN_THREAD_CALL* call);
// Main thread only (-1 elsewhere): runs posted calls for about 2 ms and tops up running workers.
int ASyncLoad_ServeMainThreadCalls();

}  // namespace ViRez
