// The Direct3D 9 layer's hot paths against the peers doing the same job in the same run: an empty
// 640x480 frame (Clear + Present, no waiting; the Direct3D 11 layer's too, ClearRenderTargetView +
// Present) against SDL2's GL renderer (SDL_RenderClear + SDL_RenderPresent), 10,000 16x16 coloured
// quads through DrawPrimitiveUP against the same vertices drawn by a raw batched GL loop (both into
// a 640x480 window's framebuffer), and a 640x480 A8R8G8B8 UpdateTexture against a bare
// glTexSubImage2D. Each iteration ends when the GPU has finished it. Needs a display (xvfb-run)
// or SDL's offscreen driver.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "D3D9ShaderAssembler.h"
#include "FrameTiming.h"
#include "PlatformD3D11.h"
#include "PlatformD3D9Test.h"
#include "PlatformWin32.h"

namespace {

// Eight benchmarks in three groups that do the same work through different APIs: clear and present
// a frame, draw 10,000 quads, replace a 640x480 texture. Each one builds its own window, device or
// context and data before timing starts, then hands FrameTiming::Run a callback that does one
// frame, calls glFinish and returns whether the frame succeeded. The glFinish needs a current GL
// context on the calling thread, and the Direct3D benchmarks rely on that too. A setup failure
// ends in SkipWithError with nothing timed. QuadVertices supplies the positions and colours of all
// three quad benchmarks, so they cover the same pixels.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Registration is repeated on every call and its result ignored: once the class exists
// RegisterClassExW fails, and CreateWindowExW uses the class registered earlier.
HWND MakeWindow()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"VqD3D9Bench";
    RegisterClassExW(&wc);
    // The rectangle starts as the wanted client area and is grown by the frame and caption, which
    // can make left and top negative. The window size is therefore right - left by bottom - top,
    // leaving 640x480 to draw in.
    RECT r{0, 0, kWidth, kHeight};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return CreateWindowExW(0, u"VqD3D9Bench", u"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// A windowed 640x480 device presenting without waiting.
struct Device9 {
    // All three pointers start null so that the destructor can tell how far a constructor that
    // gave up early had got.
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    // Failure is reported through the members alone: callers must test device for null before
    // using it, and a null device covers a missing window or Direct3D object as well.
    Device9()
    {
        window = MakeWindow();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (window == nullptr || d3d == nullptr) return;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        // The COPY swap effect allows exactly one back buffer, so it has to agree with
        // BackBufferCount above.
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // The result is not kept because a failed creation leaves device null, which is what
        // callers test.
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    }
    ~Device9()
    {
        // The device goes before the Direct3D object that made it, and the window goes last
        // because the device presents into it.
        if (device != nullptr) device->Release();
        if (d3d != nullptr) d3d->Release();
        if (window != nullptr) DestroyWindow(window);
    }
};

void D3D9EmptyFrame(benchmark::State& state)
{
    Device9 d;
    if (d.device == nullptr) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    // The swap count runs on across benchmarks in the process, so the value before the run is
    // subtracted afterwards.
    const long swaps = D3D9Test::PresentsBySwap();
    FrameTiming::Run(state, "", [&] {
        // Only the colour target is cleared. The device was made without a depth buffer, so the
        // depth and stencil arguments have no effect.
        d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
        const bool presented = d.device->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK;
        glFinish();
        return presented;
    });
    // 1: every present was one swap.
    state.counters["by swap"] = benchmark::Counter(static_cast<double>(D3D9Test::PresentsBySwap() - swaps), benchmark::Counter::kAvgIterations);
}

void D3D11EmptyFrame(benchmark::State& state)
{
    HWND window = MakeWindow();
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIFactory* factory = nullptr;
    IDXGISwapChain* chain = nullptr;
    ID3D11Texture2D* buffer = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    // The && chain and the nested test stop at the first failure, so a non-null target at the end
    // means that everything before it was made as well.
    if (window != nullptr && D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context) == S_OK &&
        CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)) == S_OK) {
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Width = kWidth;
        desc.BufferDesc.Height = kHeight;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        // One sample means no multisampling; the zero left by the initialiser would be an invalid
        // count.
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        desc.OutputWindow = window;
        desc.Windowed = TRUE;
        if (factory->CreateSwapChain(device, &desc, &chain) == S_OK && chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)) == S_OK)
            device->CreateRenderTargetView(buffer, nullptr, &target);
    }
    if (target == nullptr) {
        state.SkipWithError("no Direct3D 11 swap chain");
    } else {
        // The same colour as in the other two empty frames: 0x33 is 51 and 51 / 255 = 0.2, 0x66
        // gives 0.4 and 0x99 gives 0.6.
        const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        const long swaps = D3D9Test::PresentsBySwap();
        FrameTiming::Run(state, "", [&] {
            // Clearing works on the view itself, so the target need not be bound to the pipeline
            // first.
            context->ClearRenderTargetView(target, color);
            // A sync interval of 0 presents without waiting for the vertical blank, matching
            // D3DPRESENT_INTERVAL_IMMEDIATE in Device9.
            const bool presented = chain->Present(0, 0) == S_OK;
            glFinish();
            return presented;
        });
        state.counters["by swap"] = benchmark::Counter(static_cast<double>(D3D9Test::PresentsBySwap() - swaps), benchmark::Counter::kAvgIterations);
    }
    // Runs after a failed setup too, hence the null test. Objects are released from the most
    // dependent to the least: view, buffer, swap chain, factory, context, device, and then the
    // window they presented to.
    for (IUnknown* object : std::initializer_list<IUnknown*>{target, buffer, chain, factory, context, device})
        if (object != nullptr) object->Release();
    if (window != nullptr) DestroyWindow(window);
}

