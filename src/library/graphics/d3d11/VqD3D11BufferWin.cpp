// Direct3D 11 buffers: general-purpose buffers growing on demand and unbound from the cache before
// they go, draws from them, the vertex grid, handle buffers and the constant-buffer list.
#include "graphics/d3d11/VqD3D11Buffer.h"

#include <cstring>

#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "handle/VqHandle.h"
#include "handle/VqThread.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

// Draws vertex and index arrays from system memory through two shared device buffers, and looks
// after the buffers behind handles. A draw first makes the shared buffers large enough, then
// uploads from offset 0, sets the state and draws; nothing in them is kept for the next call. The
// vertex grid sends each of its strips down the same path. The render-state cache remembers
// buffers by address, so the release functions deal with its entries before a buffer goes.
// Constant buffers sit on a doubly linked list, which is changed under the handle type's lock once
// that type is set up.
D3D11_GENERAL_BUFFERS g_D3D11GeneralBuffers;

namespace {

void ReleaseVertexBuffer()
{
    D3D11_GENERAL_BUFFERS& b = g_D3D11GeneralBuffers;
    if (b.VertexBuffer == nullptr) return;
    // Goes through the state setter while the buffer still exists, so the binding is replaced
    // before the release.
    if (g_D3D11StateCache.VertexBuffer == b.VertexBuffer) Graphics_D3D11_DeviceState_SetVertexBuffer(nullptr, 0);
    D3D11API_Buffer_Release(b.VertexBuffer);
    b.VertexBuffer = nullptr;
    b.VertexBufferSize = 0;
}

// Growth shared by both general buffers. `buffer` and `current` refer to the same global fields
// that `release` clears, so after that call they read null and 0. Old contents are not carried
// over; callers upload after reserving.
int Reserve(ID3D11Buffer*& buffer, int& current, int bytes, UINT bind, const char16_t* failure, void (*release)())
{
    if (buffer != nullptr && current >= bytes) return 0;
    release();
    // Rounds up to a multiple of 16 after adding the reserve: 1000 bytes become 17,384 and then
    // 17,392. The slack lets slightly larger requests reuse the buffer, and a request for 0 bytes
    // still yields one of 16,384.
    const int size = (bytes + 16384 + 15) / 16 * 16;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(size);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    if (D3D11API_Device_CreateBuffer(&desc, nullptr, &buffer) != S_OK) {
        // The old buffer is already gone and the recorded size is 0, so the next request tries to
        // create one again.
        buffer = nullptr;
        Log_Printf(failure, size);
        return -1;
    }
    current = size;
    return 0;
}

// The constant-buffer list (newest first) behind the records handed out.
struct CONSTANT_BUFFER_NODE {
    D3D11_CONSTANT_BUFFER Buffer;  // first: the pointer handed out is the node's
    CONSTANT_BUFFER_NODE* Next;
    // Null for the newest node, which is how removal recognises the head of the list.
    CONSTANT_BUFFER_NODE* Previous;
};
CONSTANT_BUFFER_NODE* g_ConstantBufferList;
int g_ConstantBufferCount;

// Null while the handle type is not set up, in which case the guard below locks nothing and the
// list is used without a lock.
TRACED_LOCK* ListLock()
{
    HANDLE_TYPE_MANAGER& m = g_HandleTypeManagers[HANDLE_TYPE_SHADER_CONSTANT_BUFFER];
    return m.Initialised != 0 ? &m.Lock : nullptr;
}

// Looks the lock up once and remembers it, so the destructor unlocks exactly what the constructor
// locked even if the type's state changes in between. Being a scope object, it covers the early
// returns too.
struct ListGuard {
    TRACED_LOCK* Lock = ListLock();
    ListGuard()
    {
        if (Lock != nullptr) VQ_LOCK(Lock);
    }
    ~ListGuard()
    {
        if (Lock != nullptr) VQ_UNLOCK(Lock);
    }
};

}  // namespace

int Graphics_D3D11_GeneralVertexBuffer_Reserve(int bytes)
{
    D3D11_GENERAL_BUFFERS& b = g_D3D11GeneralBuffers;
    return Reserve(b.VertexBuffer, b.VertexBufferSize, bytes, D3D11_BIND_VERTEX_BUFFER,
                   u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n", ReleaseVertexBuffer);
}

int Graphics_D3D11_GeneralIndexBuffer_Release()
{
    D3D11_GENERAL_BUFFERS& b = g_D3D11GeneralBuffers;
    if (b.IndexBuffer == nullptr) return 0;
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    if (c.IndexBuffer == b.IndexBuffer && D3D11API_Device_IsCreated() != 0) {
        // The unbinding call names a 16-bit format, and the cache records that same format so that
        // it agrees with the device.
        D3D11API_DeviceContext_IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT, 0);
        c.IndexBuffer = nullptr;
        c.IndexFormat = DXGI_FORMAT_R16_UINT;
    }
    D3D11API_Buffer_Release(b.IndexBuffer);
    b.IndexBuffer = nullptr;
    b.IndexBufferSize = 0;
    return 0;
}

