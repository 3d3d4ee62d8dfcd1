// Sample counts, multisampled storage and resolves.
#include "gl/GlMultisample.h"

#include <vector>

#include "gl/GlContext.h"
#include "gl/GlState.h"

namespace platform::gl {

// Finds the sample counts a format can use, allocates multisampled textures and resolves them by a
// blit. Counts travel as a bit mask indexed by the count itself. A resolve takes both of its
// framebuffers from the context's cache and goes through the state cache for the draw side, while
// the read side is bound directly.
uint64_t QuerySampleCounts(PixelFormat format)
{
    uint64_t mask = uint64_t{1} << 1;
    if (format == PixelFormat::Unknown || format >= PixelFormat::Count || IsCompressed(format)) return mask;
    const FormatInfo& info = Describe(format);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &limit);
    GLint kindLimit = 0;
    glGetIntegerv(info.kind == FormatKind::Depth     ? GL_MAX_DEPTH_TEXTURE_SAMPLES
                  : info.kind == FormatKind::Integer ? GL_MAX_INTEGER_SAMPLES
                                                     : GL_MAX_COLOR_TEXTURE_SAMPLES,
                  &kindLimit);
    // Both limits apply, so the smaller one caps the driver's list as well as the fallback.
    if (kindLimit < limit) limit = kindLimit;
    if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
        GLint count = 0;
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, info.internalFormat, GL_NUM_SAMPLE_COUNTS, 1, &count);
        // An empty or implausibly long answer falls through to the powers of two below.
        if (count > 0 && count <= 64) {
            std::vector<GLint> counts(static_cast<size_t>(count));
            glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, info.internalFormat, GL_SAMPLES, count, counts.data());
            // A list of 8, 4, 2 under a limit of 8 sets bits 3 places apart from nothing else:
            // bits 8, 4 and 2 join bit 1, giving 0x116.
            for (GLint c : counts)
                if (c > 1 && c <= limit && static_cast<uint32_t>(c) <= kMaxSampleCount) mask |= uint64_t{1} << c;
            // Drains errors the queries may have raised, so a later glGetError does not report
            // them.
            while (glGetError() != GL_NO_ERROR) {
            }
            return mask;
        }
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    for (GLint c = 2; c <= limit && static_cast<uint32_t>(c) <= kMaxSampleCount; c *= 2) mask |= uint64_t{1} << c;
    return mask;
}

void AllocateMultisampleTexture(StateCache& state, GLuint texture, PixelFormat format, uint32_t width, uint32_t height,
                                uint32_t samples)
{
    state.BindTexture(0, GL_TEXTURE_2D_MULTISAMPLE, texture);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, static_cast<GLsizei>(samples), Describe(format).internalFormat,
                            static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_TRUE);
}

bool ResolveTexture(Context& context, GLuint multisampled, const Attachment& plain, PixelFormat format,
                    const ResolveArea& area)
{
    const FormatInfo& info = Describe(format);
    const bool depth = info.kind == FormatKind::Depth;
    FramebufferKey from, to;
    Attachment& source = depth ? from.depth : from.colors[0];
    Attachment& target = depth ? to.depth : to.colors[0];
    source.texture = multisampled;
    source.target = GL_TEXTURE_2D_MULTISAMPLE;
    target = plain;
    // Both keys carry the same flag, so a format with stencil is attached at the depth-stencil
    // point on each side and the stencil blit has something to read and write.
    from.depthHasStencil = to.depthHasStencil = depth && info.stencil;
    const GLuint read = context.Framebuffers().Get(from);
    const GLuint draw = context.Framebuffers().Get(to);
    // Framebuffer 0 is the window's, so going on with a failed lookup would blit from or into it.
    // Nothing has been rebound at this point.
    if (read == 0 || draw == 0) return false;
    StateCache& state = context.State();
    state.PrepareClear();  // a blit obeys the scissor test and masks
    state.BindDrawFramebuffer(draw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    const GLbitfield mask = depth ? (info.stencil ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_DEPTH_BUFFER_BIT)
                                  : GL_COLOR_BUFFER_BIT;
    // Both rectangles share one width and height, since GL does not scale a multisampled blit. A
    // 16x16 area from (8, 4) to (0, 0) reads x 8 to 24 and y 4 to 20. GL_NEAREST is the only
    // filter GL accepts for depth and stencil.
    glBlitFramebuffer(area.sourceX, area.sourceY, area.sourceX + area.width, area.sourceY + area.height, area.x, area.y,
                      area.x + area.width, area.y + area.height, mask, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}

}  // namespace platform::gl
