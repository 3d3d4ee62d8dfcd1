// Direct3D 9 system-memory pools: reusable off-screen plain surfaces and textures in the SYSTEMMEM
// pool through which uploads into unlockable (DEFAULT) textures and read-backs go, found again by
// exact size and format, at most sixteen of a kind in use, evicted by use count when the pool is
// full and released after two seconds of idleness.
#include <cstring>

#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "handle/VqASyncLoad.h"
#include "handle/VqMainThreadCall.h"
#include "handle/VqThread.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqSystemWin.h"

namespace ViRez {

// Keeps system-memory surfaces and textures alive between transfers so that the same size and
// format need not be created on the device each time. An acquire looks for an idle entry of the
// same kind, otherwise fills a free slot or evicts one, and hands back an index into the pool's
// Entries; the caller gives that index back with the matching Return. Both pools share the
// templates below, and overloads chosen by entry type supply what differs. Acquire and Return take
// a loading-thread flag that sends the work to the main thread, since the pools have no lock of
// their own. Idle entries go through ReleaseIdle, everything at once through Pools_Release.
D3D9_SYSMEM_SURFACE_POOL g_D3D9SysMemSurfacePool;
D3D9_SYSMEM_TEXTURE_POOL g_D3D9SysMemTexturePool;

namespace {

// Compares only what describes the object, not Valid, InUse or the counters, so a key with nothing
// else filled in can be matched against live entries. A new property of an entry must be added
// here, or objects of different kinds would be handed out for each other.
bool SameKind(const D3D9_SYSMEM_SURFACE_ENTRY& e, const D3D9_SYSMEM_SURFACE_ENTRY& key)
{
    return e.Width == key.Width && e.Height == key.Height && e.Format == key.Format;
}
bool SameKind(const D3D9_SYSMEM_TEXTURE_ENTRY& e, const D3D9_SYSMEM_TEXTURE_ENTRY& key)
{
    return e.CubeMap == key.CubeMap && e.Width == key.Width && e.Height == key.Height && e.MipLevels == key.MipLevels &&
           e.Format == key.Format;
}
// The pointer is cleared after the release, so a second call on the same entry does nothing
// instead of dropping a reference twice.
void ReleaseObject(D3D9_SYSMEM_SURFACE_ENTRY& e)
{
    if (e.Surface != nullptr) D3D9API_Object_Release(e.Surface);
    e.Surface = nullptr;
}
void ReleaseObject(D3D9_SYSMEM_TEXTURE_ENTRY& e)
{
    if (e.Texture != nullptr) D3D9API_Object_Release(e.Texture);
    e.Texture = nullptr;
}
// Overloads that let AcquireEntry create either kind from the entry's type alone.
int CreateEntry(D3D9_SYSMEM_SURFACE_ENTRY* e) { return Graphics_D3D9_SysMemSurfacePool_CreateEntry(e); }
int CreateEntry(D3D9_SYSMEM_TEXTURE_ENTRY* e) { return Graphics_D3D9_SysMemTexturePool_CreateEntry(e); }

// Empties a valid slot and lowers the pool's count. Callers check Valid first, because a call on
// an empty slot would still decrement the count. The size and format stay behind, but nothing
// reads them while Valid is 0.
template <typename Entry> void ClearEntry(Entry& e, int& count)
{
    ReleaseObject(e);
    e.Valid = 0;
    e.InUse = 0;
    e.UseCount = 0;
    --count;
}

// With onlyUnused 0 entries in use go too, so an index still held by a caller then refers to an
// empty slot; with any other value only returned entries go.
template <typename Pool> int ReleaseEntries(Pool& pool, int onlyUnused)
{
    for (auto& e : pool.Entries)
        if (e.Valid != 0 && (onlyUnused == 0 || e.InUse == 0)) ClearEntry(e, pool.Count);
    if (pool.Count < 0) pool.Count = 0;
    return 0;
}

// Acquire steps 2-4 on the main thread.
template <typename Pool, typename Entry> int AcquireEntry(Pool& pool, const Entry& key)
{
    // One pass does three jobs: it finds an idle match, counts the matches in use and remembers
    // the first empty slot for a later creation.
    int firstFree = -1, lastValid = -1, sameInUse = 0;
    for (int i = 0; i < D3D9_SYSMEM_POOL_ENTRIES; ++i) {
        Entry& e = pool.Entries[i];
        if (e.Valid == 0) {
            if (firstFree < 0) firstFree = i;
            continue;
        }
        lastValid = i;
        if (!SameKind(e, key)) continue;
        if (e.InUse == 0) {
            // Reuse raises UseCount, which protects a frequently wanted kind from eviction below.
            e.InUse = 1;
            ++e.UseCount;
            return i;
        }
        // A new entry is made only when every entry of its kind is in use and their number is
        // below this limit, so a kind never owns more entries than the limit. Stopping here
        // therefore cannot skip an idle match further on.
        if (++sameInUse >= D3D9_SYSMEM_POOL_MAX_IN_USE) return -1;
    }
    int index = -1;
    if (pool.Count >= D3D9_SYSMEM_POOL_ENTRIES || firstFree < 0) {
        // Full: the least used entry not in use goes (the highest index among equals).
        for (int i = 0; i < D3D9_SYSMEM_POOL_ENTRIES; ++i) {
            const Entry& e = pool.Entries[i];
            if (e.Valid == 0 || e.InUse != 0) continue;
            // The <= lets a later entry win a tie: with idle entries 0, 1 and 2 at use counts 3, 1
            // and 1, the index moves from 0 to 1 and then to 2.
            if (index < 0 || e.UseCount <= pool.Entries[index].UseCount) index = i;
        }
        // Every entry is in use, so nothing can be evicted; the AcquireWait functions try again
        // until one is returned.
        if (index < 0) return -1;
        ClearEntry(pool.Entries[index], pool.Count);
    } else {
        index = firstFree >= 0 ? firstFree : lastValid + 1;
    }
    Entry& e = pool.Entries[index];
    // The key has Valid 0, so the slot does not count as an entry while its object is being
    // created, and the sweep after a failed creation passes over it.
    e = key;
    e.UseCount = 1;
    if (CreateEntry(&e) != 0) {
        // The first failure may come from lack of memory, so all idle entries of this pool are
        // given up before the one retry. Entries in use are untouched.
        ReleaseEntries(pool, 1);
        if (CreateEntry(&e) != 0) {
            // The slot goes back to empty; the pool's count was not raised yet, so it needs no
            // correction.
            e = Entry{};
            return -1;
        }
    }
    e.Valid = 1;
    e.InUse = 1;
    ++pool.Count;
    return index;
}

// Only marks the entry idle: the object and its use count stay for the next acquire of the same
// kind. An index outside the pool, such as the -1 of a failed acquire, is ignored and still
// answers 0.
template <typename Pool> int ReturnEntry(Pool& pool, int index)
{
    if (index < 0 || index >= D3D9_SYSMEM_POOL_ENTRIES) return 0;
    auto& e = pool.Entries[index];
    // Checking InUse keeps a second return of the same index from restarting the idle time.
    if (e.Valid != 0 && e.InUse != 0) {
        e.InUse = 0;
        e.ReturnTime = System_GetTimeMs();
    }
    return 0;
}

// Releases entries whose time since their return has reached D3D9_SYSMEM_POOL_IDLE_MS; the ">
// limit - 1" test includes the limit itself. Off the main thread it does nothing and answers -1,
// so the entries are not changed while the main thread works on them.
template <typename Pool> int ReleaseIdle(Pool& pool)
{
    if (System_IsMainThread() == 0) return -1;
    const int now = System_GetTimeMs();
    for (auto& e : pool.Entries)
        if (e.Valid != 0 && e.InUse == 0 && now - e.ReturnTime > D3D9_SYSMEM_POOL_IDLE_MS - 1)
            ClearEntry(e, pool.Count);
    if (pool.Count < 0) pool.Count = 0;
    return 0;
}

// Takes plain integers, the format included, so that the same function serves a direct call and
// one passed through MainThreadCall_Run. The narrowing to 16 bits relies on the caller having
// checked the size with FitsEntry.
int AcquireSurfaceOnMainThread(int width, int height, int format)
{
    D3D9_SYSMEM_SURFACE_ENTRY key{};
    key.Width = static_cast<int16_t>(width);
    key.Height = static_cast<int16_t>(height);
    key.Format = static_cast<D3DFORMAT>(format);
    return AcquireEntry(g_D3D9SysMemSurfacePool, key);
}

int AcquireTextureOnMainThread(int cubeFlag, int width, int height, int mipLevels, int format)
{
    D3D9_SYSMEM_TEXTURE_ENTRY key{};
    // Reduced to 0 or 1 because SameKind compares the value itself: flags 1 and 4 must find the
    // same entry.
    key.CubeMap = cubeFlag != 0 ? 1 : 0;
    key.Width = static_cast<int16_t>(width);
    key.Height = static_cast<int16_t>(height);
    key.MipLevels = static_cast<uint8_t>(mipLevels);
    key.Format = static_cast<D3DFORMAT>(format);
    return AcquireEntry(g_D3D9SysMemTexturePool, key);
}

int ReturnSurfaceOnMainThread(int index) { return ReturnEntry(g_D3D9SysMemSurfacePool, index); }
int ReturnTextureOnMainThread(int index) { return ReturnEntry(g_D3D9SysMemTexturePool, index); }

// Sizes the pools' 16-bit fields hold (the device refuses larger surfaces anyway).
bool FitsEntry(int width, int height) { return width > 0 && height > 0 && width <= 32767 && height <= 32767; }

// The format must hold seven conversions in this order: result, width, height, format, allocation
// count, bytes and kilobytes. A total of 1536000 bytes is logged as 1500 KByte.
void LogCreateFailure(const char16_t* format, HRESULT hr, int width, int height, int fmt)
{
    const int total = Memory_GetAllocTotalSize();
    Log_Printf(format, static_cast<unsigned int>(hr), width, height, fmt, Memory_GetAllocCount(), total, total / 1024);
}

}  // namespace

// Creates the surface described by the entry's size and format and stores it in the entry; Valid,
// InUse and the pool's count are left to AcquireEntry. The entry's Surface is null after a failed
// creation.
int Graphics_D3D9_SysMemSurfacePool_CreateEntry(D3D9_SYSMEM_SURFACE_ENTRY* entry)
{
    if (entry == nullptr || D3D9API_Device_IsCreated() == 0) return -1;
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr =
        D3D9API_Device_CreateOffscreenPlainSurface(static_cast<UINT>(entry->Width), static_cast<UINT>(entry->Height),
                                                   entry->Format, D3DPOOL_SYSTEMMEM, &surface, nullptr);
    if (FAILED(hr) || surface == nullptr) {
        static const char16_t* kLine = u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d "
                                       u"SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
        LogCreateFailure(kLine, hr, entry->Width, entry->Height, entry->Format);
        D3D9_SYSMEM_SURFACE_POOL& pool = g_D3D9SysMemSurfacePool;
        // The pool's contents are listed only at the first failure, since a waiting acquire may
        // fail again every millisecond and would flood the log.
        if (pool.DumpWritten == 0) {
            pool.DumpWritten = 1;
            LogCreateFailure(u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d "
                             u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                             hr, entry->Width, entry->Height, entry->Format);
            Log_Printf(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", pool.Count);
            for (int i = 0; i < D3D9_SYSMEM_POOL_ENTRIES; ++i) {
                const D3D9_SYSMEM_SURFACE_ENTRY& e = pool.Entries[i];
                if (e.Valid == 0) continue;
                Log_PrintfWide(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, e.InUse, e.UseCount,
                               e.Width, e.Height, e.Format);
            }
        }
        entry->Surface = nullptr;
        return -1;
    }
    entry->Surface = surface;
    return 0;
}

// Works as the surface version does, with one Texture pointer that holds either a cube or a plain
// texture, as CubeMap says. Only the plain branch lists the pool after its first failure.
int Graphics_D3D9_SysMemTexturePool_CreateEntry(D3D9_SYSMEM_TEXTURE_ENTRY* entry)
{
    if (entry == nullptr || D3D9API_Device_IsCreated() == 0) return -1;
    HRESULT hr;
    if (entry->CubeMap != 0) {
        IDirect3DCubeTexture9* cube = nullptr;
        // A cube's faces are square, so the width alone gives the edge length; the height still
        // takes part in matching entries.
        hr = D3D9API_Device_CreateCubeTexture(static_cast<UINT>(entry->Width), entry->MipLevels, D3DUSAGE_DYNAMIC,
                                              entry->Format, D3DPOOL_SYSTEMMEM, &cube, nullptr);
        if (FAILED(hr) || cube == nullptr) {
            LogCreateFailure(
                u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                hr, entry->Width, entry->Height, entry->Format);
            entry->Texture = nullptr;
            return -1;
        }
        entry->Texture = cube;
        return 0;
    }
    IDirect3DTexture9* texture = nullptr;
    hr = D3D9API_Device_CreateTexture(static_cast<UINT>(entry->Width), static_cast<UINT>(entry->Height),
                                      entry->MipLevels, D3DUSAGE_DYNAMIC, entry->Format, D3DPOOL_SYSTEMMEM, &texture,
                                      nullptr);
    if (FAILED(hr) || texture == nullptr) {
        static const char16_t* kLine = u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                                       u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
        LogCreateFailure(kLine, hr, entry->Width, entry->Height, entry->Format);
        D3D9_SYSMEM_TEXTURE_POOL& pool = g_D3D9SysMemTexturePool;
        if (pool.DumpWritten == 0) {
            pool.DumpWritten = 1;
            LogCreateFailure(kLine, hr, entry->Width, entry->Height, entry->Format);
            Log_Printf(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", pool.Count);
            for (int i = 0; i < D3D9_SYSMEM_POOL_ENTRIES; ++i) {
                const D3D9_SYSMEM_TEXTURE_ENTRY& e = pool.Entries[i];
                if (e.Valid == 0) continue;
                Log_PrintfWide(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                               e.InUse, e.UseCount, e.CubeMap, e.Width, e.Height, e.MipLevels, e.Format);
            }
        }
        entry->Texture = nullptr;
        return -1;
    }
    entry->Texture = texture;
    return 0;
}

int Graphics_D3D9_SysMemSurfacePool_Acquire(int width, int height, D3DFORMAT format, int loadingThreadFlag)
{
    // The size is checked before it is narrowed: 40000 would become -25536 in a signed 16-bit
    // field.
    if (!FitsEntry(width, height)) return -1;
    if (loadingThreadFlag != 0)
        return MainThreadCall_Run(&MainThreadCall_Invoke<&AcquireSurfaceOnMainThread>, width, height,
                                  static_cast<int>(format));
    return AcquireSurfaceOnMainThread(width, height, static_cast<int>(format));
}

int Graphics_D3D9_SysMemTexturePool_Acquire(int cubeFlag, int width, int height, int mipLevels, D3DFORMAT format,
                                            int loadingThreadFlag)
{
    // The mip count is kept in 8 bits, so 256 would turn into 0, which Direct3D takes as a request
    // for the full chain.
    if (!FitsEntry(width, height) || mipLevels < 0 || mipLevels > 255) return -1;
    if (loadingThreadFlag != 0)
        return MainThreadCall_Run(&MainThreadCall_Invoke<&AcquireTextureOnMainThread>, cubeFlag, width, height,
                                  mipLevels, static_cast<int>(format));
    return AcquireTextureOnMainThread(cubeFlag, width, height, mipLevels, static_cast<int>(format));
}

// Derives the key from a graph's piece: the piece's texture size, the graph's mip count and the
// device format its format code maps to. Pieces of equal size and format thus share entries.
int Graphics_D3D9_SysMemTexturePool_AcquireForPiece(GRAPH_ORIGINAL* original, int piece, int loadingThreadFlag)
{
    if (original == nullptr || piece < 0 || piece >= original->PieceCount) return -1;
    const int index = original->FormatCode;
    // The code is used as an index into the ColorFormat table, so it must lie within it.
    if (index < 0 || index >= DEVICE_COLOR_FORMAT_COUNT) return -1;
    const GRAPH_TEXTURE_PIECE& p = original->Pieces[piece];
    return Graphics_D3D9_SysMemTexturePool_Acquire(original->Format.CubeMap != 0 ? 1 : 0, p.TextureWidth,
                                                   p.TextureHeight, original->MipLevels > 0 ? original->MipLevels : 1,
                                                   g_D3D9DeviceCaps.ColorFormat[index], loadingThreadFlag);
}

namespace {

// Waits for an entry with the message pump running, so a loading thread's transfer can wait for
// the main thread to return entries; -1 when the pump reports the end of the program.
template <typename Acquire> int Wait(Acquire acquire, int loadingThreadFlag)
{
    for (;;) {
        // A -1 from a failed creation looks the same as one from a pool in full use, so both are
        // retried.
        const int index = acquire();
        if (index >= 0) return index;
        // Only the main thread may pump messages; a loading thread just sleeps between attempts,
        // and its acquire runs on the main thread each time.
        if (loadingThreadFlag == 0 && System_ProcessMessages() != 0) return -1;
        Thread_SleepMs(1);
    }
}

}  // namespace

int Graphics_D3D9_SysMemSurfacePool_AcquireWait(int width, int height, D3DFORMAT format, int loadingThreadFlag)
{
    // A size that can never fit is refused here, because inside the loop its -1 would be retried
    // for ever.
    if (!FitsEntry(width, height)) return -1;
    return Wait([&] { return Graphics_D3D9_SysMemSurfacePool_Acquire(width, height, format, loadingThreadFlag); },
                loadingThreadFlag);
}

int Graphics_D3D9_SysMemTexturePool_AcquireWait(int cubeFlag, int width, int height, int mipLevels, D3DFORMAT format,
                                                int loadingThreadFlag)
{
    if (!FitsEntry(width, height)) return -1;
    return Wait(
        [&] {
            return Graphics_D3D9_SysMemTexturePool_Acquire(cubeFlag, width, height, mipLevels, format,
                                                           loadingThreadFlag);
        },
        loadingThreadFlag);
}

// The flag must tell which thread is calling: when set, the return is passed to the main thread,
// where the entry's fields are changed.
int Graphics_D3D9_SysMemSurfacePool_Return(int index, int loadingThreadFlag)
{
    if (loadingThreadFlag != 0) return MainThreadCall_Run(&MainThreadCall_Invoke<&ReturnSurfaceOnMainThread>, index);
    return ReturnSurfaceOnMainThread(index);
}

int Graphics_D3D9_SysMemTexturePool_Return(int index, int loadingThreadFlag)
{
    if (loadingThreadFlag != 0) return MainThreadCall_Run(&MainThreadCall_Invoke<&ReturnTextureOnMainThread>, index);
    return ReturnTextureOnMainThread(index);
}

int Graphics_D3D9_SysMemSurfacePool_Release(int onlyUnused)
{
    return ReleaseEntries(g_D3D9SysMemSurfacePool, onlyUnused);
}

int Graphics_D3D9_SysMemTexturePool_Release(int onlyUnused)
{
    return ReleaseEntries(g_D3D9SysMemTexturePool, onlyUnused);
}

// Empties both pools, entries in use included; the result is 0.
int Graphics_D3D9_Pools_Release()
{
    Graphics_D3D9_SysMemTexturePool_Release(0);
    return Graphics_D3D9_SysMemSurfacePool_Release(0);
}

int Graphics_D3D9_SysMemTexturePool_ReleaseIdle() { return ReleaseIdle(g_D3D9SysMemTexturePool); }
int Graphics_D3D9_SysMemSurfacePool_ReleaseIdle() { return ReleaseIdle(g_D3D9SysMemSurfacePool); }

int Graphics_D3D9_Pools_ReleaseObjects()
{
    for (D3D9_SYSMEM_TEXTURE_ENTRY& e : g_D3D9SysMemTexturePool.Entries) ReleaseObject(e);
    for (D3D9_SYSMEM_SURFACE_ENTRY& e : g_D3D9SysMemSurfacePool.Entries) ReleaseObject(e);
    return 0;
}

}  // namespace ViRez
