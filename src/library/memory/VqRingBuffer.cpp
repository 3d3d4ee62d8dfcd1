// The growable byte ring.
#include "memory/VqRingBuffer.h"

#include <climits>

#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// A position equal to the capacity means 0.
void NormalisePositions(RING_BUFFER* ring)
{
    if (ring->ReadPosition == ring->Capacity) ring->ReadPosition = 0;
    if (ring->WritePosition == ring->Capacity) ring->WritePosition = 0;
}

// Copies n bytes starting at the read position, wrapping at the end of the storage.
void CopyOut(const RING_BUFFER* ring, uint8_t* destination, int n)
{
    const int first = ring->Capacity - ring->ReadPosition;
    if (n > first) {
        Memory_Copy(destination, ring->Data + ring->ReadPosition, static_cast<uint32_t>(first));
        Memory_Copy(destination + first, ring->Data, static_cast<uint32_t>(n - first));
    } else {
        Memory_Copy(destination, ring->Data + ring->ReadPosition, static_cast<uint32_t>(n));
    }
}

}  // namespace

int RingBuffer_Initialize(RING_BUFFER* ring)
{
    ring->Data = nullptr;
    ring->ReadPosition = 0;
    ring->WritePosition = 0;
    ring->Stored = 0;
    ring->Capacity = 0;
    return 0;
}

int RingBuffer_Reserve(RING_BUFFER* ring, int n)
{
    NormalisePositions(ring);
    if (n <= 0 || static_cast<int64_t>(ring->Capacity) >= static_cast<int64_t>(ring->Stored) + n) return 0;

    const int64_t capacity = static_cast<int64_t>(ring->Stored) * 3 / 2 + n + 1000;
    uint8_t* data = capacity <= INT_MAX ? static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(capacity))) : nullptr;
    // Mend: a failed growth keeps the storage and the bytes it holds: the caller gets -1 and can
    // still read what was stored (freeing them here would lose data the producer had already
    // handed over). A capacity past the int range is such a failure, not a wrapped size.
    if (data == nullptr) {
        Log_Printf(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)",
                   capacity <= INT_MAX ? static_cast<int>(capacity) : INT_MAX);
        return -1;
    }
    if (ring->Stored > 0) CopyOut(ring, data, ring->Stored);
    VQ_FREE(ring->Data);
    ring->Data = data;
    ring->ReadPosition = 0;
    ring->WritePosition = ring->Stored;
    ring->Capacity = static_cast<int>(capacity);
    return 0;
}

int RingBuffer_Read(RING_BUFFER* ring, void* destination, int n, int peek)
{
    // Mend: a negative count is refused, and a count of 0 copies and moves nothing. Taken as
    // counts, a negative n would copy a huge size and raise the stored count, and n = 0 would
    // take the read position modulo the capacity, which is 0 while nothing was ever reserved.
    if (n < 0 || ring->Stored < n) return -1;
    NormalisePositions(ring);
    if (n == 0) return 0;
    CopyOut(ring, static_cast<uint8_t*>(destination), n);
    if (peek == 0) {
        ring->Stored -= n;
        ring->ReadPosition = static_cast<int>((static_cast<int64_t>(ring->ReadPosition) + n) % ring->Capacity);
    }
    return 0;
}

int RingBuffer_Terminate(RING_BUFFER* ring)
{
    VQ_FREE(ring->Data);
    return RingBuffer_Initialize(ring);
}

}  // namespace ViRez
