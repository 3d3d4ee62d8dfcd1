// The pipeline's entry points before the pipeline exists: nothing is drawn and no shader or
// vertex declaration is made. The pipeline's own files take this file's place.
#include "d3d9/D3D9Internal.h"

namespace platform::d3d9 {

Pipeline* CreatePipeline(Device&) { return nullptr; }
void DestroyPipeline(Pipeline*) {}
void ForgetPipelineObject(Pipeline*, IUnknown*) {}
DWORD PipelineShaderModel() { return 0; }

HRESULT STDMETHODCALLTYPE Device::DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) { return D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) { return D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE Device::DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE Device::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*, DWORD) { return D3DERR_INVALIDCALL; }

HRESULT STDMETHODCALLTYPE Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9** declaration)
{
    if (declaration != nullptr) *declaration = nullptr;
    return D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Device::CreateVertexShader(const DWORD*, IDirect3DVertexShader9** shader)
{
    if (shader != nullptr) *shader = nullptr;
    return D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Device::CreatePixelShader(const DWORD*, IDirect3DPixelShader9** shader)
{
    if (shader != nullptr) *shader = nullptr;
    return D3DERR_INVALIDCALL;
}

} // namespace platform::d3d9