void SdlGlRendererEmptyFrame(benchmark::State& state)
{
    SDL_Init(SDL_INIT_VIDEO);
    // The hint is read when the renderer is created, so it must be set before SDL_CreateRenderer;
    // index -1 then leaves the choice of driver to SDL, guided by the hint.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Window* window = SDL_CreateWindow("", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    // SDL_RENDERER_PRESENTVSYNC is left out so that presenting does not wait for the display.
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (renderer == nullptr) {
        state.SkipWithError("no SDL GL renderer");
        return;
    }
    SDL_SetRenderDrawColor(renderer, 0x33, 0x66, 0x99, 0xFF);
    FrameTiming::Run(state, "", [&] {
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        glFinish();
        return true;
    });
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

constexpr int kQuads = 10000;

// The field order is a contract with two readers: the XYZRHW | DIFFUSE vertex format, and
// RawGlQuads, which reads the colour at byte 16. Four floats and a DWORD make a stride of 20
// bytes.
struct QuadVertex {
    float x, y, z, rhw;
    DWORD color;
};


// Two triangles per 16x16 quad, spread over the target.
std::vector<QuadVertex> QuadVertices()
{
    // Returns 60,000 vertices, six per quad, and the same ones on every call, since all values
    // derive from i.
    std::vector<QuadVertex> v;
    v.reserve(kQuads * 6);
    for (int i = 0; i < kQuads; ++i) {
        // The modulus keeps the whole quad inside the target. The -0.5 matches Direct3D 9, where
        // pixel centres lie on whole coordinates, so that edges fall between pixels. For i = 20,
        // 740 % 624 = 116 gives x = 115.5, and 1060 % 464 = 132 gives y = 131.5.
        const float x = static_cast<float>((i * 37) % (kWidth - 16)) - 0.5f, y = static_cast<float>((i * 53) % (kHeight - 16)) - 0.5f;
        // The product is unsigned and wraps, the mask keeps its low 24 bits and alpha is forced
        // opaque. For i = 1 the multiplier is 0x9E3779B1, so the colour is 0xFF3779B1.
        const DWORD c = 0xFF000000u | static_cast<DWORD>(i * 2654435761u & 0xFFFFFFu);
        const QuadVertex a{x, y, 0, 1, c}, b{x + 16, y, 0, 1, c}, d{x, y + 16, 0, 1, c}, e{x + 16, y + 16, 0, 1, c};
        // a is top left, b top right, d bottom left and e bottom right; the two triangles share
        // the edge b-d and wind the same way. D3D9ShaderTexturedQuads derives texture coordinates
        // from this order, so change both together.
        v.insert(v.end(), {a, b, d, d, b, e});
    }
    return v;
}

void D3D9DrawPrimitiveUP(benchmark::State& state)
{
    Device9 d;
    if (d.device == nullptr) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    const std::vector<QuadVertex> vertices = QuadVertices();
    // XYZRHW marks positions as already in screen space, so no transform has to be set up.
    d.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d.device->SetRenderState(D3DRS_LIGHTING, FALSE);
    d.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    d.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The first frame (programs are made at the first draw) is timed apart, as the raw loop's.
    FrameTiming::Run(state, "", [&] {
        // The count is in triangles, not vertices: 20,000 triangles read 60,000 vertices, exactly
        // the size of the vector. Nothing is presented, so the figure covers the draw alone.
        const bool drawn = d.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kQuads * 2, vertices.data(), sizeof(QuadVertex)) == D3D_OK;
        glFinish();
        return drawn;
    });
}

