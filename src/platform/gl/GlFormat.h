// GL pixel formats as the Direct3D layers need them: storage, upload and read-back formats,
// block sizes, and the extension a format depends on. API-neutral: each Direct3D layer maps its
// own format numbers onto these.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

namespace platform::gl {

enum class PixelFormat : uint8_t {
    Unknown,
    Rgba8,
    Bgra8,
    Bgrx8,     // alpha reads as 1
    Rgb565,    // needs GL_ARB_ES2_compatibility to be a render target
    Bgr5a1,
    Bgr5x1,    // alpha reads as 1
    Bgra4,
    Bgrx4,     // alpha reads as 1
    Rgba8Ui,
    Rgba16,
    Rgba16f,
    Rgba32f,
    Rgb32f,
    R8,
    Rg8,
    R16,
    Rg16,
    R16f,
    Rg16f,
    R32f,
    Rg32f,
    R32Ui,
    R16Ui,
    A8,
    L8,        // red storage sampled as (r, r, r, 1)
    L8A8,      // red-green storage sampled as (r, r, r, g)
    L16,
    Bc1,  // S3TC DXT1 with alpha
    Bc2,  // DXT3
    Bc3,  // DXT5
    D16,
    D24S8,
    D32f,
    Count
};

enum class FormatKind : uint8_t { Color, Integer, Compressed, Depth };

struct FormatInfo {
    GLenum internalFormat = 0;
    GLenum format = 0;  // upload and read-back layout
    GLenum type = 0;
    uint8_t bytes = 0;  // per texel, or per 4x4 block when compressed
    FormatKind kind = FormatKind::Color;
    bool stencil = false;
    bool alphaIsOne = false;  // sampled alpha forced to 1 (swizzle)
    bool alphaOnly = false;   // red storage sampled as (0, 0, 0, r)
    bool luminance = false;   // red storage sampled as (r, r, r, 1), or (r, r, r, g) with two channels
};

const FormatInfo& Describe(PixelFormat format);

inline bool IsCompressed(PixelFormat format) { return Describe(format).kind == FormatKind::Compressed; }
inline bool IsDepth(PixelFormat format) { return Describe(format).kind == FormatKind::Depth; }

// Bytes of one row of `width` texels (whole 4x4 blocks for compressed formats) and the number
// of rows (block rows) of `height` texels.
size_t RowBytes(PixelFormat format, uint32_t width);
uint32_t RowCount(PixelFormat format, uint32_t height);

// Size of mip level `level` of an extent (never below 1).
inline uint32_t MipExtent(uint32_t extent, uint32_t level)
{
    const uint32_t size = level >= 32 ? 0 : extent >> level;
    return size == 0 ? 1 : size;
}
// Levels of a full chain down to 1x1x1.
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth = 1);

} // namespace platform::gl
