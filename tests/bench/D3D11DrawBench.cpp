// A frame of 10,000 blended 16x16 quads from one texture into a 640x480 target, four ways:
// through the Direct3D 11 layer as the library's back end draws (a 64 KiB vertex buffer filled
// with UpdateSubresource of a box, then Draw, per 2,334 vertices), through the Direct3D 9 layer
// as its back end draws (DrawPrimitiveUP of FVF 0x144 vertices per 2,334, one texture-stage
// program), a raw GL loop doing the same batches (glBufferSubData + glDrawArrays), and SDL2's GL
// renderer (SDL_RenderCopy per quad). A fifth case alternates two texture-stage programs on the
// Direct3D 9 layer and counts the GLSL stages it compiles while doing so (none once cached).
// Each frame ends when the GPU has finished it. Needs a display (xvfb-run) or SDL's offscreen
// driver.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrameTiming.h"
#include "PlatformD3D11.h"
#include "PlatformD3D9.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "d3d11/ShaderContainer.h"
#include "d3d9/D3D9Pipeline.h"

namespace {

// Draws one fixed picture through several rendering paths so that their frame costs can be
// compared. Each case does its set-up once, then hands FrameTiming::Run a callback that submits a
// frame and waits for the GPU, so queued work cannot spill into the next frame. Frame and Sprite
// supply the geometry and texels, while the SDL case recomputes the same positions itself. The
// constants, the Vertex layout and the attribute descriptions of the three APIs depend on each
// other: a change to one has to be carried through to the input layout, the FVF and the GL
// attribute pointers.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuads = 10000;
// Has to stay a multiple of 6, or a quad would be split between two draws, and has to fit
// kBufferBytes: 2334 * 28 = 65352 of 65536 bytes. The 60,000 vertices of a frame then take 26
// draws, 25 full ones and a last one of 1,650 vertices.
constexpr int kBatchVertices = 2334;  // 389 quads of 28-byte vertices in 64 KiB
constexpr UINT kBufferBytes = 65536;

// The back end's 2D vertex: screen position, rhw, BGRA colour, texture coordinates.
struct Vertex {
    // The fields lie at byte offsets 0, 16 and 20 with no padding. The input layout and the GL
    // attribute pointers repeat these numbers by hand, so moving a field means changing them too.
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// Turns pixels into clip space with y pointing up, as Direct3D has it. With screen = (0.003125,
// -0.0041667), pixel (320, 240) lands on (0, 0) and pixel (0, 0) on (-1, 1). The rhw value is
// ignored and w is fixed at 1. The raw GL case looks up the block and the in_ names as strings, so
// they must match there.
const char* const kVertexSource = R"(#version 330 core
layout(std140) uniform VsConstants0
{
    vec4 screen;  // 2 / width, -2 / height
};
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
out vec4 color;
out vec2 uv;
void main()
{
    gl_Position = vec4(in_POSITION0.x * screen.x - 1.0, in_POSITION0.y * screen.y + 1.0, in_POSITION0.z, 1.0);
    color = in_COLOR0;
    uv = in_TEXCOORD0;
}
)";

const char* const kPixelSource = R"(#version 330 core
uniform sampler2D Texture0;
in vec4 color;
in vec2 uv;
out vec4 Target0;
void main()
{
    Target0 = texture(Texture0, uv) * color;
}
)";

