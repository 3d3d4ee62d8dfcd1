// Direct3D 9 vertex batch: the slot buffers with their pre-fill, the append rule, the flush by
// DrawPrimitiveUP and the scene begin and end.
#include "graphics/d3d9/VqD3D9VertexBatch.h"

#include <cstring>

#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "model/VqModel.h"
#include "system/VqSystemWin.h"

namespace ViRez {

// Collects 2D vertices in static memory and draws them together, so that many small draws cost one
// device call. Append reserves room and returns where to write; Flush draws what is pending when
// the kind, primitive type or space forces it, and ends in Discard. The kind, skip flag and colour
// live in g_D3D9DrawVertexSetup, while count and write position live in g_D3D9VertexBatch, so the
// two must change together. Prefill has to run before the first draw, as it sets both and writes
// the vertex fields that draws leave alone.
const int D3D9_VERTEX_KIND_SIZES[D3D9_VERTEX_KIND_COUNT] = {20, 28, 40, 16, 24, 48};
// Each code has to describe exactly the stride above: kind 2 is 16 + 4 + 4 + 2 x 8 = 40 bytes,
// kind 5 is 12 + 12 + 4 + 4 + 2 x 8 = 48.
const DWORD D3D9_VERTEX_KIND_FVF[D3D9_VERTEX_KIND_COUNT] = {
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
    D3DFVF_XYZ | D3DFVF_DIFFUSE,
    D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
};
// Integer division drops a partial vertex: 64512 / 20 gives 3225 and leaves 12 bytes unused.
const int D3D9_VERTEX_SLOT_CAPACITY[D3D9_VERTEX_SLOT_COUNT] = {64512 / 20, 65536 / 28, 65536 / 40, 65536 / 16,
                                                               65536 / 24};
D3D9_VERTEX_BATCH g_D3D9VertexBatch;

namespace {

// Slot 0's buffer is 64512 bytes, the others 65536; slots 3 and 4 share the 3D buffer.
alignas(16) uint8_t g_slot0[64512];
alignas(16) uint8_t g_slot1[65536];
alignas(16) uint8_t g_slot2[65536];
alignas(16) uint8_t g_slot3D[65536];

// Slots 3 and 4 are the same memory, so filling one overwrites the other.
uint8_t* const kSlots[D3D9_VERTEX_SLOT_COUNT] = {g_slot0, g_slot1, g_slot2, g_slot3D, g_slot3D};

void WriteFloat(uint8_t* at, float value) { std::memcpy(at, &value, sizeof value); }

// The kind of the pending vertices, kept inside the slots.
int Kind()
{
    // A kind outside 0-2 is taken as 1, the kind Prefill starts with, so the pending batch does
    // not index the 3D buffer.
    const int kind = g_D3D9DrawVertexSetup.Kind;
    return kind >= 0 && kind < 3 ? kind : 1;
}

uint8_t* WriteStart()
{
    // With kind 1 and 6 pending vertices this is 6 x 28 = 168 bytes into slot 1.
    return kSlots[Kind()] + static_cast<size_t>(g_D3D9VertexBatch.Count) * D3D9_VERTEX_KIND_SIZES[Kind()];
}

}  // namespace

uint8_t* Graphics_D3D9_VertexBatch_SlotBuffer(int slot)
{
    return slot >= 0 && slot < D3D9_VERTEX_SLOT_COUNT ? kSlots[slot] : nullptr;
}

void Graphics_D3D9_VertexBatch_SelectKind(int kind)
{
    if (kind < 0 || kind > 2 || kind == g_D3D9DrawVertexSetup.Kind) return;
    // The pending vertices are laid out with the old kind's stride, so they must be drawn before
    // the kind changes.
    Graphics_D3D9_VertexBatch_Flush(0);
    g_D3D9DrawVertexSetup.Kind = kind;
    // The flush left the position in the old kind's buffer, so it is worked out again.
    g_D3D9VertexBatch.WritePosition = WriteStart();
}

void Graphics_D3D9_VertexBatch_Prefill()
{
    for (int slot = 0; slot < 3; ++slot) {
        const int stride = D3D9_VERTEX_KIND_SIZES[slot];
        for (int i = 0; i < D3D9_VERTEX_SLOT_CAPACITY[slot]; ++i) {
            uint8_t* v = kSlots[slot] + static_cast<size_t>(i) * static_cast<size_t>(stride);
            // Bytes 8 and 12 follow x and y in each 2D kind; in slot 2 the specular word at byte
            // 20 follows the diffuse colour at 16.
            WriteFloat(v + 8, 0.0f);
            WriteFloat(v + 12, 1.0f);
            if (slot == 2) std::memset(v + 20, 0xFF, 4);
        }
    }
    D3D9_VERTEX_BATCH& b = g_D3D9VertexBatch;
    b.KindGroup = 0;
    b.Count = 0;
    b.PrimitiveType = D3DPT_TRIANGLELIST;
    g_D3D9DrawVertexSetup.Kind = 1;
    g_D3D9DrawVertexSetup.SkipDraw = 0;
    g_D3D9DrawVertexSetup.DrawColor = 0xFFFFFFFFu;
    // Has to match the kind 1 set above.
    b.WritePosition = kSlots[1];
}

int Graphics_D3D9_SetVertexTypeFVF(int kind)
{
    if (kind < 0 || kind >= D3D9_VERTEX_KIND_COUNT) return -1;
    return Graphics_D3D9_DeviceState_SetFVF(D3D9_VERTEX_KIND_FVF[kind]);
}

int Graphics_D3D9_VertexBatch_PrimitiveCount(int primitiveType, int n)
{
    int count = 0;
    switch (primitiveType) {
    case D3DPT_POINTLIST: count = n; break;
    case D3DPT_LINELIST: count = n / 2; break;
    case D3DPT_LINESTRIP: count = n - 1; break;
    case D3DPT_TRIANGLELIST: count = n / 3; break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: count = n - 2; break;
    default: count = 0; break;
    }
    // Too few vertices give zero or less, as a strip of one does (1 - 2 = -1), and are reported as
    // 0. Seven vertices make 2 triangles as a list and 5 as a strip.
    return count > 0 ? count : 0;
}

int Graphics_D3D9_Device_BeginScene()
{
    if (D3D9API_Direct3D_IsCreated() == 0 || g_D3D9InScene == 1) return 0;
    D3D9API_Device_BeginScene();
    g_D3D9InScene = 1;
    g_D3D9StateCache.Draw.LastFlags = 0;
    return 0;
}

int Graphics_D3D9_Device_EndScene()
{
    if (D3D9API_Direct3D_IsCreated() == 0 || g_D3D9InScene == 0) return 0;
    D3D9API_Device_EndScene();
    g_D3D9InScene = 0;
    return 0;
}

int Graphics_D3D9_VertexBatch_Flush_RunRequest(MAIN_THREAD_CALL* /*call*/)
{
    return Graphics_D3D9_VertexBatch_Flush(0);
}

int Graphics_D3D9_VertexBatch_Flush(int loadingThreadFlag)
{
    // The posted request comes back into this function with flag 0, so the drawing below runs on
    // the main thread.
    if (loadingThreadFlag != 0) {
        MAIN_THREAD_CALL call{};
        call.Function = Graphics_D3D9_VertexBatch_Flush_RunRequest;
        return ASyncLoad_CallOnMainThread(&call);
    }
    if (D3D9API_Device_IsCreated() == 0) return -1;
    D3D9_VERTEX_BATCH& b = g_D3D9VertexBatch;
    if (b.Count > 0 && System_IsEndRequested() == 0) {
        if (g_D3D9InScene == 0) Graphics_D3D9_Device_BeginScene();
        const int primitives = Graphics_D3D9_VertexBatch_PrimitiveCount(b.PrimitiveType, b.Count);
        if (g_D3D9DrawVertexSetup.SkipDraw == 0 && primitives > 0) {
            const int kind = Kind();
            Graphics_D3D9_SetVertexTypeFVF(kind);
            // DrawPrimitiveUP is done with the vertex memory when it returns, so the same buffer
            // can be refilled at once.
            D3D9API_Device_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(b.PrimitiveType),
                                           static_cast<UINT>(primitives), kSlots[kind],
                                           static_cast<UINT>(D3D9_VERTEX_KIND_SIZES[kind]));
            ++b.DrawCount;
        }
    }
    // Reached whether or not anything was drawn: skipped vertices and leftovers, such as the
    // seventh vertex of a triangle list, are dropped too.
    return Graphics_D3D9_VertexBatch_Discard();
}