int Graphics_D3D11_GeneralIndexBuffer_Reserve(int bytes)
{
    D3D11_GENERAL_BUFFERS& b = g_D3D11GeneralBuffers;
    // The lambda only drops the int result, to fit the callback type that Reserve takes.
    return Reserve(b.IndexBuffer, b.IndexBufferSize, bytes, D3D11_BIND_INDEX_BUFFER,
                   u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n",
                   [] { Graphics_D3D11_GeneralIndexBuffer_Release(); });
}

int Graphics_D3D11_GeneralBuffers_Release()
{
    ReleaseVertexBuffer();
    Graphics_D3D11_GeneralIndexBuffer_Release();
    return 0;
}

// Null `indices` selects a plain draw of the vertices in order; otherwise the same steps run with
// an index buffer added.
int Graphics_D3D11_GeneralBuffer_DrawIndexed(int vertexKind, int topology, const void* vertices, int vertexCount,
                                             const void* indices, int indexCount, int indexFormat,
                                             int useBuiltInVertexShader)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    if (vertexKind < 0 || vertexKind >= D3D11_VERTEX_KIND_COUNT || vertexCount < 0 || indexCount < 0) return -1;
    const int stride = g_D3D11VertexKindLayouts[vertexKind].Size;
    // The non-indexed call passes format 0 and so gets size 0, which the next check tests before
    // dividing by it.
    const int indexSize = indexFormat == DXGI_FORMAT_R32_UINT ? 4 : indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 0;
    // Keeps the byte counts, and what Reserve adds to them, within an int. For stride 28 the limit
    // is 76,695,844 - 16,400 = 76,679,444 vertices, or 2,147,024,432 bytes. The 16,400 spare
    // elements of at least 2 bytes each outweigh the 16,399 bytes added there.
    if (vertexCount > 0x7FFFFFFF / stride - 16400 || (indexSize != 0 && indexCount > 0x7FFFFFFF / indexSize - 16400))
        return -1;
    const int vertexBytes = vertexCount * stride, indexBytes = indices != nullptr ? indexCount * indexSize : 0;
    // Both buffers are reserved before anything is uploaded or any state is set, so a failure here
    // leaves the bound shaders and layout as they were.
    if (Graphics_D3D11_GeneralVertexBuffer_Reserve(vertexBytes) != 0) return -1;
    if (indices != nullptr && Graphics_D3D11_GeneralIndexBuffer_Reserve(indexBytes) != 0) return -1;
    D3D11_GENERAL_BUFFERS& b = g_D3D11GeneralBuffers;
    // Nothing is uploaded for zero vertices, where `vertices` may be null.
    if (vertexBytes > 0) {
        const D3D11_BOX box{0, 0, 0, static_cast<UINT>(vertexBytes), 1, 1};
        D3D11API_DeviceContext_UpdateSubresource_AnyThread(b.VertexBuffer, 0, &box, vertices, 0, 0, 0);
    }
    if (indices != nullptr && indexBytes > 0) {
        const D3D11_BOX box{0, 0, 0, static_cast<UINT>(indexBytes), 1, 1};
        D3D11API_DeviceContext_UpdateSubresource_AnyThread(b.IndexBuffer, 0, &box, indices, 0, 0, 0);
    }
    Graphics_D3D11_DeviceState_SetPrimitiveTopology(topology);
    Graphics_D3D11_DeviceState_SetInputLayout(g_D3D11VertexObjects.Layouts[vertexKind]);
    // With the flag at 0 no vertex shader is set here: the one already in force is used, and it
    // has to accept this kind's layout.
    if (useBuiltInVertexShader != 0) {
        // The lit 3D kind draws with the standard 3D pair for the lights, fog and blend in force.
        if (vertexKind == 5) {
            // A result of 0 counts as failure and ends the call before the draw.
            if (Graphics_D3D11_Shader_Normal3DDraw_Setup() == 0) return -1;
        } else {
            Graphics_D3D11_DeviceState_SetVertexShader(g_D3D11Shaders.Vertex[vertexKind], 1);
        }
    }
    // Set on each call because Reserve may have replaced the buffer, and because the stride
    // follows the vertex kind.
    Graphics_D3D11_DeviceState_SetVertexBuffer(b.VertexBuffer, static_cast<UINT>(stride));
    if (indices != nullptr)
        Graphics_D3D11_DeviceState_SetIndexBuffer(b.IndexBuffer, static_cast<DXGI_FORMAT>(indexFormat));
    Graphics_D3D11_DeviceState_ApplyStateObjects();
    if (indices != nullptr) D3D11API_DeviceContext_DrawIndexed(static_cast<UINT>(indexCount), 0, 0);
    else D3D11API_DeviceContext_Draw(static_cast<UINT>(vertexCount), 0);
    return 0;
}

