// The GL format table: storage and transfer formats of every pixel format the layers offer.
#include "gl/GlFormat.h"

namespace platform::gl {

namespace {

// Leaves the kind and the flags at FormatInfo's defaults; Kind and the lines after each entry
// change them where needed.
FormatInfo Color(GLenum internalFormat, GLenum format, GLenum type, uint8_t bytes)
{
    FormatInfo info;
    info.internalFormat = internalFormat;
    info.format = format;
    info.type = type;
    info.bytes = bytes;
    return info;
}

// Works on its own copy, so it can wrap a Color call directly.
FormatInfo Kind(FormatInfo info, FormatKind kind)
{
    info.kind = kind;
    return info;
}

struct Table {
    FormatInfo entries[static_cast<size_t>(PixelFormat::Count)];
    // Filled by enumerator, so the order of PixelFormat doesn't matter here. A format without a
    // line keeps a default FormatInfo.
    Table()
    {
        auto at = [this](PixelFormat f) -> FormatInfo& { return entries[static_cast<size_t>(f)]; };
        at(PixelFormat::Rgba8) = Color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4);
        // Blue-first bytes are stored as the driver's own blue-first 8-bit layout: the unsized
        // internal format lets it pick the storage that matches the upload layout, so uploads and
        // read-backs are plain copies (a sized GL_RGBA8 makes it swap every texel).
        at(PixelFormat::Bgra8) = Color(GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4);
        at(PixelFormat::Bgrx8) = Color(GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4);
        // The fourth byte is stored but carries no alpha; the flag marks such formats as opaque.
        at(PixelFormat::Bgrx8).alphaIsOne = true;
        at(PixelFormat::Rgb565) = Color(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2);
        // With the _REV type the first component sits in the lowest bits: blue in bits 0-4, then
        // green and red, with alpha in bit 15.
        at(PixelFormat::Bgr5a1) = Color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2);
        // Copies an entry that must already be filled, so the alpha format has to come first.
        at(PixelFormat::Bgr5x1) = at(PixelFormat::Bgr5a1);
        at(PixelFormat::Bgr5x1).alphaIsOne = true;
        at(PixelFormat::Bgra4) = Color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2);
        at(PixelFormat::Bgrx4) = at(PixelFormat::Bgra4);
        at(PixelFormat::Bgrx4).alphaIsOne = true;
        // Integer textures need an _INTEGER transfer format; GL rejects the plain one for them.
        at(PixelFormat::Rgba8Ui) = Kind(Color(GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4), FormatKind::Integer);
        at(PixelFormat::Rgba16) = Color(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8);
        at(PixelFormat::Rgba16f) = Color(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8);
        at(PixelFormat::Rgba32f) = Color(GL_RGBA32F, GL_RGBA, GL_FLOAT, 16);
        at(PixelFormat::Rgb32f) = Color(GL_RGB32F, GL_RGB, GL_FLOAT, 12);
        at(PixelFormat::R8) = Color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1);
        at(PixelFormat::Rg8) = Color(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2);
        at(PixelFormat::R16) = Color(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2);
        at(PixelFormat::Rg16) = Color(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4);
        at(PixelFormat::R16f) = Color(GL_R16F, GL_RED, GL_HALF_FLOAT, 2);
        at(PixelFormat::Rg16f) = Color(GL_RG16F, GL_RG, GL_HALF_FLOAT, 4);
        at(PixelFormat::R32f) = Color(GL_R32F, GL_RED, GL_FLOAT, 4);
        at(PixelFormat::Rg32f) = Color(GL_RG32F, GL_RG, GL_FLOAT, 8);
        at(PixelFormat::R32Ui) = Kind(Color(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4), FormatKind::Integer);
        at(PixelFormat::R16Ui) = Kind(Color(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2), FormatKind::Integer);
        // A8 shares its storage with R8 and L8, one red channel. Only the flags tell whether that
        // value means alpha or luminance.
        at(PixelFormat::A8) = Color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1);
        at(PixelFormat::A8).alphaOnly = true;
        at(PixelFormat::L8) = Color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1);
        at(PixelFormat::L8).luminance = true;
        at(PixelFormat::L8A8) = Color(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2);
        at(PixelFormat::L8A8).luminance = true;
        at(PixelFormat::L16) = Color(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2);
        at(PixelFormat::L16).luminance = true;
        // For compressed formats bytes counts one 4x4 block, not a texel. The transfer format and
        // type are 0 because compressed uploads are described by the internal format alone.
        at(PixelFormat::Bc1) = Kind(Color(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8), FormatKind::Compressed);
        at(PixelFormat::Bc2) = Kind(Color(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16), FormatKind::Compressed);
        at(PixelFormat::Bc3) = Kind(Color(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16), FormatKind::Compressed);
        at(PixelFormat::D16) = Kind(Color(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2), FormatKind::Depth);
        at(PixelFormat::D24S8) = Kind(Color(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4), FormatKind::Depth);
        at(PixelFormat::D24S8).stencil = true;
        at(PixelFormat::D32f) = Kind(Color(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4), FormatKind::Depth);
    }
};

} // namespace

// The table is built at the first call, and the reference stays valid afterwards. A value outside
// the enumeration gets entry 0 instead of reading past the array.
const FormatInfo& Describe(PixelFormat format)
{
    static const Table table;
    const size_t index = static_cast<size_t>(format);
    return table.entries[index < static_cast<size_t>(PixelFormat::Count) ? index : 0];
}

// Bytes of one tightly packed row, without alignment padding. For compressed formats it is a row
// of blocks, rounded up: Bc1 at width 5 has (5 + 3) / 4 = 2 blocks, so 16 bytes.
size_t RowBytes(PixelFormat format, uint32_t width)
{
    const FormatInfo& info = Describe(format);
    if (info.kind == FormatKind::Compressed) return static_cast<size_t>((width + 3) / 4) * info.bytes;
    return static_cast<size_t>(width) * info.bytes;
}

// Counts the rows that RowBytes measures, so their product is the size of one image: Bc1 at 5x6 is
// 16 bytes times 2 rows, 32 in all.
uint32_t RowCount(PixelFormat format, uint32_t height)
{
    return IsCompressed(format) ? (height + 3) / 4 : height;
}

// Halves the largest side, rounding down, until it reaches 1: 256x64x1 gives 9 levels and a side
// of 5 gives 3 (5, 2, 1). All sizes zero still give 1.
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t largest = width > height ? width : height;
    if (depth > largest) largest = depth;
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

} // namespace platform::gl
