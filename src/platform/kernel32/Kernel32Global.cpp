// KERNEL32 global memory: the blocks behind clipboard data; resources, which Linux programs lack. Every block is known, so a handle
// that is not a live block is refused instead of being used.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "PlatformKernel32.h"

namespace {

// Serves global memory from the C heap and records each block's size and lock count in one map
// keyed by address. The handle is the address itself, so locking moves nothing and only counts.
// The other block functions look the handle up under the shared mutex before touching the memory.
// The resource functions at the end never find anything, and MulDiv is plain arithmetic that
// shares no state.
struct Block {
    SIZE_T size;
    long locks;
};

std::mutex g_globalMutex;
std::map<void*, Block> g_blocks;

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size)
{
    // Requests above 1 TiB (2 to the power 40 bytes) are refused before reaching the heap.
    if (size > (SIZE_T{1} << 40)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A size of 0 still gets one byte, so the handle is a distinct non-null address; GlobalSize
    // reports 0 for it.
    void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(size != 0 ? size : 1, 1) : std::malloc(size != 0 ? size : 1);
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_globalMutex);
    g_blocks[memory] = Block{size, 0};
    return memory;
}

// Returns null on success and the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL block)
{
    if (block == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(g_globalMutex);
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    // The entry goes before the memory does: once freed, the address may be handed to another
    // thread's GlobalAlloc, which then records it under the same key.
    g_blocks.erase(it);
    std::free(block);
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL block)
{
    std::lock_guard<std::mutex> lock(g_globalMutex);
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++it->second.locks;
    return block;
}

BOOL GlobalUnlock(HGLOBAL block)
{
    std::lock_guard<std::mutex> lock(g_globalMutex);
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // After two locks the first unlock returns TRUE and the second FALSE with NO_ERROR, which
    // tells "now unlocked" from a bad handle. The count never drops below 0.
    if (it->second.locks > 0) --it->second.locks;
    SetLastError(NO_ERROR);
    return it->second.locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL block)
{
    std::lock_guard<std::mutex> lock(g_globalMutex);
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second.size;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T size, UINT flags)
{
    std::lock_guard<std::mutex> lock(g_globalMutex);
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const SIZE_T old = it->second.size;
    void* memory = std::realloc(block, size != 0 ? size : 1);
    // realloc leaves the old block intact on failure, so its entry stays and the handle remains
    // usable.
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Only the added bytes are cleared: growing from 10 to 16 clears offsets 10 to 15.
    if ((flags & GMEM_ZEROINIT) && size > old) std::memset(static_cast<char*>(memory) + old, 0, size - old);
    const long locks = it->second.locks;
    // Erase before inserting: realloc may return the same address, and the reverse order would
    // then drop the new entry.
    g_blocks.erase(it);
    g_blocks[memory] = Block{size, locks};
    return memory;
}

// Returns -1 for a zero denominator or a result outside int, which a caller cannot tell from a
// true -1.
int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0) return -1;
    const long long product = static_cast<long long>(number) * numerator;
    // Rounded half away from zero, as on the platform.
    long long result = product / denominator;
    const long long remainder = product % denominator;
    // For -7 * 1 / 2 the quotient is -3 and the remainder -1; 2 * 1 >= 2, so the result becomes
    // -4. Widening first keeps the negation of INT_MIN from overflowing.
    if (2 * (remainder < 0 ? -remainder : remainder) >= (denominator < 0 ? -static_cast<long long>(denominator) : denominator))
        result += ((product < 0) != (denominator < 0)) ? -1 : 1;
    if (result > INT_MAX || result < INT_MIN) return -1;
    return static_cast<int>(result);
}

HRSRC FindResourceW(HMODULE, LPCWSTR, LPCWSTR)
{
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    if (resource == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Passes the handle through, so the null from LoadResource stays null.
LPVOID LockResource(HGLOBAL resource)
{
    return resource;
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    if (resource == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}
