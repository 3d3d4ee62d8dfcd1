// Direct3D 9 vertex batch: draw functions append vertices to one static system-memory buffer per
// 2D vertex kind, drawn with one DrawPrimitiveUP and the kind's FVF code when something forces it;
// the device scene is opened on demand. Main thread only.
#pragma once

#include <cstdint>

#include "PlatformD3D9.h"
#include "handle/VqASyncLoad.h"

namespace ViRez {

constexpr int D3D9_VERTEX_KIND_COUNT = 6;                            // 0-2 the 2D kinds (batched), 3-5 the 3D kinds
constexpr int D3D9_VERTEX_SLOT_COUNT = 5;                            // slots 0-2 the 2D kinds; 3 and 4 share one buffer
extern const int D3D9_VERTEX_KIND_SIZES[D3D9_VERTEX_KIND_COUNT];     // 20, 28, 40, 16, 24, 48
extern const DWORD D3D9_VERTEX_KIND_FVF[D3D9_VERTEX_KIND_COUNT];     // 0x44, 0x144, 0x2c4, 0x42, 0x142, 0x2d2
extern const int D3D9_VERTEX_SLOT_CAPACITY[D3D9_VERTEX_SLOT_COUNT];  // 3225, 2340, 1638, 4096, 2730

// The batch. The vertex kind (slot), the skip-draw flag and the draw colour word are the draw state's
// (g_D3D9DrawVertexSetup, VqD3D9DrawState.h), which draws the batch before it changes either; the
// draw functions append; the flush draws and empties.
struct D3D9_VERTEX_BATCH {
    int KindGroup;           // always 0: the 2D kinds
    int Count;               // pending vertices
    int PrimitiveType;       // D3DPRIMITIVETYPE of the pending vertices
    uint8_t* WritePosition;  // slot buffer of the kind + Count x stride of the kind
    int DrawCount;           // DrawPrimitiveUP calls made by flushes (statistics and tests)
};
extern D3D9_VERTEX_BATCH g_D3D9VertexBatch;

// The start of a slot's buffer (0-4); null for other slots.
uint8_t* Graphics_D3D9_VertexBatch_SlotBuffer(int slot);
// The vertex kind becomes `kind` (0-2), the pending vertices drawn first (as the preparation does).
void Graphics_D3D9_VertexBatch_SelectKind(int kind);
// Writes z = 0.0 and rhw = 1.0 into every vertex of slots 0-2 and the specular word 0xFFFFFFFF
// into every vertex of slot 2 (the draws write neither), and empties the batch: count 0, kind
// group 0, triangle list; vertex kind 1, skip-draw 0 and draw colour 0xFFFFFFFF.
void Graphics_D3D9_VertexBatch_Prefill();
// The FVF of a vertex kind (0-5) through the render-state cache: the setter's result; -1 for
// another kind.
int Graphics_D3D9_SetVertexTypeFVF(int kind);
// Primitives drawn from n vertices of a D3DPRIMITIVETYPE; 0 for other types or too few vertices.
int Graphics_D3D9_VertexBatch_PrimitiveCount(int primitiveType, int n);

// Draws the pending vertices with one DrawPrimitiveUP (opening the scene when needed) unless the
// skip-draw flag is set or the end was requested, and empties the batch; the primitive type and
// kind group stay. With loadingThreadFlag the main thread runs it and the posting's result is
// returned. 0, or -1 without a device (the vertices are kept).
int Graphics_D3D9_VertexBatch_Flush(int loadingThreadFlag);
int Graphics_D3D9_VertexBatch_Flush_RunRequest(MAIN_THREAD_CALL* call);
// Empties the batch without drawing. 0.
int Graphics_D3D9_VertexBatch_Discard();
// The append rule before n vertices of the batch's kind (a held-back model draw first; flushes when
// another group or primitive type is pending or count + n reaches the slot's capacity; the
// primitive type becomes the triangle list); where to write them.
unsigned char* Graphics_D3D9_VertexBatch_Append(int n);

// The device scene: BeginScene when the Direct3D object exists and no scene is open (the last
// draw flags are zeroed so the next draw prepares its state again); EndScene when one is open. 0.
int Graphics_D3D9_Device_BeginScene();
int Graphics_D3D9_Device_EndScene();

}  // namespace ViRez