// Builds the triangle list once per benchmark call, outside the frame callback, so generating
// vertices is no part of the drawing that is compared. Six vertices per quad are stored because no
// index buffer is used.
std::vector<Vertex> Frame()
{
    std::vector<Vertex> vertices;
    vertices.reserve(kQuads * 6);
    for (int i = 0; i < kQuads; ++i) {
        // The modulus keeps each quad wholly inside the target: x is at most 623, so its right
        // edge is at most 639. Quad 20 lies at (740 % 624, 1060 % 464) = (116, 132). The SDL case
        // repeats this formula and must be kept the same.
        const float x = static_cast<float>((i * 37) % (kWidth - 16)), y = static_cast<float>((i * 53) % (kHeight - 16));
        const uint32_t c = 0x80FFFFFFu;
        const Vertex a{x, y, 0, 1, c, 0, 0}, b{x + 16, y, 0, 1, c, 1, 0}, d{x, y + 16, 0, 1, c, 0, 1},
            e{x + 16, y + 16, 0, 1, c, 1, 1};
        // The corners are a top left, b top right, d bottom left and e bottom right. Both
        // triangles share the edge b-d and wind the same way.
        for (const Vertex& v : {a, b, d, b, e, d}) vertices.push_back(v);
    }
    return vertices;
}

// The same 32-bit words go to every case. Direct3D 11, GL and SDL take them as RGBA bytes,
// Direct3D 9 as A8R8G8B8, so red and blue trade places between the two groups.
std::vector<uint32_t> Sprite()
{
    std::vector<uint32_t> pixels(16 * 16);
    // Texel 1 is 0xFF010203. For large i the product runs past 24 bits (i = 255 gives 0x010100FD),
    // but the OR with 0xFF000000 leaves the top byte at 0xFF, so each texel is opaque.
    for (int i = 0; i < 256; ++i) pixels[static_cast<size_t>(i)] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
    return pixels;
}

// Packs GLSL source with a description of its interface into the byte form that CreateVertexShader
// and CreatePixelShader are given below. The counts are filled in by hand and have to agree with
// the source: one constant block and three inputs for the vertex stage, one 2D texture and one
// target for the pixel stage.
std::vector<uint8_t> Container(platform::d3d11::ShaderStage stage)
{
    platform::d3d11::ShaderContainer c;
    c.stage = stage;
    if (stage == platform::d3d11::ShaderStage::Vertex) {
        c.constantSlots = 1;
        // Semantic names and component counts pair up with the in_POSITION0, in_COLOR0 and
        // in_TEXCOORD0 declarations of kVertexSource and with the semantics of the input layout.
        for (auto [name, components] : {std::pair{"POSITION", 4u}, {"COLOR", 4u}, {"TEXCOORD", 2u}}) {
            platform::d3d11::ShaderInput in;
            in.semantic = name;
            in.components = components;
            c.inputs.push_back(in);
        }
        c.source = kVertexSource;
    } else {
        c.textureSlots = 1;
        c.textureKinds[0] = platform::d3d11::TextureKind::Texture2D;
        c.targets = 1;
        c.source = kPixelSource;
    }
    return platform::d3d11::WriteShaderContainer(c);
}

