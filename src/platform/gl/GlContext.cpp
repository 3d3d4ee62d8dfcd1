// GL context creation on SDL2, current-context switching and the driver's capabilities.
#include "gl/GlContext.h"

#include <SDL.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "PlatformTest.h"
#include "core/DisplayLibraries.h"
#include "gl/GlMultisample.h"
#include "gl/GlWindowSystem.h"

namespace platform::gl {

namespace {

thread_local void* t_current = nullptr;

// A software GL driver (llvmpipe) bins each batch of triangles into heap blocks, tens of MiB a
// flush, and frees them once the batch is drawn. By default the C library hands that memory
// back to the system at every flush and the next batch faults it in again page by page, which
// costs more than the drawing itself. These are settings of the whole process, so they are the
// program's choice: with VQ_PLATFORM_KEEP_FREED_HEAP=1 the first GL context makes blocks up to
// 32 MiB come from the heap (where the C library's own adaptive threshold would end up) and up
// to 128 MiB of freed heap stay with the process. Without it the C library keeps its defaults.
constexpr int kHeapBlockLimit = 32 << 20;
constexpr int kKeptFreeHeap = 128 << 20;

void KeepDriverScratchMemory()
{
    const char* value = std::getenv("VQ_PLATFORM_KEEP_FREED_HEAP");
    if (value == nullptr || std::strcmp(value, "1") != 0) return;
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
        mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
    });
}

// Whether the driver is Mesa's llvmpipe, asked of the first context made (-1: none made yet); a
// test may name the renderer instead.
std::atomic<int> g_llvmpipe{-1};
std::atomic<long> g_sceneHandovers{0};
std::mutex g_rendererMutex;
std::string g_testRenderer;
bool g_testRendererSet = false;

bool NamesLlvmpipe(const std::string& renderer) { return renderer.find("llvmpipe") != std::string::npos; }

// The context the capabilities were probed on, kept for the next context asked for: a program
// probes the machine (DXGI's adapter, Direct3D 9's caps) just before it makes its device, and
// making a hidden window and a context twice cost its start-up the second one.
std::mutex g_spareMutex;
Context* g_spare = nullptr;

// The hidden window of the last context ended while other windows or contexts still use the
// display, kept for the next context (UserMutex held for every use). A device lost and made again
// ends its context and makes a new one: on a new window each time, the window system keeps a
// record of every window's colour map for as long as the process runs (SDL never frees it), so a
// game that loses its device now and then would grow without end.
SDL_Window* g_spareWindow = nullptr;
std::atomic<long> g_windowsMade{0};

// Called by the display's user count when the spare window is its last user.
void DestroySpareWindow()
{
    SDL_Window* window = g_spareWindow;
    g_spareWindow = nullptr;
    if (window != nullptr) SDL_DestroyWindow(window);
}

void ReadCapabilities(Capabilities& caps)
{
    const GLubyte* renderer = glGetString(GL_RENDERER);
    caps.renderer = renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "OpenGL";
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &caps.maxTextureSize);
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    caps.maxViewportWidth = viewport[0];
    caps.maxViewportHeight = viewport[1];
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &caps.max3DTextureSize);
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &caps.maxDrawBuffers);
    caps.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    caps.es2Compatibility = epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility");
    caps.anisotropic = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                       epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    caps.clearTexture = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture");
    if (caps.anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &caps.maxAnisotropy);
    for (size_t f = 0; f < static_cast<size_t>(PixelFormat::Count); ++f)
        caps.sampleCounts[f] = QuerySampleCounts(static_cast<PixelFormat>(f));
    int unknown = -1;
    g_llvmpipe.compare_exchange_strong(unknown, NamesLlvmpipe(caps.renderer) ? 1 : 0);
}

} // namespace

bool DriverIsLlvmpipe()
{
    {
        std::lock_guard<std::mutex> lock(g_rendererMutex);
        if (g_testRendererSet) return NamesLlvmpipe(g_testRenderer);
    }
    return g_llvmpipe.load() != 0;
}

const Capabilities* ProbedCapabilities()
{
    static std::once_flag once;
    static Capabilities caps;
    static bool have = false;
    std::call_once(once, [] {
        auto context = Context::Create();
        if (context) {
            caps = context->Caps();
            have = true;
            // Left current nowhere, as a probe that ended its context would leave it.
            SDL_GL_MakeCurrent(nullptr, nullptr);
            t_current = nullptr;
            std::lock_guard<std::mutex> lock(g_spareMutex);
            g_spare = context.release();
        }
    });
    return have ? &caps : nullptr;
}

