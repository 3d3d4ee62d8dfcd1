// Translation of Direct3D state numbers to GL, and the GL state cache.
#include "gl/GlState.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::gl {

// Turns Direct3D state numbers into GL enums and applies GL-side state through a cache that sends
// only what differs from the last value sent. The setters take structs that already hold GL enums,
// compare them field by field, and store them once the calls are made. The bound draw target
// decides the clip origin, and ToTarget places viewport and scissor by it, so bind the target
// before setting either. Forget and PrepareClear mark cached values unknown, which makes the next
// setters send them again. In BlendFactor, alphaSlot swaps a colour factor for its alpha
// counterpart: 3 gives GL_SRC_ALPHA instead of GL_SRC_COLOR.
GLenum BlendFactor(uint32_t factor, bool alphaSlot)
{
    switch (factor) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return alphaSlot ? GL_SRC_ALPHA : GL_SRC_COLOR;
    case 4: return alphaSlot ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return alphaSlot ? GL_DST_ALPHA : GL_DST_COLOR;
    case 10: return alphaSlot ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return alphaSlot ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case 15: return alphaSlot ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    case 16: return alphaSlot ? GL_SRC1_ALPHA : GL_SRC1_COLOR;
    case 17: return alphaSlot ? GL_ONE_MINUS_SRC1_ALPHA : GL_ONE_MINUS_SRC1_COLOR;
    case 18: return GL_SRC1_ALPHA;
    case 19: return GL_ONE_MINUS_SRC1_ALPHA;
    default: return GL_INVALID_ENUM;
    }
}

GLenum BlendOperation(uint32_t operation)
{
    switch (operation) {
    case 1: return GL_FUNC_ADD;
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_INVALID_ENUM;
    }
}

