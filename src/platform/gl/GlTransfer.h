// Moving texels between memory and GL textures, never flipped: row 0 of memory is row 0 of the
// texture. Any row and slice pitch; compressed formats move whole block rows.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

#include "gl/GlFormat.h"

namespace platform::gl {

class StateCache;

struct TexelBox {
    uint32_t x = 0, y = 0, z = 0;  // z: first slice of a 3D texture, or the cube face
    uint32_t width = 0, height = 0, depth = 1;
};

// Allocates storage for every level (and face) of a texture bound to `target` on unit 0 of the
// cache. target: GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP or GL_TEXTURE_3D.
void AllocateTexture(StateCache& state, GLenum target, GLuint texture, PixelFormat format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels);

// Writes a box of a level. For compressed formats the box is in texels, whole blocks, and
// rowPitch is the bytes of one block row. The box must lie inside the level.
void UploadTexels(StateCache& state, GLenum target, GLuint texture, PixelFormat format, uint32_t level, const TexelBox& box, const void* data, size_t rowPitch, size_t slicePitch);

// Reads one face or slice of a level into memory with the given row pitch. Compressed formats
// are read whole level at a time into `data` (block rows).
void ReadTexels(StateCache& state, GLenum target, GLuint texture, PixelFormat format, uint32_t level, uint32_t layer, uint32_t width, uint32_t height, void* data, size_t rowPitch);

} // namespace platform::gl
