// Texture storage, uploads and read-backs.
#include "gl/GlTransfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gl/GlState.h"

namespace platform::gl {

namespace {

// Gives textures their storage, uploads texels, clears rectangles of depth textures and reads
// texels back, with layouts taken from the format's FormatInfo. AllocateTexture comes first, as
// the other functions work on levels that already exist. Texture binds go through StateCache on
// unit 0, so its record stays true, and each transfer sets the pixel-store values it needs and
// returns them to GL's defaults. SetSwizzle lets alpha-only and luminance formats live in red or
// red-green storage: luminance repeats red in all three colours and takes alpha from green when
// the format is GL_RG, else one.
void SetSwizzle(GLenum target, const FormatInfo& info)
{
    if (info.alphaIsOne) glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (info.alphaOnly) {
        // The stored channel is red, so alpha reads red and the colours read zero. This sets all
        // four channels and so replaces the alpha setting above.
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    if (info.luminance) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, info.format == GL_RG ? GL_GREEN : GL_ONE};
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
}

// Unpack state: tightly packed rows unless the pitch says otherwise.
struct UnpackScope {
    // Alignment 1 is needed because rows can end on any byte: with the default of 4, a tight
    // 9-byte row would make GL look for the next one at byte 12.
    UnpackScope(GLint rowLength, GLint imageHeight)
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, imageHeight);
    }
    // Back to GL's defaults at the end of the scope, so the object must live until the upload call
    // has returned.
    ~UnpackScope()
    {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
};

GLenum FaceTarget(GLenum target, uint32_t face)
{
    // The six face targets have consecutive values, so face 2 is the positive X target plus 2;
    // other targets ignore the face.
    return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
}

} // namespace

void AllocateTexture(StateCache& state, GLenum target, GLuint texture, PixelFormat format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels)
{
    const FormatInfo& info = Describe(format);
    state.BindTexture(0, target, texture);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is far higher than most textures have, and with levels missing
    // the texture would be incomplete for mipmapped sampling. One level gives a maximum of 0.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels) - 1);
    SetSwizzle(target, info);
    const int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    for (uint32_t level = 0; level < levels; ++level) {
        const GLsizei w = static_cast<GLsizei>(MipExtent(width, level));
        const GLsizei h = static_cast<GLsizei>(MipExtent(height, level));
        const GLsizei d = static_cast<GLsizei>(MipExtent(depth, level));
        for (int face = 0; face < faces; ++face) {
            const GLenum t = FaceTarget(target, static_cast<uint32_t>(face));
            if (info.kind == FormatKind::Compressed) {
                const size_t bytes = RowBytes(format, static_cast<uint32_t>(w)) * RowCount(format, static_cast<uint32_t>(h));
                // Compressed levels start as zero bytes; the other branches pass no data, so their
                // texels are undefined until written.
                std::vector<uint8_t> zeros(bytes);
                glCompressedTexImage2D(t, static_cast<GLint>(level), info.internalFormat, w, h, 0, static_cast<GLsizei>(bytes), zeros.data());
            } else if (target == GL_TEXTURE_3D) {
                glTexImage3D(t, static_cast<GLint>(level), static_cast<GLint>(info.internalFormat), w, h, d, 0, info.format, info.type, nullptr);
            } else {
                glTexImage2D(t, static_cast<GLint>(level), static_cast<GLint>(info.internalFormat), w, h, 0, info.format, info.type, nullptr);
            }
        }
    }
}