int Graphics_D3D9_VertexBatch_Discard()
{
    D3D9_VERTEX_BATCH& b = g_D3D9VertexBatch;
    // The buffer is not cleared, so the prefilled fields stay valid for the next vertices.
    b.Count = 0;
    b.WritePosition = kSlots[Kind()];
    return 0;
}

unsigned char* Graphics_D3D9_VertexBatch_Append(int n)
{
    // A model draw that was held back came earlier, so it goes out first to keep the order.
    if (Model_IsDrawPending() != 0) Model_FlushPendingDraw();
    D3D9_VERTEX_BATCH& b = g_D3D9VertexBatch;
    const int kind = Kind();
    // Reaching the capacity already flushes: in kind 1, 2334 pending + 6 = 2340 does. An empty
    // batch takes n as it is, so n has to stay below the slot's capacity.
    if (b.KindGroup != 0 || b.PrimitiveType != D3DPT_TRIANGLELIST || b.Count + n >= D3D9_VERTEX_SLOT_CAPACITY[kind]) {
        // Without a device the flush keeps the vertices: they are dropped so nothing is written past the buffer.
        if (Graphics_D3D9_VertexBatch_Flush(0) != 0) Graphics_D3D9_VertexBatch_Discard();
        b.KindGroup = 0;
        b.PrimitiveType = D3DPT_TRIANGLELIST;
    }
    uint8_t* at = WriteStart();
    b.WritePosition = at + static_cast<size_t>(n) * static_cast<size_t>(D3D9_VERTEX_KIND_SIZES[kind]);
    // The vertices count as pending from here on, so the caller has to write all n before the next
    // flush.
    b.Count += n;
    return at;
}

}  // namespace ViRez
