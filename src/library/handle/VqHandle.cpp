// Typed handles: per-type slot tables with check values, live lists and loading counts.
#include "handle/VqHandle.h"

#include <new>

#include "handle/VqASyncLoad.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "text/VqChar.h"

namespace ViRez {

HANDLE_TYPE_MANAGER g_HandleTypeManagers[HANDLE_TYPE_COUNT];

namespace {

HANDLE_TYPE_MANAGER* ManagerOf(int handle)
{
    return &g_HandleTypeManagers[(handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT];
}

// The record of a valid handle, or null. The caller may or may not hold the type's lock.
HANDLE_HEADER* FindRecord(const HANDLE_TYPE_MANAGER* manager, int handle)
{
    if (!manager->Initialised || handle < 0 || (handle & HANDLE_TYPE_MASK) != manager->TypeBits) return nullptr;
    const int slot = handle & HANDLE_SLOT_MASK;
    if (slot >= manager->MaxCount) return nullptr;
    HANDLE_HEADER* record = manager->Slots[slot];
    if (record == nullptr || (record->Check << HANDLE_CHECK_SHIFT) != (handle & HANDLE_CHECK_MASK)) return nullptr;
    return record;
}

// Lets a waiting thread's loads and main-thread calls proceed while it polls.
void WaitForLoads()
{
    ASyncLoad_ServeMainThreadCalls();
    Sleep(0);
}

// Called with the type's lock held once; releases it while it waits, serving main-thread calls,
// until the handle's load has finished. The handle is looked up again under the lock at every
// poll, since another thread may delete it meanwhile. Returns with the lock held: the record, or
// null when the handle is gone.
HANDLE_HEADER* WaitWhileLoading(HANDLE_TYPE_MANAGER* manager, int handle)
{
    HANDLE_HEADER* record;
    do {
        VQ_UNLOCK(&manager->Lock);
        WaitForLoads();
        VQ_LOCK(&manager->Lock);
        record = FindRecord(manager, handle);
    } while (record != nullptr && record->LoadingCount.load() != 0);
    return record;
}

// The slot for a new handle; the type's lock is held, a slot is free and a wanted handle is one
// of this type within the table, or -1.
int ChooseSlot(const HANDLE_TYPE_MANAGER* manager, int wantedHandle)
{
    if (wantedHandle >= 0 && manager->Slots[wantedHandle & HANDLE_SLOT_MASK] == nullptr)
        return wantedHandle & HANDLE_SLOT_MASK;
    if (manager->LiveCount == 0) return 0;
    if (manager->HighestSlot + 1 < manager->MaxCount) return manager->HighestSlot + 1;
    if (manager->LowestSlot - 1 >= 1) return manager->LowestSlot - 1;
    int slot = 0;
    while (manager->Slots[slot] != nullptr) ++slot;
    return slot;
}

// Deletes a handle. *kept is set when the delete callback kept the record.
int DeleteHandle(int handle, bool* kept)
{
    *kept = false;
    HANDLE_TYPE_MANAGER* manager = ManagerOf(handle);
    if (!manager->Initialised) return -1;
    VQ_LOCK(&manager->Lock);
    HANDLE_HEADER* record = FindRecord(manager, handle);
    // A pending load: the handle's own request still queued is cancelled (it never runs); a load
    // that a worker runs, that has no recorded slot, or whose recorded slot now holds another
    // handle's request is waited for. With the loader down nothing is left to wait for.
    while (record != nullptr && record->LoadingCount.load() != 0) {
        const int slot = record->RequestSlot.load();
        const int cancelled = slot >= 0 ? ASyncLoad_CancelRequestOf(slot, handle) : -1;
        if (cancelled == 0 || cancelled == -3) break;
        record = WaitWhileLoading(manager, handle);
    }
    if (record == nullptr) {
        VQ_UNLOCK(&manager->Lock);
        return -1;
    }

    if (manager->DeleteCallback != nullptr && manager->DeleteCallback(record) == 1) {
        *kept = true;
        VQ_UNLOCK(&manager->Lock);
        return 0;
    }

    if (record->DeleteNotify != nullptr) *record->DeleteNotify = -1;
    Handle_ListRemove(&record->Node);
    VQ_FREE(record);
    const int slot = handle & HANDLE_SLOT_MASK;
    manager->Slots[slot] = nullptr;
    --manager->LiveCount;
    if (manager->LiveCount == 0) {
        manager->LowestSlot = 0;
        manager->HighestSlot = 0;
    } else if (slot == manager->HighestSlot) {
        while (manager->HighestSlot > 0 && manager->Slots[manager->HighestSlot] == nullptr) --manager->HighestSlot;
    } else if (slot == manager->LowestSlot) {
        while (manager->LowestSlot < manager->MaxCount - 1 && manager->Slots[manager->LowestSlot] == nullptr)
            ++manager->LowestSlot;
    }
    VQ_UNLOCK(&manager->Lock);
    return 0;
}

void ClearManagerKeepingCounter(HANDLE_TYPE_MANAGER* manager)
{
    const int counter = manager->CheckCounter;
    Memory_Fill(manager, 0, sizeof *manager);
    manager->CheckCounter = counter;
}

}  // namespace

int Handle_RegisterType(int type, int dataSize, int maxCount, HANDLE_INIT_CALLBACK initCallback,
                        HANDLE_DELETE_CALLBACK deleteCallback, const char16_t* typeName)
{
    if (type < 0 || type >= HANDLE_TYPE_COUNT) return -1;
    HANDLE_TYPE_MANAGER* manager = &g_HandleTypeManagers[type];
    if (manager->Initialised) return -1;
    if (dataSize < static_cast<int>(sizeof(HANDLE_HEADER)) || maxCount <= 0 || maxCount > HANDLE_MAX_SLOTS) return -1;
    if (typeName == nullptr || Char_StrLen(Char_GetWideCode(), typeName) > 63) return -1;

    ClearManagerKeepingCounter(manager);
    manager->DataSize = dataSize;
    manager->MaxCount = maxCount;
    manager->InitCallback = initCallback;
    manager->DeleteCallback = deleteCallback;
    manager->TypeBits = type << HANDLE_TYPE_SHIFT;
    manager->TypeName = typeName;
    Char_ConvertString(typeName, Char_GetWideCode(), manager->TypeNameUtf16, TEXTCODE_UTF16LE);
    manager->Slots = static_cast<HANDLE_HEADER**>(VQ_ALLOC_ZEROED(sizeof(HANDLE_HEADER*) * maxCount));
    if (manager->Slots == nullptr) {
        ClearManagerKeepingCounter(manager);
        return -1;
    }
    Handle_ListInit(&manager->First, &manager->Last);
    Thread_InitLock(&manager->Lock);
    manager->Initialised = 1;
    return 0;
}

int Handle_UnregisterType(int type)
{
    if (type < 0 || type >= HANDLE_TYPE_COUNT) return -1;
    HANDLE_TYPE_MANAGER* manager = &g_HandleTypeManagers[type];
    if (!manager->Initialised) return -1;
    Handle_DeleteAll(type, nullptr);
    VQ_FREE(manager->Slots);
    Thread_DeleteLock(&manager->Lock);
    ClearManagerKeepingCounter(manager);
    return 0;
}

int Handle_Create(int type, int asyncFlag, int wantedHandle)
{
    if (type < 0 || type >= HANDLE_TYPE_COUNT) return -1;
    HANDLE_TYPE_MANAGER* manager = &g_HandleTypeManagers[type];
    if (!manager->Initialised) return -1;
    VQ_LOCK(&manager->Lock);

    if (manager->LiveCount == manager->MaxCount) {
        VQ_UNLOCK(&manager->Lock);
        Log_Printf(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", manager->TypeNameUtf16,
                   manager->MaxCount);
        return -1;
    }

    // A wanted handle of another type, or whose slot lies beyond the table, is ignored.
    if (wantedHandle >= 0 && ((wantedHandle & HANDLE_TYPE_MASK) != manager->TypeBits ||
                              (wantedHandle & HANDLE_SLOT_MASK) >= manager->MaxCount))
        wantedHandle = -1;
    const int slot = ChooseSlot(manager, wantedHandle);

    void* memory = VQ_ALLOC_ZEROED(manager->DataSize);
    if (memory == nullptr) {
        VQ_UNLOCK(&manager->Lock);
        Log_Printf(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", manager->TypeNameUtf16);
        return -1;
    }
    auto* record = new (memory) HANDLE_HEADER{};

    int check;
    if (wantedHandle >= 0) {
        check = (wantedHandle & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT;
    } else {
        check = manager->CheckCounter + 1;
        if (check >= HANDLE_CHECK_LIMIT) check = 0;
        manager->CheckCounter = check;
    }

    record->Check = check;
    record->DataSize = manager->DataSize;
    record->LoadingCount.store(asyncFlag ? 1 : 0);
    record->RequestSlot.store(-1);
    const int handle = (check << HANDLE_CHECK_SHIFT) | manager->TypeBits | slot;
    record->Handle = handle;
    manager->Slots[slot] = record;

    if (manager->LiveCount == 0) {
        manager->LowestSlot = slot;
        manager->HighestSlot = slot;
    } else {
        if (slot < manager->LowestSlot) manager->LowestSlot = slot;
        if (slot > manager->HighestSlot) manager->HighestSlot = slot;
    }
    ++manager->LiveCount;

    Handle_ListAdd(&manager->First, &record->Node, handle, record);
    if (manager->InitCallback != nullptr) manager->InitCallback(record);
    VQ_UNLOCK(&manager->Lock);
    return handle;
}

int Handle_Delete(int handle)
{
    bool kept;
    return DeleteHandle(handle, &kept);
}

// ---- Public functions -------------------------------------------------------------------------

int DeleteAnyHandle(int handle) { return Handle_Delete(handle); }

int Handle_DeleteAll(int type, HANDLE_DELETE_FILTER filter)
{
    if (type < 0 || type >= HANDLE_TYPE_COUNT) return -1;
    HANDLE_TYPE_MANAGER* manager = &g_HandleTypeManagers[type];
    if (!manager->Initialised) return -1;
    for (;;) {
        VQ_LOCK(&manager->Lock);
        int found = -1;
        for (int slot = manager->LowestSlot; slot <= manager->HighestSlot; ++slot) {
            HANDLE_HEADER* record = manager->Slots[slot];
            if (record != nullptr && (filter == nullptr || filter(record) == 0)) {
                found = record->Handle;
                break;
            }
        }
        VQ_UNLOCK(&manager->Lock);
        if (found < 0) return 0;
        bool kept;
        DeleteHandle(found, &kept);
        // A record its callback keeps is met again by the next scan: give the threads whose work
        // the callback waits for a chance to run first.
        if (kept) WaitForLoads();
    }
}

HANDLE_HEADER* Handle_GetData(int handle)
{
    if (handle < 0) return nullptr;
    return FindRecord(ManagerOf(handle), handle);
}

int Handle_ResizeData(int handle, int newSize)
{
    HANDLE_HEADER* record = Handle_GetData(handle);
    if (record == nullptr || newSize < static_cast<int>(sizeof(HANDLE_HEADER))) return -1;
    if (record->DataSize == newSize) return 0;

    HANDLE_TYPE_MANAGER* manager = ManagerOf(handle);
    VQ_LOCK(&manager->Lock);
    record = FindRecord(manager, handle);
    if (record == nullptr) {
        VQ_UNLOCK(&manager->Lock);
        return -1;
    }
    auto* resized = static_cast<HANDLE_HEADER*>(VQ_REALLOC(record, newSize));
    if (resized == nullptr) {
        VQ_UNLOCK(&manager->Lock);
        return -1;
    }
    if (resized != record) {
        manager->Slots[handle & HANDLE_SLOT_MASK] = resized;
        resized->Node.Data = resized;
        resized->Node.Prev->Next = &resized->Node;
        resized->Node.Next->Prev = &resized->Node;
    }
    resized->DataSize = newSize;
    VQ_UNLOCK(&manager->Lock);
    return 0;
}

int Handle_SetDeleteNotify(int handle, int* notify)
{
    HANDLE_HEADER* record = Handle_GetData(handle);
    if (record == nullptr) return -1;
    record->DeleteNotify = notify;
    return 0;
}

int Handle_IsAsyncLoading(int handle)
{
    HANDLE_HEADER* record = Handle_GetData(handle);
    if (record == nullptr) return -1;
    return record->LoadingCount.load() != 0 ? 1 : 0;
}

int Handle_SetAsyncLoadRequest(int handle, int requestSlot)
{
    HANDLE_HEADER* record = Handle_GetData(handle);
    if (record == nullptr) return -1;
    // The slot first: once the count is raised, a worker that ran the load already may finish the
    // step and delete the handle.
    ASyncLoad_SetRequestOwner(requestSlot, handle);
    record->RequestSlot.store(requestSlot);
    record->LoadingCount.fetch_add(1);
    return 0;
}

int Handle_QueueAsyncLoad(int handle, ASYNC_REQUEST* request)
{
    HANDLE_HEADER* record = Handle_GetData(handle);
    if (record == nullptr || request == nullptr) return -1;
    request->OwnerHandle = handle;
    record->LoadingCount.fetch_add(1);
    // Until the request is in the table no worker can finish the step, so the record stays.
    const int slot = ASyncLoad_AddRequest(request, &record->RequestSlot);
    if (slot < 0) record->LoadingCount.fetch_sub(1);
    return slot;
}

int Handle_FinishAsyncLoadStep(int handle)
{
    HANDLE_HEADER* record = Handle_GetData(handle);
    if (record == nullptr) return -1;
    record->LoadingCount.fetch_sub(1);
    return 0;
}

int Handle_BlockUntilLoaded(int handle)
{
    if (handle < 0) return -1;
    HANDLE_TYPE_MANAGER* manager = ManagerOf(handle);
    if (!manager->Initialised) return -1;
    VQ_LOCK(&manager->Lock);
    HANDLE_HEADER* record = FindRecord(manager, handle);
    if (record != nullptr && record->LoadingCount.load() != 0) record = WaitWhileLoading(manager, handle);
    VQ_UNLOCK(&manager->Lock);
    return record != nullptr ? 0 : -1;
}

void Handle_ListInit(HANDLE_LIST_NODE* first, HANDLE_LIST_NODE* last)
{
    first->Handle = -1;
    first->Data = nullptr;
    first->Prev = nullptr;
    first->Next = last;
    last->Handle = -1;
    last->Data = nullptr;
    last->Prev = first;
    last->Next = nullptr;
}

void Handle_ListAdd(HANDLE_LIST_NODE* after, HANDLE_LIST_NODE* node, int handle, void* data)
{
    node->Handle = handle;
    node->Data = data;
    node->Prev = after;
    node->Next = after->Next;
    after->Next->Prev = node;
    after->Next = node;
}

void Handle_ListRemove(HANDLE_LIST_NODE* node)
{
    node->Prev->Next = node->Next;
    node->Next->Prev = node->Prev;
}

}  // namespace ViRez
