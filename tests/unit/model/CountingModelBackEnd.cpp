// The counting model back end (see CountingModelBackEnd.h).
#include "CountingModelBackEnd.h"

#include <cstdlib>
#include <cstring>

namespace CountingModelBackEnd {

using namespace ViRez;

Counts g_Counts;
std::vector<MODEL_MESH*> g_Rendered;
int g_FailBlockCreationAfter = -1;
int g_BlockIndexRoom = -1;

namespace {

// NewBuffer raises it and FreeBuffer lowers it for each non-null buffer. Reset leaves it alone, so
// buffers still held across a Reset stay counted.
int g_liveBuffers = 0;

// This layout lies over the memory a block's DeviceObjects points at, so that memory must exist
// and be large enough before any callback touches the block.
struct DeviceBuffers {
    Vertex* Vertices;
    uint16_t* Indices;
};

DeviceBuffers& Buffers(const MODEL_VERTEX_BUFFER_BLOCK* block)
{
    return *static_cast<DeviceBuffers*>(block->DeviceObjects);
}

// A request for 0 bytes is counted and still allocates one zeroed byte, so a null pointer keeps
// meaning that no buffer was made.
void* NewBuffer(size_t bytes)
{
    if (bytes == 0) ++g_Counts.ZeroSizedBuffers;
    ++g_liveBuffers;
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void FreeBuffer(void* buffer)
{
    if (buffer == nullptr) return;
    --g_liveBuffers;
    std::free(buffer);
}

int CreateBlockBuffers(MODEL_VERTEX_BUFFER_BLOCK* block, int, int, int, int)
{
    // With a value of 2, two calls lower it to 1 and then 0, and the third call fails and sets it
    // back to -1, so later creations succeed again.
    if (g_FailBlockCreationAfter == 0) {
        g_FailBlockCreationAfter = -1;
        return -1;
    }
    if (g_FailBlockCreationAfter > 0) --g_FailBlockCreationAfter;
    // This comes after the countdown, so a block refused for its size has still used up one step
    // of it. A count equal to the room passes. Nothing has been allocated or counted at this
    // point.
    if (g_BlockIndexRoom >= 0 && block->IndexCount > g_BlockIndexRoom) return -1;
    ++g_Counts.BlockCreates;
    block->VertexSize = sizeof(Vertex);
    DeviceBuffers& b = Buffers(block);
    b.Vertices = static_cast<Vertex*>(NewBuffer(sizeof(Vertex) * static_cast<size_t>(block->VertexCount)));
    b.Indices = static_cast<uint16_t*>(NewBuffer(2 * static_cast<size_t>(block->IndexCount)));
    // The block's data pointers are the device buffers themselves, so whatever is written through
    // them shows up at once in BlockVertices and BlockIndices. That leaves HandOverBlock nothing
    // to copy and FreeBlockCopies nothing to free.
    block->VertexData = b.Vertices;
    block->IndexData = b.Indices;
    return 0;
}

// The float index of the position in each kind's record.
int PositionOffset(int kind) { return kind == MODEL_LIST_SKIN4 ? 4 : kind == MODEL_LIST_SKIN8 ? 12 : 0; }

// Copies lie one after another: with 4 vertices in the list, vertex 2 of copy 1 goes to entry 1 *
// 4 + 2 = 6 after BlockFirstVertex. The block needs room for copies * VertexCount entries from
// there.
void WriteListVertices(const MODELBASE_HANDLE_DATA*, const MODELBASE_TRIANGLE_LIST* list, int, int, int, int copies)
{
    auto* out = static_cast<Vertex*>(list->Block->VertexData) + list->BlockFirstVertex;
    for (int c = 0; c < copies; ++c) {
        for (int i = 0; i < list->VertexCount; ++i) {
            Vertex& v = out[c * list->VertexCount + i];
            v.X = static_cast<const float*>(Model_GetListPositionRecord(list, i))[PositionOffset(list->Kind)];
            const uint8_t* indices = nullptr;
            // Other kinds leave the pointer null and pass index 0 for all four blend bytes.
            if (list->Kind == MODEL_LIST_SKIN4)
                indices = static_cast<const MODEL_POSITION_SKIN4*>(Model_GetListPositionRecord(list, i))->Indices;
            for (int j = 0; j < 4; ++j)
                v.Blend[j] = Model_GetPackBlendIndex(list, indices != nullptr ? indices[j] : 0, c);
            v.Copy = c;
            v.Record = i;
        }
    }
}

int HandOverBlock(MODEL_VERTEX_BUFFER_BLOCK*, int)
{
    ++g_Counts.HandOvers;
    return 0;
}

void FreeBlockCopies(MODEL_VERTEX_BUFFER_BLOCK*) {}

void ReleaseBlock(MODEL_VERTEX_BUFFER_BLOCK* block, int)
{
    DeviceBuffers& b = Buffers(block);
    // Counted only while a buffer is held. Together with the clearing below, this makes a second
    // release of the same block change nothing.
    if (b.Vertices != nullptr || b.Indices != nullptr) ++g_Counts.BlockReleases;
    FreeBuffer(b.Vertices);
    FreeBuffer(b.Indices);
    b = DeviceBuffers{};
    block->VertexData = block->IndexData = nullptr;
}

int SetupModelListBuffer(MODEL_HANDLE_DATA*, MODELBASE_TRIANGLE_LIST* list, MODEL_TRIANGLE_LIST* modelList, int)
{
    // The result is 1 only when a buffer was made here. The vertex size comes from the block,
    // where CreateBlockBuffers sets it, so the block has to be created first.
    if (list->Block == nullptr || modelList->Buffer->VertexBuffer != nullptr) return 0;
    modelList->Buffer->VertexBuffer = NewBuffer(list->Block->VertexSize * static_cast<size_t>(list->VertexCount));
    ++g_Counts.ModelBuffers;
    return 1;
}

void ReleaseModelListBuffer(MODEL_TRIANGLE_LIST_BUFFER* buffer)
{
    if (buffer->VertexBuffer == nullptr) return;
    FreeBuffer(buffer->VertexBuffer);
    buffer->VertexBuffer = nullptr;
    ++g_Counts.ModelBufferReleases;
}

int SetupBase(int base, int value, int async)
{
    return Model_SetupModelBaseVertexBufferOn(&g_Device, base, value, async);
}
int SetupModel(int model, int async) { return Model_SetupModelVertexBufferOn(&g_Device, model, async); }
int ReleaseBase(int base) { return Model_ReleaseModelBaseVertexBufferOn(&g_Device, base); }
int ReleaseModel(int model) { return Model_ReleaseModelVertexBufferOn(&g_Device, model); }
int TerminateBase(MODELBASE_HANDLE_DATA*) { return ++g_Counts.TerminateBases, 0; }
int TerminateList(MODELBASE_TRIANGLE_LIST*) { return ++g_Counts.TerminateLists, 0; }
int Terminate() { return ++g_Counts.Terminates, 0; }
int Refresh(int) { return ++g_Counts.Refresh, 0; }
int Begin(MODEL_HANDLE_DATA*) { return ++g_Counts.Begin, 0; }
int Render(MODEL_MESH* mesh, int)
{
    // Keeps the pointer in call order, not a copy of the mesh, so it can be used only while the
    // Model lives.
    g_Rendered.push_back(mesh);
    return 0;
}
int End() { return ++g_Counts.End, 0; }

}  // namespace

const MODEL_VERTEX_BUFFER_DEVICE g_Device = {
    1,
    0,
    1,
    CreateBlockBuffers,
    WriteListVertices,
    HandOverBlock,
    FreeBlockCopies,
    ReleaseBlock,
    SetupModelListBuffer,
    ReleaseModelListBuffer,
};

const MODEL_BACKEND_OPS g_Ops = {
    SetupBase, SetupModel, ReleaseBase, ReleaseModel, TerminateBase, TerminateList,
    Terminate, Refresh,    Begin,       Render,       End,
};

const Vertex* BlockVertices(const MODEL_VERTEX_BUFFER_BLOCK* block) { return Buffers(block).Vertices; }
const uint16_t* BlockIndices(const MODEL_VERTEX_BUFFER_BLOCK* block) { return Buffers(block).Indices; }
int LiveDeviceBuffers() { return g_liveBuffers; }

// Both failure settings are switched off too, so a failure that was armed but never reached does
// not carry over.
void Reset()
{
    g_Counts = Counts{};
    g_Rendered.clear();
    g_FailBlockCreationAfter = -1;
    g_BlockIndexRoom = -1;
}

}  // namespace CountingModelBackEnd