GLenum Comparison(uint32_t function)
{
    // The numbering starts at 1, so 2 reads entry 1, GL_LESS; 0 and 9 are turned away before the
    // table is read.
    static const GLenum table[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return function >= 1 && function <= 8 ? table[function - 1] : GL_INVALID_ENUM;
}

GLenum StencilOperation(uint32_t operation)
{
    // Order matters: 4 and 5 are the operations that stop at the ends of the range, 7 and 8 the
    // ones that wrap.
    static const GLenum table[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return operation >= 1 && operation <= 8 ? table[operation - 1] : GL_INVALID_ENUM;
}

GLenum AddressMode(uint32_t mode)
{
    static const GLenum table[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRROR_CLAMP_TO_EDGE};
    return mode >= 1 && mode <= 5 ? table[mode - 1] : GL_INVALID_ENUM;
}

FilterParts SplitFilter(uint32_t filter)
{
    FilterParts parts;
    // These are the combinations accepted once the comparison bit is removed. The mask test below
    // rejects stray bits, but 0x41 would pass it, so the list is needed too.
    static const uint32_t known[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55};
    const uint32_t base = filter & ~0x80u;
    if ((filter & ~0xD5u) != 0) return parts;
    bool found = false;
    for (uint32_t k : known) found = found || k == base;
    if (!found) return parts;
    parts.valid = true;
    // For example 0x94 has the comparison bit and base 0x14: minification and magnification
    // linear, mip selection not. The anisotropic 0x55 reports all three as linear.
    parts.comparison = (filter & 0x80) != 0;
    parts.anisotropic = base == 0x55;
    parts.mipLinear = (base & 0x01) != 0;
    parts.magLinear = (base & 0x04) != 0;
    parts.minLinear = (base & 0x10) != 0;
    return parts;
}

void StateCache::Forget()
{
    // The clip origin outlives the reset because BindDrawFramebuffer turns it back only when
    // windowTarget_ is set; losing the flag would leave later framebuffer objects with the
    // window's origin.
    const bool windowTarget = windowTarget_;
    const int windowHeight = windowHeight_;
    *this = StateCache();
    windowTarget_ = windowTarget;
    windowHeight_ = windowHeight;
}

void StateCache::UseProgram(GLuint program)
{
    // After Forget program_ is 0 without the context having to agree, so known_ must be set before
    // a match counts.
    if (known_ && program_ == program) return;
    glUseProgram(program);
    program_ = program;
    known_ = true;
}

void StateCache::BindVertexArray(GLuint vertexArray)
{
    // 0 also stands for "unknown" after Forget, so a request for 0 is sent every time.
    // Framebuffers, textures, samplers and uniform buffers follow the same rule.
    if (vertexArray_ == vertexArray && vertexArray != 0) return;
    glBindVertexArray(vertexArray);
    vertexArray_ = vertexArray;
}

void StateCache::BindDrawFramebuffer(GLuint framebuffer)
{
    // Leaving the window puts the lower-left origin back, which the epilogue's y flip counts on
    // for framebuffer objects.
    if (framebuffer != 0 && windowTarget_) SetWindowOrigin(false);
    if (drawFramebuffer_ == framebuffer && framebuffer != 0) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    drawFramebuffer_ = framebuffer;
}

void StateCache::BindWindowFramebuffer(int height)
{
    if (drawFramebuffer_ != 0 || !known_) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    drawFramebuffer_ = 0;
    // ToTarget subtracts from the window height, so after a resize the same rectangle lands on
    // other GL rows and must be sent again.
    if (windowHeight_ != height) {
        windowHeight_ = height;
        viewport_ = scissorRect_ = Rect{-1, -1, -1, -1};
    }
    if (!windowTarget_) SetWindowOrigin(true);
}

bool StateCache::CanTurnWindow() { return epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"); }

// Depth stays at -1..1 for both origins, because the epilogue has already remapped z to that
// range.
void StateCache::SetWindowOrigin(bool window)
{
    // The front-face sense follows the origin, so culling needs no change of its own.
    glClipControl(window ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    // Set before the rectangles are next converted, as ToTarget reads it.
    windowTarget_ = window;
    // Viewport and scissor are kept in the target's own rows; they are set again for the new one.
    viewport_ = scissorRect_ = Rect{-1, -1, -1, -1};
}

Rect StateCache::ToTarget(const Rect& rect) const
{
    if (!windowTarget_) return rect;
    // In a window 600 rows high, a rectangle at y 10 and 100 high starts at GL row 600 - 10 - 100
    // = 490.
    return {rect.x, windowHeight_ - rect.y - rect.height, rect.width, rect.height};
}

void StateCache::BindTexture(unsigned unit, GLenum target, GLuint texture)
{
    // Units past the cached arrays are ignored without a GL call.
    if (unit >= kUnits) return;
    // The target is compared along with the name, since a unit has a separate binding point for
    // each target.
    if (textures_[unit] == texture && textureTargets_[unit] == target && texture != 0) return;
    if (activeUnit_ != unit || !known_) {
        glActiveTexture(GL_TEXTURE0 + unit);
        activeUnit_ = unit;
    }
    // A unit keeps one binding per target; the previous target's binding is dropped.
    if (textureTargets_[unit] != 0 && textureTargets_[unit] != target) glBindTexture(textureTargets_[unit], 0);
    glBindTexture(target, texture);
    textures_[unit] = texture;
    textureTargets_[unit] = target;
}

void StateCache::BindSampler(unsigned unit, GLuint sampler)
{
    // glBindSampler takes the unit as an argument, so the active texture unit is neither used nor
    // changed.
    if (unit >= kUnits || (samplers_[unit] == sampler && sampler != 0)) return;
    glBindSampler(unit, sampler);
    samplers_[unit] = sampler;
}

void StateCache::ForgetSampler(GLuint sampler)
{
    // Only the record changes here; as 0 is never skipped, the next bind of any sampler to these
    // units reaches GL.
    for (GLuint& bound : samplers_)
        if (bound == sampler) bound = 0;
}

void StateCache::BindUniformBuffer(unsigned binding, GLuint buffer)
{
    // 32 is the length of uniformBuffers_; higher binding points are ignored.
    if (binding >= 32 || (uniformBuffers_[binding] == buffer && buffer != 0)) return;
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
    uniformBuffers_[binding] = buffer;
}

namespace {

// One side of FitViewport: start and size along it, the part GL takes and the side's scale and
// offset.
void FitSide(int start, int size, int max, int* outStart, int* outSize, float* scale, float* offset)
{
    *outStart = start;
    *outSize = size;
    *scale = *offset = 0.0f;
    // A limit of 0 or less counts as no limit. In both cases the side is passed on as it is, with
    // a scale and offset of 0.
    if (max <= 0 || size <= max) return;
    int64_t low = std::max<int64_t>(start, 0);
    // The sum is made in 64 bits, since start + size can pass the range of int.
    int64_t high = std::min<int64_t>(int64_t{start} + size, low + max);
    if (high <= low) {  // the whole viewport lies before 0: nothing of it is drawn
        low = 0;
        high = 1;
    }
    // A clip position n moves to n * size / part + offset, which hits the same pixel in the
    // smaller viewport. With start 0, size 400 and max 200, part is 200 and scale and offset are
    // both 1: the old centre n = 0 goes to 1, the right edge of the part, pixel 200 either way.
    const double part = static_cast<double>(high - low);
    *outStart = static_cast<int>(low);
    *outSize = static_cast<int>(high - low);
    *scale = static_cast<float>(size / part - 1.0);
    *offset = static_cast<float>((2.0 * (static_cast<double>(start) - static_cast<double>(low)) + size - part) / part);
}

} // namespace

Rect FitViewport(const Rect& wanted, int maxWidth, int maxHeight, ViewportFit* fit)
{
    // Each side is fitted by itself, so one may be cut while the other passes unchanged. Scales go
    // to v[0] and v[1], offsets to v[2] and v[3], and all four are written each time.
    Rect taken;
    FitSide(wanted.x, wanted.width, maxWidth, &taken.x, &taken.width, &fit->v[0], &fit->v[2]);
    FitSide(wanted.y, wanted.height, maxHeight, &taken.y, &taken.height, &fit->v[1], &fit->v[3]);
    return taken;
}

void StateCache::SetViewport(const Rect& rect, float minDepth, float maxDepth)
{
    if (!(viewport_ == rect)) {
        const Rect r = ToTarget(rect);
        glViewport(r.x, r.y, r.width, r.height);
        // The caller's rectangle is stored, not the turned one, so the comparison above works in
        // the caller's rows; a change of origin or height resets it.
        viewport_ = rect;
    }
    // Both depths start at -1, outside the 0..1 range, so the first real range is sent.
    if (minDepth_ != minDepth || maxDepth_ != maxDepth) {
        glDepthRange(minDepth, maxDepth);
        minDepth_ = minDepth;
        maxDepth_ = maxDepth;
    }
}

void StateCache::SetScissorRect(const Rect& rect)
{
    if (scissorRect_ == rect) return;
    const Rect r = ToTarget(rect);
    glScissor(r.x, r.y, r.width, r.height);
    scissorRect_ = rect;
}

void StateCache::SetBlend(const BlendState& state)
{
    if (blendKnown_ && blend_ == state) return;
    const BlendTarget& first = state.targets[0];
    // GL 3.3 has one set of blend factors for all targets; the enable and the write mask are
    // per target.
    for (GLuint i = 0; i < 8; ++i) {
        const BlendTarget& t = state.targets[i];
        // Enable and mask are compared target by target, so changing one target leaves the other
        // seven alone.
        if (!blendKnown_ || blend_.targets[i].enable != t.enable) {
            if (t.enable) glEnablei(GL_BLEND, i);
            else glDisablei(GL_BLEND, i);
        }
        if (!blendKnown_ || blend_.targets[i].writeMask != t.writeMask)
            glColorMaski(i, (t.writeMask & 1) != 0, (t.writeMask & 2) != 0, (t.writeMask & 4) != 0, (t.writeMask & 8) != 0);
    }
    // This refers to the cached state itself, so blend_ may only be overwritten after the last
    // comparison.
    const BlendTarget& old = blend_.targets[0];
    // Only target 0's factors and operations reach GL; differing ones in the other targets have no
    // effect.
    if (!blendKnown_ || old.source != first.source || old.destination != first.destination ||
        old.sourceAlpha != first.sourceAlpha || old.destinationAlpha != first.destinationAlpha)
        glBlendFuncSeparate(first.source, first.destination, first.sourceAlpha, first.destinationAlpha);
    if (!blendKnown_ || old.operation != first.operation || old.operationAlpha != first.operationAlpha)
        glBlendEquationSeparate(first.operation, first.operationAlpha);
    if (!blendKnown_ || std::memcmp(blend_.factor, state.factor, sizeof(state.factor)) != 0)
        glBlendColor(state.factor[0], state.factor[1], state.factor[2], state.factor[3]);
    if (!blendKnown_ || blend_.alphaToCoverage != state.alphaToCoverage) {
        if (state.alphaToCoverage) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
    blend_ = state;
    blendKnown_ = true;
}

void StateCache::SetDepthStencil(const DepthStencilState& state)
{
    if (depthKnown_ && depth_ == state) return;
    const DepthStencilState& o = depth_;
    // With the state unknown every field is sent, whatever depth_ still holds.
    const bool all = !depthKnown_;
    if (all || o.depthEnable != state.depthEnable) {
        if (state.depthEnable) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
    }
    // Direct3D writes no depth while the test is off; GL would not either.
    if (all || o.depthWrite != state.depthWrite) glDepthMask(state.depthWrite ? GL_TRUE : GL_FALSE);
    if (all || o.depthFunction != state.depthFunction) glDepthFunc(state.depthFunction);
    if (all || o.stencilEnable != state.stencilEnable) {
        if (state.stencilEnable) glEnable(GL_STENCIL_TEST);
        else glDisable(GL_STENCIL_TEST);
    }
    // Function, reference and read mask travel in one GL call, so a change in any of them sends
    // all three, for each face.
    if (all || !(o.front == state.front) || o.readMask != state.readMask || o.reference != state.reference)
        glStencilFuncSeparate(GL_FRONT, state.front.function, static_cast<GLint>(state.reference), state.readMask);
    if (all || !(o.back == state.back) || o.readMask != state.readMask || o.reference != state.reference)
        glStencilFuncSeparate(GL_BACK, state.back.function, static_cast<GLint>(state.reference), state.readMask);
    if (all || !(o.front == state.front)) glStencilOpSeparate(GL_FRONT, state.front.fail, state.front.depthFail, state.front.pass);
    if (all || !(o.back == state.back)) glStencilOpSeparate(GL_BACK, state.back.fail, state.back.depthFail, state.back.pass);
    // One write mask serves both faces.
    if (all || o.writeMask != state.writeMask) glStencilMask(state.writeMask);
    depth_ = state;
    depthKnown_ = true;
}

void StateCache::SetRaster(const RasterState& state)
{
    if (rasterKnown_ && raster_ == state) return;
    const RasterState& o = raster_;
    const bool all = !rasterKnown_;
    // With GL_NONE the face selection is left as it was; it is sent again when culling returns,
    // because cull then differs.
    if (all || o.cull != state.cull) {
        if (state.cull == GL_NONE) glDisable(GL_CULL_FACE);
        else {
            glEnable(GL_CULL_FACE);
            glCullFace(state.cull);
        }
    }
    // The y flip mirrors every triangle: clockwise in the API's picture is counter-clockwise
    // in GL's window coordinates.
    if (all || o.frontCounterClockwise != state.frontCounterClockwise) glFrontFace(state.frontCounterClockwise ? GL_CW : GL_CCW);
    if (all || o.wireframe != state.wireframe) glPolygonMode(GL_FRONT_AND_BACK, state.wireframe ? GL_LINE : GL_FILL);
    // The sense is reversed: GL clips against the depth range while clamping is off.
    if (all || o.depthClip != state.depthClip) {
        if (state.depthClip) glDisable(GL_DEPTH_CLAMP);
        else glEnable(GL_DEPTH_CLAMP);
    }
    if (all || o.scissor != state.scissor) {
        if (state.scissor) glEnable(GL_SCISSOR_TEST);
        else glDisable(GL_SCISSOR_TEST);
    }
    if (all || o.multisample != state.multisample) {
        if (state.multisample) glEnable(GL_MULTISAMPLE);
        else glDisable(GL_MULTISAMPLE);
    }
    if (all || o.depthBias != state.depthBias || o.slopeBias != state.slopeBias) {
        if (state.depthBias != 0 || state.slopeBias != 0) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // glPolygonOffset takes the slope factor first and the constant bias second.
            glPolygonOffset(state.slopeBias, state.depthBias);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }
    raster_ = state;
    rasterKnown_ = true;
}

void StateCache::PrepareClear()
{
    // glClear obeys the scissor test and the write masks, so a leftover mask would leave parts of
    // the target uncleared.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    // The calls above went past the cache. Marking the three groups unknown makes the next setters
    // send them whole, even for a state equal to the cached one; the scissor rectangle was not
    // touched and stays valid.
    blendKnown_ = false;
    depthKnown_ = false;
    rasterKnown_ = false;
}

} // namespace platform::gl
