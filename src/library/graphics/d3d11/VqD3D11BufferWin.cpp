// Direct3D 11 general-purpose buffers: growing on demand, unbound from the cache before they go.
#include "graphics/d3d11/VqD3D11Buffer.h"

#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "system/VqLog.h"

namespace ViRez {

D3D11_GENERAL_BUFFERS g_D3D11GeneralBuffers;

namespace {

void ReleaseVertexBuffer()
{
    D3D11_GENERAL_BUFFERS& b = g_D3D11GeneralBuffers;
    if (b.VertexBuffer == nullptr) return;
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    if (c.VertexBuffer == b.VertexBuffer && D3D11API_Device_IsCreated() != 0) {
        ID3D11Buffer* none = nullptr;
        const UINT zero = 0;
        D3D11API_DeviceContext_IASetVertexBuffers(0, 1, &none, &zero, &zero);
        c.VertexBuffer = nullptr;
        c.VertexStride = 0;
    }
    D3D11API_Buffer_Release(b.VertexBuffer);
    b.VertexBuffer = nullptr;
    b.VertexBufferSize = 0;
}

}  // namespace

int Graphics_D3D11_GeneralVertexBuffer_Reserve(int bytes)
{
    D3D11_GENERAL_BUFFERS& b = g_D3D11GeneralBuffers;
    if (b.VertexBuffer != nullptr && b.VertexBufferSize >= bytes) return 0;
    ReleaseVertexBuffer();
    const int size = (bytes + 16384 + 15) / 16 * 16;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(size);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    if (D3D11API_Device_CreateBuffer(&desc, nullptr, &b.VertexBuffer) != S_OK) {
        b.VertexBuffer = nullptr;
        Log_Printf(u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )", size);
        return -1;
    }
    b.VertexBufferSize = size;
    return 0;
}

int Graphics_D3D11_GeneralBuffers_Release()
{
    ReleaseVertexBuffer();
    D3D11_GENERAL_BUFFERS& b = g_D3D11GeneralBuffers;
    if (b.IndexBuffer != nullptr) D3D11API_Buffer_Release(b.IndexBuffer);
    b.IndexBuffer = nullptr;
    b.IndexBufferSize = 0;
    return 0;
}

}  // namespace ViRez
