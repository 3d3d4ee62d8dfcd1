// A counting model back end for the tests and the benchmark: it stands in for one graphics API's
// model operations, runs the shared vertex-buffer steps over device buffers kept in memory, and
// counts what it is asked to do. A creation can be made to fail.
#pragma once

#include <cstdint>
#include <vector>

#include "model/VqModelBackEnd.h"

namespace CountingModelBackEnd {

// One vertex as the counting device stores it (16 bytes).
struct Vertex {
    float X;
    uint8_t Blend[4];  // blend-index bytes of matrix 0 of the record, per copy rule
    int32_t Copy;
    int32_t Record;  // the list vertex it was made from
};

struct Counts {
    int Begin = 0, End = 0, Refresh = 0;
    int BlockCreates = 0, BlockReleases = 0, HandOvers = 0;
    int ModelBuffers = 0, ModelBufferReleases = 0;
    int TerminateLists = 0, TerminateBases = 0, Terminates = 0;
    int ZeroSizedBuffers = 0;
};

extern Counts g_Counts;
extern std::vector<ViRez::MODEL_MESH*> g_Rendered;
// The next n block creations succeed, the one after fails (-1: none fails).
extern int g_FailBlockCreationAfter;
// A block of more indices than this is refused, as a device refuses a buffer too large (-1: none).
extern int g_BlockIndexRoom;
extern const ViRez::MODEL_BACKEND_OPS g_Ops;
extern const ViRez::MODEL_VERTEX_BUFFER_DEVICE g_Device;

// Device buffers of blocks, as handed over.
const Vertex* BlockVertices(const ViRez::MODEL_VERTEX_BUFFER_BLOCK* block);
const uint16_t* BlockIndices(const ViRez::MODEL_VERTEX_BUFFER_BLOCK* block);
int LiveDeviceBuffers();

void Reset();

}  // namespace CountingModelBackEnd
