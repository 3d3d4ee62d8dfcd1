// Typed handles. Every object a game sees is a 32-bit int that names a slot in a per-type table
// and carries a check value, so that a stale or forged handle is refused:
//   bit 31 always 0 (-1 means none or error), bits 26-30 the type, bits 16-25 the check value,
//   bits 0-15 the slot.
// Each handle owns a zero-filled data record that begins with HANDLE_HEADER; the registering
// module's own fields follow it. A handle can be created at once and filled by a loading worker
// later (VqASyncLoad.h): its loading count says how many load steps are still pending.
#pragma once

#include <atomic>
#include <cstdint>

#include "handle/VqThread.h"

namespace ViRez {

constexpr int HANDLE_TYPE_COUNT = 32;
constexpr int HANDLE_TYPE_SHIFT = 26;
constexpr int HANDLE_TYPE_MASK = 0x7C000000;
constexpr int HANDLE_CHECK_SHIFT = 16;
constexpr int HANDLE_CHECK_MASK = 0x03FF0000;
constexpr int HANDLE_SLOT_MASK = 0x0000FFFF;
constexpr int HANDLE_CHECK_LIMIT = 1023;  // check values run 1 ... 1022, 0, 1 ...
constexpr int HANDLE_MAX_SLOTS = 0x10000;

// Type numbers. 9 (input strings) and 11 (lights) keep tables of their own; 10 is the network's.
enum HANDLE_TYPE : int {
    HANDLETYPE_GRAPH = 1,
    HANDLETYPE_SOFTIMAGE = 2,
    HANDLETYPE_SOUND = 3,
    HANDLETYPE_SOFTSOUND = 4,
    HANDLETYPE_MUSIC = 5,
    HANDLETYPE_MOVIE = 6,
    HANDLETYPE_MASK = 7,
    HANDLETYPE_FONT = 8,
    HANDLETYPE_INPUTSTRING = 9,
    HANDLETYPE_NETWORK = 10,
    HANDLETYPE_LIGHT = 11,
    HANDLETYPE_SHADER = 12,
    HANDLETYPE_MODELBASE = 13,
    HANDLETYPE_MODEL = 14,
    HANDLETYPE_VERTEX_BUFFER = 15,
    HANDLETYPE_INDEX_BUFFER = 16,
    HANDLETYPE_FILE = 17,
    HANDLETYPE_SHADOWMAP = 18,
    HANDLETYPE_SHADER_CONSTANT_BUFFER = 19,
};

// A node of an intrusive list. A list is a pair of sentinel nodes (first, last) with handle -1
// and null data; real nodes lie between them.
struct HANDLE_LIST_NODE {
    int Handle;
    void* Data;
    HANDLE_LIST_NODE* Prev;
    HANDLE_LIST_NODE* Next;
};

// The beginning of every handle's data record.
struct HANDLE_HEADER {
    int Check;                      // the handle's check value (0-1022)
    int Handle;                     // the handle itself
    int DataSize;                   // the record's size in bytes, header included
    int* DeleteNotify;              // if not null, receives -1 when the handle is deleted
    std::atomic<int> LoadingCount;  // asynchronous load steps still pending; 0 = ready
    std::atomic<int> RequestSlot;   // queue slot of the pending load request, -1 when none
    HANDLE_LIST_NODE Node;          // this handle's node in the type's list of live handles
};

// Called with a new record after creation, under the type's lock.
using HANDLE_INIT_CALLBACK = int (*)(HANDLE_HEADER* record);
// Called with a record before deletion, under the type's lock; 1 keeps the record and its slot.
using HANDLE_DELETE_CALLBACK = int (*)(HANDLE_HEADER* record);
// Handle_DeleteAll's filter: 0 for "delete this one".
using HANDLE_DELETE_FILTER = int (*)(HANDLE_HEADER* record);

// One per type number. Other modules read Initialised, Slots, the live list (First.Next ...
// Last), TypeBits, MaxCount, LowestSlot, HighestSlot and Lock directly; an unregistered type has
// all of these zero.
struct HANDLE_TYPE_MANAGER {
    int Initialised;
    HANDLE_HEADER** Slots;
    HANDLE_LIST_NODE First;  // newest handle first
    HANDLE_LIST_NODE Last;
    int TypeBits;  // type number << 26
    int DataSize;
    int MaxCount;
    int LiveCount;
    int LowestSlot;  // lowest and highest used slot, both 0 when none is used
    int HighestSlot;
    int CheckCounter;  // last check value handed out; survives unregistering
    TRACED_LOCK Lock;
    HANDLE_INIT_CALLBACK InitCallback;
    HANDLE_DELETE_CALLBACK DeleteCallback;
    const char16_t* TypeName;
    char16_t TypeNameUtf16[64];
};

extern HANDLE_TYPE_MANAGER g_HandleTypeManagers[HANDLE_TYPE_COUNT];

// Results are 0 for success and -1 for failure unless stated.

// The name is a wide string in the library's wide code and must fit in 63 UTF-16 units.
int Handle_RegisterType(int type, int dataSize, int maxCount, HANDLE_INIT_CALLBACK initCallback,
                        HANDLE_DELETE_CALLBACK deleteCallback, const char16_t* typeName);
int Handle_UnregisterType(int type);
// asyncFlag: the new handle starts with loading count 1. wantedHandle: a handle value to reuse
// (its slot, if free and valid for the type, and its check value), or -1. Returns the handle or -1.
int Handle_Create(int type, int asyncFlag, int wantedHandle);
// Waits (serving main-thread calls) while the handle's load runs; a queued load is cancelled.
int Handle_Delete(int handle);
// Deletes every live handle of the type that the filter accepts (null: all), lowest slot first.
int Handle_DeleteAll(int type, HANDLE_DELETE_FILTER filter);
// The handle's record, or null for an invalid or stale handle. No lock.
HANDLE_HEADER* Handle_GetData(int handle);
int Handle_ResizeData(int handle, int newSize);
int Handle_SetDeleteNotify(int handle, int* notify);  // no lock
// 1 while load steps are pending, 0 when ready, -1 for an invalid handle. No lock.
int Handle_IsAsyncLoading(int handle);
// Adds one pending load step and records its queue slot (or -1). No lock.
int Handle_SetAsyncLoadRequest(int handle, int requestSlot);
// Queues a load request of the handle (VqASyncLoad.h) as one more pending load step: the step is
// counted, the request's owner set and its slot recorded before a worker can take it, so that a
// worker that finishes (or fails and deletes the handle) before this returns finds the handle
// counted. Returns the slot, or -1 when the handle is invalid or the request cannot be queued (the
// request then still belongs to the caller and the count is as before). No lock.
struct ASYNC_REQUEST;
int Handle_QueueAsyncLoad(int handle, ASYNC_REQUEST* request);
// Ends one load step. No lock.
int Handle_FinishAsyncLoadStep(int handle);
// Waits (serving main-thread calls) until the handle's loading count is 0.
int Handle_BlockUntilLoaded(int handle);

// The list primitives, also used by other modules for lists of their own.
void Handle_ListInit(HANDLE_LIST_NODE* first, HANDLE_LIST_NODE* last);
void Handle_ListAdd(HANDLE_LIST_NODE* after, HANDLE_LIST_NODE* node, int handle, void* data);
void Handle_ListRemove(HANDLE_LIST_NODE* node);

// The record of a valid handle of the given type, or null; with refuseLoading, a handle whose
// load is still pending is refused too (what most public operations do). No lock.
inline HANDLE_HEADER* Handle_GetTypedData(int handle, int type, int refuseLoading)
{
    if (handle < 0 || (handle & HANDLE_TYPE_MASK) != (type << HANDLE_TYPE_SHIFT)) return nullptr;
    HANDLE_HEADER* record = Handle_GetData(handle);
    if (record == nullptr || (refuseLoading && record->LoadingCount.load() != 0)) return nullptr;
    return record;
}

}  // namespace ViRez
