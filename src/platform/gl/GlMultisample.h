// Multisampled targets over GL: the sample counts the driver offers per format, storage of
// multisampled textures, and their resolve into plain textures (a blit, which averages the
// samples of each pixel).
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "gl/GlFormat.h"
#include "gl/GlFramebuffer.h"

namespace platform::gl {

class Context;
class StateCache;

// The highest sample count a mask of offered counts holds.
inline constexpr uint32_t kMaxSampleCount = 32;

// The sample counts GL offers for multisampled render targets of a format on the current
// context: bit n set when n samples are offered (bit 1 always, never a count above 32). Asked of
// glGetInternalformativ where GL has it, else the GL_MAX_*_SAMPLES limits in powers of two.
uint64_t QuerySampleCounts(PixelFormat format);

// Whether `count` samples are offered in a mask of QuerySampleCounts (a count of 1 always is).
inline bool OffersSampleCount(uint64_t mask, uint32_t count)
{
    return count == 1 || (count <= kMaxSampleCount && ((mask >> count) & 1) != 0);
}

// Allocates a multisampled texture (GL_TEXTURE_2D_MULTISAMPLE, fixed sample positions) bound on
// unit 0 of the cache.
void AllocateMultisampleTexture(StateCache& state, GLuint texture, PixelFormat format, uint32_t width, uint32_t height,
                                uint32_t samples);

// Resolves a rectangle of a multisampled texture into a plain texture (a level or face of one) of
// the same format at (x, y): colour, or depth and stencil of a depth format. Leaves the read
// binding at 0 and the draw binding on the plain texture's framebuffer, through the cache. False
// when GL refuses.
struct ResolveArea {
    int sourceX = 0, sourceY = 0, width = 0, height = 0, x = 0, y = 0;
};
bool ResolveTexture(Context& context, GLuint multisampled, const Attachment& plain, PixelFormat format,
                    const ResolveArea& area);

}  // namespace platform::gl