std::unique_ptr<Context> Context::Create()
{
    KeepDriverScratchMemory();
    WindowSystemLock lock;
    {
        std::lock_guard<std::mutex> spareLock(g_spareMutex);
        if (g_spare != nullptr) {
            std::unique_ptr<Context> spare(g_spare);
            g_spare = nullptr;
            // Current on the calling thread, as a context made afresh is.
            if (SDL_GL_MakeCurrent(spare->window_, spare->context_) == 0) {
                t_current = spare->context_;
                return spare;
            }
        }
    }
    if (!lock.VideoAvailable()) return nullptr;
    AwaitDisplayDriver();
    std::unique_ptr<Context> context(new Context());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The spare window is counted as a display user already.
    const bool reused = g_spareWindow != nullptr;
    if (reused) {
        context->window_ = g_spareWindow;
        g_spareWindow = nullptr;
        TakeSpareDisplayUser();
    } else {
        context->window_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (context->window_ == nullptr) return nullptr;
        g_windowsMade.fetch_add(1);
    }
    context->context_ = SDL_GL_CreateContext(context->window_);
    if (context->context_ == nullptr) {
        SDL_DestroyWindow(context->window_);
        context->window_ = nullptr;
        if (reused && RemoveDisplayUser()) EndDisplay();
        return nullptr;
    }
    if (!reused) AddDisplayUser();
    t_current = context->context_;
    // The window system's GL holds the driver now: the display that loaded it ahead can go.
    ReleaseDisplayDriver();
    // Pacing is the layer's: the driver never waits in a swap.
    SDL_GL_SetSwapInterval(0);
    ReadCapabilities(context->caps_);
    while (glGetError() != GL_NO_ERROR) {
    }
    return context;
}

Context::~Context()
{
    if (context_ == nullptr) return;
    WindowSystemLock lock;
    SDL_GL_MakeCurrent(window_, context_);
    framebuffers_.Clear();
    programs_.Clear();
    SDL_GL_MakeCurrent(nullptr, nullptr);
    if (t_current == context_) {
        t_current = nullptr;
    }
    // The last GL context may take the GL driver with it; in sanitizer builds it stays loaded so
    // that the leak checker can name what the driver keeps.
    KeepDisplayLibrariesLoaded();
    SDL_GL_DeleteContext(context_);
    // The window stays for the next context while the display has other users.
    if (g_spareWindow == nullptr && KeepSpareDisplayUser(DestroySpareWindow)) {
        g_spareWindow = window_;
        return;
    }
    SDL_DestroyWindow(window_);
    // The last context of a display without windows ends it.
    if (RemoveDisplayUser()) EndDisplay();
}

void Context::MakeCurrent()
{
    // Whoever else made a context current (SDL's renderer, another device) is noticed here. A
    // context left on the window it last presented to stays there: rendering goes to framebuffer
    // objects, and switching drawables costs the driver a new window image every frame. SDL
    // unbinds the context when that window is destroyed, which brings it back to its own window.
    SDL_Window* const current = SDL_GL_GetCurrentWindow();
    if (t_current == context_ && SDL_GL_GetCurrentContext() == context_ &&
        (current == window_ || (parked_ != nullptr && current == parked_)))
        return;
    WindowSystemLock lock;
    SDL_GL_MakeCurrent(window_, context_);
    t_current = context_;
    parked_ = nullptr;
    ++switches_;
}

bool Context::MakeCurrentOn(SDL_Window* window)
{
    WindowSystemLock lock;
    if (t_current == context_ && SDL_GL_GetCurrentContext() == context_ && SDL_GL_GetCurrentWindow() == window &&
        parked_ == window)
        return true;
    ++switches_;
    if (SDL_GL_MakeCurrent(window, context_) != 0) {
        SDL_GL_MakeCurrent(window_, context_);
        t_current = context_;
        parked_ = nullptr;
        return false;
    }
    t_current = context_;
    parked_ = window;
    SDL_GL_SetSwapInterval(0);
    return true;
}

bool Context::IsCurrentOn(SDL_Window* window) const
{
    return window != nullptr && t_current == context_ && parked_ == window && SDL_GL_GetCurrentContext() == context_ &&
           SDL_GL_GetCurrentWindow() == window;
}

void Context::DrawIssued(uint64_t vertices)
{
    verticesInScene_ += vertices < kVerticesPerDriverScene ? vertices : kVerticesPerDriverScene;
    if (++drawsInScene_ < kDrawsPerDriverScene && verticesInScene_ < kVerticesPerDriverScene) return;
    drawsInScene_ = 0;
    verticesInScene_ = 0;
    if (!DriverIsLlvmpipe()) return;
    glFlush();
    g_sceneHandovers.fetch_add(1, std::memory_order_relaxed);
}

long DriverSceneHandovers() { return g_sceneHandovers.load(); }

void Context::WarmShaderCompiler()
{
    if (compilerWarm_) return;
    compilerWarm_ = true;
    static const char kSource[] = "#version 330 core\nuniform sampler2D s;\nin vec2 t;\nout vec4 c;\n"
                                  "void main() { c = texture(s, t); }\n";
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* source = kSource;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glDeleteShader(shader);
}

GLenum Context::TakeError()
{
    GLenum first = GL_NO_ERROR;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        if (first == GL_NO_ERROR) first = e;
    return first;
}

} // namespace platform::gl

long PlatformTest::GlWindowsMade() { return platform::gl::g_windowsMade.load(); }

void PlatformTest::SetRendererName(const char* name)
{
    std::lock_guard<std::mutex> lock(platform::gl::g_rendererMutex);
    platform::gl::g_testRendererSet = name != nullptr;
    platform::gl::g_testRenderer = name != nullptr ? name : "";
}
