// Direct3D 11 buffers: the general-purpose vertex and index buffers through which vertex arrays of
// any size are drawn (they only grow; released with the device).
#pragma once

#include "PlatformD3D11.h"

namespace ViRez {

struct D3D11_GENERAL_BUFFERS {
    ID3D11Buffer* VertexBuffer;
    int VertexBufferSize;  // bytes; 0 while none exists
    ID3D11Buffer* IndexBuffer;
    int IndexBufferSize;
};

extern D3D11_GENERAL_BUFFERS g_D3D11GeneralBuffers;

// Makes the general vertex buffer hold at least `bytes` (a new one is 16,384 bytes larger, in
// multiples of 16); 0, or -1 with a log line when it cannot be created (the old one is gone then).
int Graphics_D3D11_GeneralVertexBuffer_Reserve(int bytes);
// Releases both general buffers (device destruction). 0.
int Graphics_D3D11_GeneralBuffers_Release();

}  // namespace ViRez