int Graphics_D3D11_GeneralBuffer_Draw(int vertexKind, int topology, const void* vertices, int vertexCount,
                                      int useBuiltInVertexShader)
{
    return Graphics_D3D11_GeneralBuffer_DrawIndexed(vertexKind, topology, vertices, vertexCount, nullptr, 0, 0,
                                                    useBuiltInVertexShader);
}

int Graphics_D3D11_DrawVertexGrid2D(const void* vertices, int columns, int rows)
{
    if (D3D11API_Device_IsCreated() == 0) return 0;
    // 16-bit indices reach 65,536 vertices: 499 columns allow 131 rows (65,369) but not 132
    // (65,868). The product is taken in 64 bits so that huge row counts cannot wrap. A strip
    // joining two rows needs two indices per column, so 499 columns take 998, within the limit of
    // 1000.
    if (vertices == nullptr || columns < 2 || rows < 2 || columns > 499 || static_cast<int64_t>(columns) * rows > 65536)
        return -1;
    // The grid bypasses the batch, so what was queued earlier has to be drawn first or it would
    // end up on top.
    Graphics_FlushPendingDraws();
    // The callback captures nothing, so the vertices and their count reach it through the context
    // pointer.
    struct Grid {
        const void* Vertices;
        int Count;
    } grid{vertices, columns * rows};
    return Graphics_VertexGrid_BuildStrips(
        columns, rows,
        [](const uint16_t* list, int length, void* context) {
            const Grid* g = static_cast<const Grid*>(context);
            // The indices count from the grid's first vertex, so the whole vertex array goes along
            // with each strip.
            Graphics_D3D11_GeneralBuffer_DrawIndexed(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, g->Vertices, g->Count,
                                                     list, length, DXGI_FORMAT_R16_UINT, 1);
        },
        &grid);
}

// ---- Handle buffers --------------------------------------------------------------------------------

int Graphics_D3D11_Buffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count)
{
    if (buffer == nullptr || buffer->Data == nullptr || D3D11API_Device_IsCreated() == 0) return 0;
    ID3D11Buffer* device = Graphics_D3D11_BufferSlot(buffer);
    if (device == nullptr) return 0;
    // Mend: a negative first element or count, or elements to write from no data, would give the
    // device a box outside the buffer or have it read from nowhere; elements past the buffer's end
    // are refused below. A count of 0 goes to the device as an empty box, which writes nothing.
    if (first < 0 || count < 0 || (count > 0 && data == nullptr)) return 0;
    // Byte range in 64 bits, since element number times size can exceed an int. For 28-byte
    // elements, first 10 and count 5 give left 280 and right 420.
    const int64_t left = static_cast<int64_t>(first) * buffer->ElementSize;
    const int64_t right = (static_cast<int64_t>(first) + count) * buffer->ElementSize;
    // A range ending exactly at the buffer's end is accepted. The second test keeps the end within
    // a signed 32-bit value before it is narrowed for the box.
    if (right > static_cast<int64_t>(buffer->ElementSize) * buffer->ElementCount || right > 0x7FFFFFFF) return -1;
    const D3D11_BOX box{static_cast<UINT>(left), 0, 0, static_cast<UINT>(right), 1, 1};
    D3D11API_DeviceContext_UpdateSubresource_AnyThread(device, 0, &box, data, 0, 0, 0);
    return 0;
}

