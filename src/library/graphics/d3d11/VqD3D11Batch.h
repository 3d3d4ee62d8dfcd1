// Direct3D 11 vertex kinds, their input layouts and the 2D vertex batch: draw functions append
// quads into a 64 KiB system-memory array and the batch is drawn with one upload of the used bytes
// and one Draw when something forces it (another kind or topology, a full array, a state change).
// Main thread only; a loading thread's flush is run by the main thread.
#pragma once

#include <cstdint>

#include "PlatformD3D11.h"
#include "handle/VqASyncLoad.h"

namespace ViRez {

// The seven vertex kinds shared by both hardware back ends.
enum VERTEX_KIND {
    VERTEX_KIND_NOTEX_2D = 0,    // VERTEX_NOTEX_2D: x, y, z, rhw, diffuse (20 bytes)
    VERTEX_KIND_2D = 1,          // VERTEX2D: x, y, z, rhw, diffuse, u, v (28 bytes)
    VERTEX_KIND_BLENDTEX_2D = 2,  // VERTEX_BLENDTEX_2D: x, y, z, rhw, diffuse, specular, blend u, v, u, v (40)
    VERTEX_KIND_NOTEX_3D = 3,    // x, y, z, diffuse (16)
    VERTEX_KIND_3D = 4,          // x, y, z, diffuse, u, v (24)
    VERTEX_KIND_3D_LIT = 5,      // VERTEX3D (48)
    VERTEX_KIND_3D_SHADER = 6,   // VERTEX3DSHADER (88)
    VERTEX_KIND_COUNT = 7
};

struct VERTEX_NOTEX_2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
};

struct VERTEX_BLENDTEX_2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
    uint32_t Specular;
    float BlendU, BlendV;
    float U, V;
};

// The batch's layout of a VERTEX2D (the public record has the same bytes).
struct D3D11_VERTEX_2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
    float U, V;
};

constexpr int D3D11_VERTEX_LAYOUT_ELEMENTS = 11;
// One vertex kind: its standard vertex shader's file name, stride, and input elements ended by a
// null semantic name.
struct VERTEX_KIND_LAYOUT {
    const char* ShaderFileName;
    int Stride;
    D3D11_INPUT_ELEMENT_DESC Elements[D3D11_VERTEX_LAYOUT_ELEMENTS];
};
extern const VERTEX_KIND_LAYOUT g_VertexKindLayouts[VERTEX_KIND_COUNT];
constexpr int D3D11_VERTEX_STRIDES[VERTEX_KIND_COUNT] = {20, 28, 40, 16, 24, 48, 88};

constexpr int D3D11_VERTEX_BATCH_BYTES = 65536;
// Vertices of a kind that fit the batch (and the standard vertex buffer).
constexpr int D3D11_VERTEX_BATCH_CAPACITY[VERTEX_KIND_COUNT] = {
    D3D11_VERTEX_BATCH_BYTES / 20, D3D11_VERTEX_BATCH_BYTES / 28, D3D11_VERTEX_BATCH_BYTES / 40,
    D3D11_VERTEX_BATCH_BYTES / 16, D3D11_VERTEX_BATCH_BYTES / 24, D3D11_VERTEX_BATCH_BYTES / 48,
    D3D11_VERTEX_BATCH_BYTES / 88};

struct GRAPHICS_VERTEX_BATCH {
    alignas(16) uint8_t Vertices[D3D11_VERTEX_BATCH_BYTES];
    uint8_t* WritePos;  // where the next vertex goes
    int Count;          // pending vertices
    int KindGroup;      // 0: the 2D kinds
    int VertexKind;     // 0-2, set by the texture-and-blend application while the batch is empty
    int Topology;       // D3D11_PRIMITIVE_TOPOLOGY; the draw functions use 4
    uint32_t DrawColor;  // the diffuse word every batched vertex gets
    int SkipDraw;       // the pending vertices are discarded, not drawn (threshold blend at 255)
    int DrawCount;      // Draw calls made by flushes (for tests and statistics)
};
extern GRAPHICS_VERTEX_BATCH g_D3D11VertexBatch;

// The device objects of this module.
struct D3D11_VERTEX_OBJECTS {
    ID3D11InputLayout* Standard[VERTEX_KIND_COUNT];
    ID3D11InputLayout* Model[6];  // normal-map flag x 3 + skinning type; made on first use
    ID3D11VertexShader* ModelVertexShader[6];
    ID3D11Buffer* StandardVertexBuffer;  // 65536 bytes, DEFAULT, VERTEX_BUFFER
};
extern D3D11_VERTEX_OBJECTS g_D3D11VertexObjects;

// The seven standard layouts (after the base shaders exist); 0 or -1 (logged; those made stay).
int Graphics_D3D11_InputLayout_CreateBase();
// 0, or -1 without a device.
int Graphics_D3D11_InputLayout_ReleaseBase();
// The model layout of a combination, made once; 0 or -1.
int Graphics_D3D11_InputLayout_Model_Create(int normalMapFlag, int skinningType);
int Graphics_D3D11_InputLayout_Model_Release();
int Graphics_D3D11_VertexBuffer_CreateStandard();  // 0 or -1 (logged)
int Graphics_D3D11_VertexBuffer_ReleaseStandard();  // 0
// Empties the batch: count 0, kind group 0, kind VERTEX2D, draw colour 0xFFFFFFFF, write position at
// the start (device initial state). 0.
int Graphics_D3D11_VertexBatch_Reset();

// Draws the pending vertices (unless the skip-draw flag is set or the end was requested) and empties
// the batch; kindGroup >= 0 becomes the kind group. With loadingThreadFlag the main thread runs it.
// 0, or -1 without a device (the batch is kept).
int Graphics_D3D11_VertexBatch_Flush(int kindGroup, int loadingThreadFlag);
int Graphics_D3D11_VertexBatch_Flush_RunRequest(MAIN_THREAD_CALL* call);

// Bind as the render-state cache's setters do (compare with the cached value unless forced, send,
// store); the input layout marks the draw set-up dirty when it changes.
void Graphics_D3D11_Batch_BindTopology(int topology);
void Graphics_D3D11_Batch_BindInputLayout(ID3D11InputLayout* layout);
void Graphics_D3D11_Batch_BindVertexShader(ID3D11VertexShader* shader);  // draw-state-owned
void Graphics_D3D11_Batch_BindVertexBuffer(ID3D11Buffer* buffer, int stride);

// The append rule before writing n vertices of the current kind: flushes when another group or
// topology is pending or count + n reaches the kind's capacity, then reserves them. Returns where
// to write.
inline uint8_t* Graphics_D3D11_VertexBatch_Reserve(int n)
{
    GRAPHICS_VERTEX_BATCH& b = g_D3D11VertexBatch;
    if (b.KindGroup != 0 || b.Topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST ||
        b.Count + n >= D3D11_VERTEX_BATCH_CAPACITY[b.VertexKind]) {
        Graphics_D3D11_VertexBatch_Flush(0, 0);
        b.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        if (b.Count + n >= D3D11_VERTEX_BATCH_CAPACITY[b.VertexKind]) {  // not drawn: never overrun
            b.Count = 0;
            b.WritePos = b.Vertices;
        }
    }
    uint8_t* at = b.WritePos;
    b.WritePos += n * D3D11_VERTEX_STRIDES[b.VertexKind];
    b.Count += n;
    return at;
}

}  // namespace ViRez