// Returns false when the format's type is not one of the three handled here or when GL reports an
// error, so the caller can clear another way.
bool ClearDepthTexels(GLuint texture, PixelFormat format, uint32_t level, uint32_t x, uint32_t y, uint32_t width,
                      uint32_t height, float depth, uint32_t stencil)
{
    // The value in the texture's own layout, a fixed-point depth as the nearest step (as a clear of
    // the whole framebuffer stores it).
    const FormatInfo& info = Describe(format);
    const double z = std::clamp(static_cast<double>(depth), 0.0, 1.0);
    uint32_t packed = 0;
    switch (info.type) {
    case GL_UNSIGNED_SHORT: packed = static_cast<uint32_t>(std::lrint(z * 65535.0)); break;
    case GL_UNSIGNED_INT_24_8:
        // Depth takes the upper 24 bits and stencil the low 8: depth 0.5 with stencil 1 rounds to
        // 8388608 and packs to 0x80000001.
        packed = static_cast<uint32_t>(std::lrint(z * 16777215.0)) << 8 | (stencil & 0xFFu);
        break;
    // A float format stores the depth as passed, without the clamp to 0..1.
    case GL_FLOAT: std::memcpy(&packed, &depth, sizeof depth); break;
    default: return false;
    }
    // A 16-bit copy gives GL the right two bytes on either byte order.
    const uint16_t packed16 = static_cast<uint16_t>(packed);
    const void* data = info.type == GL_UNSIGNED_SHORT ? static_cast<const void*>(&packed16) : &packed;
    // Older errors are drained first, so the check at the end speaks only for this clear.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The texture is addressed by name, so no binding changes and the state cache is not involved.
    glClearTexSubImage(texture, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y), 0,
                       static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1, info.format, info.type, data);
    return glGetError() == GL_NO_ERROR;
}

void UploadTexels(StateCache& state, GLenum target, GLuint texture, PixelFormat format, uint32_t level, const TexelBox& box, const void* data, size_t rowPitch, size_t slicePitch)
{
    const FormatInfo& info = Describe(format);
    state.BindTexture(0, target, texture);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (info.kind == FormatKind::Compressed) {
        // Whole block rows, repacked tightly.
        const size_t row = RowBytes(format, box.width);
        // Rows of blocks, not of texels; GL still gets the box in texels.
        const uint32_t rows = RowCount(format, box.height);
        std::vector<uint8_t> packed(row * rows);
        for (uint32_t r = 0; r < rows; ++r) std::memcpy(packed.data() + r * row, bytes + r * rowPitch, row);
        // For a cube map box.z is the face, not a depth.
        glCompressedTexSubImage2D(FaceTarget(target, box.z), static_cast<GLint>(level), static_cast<GLint>(box.x), static_cast<GLint>(box.y),
                                  static_cast<GLsizei>(box.width), static_cast<GLsizei>(box.height), info.internalFormat,
                                  static_cast<GLsizei>(packed.size()), packed.data());
        return;
    }
    const size_t texel = info.bytes;
    const size_t row = texel * box.width;
    // GL describes pitches in texels. A pitch that is not a whole number of texels, or that is
    // shorter than a row (a slice), is repacked, reading the rows where the pitches put them:
    // nothing is read beyond (rows - 1) x pitch + one row.
    std::vector<uint8_t> packed;
    GLint rowLength = 0, imageHeight = 0;
    // A volume box of one slice has no use for the slice pitch and is treated like a flat one.
    const bool volume = target == GL_TEXTURE_3D && box.depth > 1;
    // With a single row no pitch is ever applied, so any rowPitch will do.
    const bool single = box.height <= 1 && !volume;
    // With 4-byte texels and 100 texels a row, the row is 400 bytes: a pitch of 512 fits and
    // becomes 128 texels, while 510 is no whole number of texels and leads to the repacking below.
    const bool pitchesFit = rowPitch >= row && rowPitch % texel == 0 &&
                            (!volume || (slicePitch >= rowPitch * box.height && slicePitch % rowPitch == 0));
    if (single || pitchesFit) {
        // Tightly packed rows and slices need no lengths (and take the driver's fast path).
        if (!single && rowPitch != row) rowLength = static_cast<GLint>(rowPitch / texel);
        // GL wants the slice pitch in rows: 32768 bytes at a row pitch of 512 is 64 rows, even if
        // the box is only 60 high.
        if (volume && slicePitch != rowPitch * box.height) imageHeight = static_cast<GLint>(slicePitch / rowPitch);
    } else {
        packed.resize(row * box.height * box.depth);
        for (uint32_t z = 0; z < box.depth; ++z)
            for (uint32_t y = 0; y < box.height; ++y)
                std::memcpy(packed.data() + (z * box.height + y) * row, bytes + z * slicePitch + y * rowPitch, row);
        // bytes now points into packed, which is declared outside this branch so that it lasts
        // until the upload.
        bytes = packed.data();
    }
    UnpackScope scope(rowLength, imageHeight);
    if (target == GL_TEXTURE_3D)
        glTexSubImage3D(target, static_cast<GLint>(level), static_cast<GLint>(box.x), static_cast<GLint>(box.y), static_cast<GLint>(box.z),
                        static_cast<GLsizei>(box.width), static_cast<GLsizei>(box.height), static_cast<GLsizei>(box.depth), info.format, info.type, bytes);
    else
        glTexSubImage2D(FaceTarget(target, box.z), static_cast<GLint>(level), static_cast<GLint>(box.x), static_cast<GLint>(box.y),
                        static_cast<GLsizei>(box.width), static_cast<GLsizei>(box.height), info.format, info.type, bytes);
}

