// Fixed-function state in GL terms and its translation from the Direct3D numbering (blend
// factors and operations, comparisons, stencil operations, address modes and filters are
// numbered alike by Direct3D 9 and 11), with a cache that only calls GL for what changed.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

namespace platform::gl {

// Direct3D numbering -> GL; GL_INVALID_ENUM for a value outside the enumeration.
GLenum BlendFactor(uint32_t factor, bool alphaSlot);
GLenum BlendOperation(uint32_t operation);
GLenum Comparison(uint32_t function);
GLenum StencilOperation(uint32_t operation);
GLenum AddressMode(uint32_t mode);

// A Direct3D 11 filter value split into its parts.
struct FilterParts {
    bool valid = false;
    bool minLinear = false;
    bool magLinear = false;
    bool mipLinear = false;
    bool anisotropic = false;
    bool comparison = false;
};
FilterParts SplitFilter(uint32_t filter);

struct BlendTarget {
    bool enable = false;
    GLenum source = GL_ONE, destination = GL_ZERO, operation = GL_FUNC_ADD;
    GLenum sourceAlpha = GL_ONE, destinationAlpha = GL_ZERO, operationAlpha = GL_FUNC_ADD;
    uint8_t writeMask = 15;  // bit 0 red ... bit 3 alpha
    bool operator==(const BlendTarget&) const = default;
};

struct BlendState {
    BlendTarget targets[8];
    float factor[4] = {0, 0, 0, 0};
    bool alphaToCoverage = false;
    bool operator==(const BlendState&) const = default;
};

struct StencilFace {
    GLenum fail = GL_KEEP, depthFail = GL_KEEP, pass = GL_KEEP, function = GL_ALWAYS;
    bool operator==(const StencilFace&) const = default;
};

struct DepthStencilState {
    bool depthEnable = true;
    bool depthWrite = true;
    GLenum depthFunction = GL_LESS;
    bool stencilEnable = false;
    uint8_t readMask = 0xff, writeMask = 0xff;
    StencilFace front, back;
    uint32_t reference = 0;
    bool operator==(const DepthStencilState&) const = default;
};

struct RasterState {
    GLenum cull = GL_BACK;  // GL_NONE: no culling
    bool frontCounterClockwise = false;  // in the API's sense, before the layer's y flip
    bool wireframe = false;
    bool depthClip = true;
    bool scissor = false;
    float depthBias = 0, slopeBias = 0;
    bool multisample = true;  // multisampled targets rasterised per sample (else at pixel centres)
    bool operator==(const RasterState&) const = default;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// What the vertex epilogue does to clip space after the shader (GlProgram.h): x and y scaled by
// 1 + v[0] and 1 + v[1] and moved by v[2] and v[3] times w. All zero, the shader's own.
struct ViewportFit {
    float v[4] = {0, 0, 0, 0};
    bool operator==(const ViewportFit&) const = default;
};

// A viewport whose side is larger than GL takes (GL holds a side to GL_MAX_VIEWPORT_DIMS, the
// largest target's; Direct3D 11's viewports reach 32767 across): the part of it GL can take,
// from 0 on along each side too long (what lies before 0 is on no target), with the fit that maps
// clip space onto that part as the whole viewport would. A viewport GL takes as it is comes back
// unchanged with a fit of zero.
Rect FitViewport(const Rect& wanted, int maxWidth, int maxHeight, ViewportFit* fit);

// What the GL context has; every setter is a no-op when the value is already there.
// Targets are drawn upside down (row 0 on top), so front faces are mirrored here.
class StateCache {
public:
    void Forget();  // the context's state is unknown (after outside GL calls)

    void UseProgram(GLuint program);
    void BindVertexArray(GLuint vertexArray);
    // Binds a framebuffer object as the draw target (rows from the bottom of GL's picture, which
    // the vertex epilogue's y flip makes row 0 on top).
    void BindDrawFramebuffer(GLuint framebuffer);
    // Binds the default framebuffer of the window the context is current on, `height` rows high,
    // as the draw target: the window shows row 0 on top, so y is turned back there (clip origin
    // upper left) and viewports and scissor rectangles are counted from the window's top.
    void BindWindowFramebuffer(int height);
    // Whether GL can turn y for the window (clip control); without it nothing draws into a window.
    static bool CanTurnWindow();
    // A rectangle of the bound target, rows from the top, in GL's window coordinates.
    Rect ToTarget(const Rect& rect) const;
    void BindTexture(unsigned unit, GLenum target, GLuint texture);
    void BindSampler(unsigned unit, GLuint sampler);
    // A sampler about to be deleted: GL unbinds it from every unit, so the cache does too (a new
    // sampler given the freed name must be bound again).
    void ForgetSampler(GLuint sampler);
    void BindUniformBuffer(unsigned binding, GLuint buffer);
    void SetViewport(const Rect& rect, float minDepth, float maxDepth);
    void SetScissorRect(const Rect& rect);
    void SetBlend(const BlendState& state);
    void SetDepthStencil(const DepthStencilState& state);
    void SetRaster(const RasterState& state);

    // Clears ignore masks and scissor: opens every mask and turns the scissor test off; the
    // next setter calls restore what the pipeline wants.
    void PrepareClear();

    GLuint BoundTexture(unsigned unit) const { return unit < kUnits ? textures_[unit] : 0; }
    static constexpr unsigned kUnits = 32;

private:
    void SetWindowOrigin(bool window);

    bool known_ = false;
    bool windowTarget_ = false;  // the clip origin is upper left (kept by Forget: GL keeps it too)
    int windowHeight_ = 0;
    GLuint program_ = 0, vertexArray_ = 0, drawFramebuffer_ = 0;
    GLuint textures_[kUnits] = {};
    GLenum textureTargets_[kUnits] = {};
    GLuint samplers_[kUnits] = {};
    GLuint uniformBuffers_[32] = {};
    unsigned activeUnit_ = 0;
    Rect viewport_{-1, -1, -1, -1};
    float minDepth_ = -1, maxDepth_ = -1;
    Rect scissorRect_{-1, -1, -1, -1};
    bool blendKnown_ = false, depthKnown_ = false, rasterKnown_ = false;
    BlendState blend_;
    DepthStencilState depth_;
    RasterState raster_;
};

} // namespace platform::gl
