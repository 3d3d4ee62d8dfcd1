// A growable byte ring for streams produced and consumed in chunks (received network data,
// sample data of the software sound player). The producer reserves room, copies its bytes in at
// the write position itself (in two copies when they pass the end of the storage) and advances
// the write position by n modulo the capacity and the stored count by n.
#pragma once

#include <cstdint>

namespace ViRez {

struct RING_BUFFER {
    uint8_t* Data;      // the storage, or null
    int ReadPosition;   // offset of the oldest stored byte
    int WritePosition;  // offset where the next byte goes
    int Stored;         // number of stored bytes
    int Capacity;       // size of the storage in bytes
};

int RingBuffer_Initialize(RING_BUFFER* ring);
// Makes sure n more bytes fit, growing the storage to stored x 3 / 2 + n + 1000 bytes when they
// do not. On failure (out of memory, or a size past the int range) the stored data stays as it
// was, the failure is logged and -1 returned.
int RingBuffer_Reserve(RING_BUFFER* ring, int n);
// Copies the n oldest bytes to the destination and, unless peek is set, removes them; -1 with
// nothing copied when fewer than n are stored.
int RingBuffer_Read(RING_BUFFER* ring, void* destination, int n, int peek);
int RingBuffer_Terminate(RING_BUFFER* ring);

}  // namespace ViRez