int Graphics_D3D11_Buffer_Release(BUFFER_HANDLE_DATA* buffer)
{
    if (buffer == nullptr || buffer->Data == nullptr) return 0;
    ID3D11Buffer*& device = Graphics_D3D11_BufferSlot(buffer);
    if (device == nullptr) return 0;
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // Only the cached pointers are cleared; no unbinding call is sent. A later buffer at the same
    // address therefore cannot pass for the one already bound.
    if (c.VertexBuffer == device) c.VertexBuffer = nullptr;
    if (c.IndexBuffer == device) c.IndexBuffer = nullptr;
    D3D11API_Buffer_Release(device);
    // Writes null into the handle's record, so a second release or a later SetData finds no buffer
    // and returns 0.
    device = nullptr;
    return 0;
}

// ---- Constant buffers --------------------------------------------------------------------------------

D3D11_CONSTANT_BUFFER* Graphics_D3D11_ConstantBuffer_Create(int size, int loadingThreadFlag)
{
    // Held to the end of the function, so the node is linked and counted under one lock.
    ListGuard guard;
    // Mend: a negative size (-16 is a multiple of 16 as well) would take a block smaller than the
    // record's header and write past it; it is refused with the same line. A size of 0 goes on and
    // fails at the device, as any size the device does not take.
    if (size < 0 || size % 16 != 0) {
        Log_Printf(u"定数バッファのサイズは１６の倍数である必要があります\n");
        return nullptr;
    }
    // One block holds the node and, right behind it, the system copy: size 64 takes the node plus
    // 64 bytes. Zeroing clears the copy and also leaves Previous null, as the head of the list
    // needs.
    auto* node = static_cast<CONSTANT_BUFFER_NODE*>(VQ_ALLOC_ZEROED(sizeof(CONSTANT_BUFFER_NODE) + size));
    if (node == nullptr) {
        Log_WriteTextUtf16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(size);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    if (D3D11API_Device_IsCreated() == 0 ||
        D3D11API_Device_CreateBuffer_AnyThread(&desc, nullptr, &node->Buffer.Buffer, loadingThreadFlag) != S_OK) {
        Log_WriteTextUtf16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
        // The node is not on the list yet, so freeing it is all the undoing required.
        VQ_FREE(node);
        return nullptr;
    }
    node->Buffer.Size = size;
    node->Buffer.Image = node + 1;
    node->Buffer.Dirty = 0;
    node->Next = g_ConstantBufferList;
    // The former head has to point back at the new node, or removing that older node later would
    // wrongly reset the head.
    if (node->Next != nullptr) node->Next->Previous = node;
    g_ConstantBufferList = node;
    ++g_ConstantBufferCount;
    return &node->Buffer;
}

int Graphics_D3D11_ConstantBuffer_Delete(D3D11_CONSTANT_BUFFER* buffer)
{
    if (buffer == nullptr) return 0;
    ListGuard guard;
    // Works only for pointers that ConstantBuffer_Create returned, since the record is taken to be
    // the first member of a list node.
    auto* node = reinterpret_cast<CONSTANT_BUFFER_NODE*>(buffer);
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // One buffer may be recorded in several slots and for both shader stages, so the search does
    // not stop at the first match.
    for (int i = 0; i < D3D11_CONSTANT_BUFFER_SLOTS; ++i) {
        if (c.VsConstantBuffers[i] == buffer->Buffer) c.VsConstantBuffers[i] = nullptr;
        if (c.PsConstantBuffers[i] == buffer->Buffer) c.PsConstantBuffers[i] = nullptr;
    }
    if (buffer->Buffer != nullptr) D3D11API_Buffer_Release(buffer->Buffer);
    // Without a previous node this one is the head, so the list start moves on to the next node,
    // or to null when it was the last.
    if (node->Previous != nullptr) node->Previous->Next = node->Next;
    else g_ConstantBufferList = node->Next;
    if (node->Next != nullptr) node->Next->Previous = node->Previous;
    --g_ConstantBufferCount;
    // Frees the system copy as well, as it shares the node's block; pointers to Image end here.
    VQ_FREE(node);
    return 0;
}

int Graphics_D3D11_ConstantBuffer_Count() { return g_ConstantBufferCount; }

int Graphics_D3D11_ShaderConstantBuffer_Release(CONSTANT_BUFFER_HANDLE_DATA* buffer)
{
    if (buffer == nullptr || buffer->Data == nullptr) return 0;
    D3D11_CONSTANT_BUFFER*& slot = Graphics_D3D11_ConstantBufferSlot(buffer);
    // Delete accepts a null slot and takes the list lock itself. The slot is then cleared so that
    // a repeated release cannot free the node twice.
    Graphics_D3D11_ConstantBuffer_Delete(slot);
    slot = nullptr;
    return 0;
}

}  // namespace ViRez
