// The formats the Direct3D 9 layer offers: memory layout, GL storage and what each can be.
#include "d3d9/D3D9Internal.h"

namespace platform::d3d9 {

namespace {

using gl::PixelFormat;

// format, name, layout, bytes, GL storage, texture, render target, alpha
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", Layout::Plain, 4, PixelFormat::Bgra8, true, true, true},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", Layout::Plain, 4, PixelFormat::Bgrx8, true, true, false},
    {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8", Layout::Plain, 4, PixelFormat::Rgba8, true, true, true},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5", Layout::Plain, 2, PixelFormat::Rgb565, true, true, false},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5", Layout::Plain, 2, PixelFormat::Bgr5x1, true, true, false},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5", Layout::Plain, 2, PixelFormat::Bgr5a1, true, true, true},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4", Layout::Plain, 2, PixelFormat::Bgra4, true, true, true},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4", Layout::Plain, 2, PixelFormat::Bgrx4, true, false, false},
    {D3DFMT_A8, "D3DFMT_A8", Layout::Plain, 1, PixelFormat::A8, true, false, true},
    {D3DFMT_L8, "D3DFMT_L8", Layout::Plain, 1, PixelFormat::L8, true, false, false},
    {D3DFMT_A8L8, "D3DFMT_A8L8", Layout::Plain, 2, PixelFormat::L8A8, true, false, true},
    {D3DFMT_L16, "D3DFMT_L16", Layout::Plain, 2, PixelFormat::L16, true, false, false},
    {D3DFMT_G16R16, "D3DFMT_G16R16", Layout::Plain, 4, PixelFormat::Rg16, true, true, false},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16", Layout::Plain, 8, PixelFormat::Rgba16, true, true, true},
    {D3DFMT_R16F, "D3DFMT_R16F", Layout::Plain, 2, PixelFormat::R16f, true, true, false},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F", Layout::Plain, 4, PixelFormat::Rg16f, true, true, false},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", Layout::Plain, 8, PixelFormat::Rgba16f, true, true, true},
    {D3DFMT_R32F, "D3DFMT_R32F", Layout::Plain, 4, PixelFormat::R32f, true, true, false},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F", Layout::Plain, 8, PixelFormat::Rg32f, true, true, false},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", Layout::Plain, 16, PixelFormat::Rgba32f, true, true, true},
    {D3DFMT_DXT1, "D3DFMT_DXT1", Layout::Block, 8, PixelFormat::Bc1, true, false, true},
    {D3DFMT_DXT2, "D3DFMT_DXT2", Layout::Block, 16, PixelFormat::Bc2, true, false, true},
    {D3DFMT_DXT3, "D3DFMT_DXT3", Layout::Block, 16, PixelFormat::Bc2, true, false, true},
    {D3DFMT_DXT4, "D3DFMT_DXT4", Layout::Block, 16, PixelFormat::Bc3, true, false, true},
    {D3DFMT_DXT5, "D3DFMT_DXT5", Layout::Block, 16, PixelFormat::Bc3, true, false, true},
    {D3DFMT_YUY2, "D3DFMT_YUY2", Layout::Packed422, 2, PixelFormat::Unknown, false, false, false},
    {D3DFMT_UYVY, "D3DFMT_UYVY", Layout::Packed422, 2, PixelFormat::Unknown, false, false, false},
    {D3DFMT_YV12, "D3DFMT_YV12", Layout::Planar420, 1, PixelFormat::Unknown, false, false, false},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE", Layout::Depth, 2, PixelFormat::D16, false, false, false},
    {D3DFMT_D16, "D3DFMT_D16", Layout::Depth, 2, PixelFormat::D16, false, false, false},
    {D3DFMT_D24X8, "D3DFMT_D24X8", Layout::Depth, 4, PixelFormat::D24S8, false, false, false},
    {D3DFMT_D24S8, "D3DFMT_D24S8", Layout::Depth, 4, PixelFormat::D24S8, false, false, false},
    {D3DFMT_D32, "D3DFMT_D32", Layout::Depth, 4, PixelFormat::D32f, false, false, false},
    {D3DFMT_D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE", Layout::Depth, 4, PixelFormat::D32f, false, false, false},
};

// Rounds up to a multiple by integer division, so the alignment need not be a power of two but
// must not be zero. 6 aligned to 4 gives 9 / 4 * 4 = 8.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

} // namespace

// Scans the table from the start and returns a pointer into it. The entry is static, so callers
// can keep the pointer and must not free it, but they have to test for null.
const FormatInfo* FindFormat(D3DFORMAT format)
{
    for (const FormatInfo& entry : kFormats)
        if (entry.format == format) return &entry;
    return nullptr;
}

// Goes by the Direct3D format, not the GL storage: D3DFMT_D24X8 is also stored as D24S8 but must
// report no stencil, because the program asked for none.
bool HasStencil(const FormatInfo& format) { return format.format == D3DFMT_D24S8; }

// Gives the bytes from one row to the next in the memory layout, which can exceed the bytes the
// pixels fill.
size_t RowPitch(const FormatInfo& format, UINT width)
{
    switch (format.layout) {
    case Layout::Block:
        // A partly covered block takes its full size: 5 pixels of DXT1 need 2 blocks, 16 bytes.
        // Block sizes are 8 or 16, so the result is already a multiple of 4.
        return static_cast<size_t>((width + 3) / 4) * format.bytes;
    case Layout::Packed422:
        // Two pixels share 4 bytes, so an odd width is rounded up to a full pair: 5 pixels take 3
        // pairs, 12 bytes.
        return AlignUp(static_cast<size_t>((width + 1) / 2) * 4, 4);
    case Layout::Planar420:
        // This is the pitch of the Y plane alone, at one byte a pixel.
        return AlignUp(width, 4);  // even, so that the chroma rows are half of it
    default:
        // Plain and depth formats share this case. Three pixels of R5G6B5 fill 6 bytes and get a
        // pitch of 8.
        return AlignUp(static_cast<size_t>(width) * format.bytes, 4);
    }
}

// Block formats count rows of blocks, so a height of 10 gives 3 and a level 1 pixel high still has
// one. For YV12 the count covers the Y plane, and ImageBytes adds the chroma rows.
UINT RowCount(const FormatInfo& format, UINT height) { return format.layout == Layout::Block ? (height + 3) / 4 : height; }

size_t ImageBytes(const FormatInfo& format, UINT width, UINT height)
{
    const size_t plane = RowPitch(format, width) * RowCount(format, height);
    if (format.layout != Layout::Planar420) return plane;
    // Each chroma plane has half the pitch and half the rows, rounded up for an odd height. A 6 by
    // 5 image has a pitch of 8 and 40 bytes of Y, plus 2 * 4 * 3 = 24 bytes of chroma, 64 in all.
    return plane + 2 * (RowPitch(format, width) / 2) * ((height + 1) / 2);
}

} // namespace platform::d3d9
