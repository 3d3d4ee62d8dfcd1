// The Direct3D 9 device as a hostile caller drives it (on SDL's offscreen driver): shader byte
// code through creation (translation and the GLSL compile) and a draw, vertex declarations and
// FVF codes, DrawPrimitiveUP / DrawIndexedPrimitiveUP with any type, count, stride and index
// (the user memory exactly the size the call names), constants with any start and count, and
// DrawPrimitive / DrawIndexedPrimitive from vertex and index buffers. The input is a list of
// operations; each reads its arguments from the bytes that follow it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "PlatformD3D9.h"
#include "PlatformWin32.h"

namespace {

struct Session {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

Session& TheSession()
{
    static Session s = [] {
        Session made;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = u"VqD3D9DeviceFuzz";
        RegisterClassExW(&wc);
        made.window = CreateWindowExW(0, u"VqD3D9DeviceFuzz", u"fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        made.d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (made.window == nullptr || made.d3d == nullptr) return made;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 32;
        p.BackBufferHeight = 32;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = made.window;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        made.d3d->CreateDevice(0, D3DDEVTYPE_HAL, made.window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &made.device);
        if (made.device != nullptr)
            made.device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made.texture, nullptr);
        return made;
    }();
    return s;
}

// Vertices a primitive count names for a type (what Direct3D 9 reads), capped for the fuzzer.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT count)
{
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2;
    default: return count;
    }
}

void Run(IDirect3DDevice9* d, FuzzInput& in, std::vector<IUnknown*>& made)
{
    const uint8_t op = in.Byte() % 12;
    switch (op) {
    case 0:
    case 1: {  // a shader from bytes, kept bound when created
        std::vector<uint8_t> bytes = in.Bytes(1024);
        bytes.resize(bytes.size() & ~size_t(3));
        if (bytes.size() >= 8 && (in.Byte() & 1)) {  // a version token of the kind asked for
            const uint32_t version = (op == 0 ? 0xFFFF0000u : 0xFFFE0000u) | (bytes[0] % 4) << 8 | (bytes[1] % 5);
            std::memcpy(bytes.data(), &version, 4);
        }
        // The call names no size: a stream ends at its end token, wherever its own lengths (a
        // comment's up to 32767 tokens) lead. End tokens after the bytes, as many as the longest
        // jump, so that every walk ends inside the caller's memory.
        std::vector<DWORD> tokens(bytes.size() / 4 + 0x8000 + 16, 0x0000FFFFu);
        if (!bytes.empty()) std::memcpy(tokens.data(), bytes.data(), bytes.size());
        const DWORD* code = tokens.data();
        if (op == 0) {
            IDirect3DPixelShader9* shader = nullptr;
            if (d->CreatePixelShader(code, &shader) == D3D_OK) {
                d->SetPixelShader(shader);
                made.push_back(shader);
            }
        } else {
            IDirect3DVertexShader9* shader = nullptr;
            if (d->CreateVertexShader(code, &shader) == D3D_OK) {
                d->SetVertexShader(shader);
                made.push_back(shader);
            }
        }
        break;
    }
    case 2: d->SetFVF(in.Word()); break;
    case 3: {  // a declaration of up to 16 elements, the end element after them
        const size_t count = in.Byte() % 17;
        std::vector<D3DVERTEXELEMENT9> elements(count + 1);
        in.Fill(reinterpret_cast<uint8_t*>(elements.data()), count * sizeof(D3DVERTEXELEMENT9));
        elements[count] = D3DDECL_END();
        IDirect3DVertexDeclaration9* declaration = nullptr;
        if (d->CreateVertexDeclaration(elements.data(), &declaration) == D3D_OK) {
            d->SetVertexDeclaration(declaration);
            made.push_back(declaration);
        }
        break;
    }
    case 4: {  // DrawPrimitiveUP: exactly the vertices the call names
        const auto type = static_cast<D3DPRIMITIVETYPE>(in.Byte() % 8);
        const UINT count = in.Word() % 300;
        const UINT stride = in.Word() % 200;
        const size_t bytes = static_cast<size_t>(VertexCount(type, count)) * stride;
        std::vector<uint8_t> vertices(std::max<size_t>(bytes, 1));
        in.Fill(vertices.data(), bytes);
        d->DrawPrimitiveUP(type, count, vertices.data(), stride);
        break;
    }
    case 5: {  // DrawIndexedPrimitiveUP: indices and vertices of exactly the sizes named
        const auto type = static_cast<D3DPRIMITIVETYPE>(in.Byte() % 8);
        const UINT minIndex = in.Word() % 64, vertexCount = in.Word() % 300, count = in.Word() % 200;
        const UINT stride = in.Word() % 200;
        const D3DFORMAT format = (in.Byte() & 1) ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
        const size_t indexBytes = static_cast<size_t>(VertexCount(type, count)) * (format == D3DFMT_INDEX32 ? 4 : 2);
        std::vector<uint8_t> indices(std::max<size_t>(indexBytes, 1));
        in.Fill(indices.data(), indexBytes);
        const size_t vertexBytes = static_cast<size_t>(minIndex + vertexCount) * stride;
        std::vector<uint8_t> vertices(std::max<size_t>(vertexBytes, 1));
        in.Fill(vertices.data(), vertexBytes);
        d->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, count, indices.data(), format, vertices.data(), stride);
        break;
    }
    case 6: {  // constants with any start and count: memory for exactly count registers
        const uint8_t which = in.Byte() % 6;
        const UINT start = in.Word() % 320, count = in.Word() % 320;
        std::vector<uint8_t> values(std::max<size_t>(static_cast<size_t>(count) * 16, 1));
        in.Fill(values.data(), static_cast<size_t>(count) * 16);
        const auto* f = reinterpret_cast<const float*>(values.data());
        const auto* i = reinterpret_cast<const int*>(values.data());
        switch (which) {
        case 0: d->SetVertexShaderConstantF(start, f, count); break;
        case 1: d->SetPixelShaderConstantF(start, f, count); break;
        case 2: d->SetVertexShaderConstantI(start, i, count); break;
        case 3: d->SetPixelShaderConstantI(start, i, count); break;
        case 4: d->SetVertexShaderConstantB(start, reinterpret_cast<const BOOL*>(i), count / 4); break;
        default: d->SetPixelShaderConstantB(start, reinterpret_cast<const BOOL*>(i), count / 4); break;
        }
        break;
    }
    case 7: {  // a vertex buffer on a stream and DrawPrimitive from it
        const UINT length = 16 + in.Word() % 4096;
        IDirect3DVertexBuffer9* buffer = nullptr;
        if (d->CreateVertexBuffer(length, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr) != D3D_OK) break;
        made.push_back(buffer);
        void* locked = nullptr;
        if (buffer->Lock(0, 0, &locked, 0) == D3D_OK) {
            in.Fill(static_cast<uint8_t*>(locked), length);
            buffer->Unlock();
        }
        // Arguments are read one statement each, so that an input means the same to every compiler.
        const UINT stream = in.Byte() % 17;
        const UINT offset = in.Word() % 256;
        const UINT stride = in.Word() % 200;
        d->SetStreamSource(stream, buffer, offset, stride);
        const auto type = static_cast<D3DPRIMITIVETYPE>(in.Byte() % 8);
        const UINT start = in.Word() % 4096;
        const UINT count = in.Word() % 4096;
        d->DrawPrimitive(type, start, count);
        break;
    }
    case 8: {  // an index buffer and DrawIndexedPrimitive from it
        const UINT length = 4 + in.Word() % 2048;
        IDirect3DIndexBuffer9* buffer = nullptr;
        const D3DFORMAT format = (in.Byte() & 1) ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
        if (d->CreateIndexBuffer(length, 0, format, D3DPOOL_MANAGED, &buffer, nullptr) != D3D_OK) break;
        made.push_back(buffer);
        void* locked = nullptr;
        if (buffer->Lock(0, 0, &locked, 0) == D3D_OK) {
            in.Fill(static_cast<uint8_t*>(locked), length);
            buffer->Unlock();
        }
        d->SetIndices(buffer);
        const auto type = static_cast<D3DPRIMITIVETYPE>(in.Byte() % 8);
        const INT base = static_cast<INT>(in.Word() % 512) - 256;
        const UINT minIndex = in.Word() % 512;
        const UINT vertices = in.Word() % 4096;
        const UINT start = in.Word() % 4096;
        const UINT count = in.Word() % 4096;
        d->DrawIndexedPrimitive(type, base, minIndex, vertices, start, count);
        break;
    }
    case 9: {  // the texture on a stage, sampler and stage states
        const DWORD stage = in.Byte() % 20;
        d->SetTexture(stage, (in.Byte() & 1) ? TheSession().texture : nullptr);
        const auto sampler = static_cast<D3DSAMPLERSTATETYPE>(1 + in.Byte() % 13);
        const DWORD samplerValue = in.Word();
        d->SetSamplerState(stage % 16, sampler, samplerValue);
        const auto state = static_cast<D3DTEXTURESTAGESTATETYPE>(1 + in.Byte() % 32);
        const DWORD stateValue = in.Word();
        d->SetTextureStageState(stage % 8, state, stateValue);
        break;
    }
    case 10: {
        const auto state = static_cast<D3DRENDERSTATETYPE>(in.Byte() + 7);
        const DWORD value = in.Word();
        d->SetRenderState(state, value);
        break;
    }
    default:  // unbind
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Session& s = TheSession();
    if (s.device == nullptr) return 0;
    FuzzInput in(data, size);
    std::vector<IUnknown*> made;
    for (int n = 0; n < 32 && !in.Empty(); ++n) Run(s.device, in, made);
    // Back to a known state for the next input.
    s.device->SetVertexShader(nullptr);
    s.device->SetPixelShader(nullptr);
    s.device->SetVertexDeclaration(nullptr);
    s.device->SetIndices(nullptr);
    for (UINT stream = 0; stream < 16; ++stream) s.device->SetStreamSource(stream, nullptr, 0, 0);
    for (DWORD stage = 0; stage < 16; ++stage) s.device->SetTexture(stage, nullptr);
    s.device->SetFVF(D3DFVF_XYZ);
    for (IUnknown* object : made) object->Release();
    return 0;
}