// The benchmark library may call this function several times while it settles on an iteration
// count, so each call builds a full device and tears it down again.
void LayerQuads(benchmark::State& state)
{
    PlatformTest::SetNonInteractive(true);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                          nullptr, &context) != S_OK) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    D3D11_TEXTURE2D_DESC td{
        kWidth, kHeight, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* target = nullptr;
    device->CreateTexture2D(&td, nullptr, &target);
    ID3D11RenderTargetView* rtv = nullptr;
    device->CreateRenderTargetView(target, nullptr, &rtv);
    const std::vector<uint32_t> sprite = Sprite();
    D3D11_TEXTURE2D_DESC sd{
        16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // 64 is the row pitch in bytes, 16 texels of 4 bytes.
    D3D11_SUBRESOURCE_DATA spriteData{sprite.data(), 64, 0};
    ID3D11Texture2D* texture = nullptr;
    device->CreateTexture2D(&sd, &spriteData, &texture);
    ID3D11ShaderResourceView* srv = nullptr;
    device->CreateShaderResourceView(texture, nullptr, &srv);
    const std::vector<uint8_t> vs = Container(platform::d3d11::ShaderStage::Vertex),
                               ps = Container(platform::d3d11::ShaderStage::Pixel);
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertexShader);
    device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixelShader);
    // The colour is described as B8G8R8A8 because the little-endian word 0xAARRGGBB lies in memory
    // as B, G, R, A. The vertex container is passed along below so the layout can be matched to
    // the shader's inputs.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ID3D11InputLayout* layout = nullptr;
    device->CreateInputLayout(elements, 3, vs.data(), vs.size(), &layout);
    D3D11_BUFFER_DESC vbd{kBufferBytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* vertexBuffer = nullptr;
    device->CreateBuffer(&vbd, nullptr, &vertexBuffer);
    // Four floats fill the one vec4 of the std140 block, and 16 bytes is also the step in which
    // Direct3D 11 sizes constant buffers. The negative y factor flips the downward pixel axis.
    const float screen[4] = {2.0f / kWidth, -2.0f / kHeight, 0, 0};
    D3D11_BUFFER_DESC cbd{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA cbData{screen, 0, 0};
    ID3D11Buffer* constants = nullptr;
    device->CreateBuffer(&cbd, &cbData, &constants);
    D3D11_BLEND_DESC bd{};
    // Colour is mixed by source alpha, whereas the alpha channel uses ONE for the source, so
    // coverage is accumulated rather than squared. The raw GL case sets the same four factors.
    // Independent blending stays off in the zeroed description, so this one entry serves for all
    // targets.
    bd.RenderTarget[0] = {TRUE,
                          D3D11_BLEND_SRC_ALPHA,
                          D3D11_BLEND_INV_SRC_ALPHA,
                          D3D11_BLEND_OP_ADD,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_INV_SRC_ALPHA,
                          D3D11_BLEND_OP_ADD,
                          15};
    ID3D11BlendState* blend = nullptr;
    device->CreateBlendState(&bd, &blend);
    D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    ID3D11RasterizerState* raster = nullptr;
    device->CreateRasterizerState(&rd, &raster);
    D3D11_SAMPLER_DESC smp{D3D11_FILTER_MIN_MAG_MIP_POINT,
                           D3D11_TEXTURE_ADDRESS_CLAMP,
                           D3D11_TEXTURE_ADDRESS_CLAMP,
                           D3D11_TEXTURE_ADDRESS_CLAMP,
                           0,
                           1,
                           D3D11_COMPARISON_ALWAYS,
                           {0, 0, 0, 0},
                           0,
                           D3D11_FLOAT32_MAX};
    ID3D11SamplerState* sampler = nullptr;
    device->CreateSamplerState(&smp, &sampler);

    // No depth view is bound, so the overlapping quads blend strictly in the order they are
    // submitted.
    context->OMSetRenderTargets(1, &rtv, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, kWidth, kHeight, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(raster);
    context->OMSetBlendState(blend, nullptr, 0xffffffffu);
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    context->VSSetConstantBuffers(0, 1, &constants);
    context->PSSetShaderResources(0, 1, &srv);
    context->PSSetSamplers(0, 1, &sampler);
    context->IASetInputLayout(layout);
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const std::vector<Vertex> frame = Frame();
    const float clear[4] = {0, 0, 0, 1};
    // State is bound once before this point and holds for every frame; the callback only clears,
    // uploads and draws.
    FrameTiming::Run(state, "", [&] {
        context->ClearRenderTargetView(rtv, clear);
        for (size_t first = 0; first < frame.size(); first += kBatchVertices) {
            const UINT count = static_cast<UINT>(std::min<size_t>(kBatchVertices, frame.size() - first));
            // For a buffer the box counts bytes along x, and the other two axes must span exactly
            // 0 to 1. A full batch runs from 0 to 65352, the last one from 0 to 46200.
            const D3D11_BOX box{0, 0, 0, count * static_cast<UINT>(sizeof(Vertex)), 1, 1};
            // Every batch overwrites the buffer from offset 0, while the previous draw may still
            // be waiting to read it. Direct3D's ordering rules require that draw to see the old
            // contents, and dealing with that is part of the cost measured here.
            context->UpdateSubresource(vertexBuffer, 0, &box, frame.data() + first, 0, 0);
            context->Draw(count, 0);
        }
        glFinish();  // the layer's context is current on this thread
        return true;
    });
    // The rate multiplies the value by the number of iterations and divides by the time, so a
    // frame of 5 ms shows as 2,000,000 quads/s.
    state.counters["quads/s"] =
        benchmark::Counter(static_cast<double>(kQuads), benchmark::Counter::kIsIterationInvariantRate);
    // All twelve pointers are called through directly, so each object must exist by now. The
    // context and device come last, after everything made from them.
    for (IUnknown* o : std::initializer_list<IUnknown*>{sampler, raster, blend, constants, vertexBuffer, layout,
                                                        pixelShader, vertexShader, srv, texture, rtv, target})
        o->Release();
    // Bound objects can be held by the context after their own references are gone; clearing the
    // state lets go of them before the context itself is released.
    context->ClearState();
    context->Release();
    device->Release();
}
BENCHMARK(LayerQuads)->Unit(benchmark::kMillisecond);

// The Direct3D 9 layer: a device on a window of its own, a 640x480 render target.
struct D3D9Setup {
    // The null defaults matter: Start may stop halfway, and the destructor releases just what was
    // created.
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DTexture9* texture = nullptr;

    // Static because a window procedure is called without an object.
    static LRESULT CALLBACK Procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

    // Returns false when the window, the Direct3D object or the device cannot be had; whatever
    // exists by then is left to the destructor. The window comes first because the device is
    // created on it.
    bool Start()
    {
        PlatformTest::SetNonInteractive(true);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = u"VqD3D9Bench";
        RegisterClassExW(&wc);
        window = CreateWindowExW(0, u"VqD3D9Bench", u"", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (window == nullptr || d3d == nullptr) return false;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                              &device) != D3D_OK)
            return false;
        // Drawing goes to this surface rather than to the back buffer, and nothing is presented.
        // Setting it as target 0 also resets the viewport to its full size.
        device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
        device->SetRenderTarget(0, target);
        device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        D3DLOCKED_RECT locked{};
        const std::vector<uint32_t> pixels = Sprite();
        texture->LockRect(0, &locked, nullptr, 0);
        // Copied row by row because the locked pitch may be larger than the 64 bytes a row of 16
        // texels takes.
        for (int y = 0; y < 16; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &pixels[static_cast<size_t>(y) * 16],
                        64);
        texture->UnlockRect(0);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // These flags add up to 0x144 and describe Vertex field by field. XYZRHW marks the
        // positions as already in screen space, so no transform or lighting is applied to them.
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        return true;
    }

    // Submits the frame in the same batches as the other batched cases. Texture, blending and FVF
    // come from Start and are not set again.
    void DrawFrame(const std::vector<Vertex>& frame)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        for (size_t first = 0; first < frame.size(); first += kBatchVertices) {
            const UINT count = static_cast<UINT>(std::min<size_t>(kBatchVertices, frame.size() - first));
            // Takes a count of triangles, not vertices: 778 for a full batch and 550 for the last.
            // The vertices are read from the caller's memory, with no vertex buffer in the calling
            // code.
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, frame.data() + first, sizeof(Vertex));
        }
        glFinish();  // the layer's context is current on this thread
    }

    // Releases in reverse order of dependence: resources, then the device, then the Direct3D
    // object, then the window. The class goes last since it cannot be unregistered while a window
    // of it exists, and it must go so that the next Start can register the name again.
    ~D3D9Setup()
    {
        if (texture) texture->Release();
        if (target) target->Release();
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (window) DestroyWindow(window);
        UnregisterClassW(u"VqD3D9Bench", GetModuleHandleW(nullptr));
    }
};