void ReadTexels(StateCache& state, GLenum target, GLuint texture, PixelFormat format, uint32_t level, uint32_t layer, uint32_t width, uint32_t height, void* data, size_t rowPitch)
{
    const FormatInfo& info = Describe(format);
    auto* out = static_cast<uint8_t*>(data);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // glReadPixels returns no compressed blocks, and glFramebufferTexture2D attaches no 3D
    // texture, so these two kinds are fetched as a whole level.
    if (info.kind == FormatKind::Compressed || target == GL_TEXTURE_3D) {
        // Whole level through glGetTexImage, then rows to their pitch.
        state.BindTexture(0, target, texture);
        GLint w = 0, h = 0, d = 1;
        const GLenum face = FaceTarget(target, layer);
        glGetTexLevelParameteriv(face, static_cast<GLint>(level), GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(face, static_cast<GLint>(level), GL_TEXTURE_HEIGHT, &h);
        if (target == GL_TEXTURE_3D) glGetTexLevelParameteriv(face, static_cast<GLint>(level), GL_TEXTURE_DEPTH, &d);
        // GL writes the entire level, so the buffer follows the level's own size rather than the
        // width and height asked for.
        const size_t row = RowBytes(format, static_cast<uint32_t>(w));
        const uint32_t rows = RowCount(format, static_cast<uint32_t>(h));
        std::vector<uint8_t> whole(row * rows * static_cast<size_t>(d));
        if (info.kind == FormatKind::Compressed) glGetCompressedTexImage(face, static_cast<GLint>(level), whole.data());
        else glGetTexImage(face, static_cast<GLint>(level), info.format, info.type, whole.data());
        // For a 3D texture layer is a slice, found by skipping whole slices; for a cube map the
        // face target has already chosen it.
        const size_t sliceOffset = target == GL_TEXTURE_3D ? row * rows * layer : 0;
        const uint32_t copyRows = RowCount(format, height);
        const size_t copyRow = RowBytes(format, width);
        // Rows stop at the smaller of the two counts. The row length is not limited, so width must
        // lie within the level.
        for (uint32_t r = 0; r < copyRows && r < rows; ++r) std::memcpy(out + r * rowPitch, whole.data() + sliceOffset + r * row, copyRow);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return;
    }
    // Colour and depth: attach to a read framebuffer and read the rows as they are.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    // Only the read binding is used, which leaves the draw framebuffer held in StateCache as it
    // is.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // A format with stencil needs the combined attachment, since the pixels are read as depth and
    // stencil together.
    const GLenum point = info.kind == FormatKind::Depth ? (info.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT) : GL_COLOR_ATTACHMENT0;
    if (target == GL_TEXTURE_CUBE_MAP)
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, point, GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer, texture, static_cast<GLint>(level));
    else
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, point, target, texture, static_cast<GLint>(level));
    // A depth-only framebuffer has no colour attachment to read from, so its read buffer is set to
    // none.
    glReadBuffer(info.kind == FormatKind::Depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    // The pack row length counts texels, so GL can write straight to the caller's pitch only when
    // that is a whole number of them; otherwise the rows are read tightly and copied one by one.
    if (rowPitch % info.bytes == 0) {
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(rowPitch / info.bytes));
        // Rows come out in storage order, which is top row first, because targets are drawn with
        // row 0 on top.
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), info.format, info.type, out);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
        std::vector<uint8_t> tight(static_cast<size_t>(width) * info.bytes * height);
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), info.format, info.type, tight.data());
        for (uint32_t y = 0; y < height; ++y) std::memcpy(out + y * rowPitch, tight.data() + static_cast<size_t>(y) * width * info.bytes, static_cast<size_t>(width) * info.bytes);
    }
    // The read binding ends at 0, not at its earlier value, so a caller that had one must bind it
    // again.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

} // namespace platform::gl
