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

// Sets a rectangle of a 2D depth texture's level to a depth (a fixed-point depth the nearest step,
// as a clear of a whole framebuffer stores it), and the stencil too when the format has one (its
// low eight bits), in the texture itself: a driver clears part of a framebuffer by drawing, which
// a software one compiles a program for at its first use. Needs GL 4.4 or GL_ARB_clear_texture
// (Capabilities::clearTexture); false when the driver refused it (nothing written then). The
// rectangle must lie inside the level.
bool ClearDepthTexels(GLuint texture, PixelFormat format, uint32_t level, uint32_t x, uint32_t y, uint32_t width,
                      uint32_t height, float depth, uint32_t stencil);

} // namespace platform::gl