void D3D9LayerQuads(benchmark::State& state)
{
    D3D9Setup setup;
    if (!setup.Start()) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    const std::vector<Vertex> frame = Frame();
    FrameTiming::Run(state, "", [&] {
        setup.DrawFrame(frame);
        return true;
    });
    state.counters["quads/s"] =
        benchmark::Counter(static_cast<double>(kQuads), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(D3D9LayerQuads)->Unit(benchmark::kMillisecond);

// Two cached texture-stage programs, switched between batches: counts the stages compiled.
void D3D9LayerProgramSwitch(benchmark::State& state)
{
    D3D9Setup setup;
    if (!setup.Start()) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    const std::vector<Vertex> frame = Frame();
    // The first 100 quads, 600 vertices, which make the 200 triangles each draw asks for.
    const std::vector<Vertex> batch(frame.begin(), frame.begin() + 600);
    // Changing the colour operation of stage 0 is what calls for a different texture-stage
    // program; everything else stays the same between draws.
    auto draw = [&](DWORD op) {
        setup.device->SetTextureStageState(0, D3DTSS_COLOROP, op);
        setup.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 200, batch.data(), sizeof(Vertex));
    };
    // Both programs are used once here so that their compilation falls before the count is taken,
    // and glFinish keeps this work out of the first timed frame.
    draw(D3DTOP_MODULATE);
    draw(D3DTOP_ADD);
    glFinish();
    const uint64_t before = platform::d3d9::PipelineStageCompiles();
    FrameTiming::Run(state, "", [&] {
        // Even draws modulate and odd draws add. Since each frame, like the warm-up, ends on ADD,
        // all 50 draws switch the program, including the first. The target is not cleared, so
        // frames blend over one another.
        for (int i = 0; i < 50; ++i) draw(i % 2 ? D3DTOP_ADD : D3DTOP_MODULATE);
        glFinish();
        return true;
    });
    // A plain total over all frames of this run, not a rate, so even one compile per frame would
    // show up clearly.
    state.counters["compiles"] = static_cast<double>(platform::d3d9::PipelineStageCompiles() - before);
}
BENCHMARK(D3D9LayerProgramSwitch)->Unit(benchmark::kMillisecond);

// The same frame with GL alone, on a context of its own.
GLuint Compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    // The null length array means the source is read up to its terminating zero.
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The vertex source is wrapped so that its own main becomes user_main and a new main runs after
// it. The define is inserted after the first newline because #version has to stay the first line.
// The added code flips y and maps Direct3D's depth range 0..1 to GL's -1..1: z = 0 with w = 1
// becomes -1.
void RawGlQuads(benchmark::State& state)
{
    PlatformTest::VideoDriverName();  // starts SDL's video as the layer does
    // The attributes count only for windows and contexts created after they are set.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // One pixel is enough, because all drawing goes to a framebuffer object with its own 640x480
    // texture.
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (gl == nullptr) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    SDL_GL_MakeCurrent(window, gl);
    // The vertex shader as the layer builds it (y flipped after the shader's own code).
    const std::string vertexSource =
        std::string(kVertexSource).insert(std::string(kVertexSource).find('\n') + 1, "#define main user_main\n") +
        "#undef main\nvoid main() { user_main(); gl_Position.y = -gl_Position.y; gl_Position.z = 2.0 * gl_Position.z - "
        "gl_Position.w; }\n";
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, vertexSource.c_str()));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kPixelSource));
    // Attribute and output locations take effect at link time, so they have to be set before
    // glLinkProgram.
    glBindAttribLocation(program, 0, "in_POSITION0");
    glBindAttribLocation(program, 1, "in_COLOR0");
    glBindAttribLocation(program, 2, "in_TEXCOORD0");
    glBindFragDataLocation(program, 0, "Target0");
    glLinkProgram(program);
    glUseProgram(program);
    GLuint target = 0, sprite = 0, fbo = 0, vao = 0, vbo = 0, ubo = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    const std::vector<uint32_t> pixels = Sprite();
    // Made after the target so that it is the texture left bound to unit 0, which the shader
    // samples. Leaving the target bound instead would have the draws read the image they write to.
    glGenTextures(1, &sprite);
    glBindTexture(GL_TEXTURE_2D, sprite);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    const float screen[4] = {2.0f / kWidth, -2.0f / kHeight, 0, 0};
    glGenBuffers(1, &ubo);
    glBindBuffer(GL_UNIFORM_BUFFER, ubo);
    glBufferData(GL_UNIFORM_BUFFER, 16, screen, GL_STATIC_DRAW);
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "VsConstants0"), 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
    glUniform1i(glGetUniformLocation(program, "Texture0"), 0);
    glGenVertexArrays(1, &vao);
    // The core profile draws only with a vertex array object bound. The pointers set below are
    // stored in it along with the buffer bound at that moment, so vbo has to be bound before them.
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, kBufferBytes, nullptr, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    // GL_BGRA in place of a component count makes GL swap red and blue on reading; it is allowed
    // here because the type is unsigned bytes and the values are normalized.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(20));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kWidth, kHeight);
    const std::vector<Vertex> frame = Frame();
    FrameTiming::Run(state, "", [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (size_t first = 0; first < frame.size(); first += kBatchVertices) {
            const size_t count = std::min<size_t>(kBatchVertices, frame.size() - first);
            // Uploads only the bytes this batch uses, always at offset 0, like the box update of
            // the Direct3D 11 case.
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(Vertex)), frame.data() + first);
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
        }
        glFinish();
        return true;
    });
    state.counters["quads/s"] =
        benchmark::Counter(static_cast<double>(kQuads), benchmark::Counter::kIsIterationInvariantRate);
    // The context is released from the thread before it is deleted. The buffers, textures and
    // program belong to it and go with it.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
}
BENCHMARK(RawGlQuads)->Unit(benchmark::kMillisecond);

