// Direct3D 11 buffers: the general-purpose vertex and index buffers through which vertex arrays of
// any size are drawn at once (they only grow; released with the device), the vertex grid, the
// device buffers behind VertexBuffer and IndexBuffer handles, and the list of constant buffers made
// for ShaderConstantBuffer handles.
#pragma once

#include <cstdint>

#include "PlatformD3D11.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"

namespace ViRez {

struct D3D11_GENERAL_BUFFERS {
    ID3D11Buffer* VertexBuffer;
    int VertexBufferSize;  // bytes; 0 while none exists
    ID3D11Buffer* IndexBuffer;
    int IndexBufferSize;
};

extern D3D11_GENERAL_BUFFERS g_D3D11GeneralBuffers;

// Makes the general vertex (index) buffer hold at least `bytes` (a new one is 16,384 bytes larger,
// in multiples of 16); 0, or -1 with a log line when it cannot be created (the old one is gone then).
int Graphics_D3D11_GeneralVertexBuffer_Reserve(int bytes);
int Graphics_D3D11_GeneralIndexBuffer_Reserve(int bytes);
int Graphics_D3D11_GeneralIndexBuffer_Release();
// Releases both general buffers (device destruction). 0.
int Graphics_D3D11_GeneralBuffers_Release();

// Uploads the vertices (and indices: DXGI format 57 16-bit or 42 32-bit) into the general buffers
// and draws them with the kind's input layout (and its standard vertex shader when asked). 0, or -1
// when a buffer cannot be made, for a kind outside 0-6 or a negative count.
int Graphics_D3D11_GeneralBuffer_Draw(int vertexKind, int topology, const void* vertices, int vertexCount,
                                      int useBuiltInVertexShader);
int Graphics_D3D11_GeneralBuffer_DrawIndexed(int vertexKind, int topology, const void* vertices, int vertexCount,
                                             const void* indices, int indexCount, int indexFormat,
                                             int useBuiltInVertexShader);
// A grid of VERTEX2D (row r, column c at r x columns + c) as triangle strips of at most 1000
// indices, the batch drawn first. 0 (also without a device); -1 for fewer than 2 or more than 499
// columns, fewer than 2 rows, or more vertices than 16-bit indices reach.
int Graphics_D3D11_DrawVertexGrid2D(const void* vertices, int columns, int rows);

// The device buffer of a VertexBuffer / IndexBuffer handle: its slot in the record's back-end area.
inline ID3D11Buffer*& Graphics_D3D11_BufferSlot(BUFFER_HANDLE_DATA* record)
{
    return *static_cast<ID3D11Buffer**>(record->Data);
}
// The constant buffer of a ShaderConstantBuffer handle.
inline D3D11_CONSTANT_BUFFER*& Graphics_D3D11_ConstantBufferSlot(CONSTANT_BUFFER_HANDLE_DATA* record)
{
    return *static_cast<D3D11_CONSTANT_BUFFER**>(record->Data);
}

// A constant buffer of `size` bytes (a multiple of 16) with a zeroed system copy, on the list of
// all constant buffers; null (logged) on failure. Under the ShaderConstantBuffer type's lock.
D3D11_CONSTANT_BUFFER* Graphics_D3D11_ConstantBuffer_Create(int size, int loadingThreadFlag);
// Clears the binding caches' entries that hold it, releases it and takes it off the list. 0.
int Graphics_D3D11_ConstantBuffer_Delete(D3D11_CONSTANT_BUFFER* buffer);
// Constant buffers on the list.
int Graphics_D3D11_ConstantBuffer_Count();

int Graphics_D3D11_Buffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count);

}  // namespace ViRez