// The null length array tells GL that the source is zero-terminated. A GL context must be current.
GLuint Stage(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// QuadVertex with one pair of texture coordinates appended, as D3DFVF_TEX1 expects after the
// diffuse colour; the stride becomes 28 bytes.
struct TexturedQuadVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

// The 10,000 quads once more, each sampling a 16x16 texture through a ps_2_0 shader (texld,
// modulated by the vertex colour): what the translated shaders' coordinate guard costs shows here
// against D3D9DrawPrimitiveUP.
void D3D9ShaderTexturedQuads(benchmark::State& state)
{
    Device9 d;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    const std::vector<uint32_t> code = d3d9test::AssembleShader(
        "ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0");
    // Evaluated left to right, so the device is known to exist before the texture is requested,
    // and the texture before the shader.
    if (d.device == nullptr ||
        d.device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK ||
        d.device->CreatePixelShader(reinterpret_cast<const DWORD*>(code.data()), &shader) != D3D_OK) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    // Pitch is in bytes, so it is divided by 4 to index 32-bit texels. Green grows with x and blue
    // with y: the texel at x = 3, y = 2 is 0xFF003020.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0xFF000000u | static_cast<uint32_t>(x * 16 << 8 | y * 16);
    texture->UnlockRect(0);
    std::vector<TexturedQuadVertex> vertices;
    for (const QuadVertex& q : QuadVertices()) vertices.push_back({q.x, q.y, q.z, q.rhw, q.color, 0, 0});
    for (size_t i = 0; i < vertices.size(); ++i) {
        // Position within the quad's six vertices. The right-hand corners b and e get u = 1, the
        // bottom corners d and e get v = 1; vertex 8, for example, is corner 2, a d, and gets (0,
        // 1).
        const size_t corner = i % 6;  // a, b, d, d, b, e
        vertices[i].u = (corner == 1 || corner == 4 || corner == 5) ? 1.0f : 0.0f;
        vertices[i].v = (corner == 2 || corner == 3 || corner == 5) ? 1.0f : 0.0f;
    }
    d.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d.device->SetRenderState(D3DRS_LIGHTING, FALSE);
    d.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    d.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d.device->SetTexture(0, texture);
    d.device->SetPixelShader(shader);
    FrameTiming::Run(state, "", [&] {
        const bool drawn = d.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kQuads * 2, vertices.data(), sizeof(TexturedQuadVertex)) == D3D_OK;
        glFinish();
        return drawn;
    });
    // The device holds references to what is bound, so both are unbound before this function gives
    // up its own references. The device itself goes later, when d leaves scope.
    d.device->SetPixelShader(nullptr);
    d.device->SetTexture(0, nullptr);
    shader->Release();
    texture->Release();
}