// SDL2's GL renderer: one SDL_RenderCopy per quad into a target texture.
void SdlGlRendererQuads(benchmark::State& state)
{
    PlatformTest::VideoDriverName();
    // Both hints have to be set before the renderer is created. Batching is asked for explicitly
    // because SDL2 turns it off by default when a particular render driver is requested.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_Window* window = SDL_CreateWindow("", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    SDL_Renderer* renderer = window != nullptr
                                 ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE)
                                 : nullptr;
    if (renderer == nullptr) {
        state.SkipWithError("no SDL GL renderer");
        return;
    }
    SDL_Texture* target =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);
    SDL_Texture* sprite = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 16, 16);
    const std::vector<uint32_t> pixels = Sprite();
    SDL_UpdateTexture(sprite, nullptr, pixels.data(), 64);
    SDL_SetTextureBlendMode(sprite, SDL_BLENDMODE_BLEND);
    // Gives the copies the same alpha, 128 of 255, that the other cases carry in their vertex
    // colour.
    SDL_SetTextureAlphaMod(sprite, 0x80);
    SDL_SetRenderTarget(renderer, target);
    uint32_t probe = 0;
    const SDL_Rect one{0, 0, 1, 1};
    FrameTiming::Run(state, "", [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (int i = 0; i < kQuads; ++i) {
            const SDL_Rect dst{(i * 37) % (kWidth - 16), (i * 53) % (kHeight - 16), 16, 16};
            SDL_RenderCopy(renderer, sprite, nullptr, &dst);
        }
        // Reading one pixel makes SDL submit its queued copies and wait for the result, which
        // glFinish alone would not do for commands SDL still holds. The pitch of 4 bytes covers
        // that one pixel.
        SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ABGR8888, &probe, 4);  // waits for the frame
        return true;
    });
    state.counters["quads/s"] =
        benchmark::Counter(static_cast<double>(kQuads), benchmark::Counter::kIsIterationInvariantRate);
    // The textures go before the renderer, since destroying the renderer also frees its textures
    // and would leave these pointers dangling.
    SDL_DestroyTexture(sprite);
    SDL_DestroyTexture(target);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}
BENCHMARK(SdlGlRendererQuads)->Unit(benchmark::kMillisecond);

}  // namespace
