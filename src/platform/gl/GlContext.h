// A GL 3.3 core context on SDL2 for one Direct3D device: made on a hidden window of its own,
// made current on a window's drawable to present there, with what the driver offers, the state
// cache, the framebuffer cache and the program cache of the device.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "gl/GlFormat.h"
#include "gl/GlFramebuffer.h"
#include "gl/GlProgram.h"
#include "gl/GlState.h"

struct SDL_Window;

namespace platform::gl {

struct Capabilities {
    std::string renderer;
    int maxTextureSize = 0;
    int maxViewportWidth = 0, maxViewportHeight = 0;  // GL_MAX_VIEWPORT_DIMS
    int max3DTextureSize = 0;
    int maxDrawBuffers = 0;
    float maxAnisotropy = 1;
    bool s3tc = false;           // GL_EXT_texture_compression_s3tc
    bool es2Compatibility = false;  // GL_ARB_ES2_compatibility: GL_RGB565 render targets
    bool anisotropic = false;    // GL_EXT_texture_filter_anisotropic or GL 4.6
    bool clearTexture = false;   // GL_ARB_clear_texture or GL 4.4: glClearTexSubImage
    // Per pixel format, the sample counts offered for multisampled targets (QuerySampleCounts).
    uint64_t sampleCounts[static_cast<size_t>(PixelFormat::Count)] = {};
};

// What a GL context of this machine offers, probed once on a context made for the purpose;
// null when none can be had.
const Capabilities* ProbedCapabilities();

// Whether the GL driver is Mesa's llvmpipe (software), as the first context made reported it
// (or the renderer a test named); true until a context was made.
bool DriverIsLlvmpipe();

// Scenes handed to the software driver by Context::DrawIssued since the process started.
long DriverSceneHandovers();

class Context {
public:
    // Null when no GL 3.3 core context can be had (no display, no driver).
    static std::unique_ptr<Context> Create();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Makes the context current on the calling thread, unless it is current already: on its own
    // window, or still on the window it last presented to (SDL lets go of that one when the
    // window is destroyed).
    void MakeCurrent();
    // Makes it current with a window's drawable to present there; it stays on that window until
    // another window or its own is needed. False when the window refuses (the context is then
    // current on its own window).
    bool MakeCurrentOn(SDL_Window* window);
    // Whether the context is current on the calling thread with that window's drawable.
    bool IsCurrentOn(SDL_Window* window) const;
    // Counts the times the context was made current on a drawable; a window's back buffer is not
    // kept while the context is away from it.
    uint64_t DrawableSwitches() const { return switches_; }

    const Capabilities& Caps() const { return caps_; }
    StateCache& State() { return state_; }
    FramebufferCache& Framebuffers() { return framebuffers_; }
    ProgramCache& Programs() { return programs_; }

    // Reads and drops pending GL errors; returns the first.
    GLenum TakeError();

    // Called after each draw call. Mesa's software driver (llvmpipe) bins draws into a scene
    // until the scene is tens of MiB, and every draw whose state differs from the last one's
    // (another texture, say) stores a copy of the whole fragment state, some 32 KiB, in it: a
    // frame of thousands of sprites that switch textures fills fresh memory, which the first
    // such frame faults in page by page; each triangle takes its own share too (a large mesh's
    // draws fill a scene with a few draws). On that driver the scene is handed over every
    // kDrawsPerDriverScene draws, or sooner once its draws' `vertices` (the vertex or index
    // counts) reach kVerticesPerDriverScene, so that it stays small and its memory is used again.
    void DrawIssued(uint64_t vertices);
    static constexpr int kDrawsPerDriverScene = 48;
    static constexpr uint64_t kVerticesPerDriverScene = 24576;

    // Compiles a small shader once per context, so that the driver's shader compiler has set
    // itself up (Mesa's takes some 30 ms at its first compile, for its built-in functions) before
    // the first stage a program asks for. Meant for a time the caller would wait anyway: a paced
    // present's wait for the blank. The context must be current.
    void WarmShaderCompiler();

private:
    Context() = default;
    SDL_Window* window_ = nullptr;  // hidden, owned
    SDL_Window* parked_ = nullptr;  // the window last presented to while the context is on it
    void* context_ = nullptr;       // SDL_GLContext
    uint64_t switches_ = 0;
    int drawsInScene_ = 0;
    uint64_t verticesInScene_ = 0;
    bool compilerWarm_ = false;
    Capabilities caps_;
    StateCache state_;
    FramebufferCache framebuffers_;
    ProgramCache programs_;
};

} // namespace platform::gl