// The same vertices through one buffer upload and one draw per frame, transformed in the shader,
// into the framebuffer of a window of the device's size (where the device's back buffer is drawn).
void RawGlQuads(benchmark::State& state)
{
    SDL_Init(SDL_INIT_VIDEO);
    // SDL applies these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    SDL_GLContext gl = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (gl == nullptr) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    SDL_GL_MakeCurrent(window, gl);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    const GLuint program = glCreateProgram();
    // Adding 0.5 undoes the Direct3D pixel offset, and y is flipped because GL's points up: x =
    // 115.5 becomes 116 / 320 - 1 = -0.6375. The bgra swizzle is needed because a DWORD colour
    // lies in memory as blue, green, red, alpha.
    glAttachShader(program, Stage(GL_VERTEX_SHADER, "#version 330 core\nin vec4 p;\nin vec4 c;\nout vec4 color;\n"
                                                    "void main() { gl_Position = vec4((p.x + 0.5) / 320.0 - 1.0, 1.0 - (p.y + 0.5) / 240.0, p.z, 1.0); color = c.bgra; }\n"));
    glAttachShader(program, Stage(GL_FRAGMENT_SHADER, "#version 330 core\nin vec4 color;\nout vec4 target;\nvoid main() { target = color; }\n"));
    // Attribute locations take effect at link time, so they are bound before glLinkProgram.
    glBindAttribLocation(program, 0, "p");
    glBindAttribLocation(program, 1, "c");
    glLinkProgram(program);
    glUseProgram(program);
    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // The pointers record the buffer bound at this moment, so the buffer must be bound first. The
    // per-frame glBufferData replaces the storage under the same name, which keeps them valid.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
    // GL_TRUE scales the bytes 0 to 255 to 0.0 to 1.0; 16 is the offset of the colour behind the
    // four floats.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex), reinterpret_cast<void*>(16));
    glViewport(0, 0, kWidth, kHeight);
    const std::vector<QuadVertex> vertices = QuadVertices();
    const auto frame = [&] {
        // Respecifying the whole store lets the driver supply fresh memory instead of waiting for
        // a draw that still reads the old one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(QuadVertex)), vertices.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        glFinish();
    };
    // The first frame (the driver makes its programs at the first draw) is timed apart.
    FrameTiming::Run(state, "", [&] {
        frame();
        return true;
    });
    // GL objects are deleted while their context is still current; the context and the window
    // follow.
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
}

void D3D9UpdateTexture(benchmark::State& state)
{
    Device9 d;
    IDirect3DTexture9* system = nullptr;
    IDirect3DTexture9* target = nullptr;
    // UpdateTexture requires a source in system memory and a destination in the default pool,
    // which is why the two textures differ in pool but not in size or format.
    if (d.device == nullptr || d.device->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr) != D3D_OK ||
        d.device->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr) != D3D_OK) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    D3DLOCKED_RECT locked{};
    system->LockRect(0, &locked, nullptr, 0);
    // Rows are stepped by Pitch, which may exceed the 2,560 bytes filled. The fill value is the
    // low byte of the row number, so row 300 holds 44.
    for (int y = 0; y < kHeight; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, y & 0xFF, kWidth * 4);
    system->UnlockRect(0);
    FrameTiming::Run(state, "", [&] {
        const bool updated = d.device->UpdateTexture(system, target) == D3D_OK;
        glFinish();
        return updated;
    });
    // 1,228,800 bytes per iteration, the same as in GlTexSubImage, so the two throughput figures
    // compare directly.
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
    system->Release();
    target->Release();
}

void GlTexSubImage(benchmark::State& state)
{
    SDL_Init(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // The window only carries the context; nothing is drawn into it, so it can be small and
    // hidden.
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (gl == nullptr) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    SDL_GL_MakeCurrent(window, gl);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) std::memset(pixels.data() + static_cast<size_t>(y) * kWidth * 4, y & 0xFF, kWidth * 4);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Storage is allocated once, without data, so that the loop times replacing the pixels and not
    // creating the texture. GL_BGRA bytes match the memory order of A8R8G8B8.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    FrameTiming::Run(state, "", [&] {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
        return true;
    });
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
    glDeleteTextures(1, &texture);
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
}

} // namespace

// Benchmarks run in the order they are registered, which puts the figures of each group next to
// each other.
BENCHMARK(D3D9EmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(D3D11EmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(SdlGlRendererEmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(D3D9DrawPrimitiveUP)->Unit(benchmark::kMicrosecond);
BENCHMARK(D3D9ShaderTexturedQuads)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawGlQuads)->Unit(benchmark::kMicrosecond);
BENCHMARK(D3D9UpdateTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(GlTexSubImage)->Unit(benchmark::kMicrosecond);
