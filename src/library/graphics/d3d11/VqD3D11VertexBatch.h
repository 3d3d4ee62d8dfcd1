// Direct3D 11 vertex kinds, input layouts and the vertex batch: draw functions append vertices to
// a system-memory array that is drawn with one call when something forces it.
#pragma once

#include <cstdint>

#include "PlatformD3D11.h"
#include "handle/VqASyncLoad.h"

namespace ViRez {

constexpr int D3D11_VERTEX_KIND_COUNT = 7;  // 0-2 the 2D group, 3-6 the 3D kinds
constexpr int D3D11_VERTEX_BATCH_BYTES = 65536;
constexpr int D3D11_STANDARD_VERTEX_BUFFER_BYTES = 65536;

// A vertex kind's standard vertex-shader file name, its stride (20, 28, 40, 16, 24, 48, 88 in kind
// order) and its input elements, ended by one with a null semantic (a COLOR element's format is
// DXGI_FORMAT_UNKNOWN here: the layout takes the vertex colour format).
struct VERTEX_KIND_LAYOUT {
    const char* ShaderFile;
    int Size;
    D3D11_INPUT_ELEMENT_DESC Elements[11];
};
extern const VERTEX_KIND_LAYOUT g_D3D11VertexKindLayouts[D3D11_VERTEX_KIND_COUNT];

// The standard input layouts (by kind) and the standard vertex buffer the batch uploads into.
struct D3D11_VERTEX_OBJECTS {
    ID3D11InputLayout* Layouts[D3D11_VERTEX_KIND_COUNT];
    ID3D11InputLayout* SimpleTransferLayout;  // POSITION float2, TEXCOORD 0 and 1 float2: 24-byte vertices
    ID3D11Buffer* StandardBuffer;
};
extern D3D11_VERTEX_OBJECTS g_D3D11VertexObjects;

// The batch (main thread only).
struct D3D11_VERTEX_BATCH {
    alignas(16) uint8_t Vertices[D3D11_VERTEX_BATCH_BYTES];
    uint8_t* WritePosition;  // Vertices + Count x stride of the kind
    int Count;
    int KindGroup;  // always 0: the 2D kinds
    int Kind;       // 0 VERTEX_NOTEX_2D, 1 VERTEX2D, 2 VERTEX_BLENDTEX_2D
    int Topology;   // D3D11_PRIMITIVE_TOPOLOGY, 4 (triangle list) for every batched draw
    uint32_t DrawColor;
    int DrawCount;  // draw calls made by flushes (statistics and tests)
};
extern D3D11_VERTEX_BATCH g_D3D11VertexBatch;

// Empties the batch: count 0, kind group 0, kind 1, draw colour 0xFFFFFFFF, write position at
// the start (the skip-draw flag lives in the render-state cache).
void Graphics_D3D11_VertexBatch_Reset();

// The seven standard layouts against the kinds' vertex shaders and the simple-transfer layout
// against its vertex shader (after the base shaders); 0 or -1 with its log line (the layouts made
// before the failure stay).
int Graphics_D3D11_InputLayout_CreateBase();
int Graphics_D3D11_InputLayout_ReleaseBase();  // 0, -1 without a device
// The 64 KB standard vertex buffer; 0 or -1 with its log line.
int Graphics_D3D11_VertexBuffer_CreateStandard();
int Graphics_D3D11_VertexBuffer_ReleaseStandard();

// Draws the pending vertices with one upload of the used bytes and one Draw, unless the skip-draw
// flag is set or the end was requested, and empties the batch; kindGroup >= 0 becomes the kind
// group. With loadingThreadFlag the main thread runs it and its result is returned. 0, or -1
// without a device (the batch is kept).
int Graphics_D3D11_VertexBatch_Flush(int kindGroup, int loadingThreadFlag);
int Graphics_D3D11_VertexBatch_Flush_RunRequest(MAIN_THREAD_CALL* call);

}  // namespace ViRez
