// Operations on whole raster images built on the conversion: rectangle transfer, expansion of
// block-compressed images, premultiplied alpha, mip levels and scaled copies.
#include <algorithm>
#include <cstring>

#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqBaseImageInternal.h"
#include "memory/VqMemory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ViRez {

namespace {

// ---- Block decoding ---------------------------------------------------------------------------------

struct Rgba {
    uint8_t r, g, b, a;
};

// Each field is stretched to 0-255 by integer division, so 0 stays 0 and a full field gives
// exactly 255. For 0x8410 the fields are 16, 32 and 16, which give 131, 129 and 131.
Rgba Expand565(uint32_t c)
{
    return Rgba{static_cast<uint8_t>((c >> 11 & 0x1F) * 255 / 31), static_cast<uint8_t>((c >> 5 & 0x3F) * 255 / 63),
                static_cast<uint8_t>((c & 0x1F) * 255 / 31), 255};
}

// Decodes one 4 x 4 block into texels (row by row) as ARGB8 values.
void DecodeBlock(const uint8_t* block, int kind, uint32_t texels[16])
{
    // Alpha is worked out first and laid over the colours in the last loop. Kind 1 is a colour
    // part alone; kinds 2 to 5 put 8 bytes of alpha before it, which is why the colour pointer
    // moves on by 8 for them.
    uint8_t alpha[16];
    const uint8_t* colour = block;
    if (kind == 2 || kind == 3) {
        // Kinds 2 and 3 store 4 bits of alpha per texel, lowest bits first. Multiplying by 17
        // spreads 0-15 evenly over 0-255: 0xA becomes 170 and 0xF becomes 255.
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(block[i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alpha[i] = static_cast<uint8_t>((bits >> (4 * i) & 0xF) * 17);
        colour = block + 8;
    } else if (kind == 4 || kind == 5) {
        // Kinds 4 and 5 store two end values and a 3-bit table index per texel. The order of the
        // end values picks the table: with a0 above a1 there are six steps between them, so 255
        // and 0 give 218 for entry 2 and 36 for entry 7. Otherwise there are four steps, and the
        // last two entries are the fixed values 0 and 255.
        const int a0 = block[0], a1 = block[1];
        int table[8] = {a0, a1};
        if (a0 > a1) {
            for (int i = 2; i <= 7; ++i) table[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
        } else {
            for (int i = 2; i <= 5; ++i) table[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
            table[6] = 0;
            table[7] = 255;
        }
        // Sixteen 3-bit indices fill the 48 bits after the end values; texel i starts at bit 3 x
        // i, so the last one occupies bits 45 to 47. Building the number byte by byte makes the
        // result independent of the machine's byte order.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alpha[i] = static_cast<uint8_t>(table[bits >> (3 * i) & 7]);
        colour = block + 8;
    } else {
        std::memset(alpha, 255, sizeof(alpha));
    }
    const uint32_t c0 = static_cast<uint32_t>(colour[0] | colour[1] << 8),
                   c1 = static_cast<uint32_t>(colour[2] | colour[3] << 8);
    Rgba palette[4] = {Expand565(c0), Expand565(c1)};
    const Rgba& p0 = palette[0];
    const Rgba& p1 = palette[1];
    // Only kind 1 gives the order of c0 and c1 a meaning. The other kinds carry their alpha
    // separately and use two blends at one third and two thirds whatever the order.
    if (kind != 1 || c0 > c1) {
        palette[2] = Rgba{static_cast<uint8_t>((2 * p0.r + p1.r) / 3), static_cast<uint8_t>((2 * p0.g + p1.g) / 3),
                          static_cast<uint8_t>((2 * p0.b + p1.b) / 3), 255};
        palette[3] = Rgba{static_cast<uint8_t>((p0.r + 2 * p1.r) / 3), static_cast<uint8_t>((p0.g + 2 * p1.g) / 3),
                          static_cast<uint8_t>((p0.b + 2 * p1.b) / 3), 255};
    } else {
        // Three-colour form: entry 2 is the middle of the two end colours, and entry 3 repeats
        // that colour with alpha 0, which is how a kind 1 block expresses a transparent texel.
        palette[2] = Rgba{static_cast<uint8_t>((p0.r + p1.r) / 2), static_cast<uint8_t>((p0.g + p1.g) / 2),
                          static_cast<uint8_t>((p0.b + p1.b) / 2), 255};
        palette[3] = palette[2];
        palette[3].a = 0;
    }
    // The top byte is cast before its shift because a uint8_t is promoted to int, and a value of
    // 128 or more shifted by 24 would run into the sign bit.
    const uint32_t indices =
        static_cast<uint32_t>(colour[4] | colour[5] << 8 | colour[6] << 16) | static_cast<uint32_t>(colour[7]) << 24;
    for (int i = 0; i < 16; ++i) {
        Rgba t = palette[indices >> (2 * i) & 3];
        // Kind 1 keeps the alpha of its palette entry, 255 or 0; for the other kinds the palette
        // alpha is only a filler and is replaced here.
        if (kind != 1) t.a = alpha[i];
        if (kind == 2 || kind == 4) {
            // Premultiplied kinds: colour back to straight alpha; nothing to recover at alpha 0.
            // Mend: a colour above its alpha (a block that was not premultiplied) gives 255 at
            // most; the quotient itself would wrap round in its byte, a bright texel turning dark.
            if (t.a == 0) {
                t.r = t.g = t.b = 0;
            } else {
                // Inverse of the premultiplication: with alpha 128, a stored 64 comes back as 64 x
                // 255 / 128 = 127.
                t.r = static_cast<uint8_t>(std::min(255, t.r * 255 / t.a));
                t.g = static_cast<uint8_t>(std::min(255, t.g * 255 / t.a));
                t.b = static_cast<uint8_t>(std::min(255, t.b * 255 / t.a));
            }
        }
        texels[i] =
            static_cast<uint32_t>(t.a) << 24 | static_cast<uint32_t>(t.r) << 16 | static_cast<uint32_t>(t.g) << 8 | t.b;
    }
}

// Decodes the top level of one face into ARGB8 rows of width x 4 bytes.
void DecodeFace(const uint8_t* data, int kind, int width, int height, uint8_t* out)
{
    // Blocks covering the whole picture: sides that are not multiples of 4 end in part-blocks,
    // whose pixels would otherwise stay unwritten.
    const int blocksX = std::max(1, (width + 3) / 4), blocksY = std::max(1, (height + 3) / 4);
    const int blockBytes = kind == 1 ? 8 : 16;
    uint32_t texels[16];
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            // Blocks lie row after row without padding, so the block index is by x blocksX + bx.
            // The row length must be the rounded-up block count: a picture 5 wide has 2 blocks per
            // row, not 1.
            DecodeBlock(data + (static_cast<int64_t>(by) * blocksX + bx) * blockBytes, kind, texels);
            for (int ty = 0; ty < 4; ++ty) {
                const int y = by * 4 + ty;
                // Texels of an edge block beyond the picture are dropped. At width 5 the second
                // block supplies only column 4; copying its other three would spill into the next
                // row, or past the buffer on the last one.
                if (y >= height) break;
                for (int tx = 0; tx < 4; ++tx) {
                    const int x = bx * 4 + tx;
                    if (x >= width) break;
                    std::memcpy(out + (static_cast<int64_t>(y) * width + x) * 4, &texels[ty * 4 + tx], 4);
                }
            }
        }
    }
}

// ---- Premultiplied alpha ------------------------------------------------------------------------------

// floor(x / 255) for 0 <= x <= 255 x 255.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// Works in place on 4-byte pixels whose alpha is byte 3, and leaves that byte unchanged. The
// vector loop takes groups of four pixels and the scalar loop the rest, or the whole row when
// g_BaseImageSimd is off; both use the same formula and give the same bytes.
void PremultiplyRow(uint8_t* row, int n)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    // The arguments run from the highest lane down, so this selects lanes 3 and 7, the alpha of
    // the two pixels held in each half.
    const __m128i alphaLane = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    for (; g_BaseImageSimd && x + 4 <= n; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
        __m128i half[2] = {_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero)};
        for (__m128i& h : half) {
            // Alpha of each pixel into all four lanes, then every lane but alpha multiplied by it.
            __m128i a = _mm_shufflelo_epi16(h, 0xFF);
            a = _mm_shufflehi_epi16(a, 0xFF);
            const __m128i m = _mm_mullo_epi16(h, a);
            // Div255 in 16-bit lanes. The largest product is 65025, and 65025 + 1 + 254 = 65280
            // still fits an unsigned lane, so no carry is lost; the shifts must be the logical
            // ones because such lanes have their top bit set.
            const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(m, one), _mm_srli_epi16(m, 8)), 8);
            h = _mm_or_si128(_mm_and_si128(alphaLane, h), _mm_andnot_si128(alphaLane, q));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x), _mm_packus_epi16(half[0], half[1]));
    }
#endif
    for (; x < n; ++x) {
        uint8_t* p = row + 4 * x;
        const uint32_t a = p[3];
        // Example: 200 at alpha 128 gives 25600, and (25600 + 1 + 100) >> 8 = 100, the same as
        // 25600 / 255 rounded down.
        p[0] = static_cast<uint8_t>(Div255(p[0] * a));
        p[1] = static_cast<uint8_t>(Div255(p[1] * a));
        p[2] = static_cast<uint8_t>(Div255(p[2] * a));
    }
}

// ---- Mip levels -----------------------------------------------------------------------------------------

// Byte-wise average of 2 or 4 pixels of 32 bits (every byte a channel or unused); only the bits of
// `keep` are written, the others are 0.
void MipRowBytes(uint8_t* dst, const uint8_t* row0, const uint8_t* row1, int outWidth, int stepX, bool fourPixels,
                 uint32_t keep)
{
    int x = 0;
#if defined(__SSE2__)
    // Only the 2 x 2 case has a vector path. One pass reads 8 source pixels from each row and
    // writes 4, so the loop condition on outWidth also keeps the reads inside the 2 x outWidth
    // source pixels.
    if (fourPixels && stepX == 2 && g_BaseImageSimd) {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= outWidth; x += 4) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 8 * x));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 8 * x + 16));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 8 * x));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 8 * x + 16));
            // Per 16-bit lane: pixel pairs summed vertically, then horizontally.
            const __m128i s0lo = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
            const __m128i s0hi = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
            const __m128i s1lo = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
            const __m128i s1hi = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
            // s0lo = pixels 0,1; s0hi = 2,3; add each pixel to its neighbour.
            const __m128i p01 = _mm_add_epi16(s0lo, _mm_srli_si128(s0lo, 8));
            const __m128i p23 = _mm_add_epi16(s0hi, _mm_srli_si128(s0hi, 8));
            const __m128i p45 = _mm_add_epi16(s1lo, _mm_srli_si128(s1lo, 8));
            const __m128i p67 = _mm_add_epi16(s1hi, _mm_srli_si128(s1hi, 8));
            const __m128i lo = _mm_unpacklo_epi64(p01, p23), hi = _mm_unpacklo_epi64(p45, p67);
            // A lane holds the sum of four bytes, at most 1020, so it cannot overflow, and after
            // the shift by 2 it fits a byte without saturating. The result is rounded down, as in
            // the scalar loop.
            const __m128i out = _mm_and_si128(_mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)),
                                              _mm_set1_epi32(static_cast<int>(keep)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), out);
        }
    }
#endif
    for (; x < outWidth; ++x) {
        const uint8_t* a = row0 + 4 * stepX * x;
        const uint8_t* b = row1 + 4 * stepX * x;
        for (int k = 0; k < 4; ++k) {
            int value;
            // Three cases: a 2 x 2 group, a horizontal pair, or a vertical pair. For a source of 1
            // x 1 the caller passes the same row twice, so the last case averages the pixel with
            // itself and copies it.
            if (fourPixels) value = (a[k] + a[4 + k] + b[k] + b[4 + k]) >> 2;
            else if (stepX == 2) value = (a[k] + a[4 + k]) >> 1;
            else value = (a[k] + b[k]) >> 1;
            // Byte k of the pixel is matched with byte k of the mask. With keep 0x00FFFFFF the
            // fourth byte is written as 0.
            dst[4 * x + k] = static_cast<uint8_t>(value & static_cast<int>(keep >> (8 * k)));
        }
    }
}

// True when each mask is empty or covers exactly one whole byte, the condition under which
// channels can be averaged as plain bytes. A mask that straddles bytes would lose the carries
// between them, so such formats take the mask-by-mask loop in BaseImage_BuildMipLevel.
bool ByteChannels32(const PIXEL_FORMAT* f)
{
    const uint32_t masks[5] = {f->RedMask, f->GreenMask, f->BlueMask, f->AlphaMask, f->UnusedMask};
    for (uint32_t m : masks)
        if (m != 0 && m != 0xFF && m != 0xFF00 && m != 0xFF0000 && m != 0xFF000000u) return false;
    return true;
}

}  // namespace

// ---- Transfer ---------------------------------------------------------------------------------------------

int BaseImage_TransferRect(int srcX, int srcY, int width, int height, int dstX, int dstY, RASTER_IMAGE* source,
                           RASTER_IMAGE* destination)
{
    // Expansion happens in place, so this call can change the source picture too: its pixel buffer
    // is replaced, and pointers to the old one become invalid.
    if (BaseImage_ExpandCompressed(source) != 0 || BaseImage_ExpandCompressed(destination) != 0) return -1;
    int64_t sx = srcX, sy = srcY, w = width, h = height, dx = dstX, dy = dstY;
    // Clipping at the left and top moves both rectangles together. With srcX -3, dstX 2 and width
    // 10, the transfer starts at source column 0 and destination column 5 with width 7. The source
    // goes first; clipping the destination can then only raise sx and sy, so they stay at 0 or
    // above. The sums are 64-bit so that extreme arguments do not overflow.
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    w = std::min({w, source->Width - sx, destination->Width - dx});
    h = std::min({h, source->Height - sy, destination->Height - dy});
    // A rectangle with nothing left after clipping counts as success, as does a picture without
    // pixels.
    if (w <= 0 || h <= 0 || source->Pixels == nullptr || destination->Pixels == nullptr) return 0;
    const RECT rect{static_cast<LONG>(sx), static_cast<LONG>(sy), static_cast<LONG>(sx + w), static_cast<LONG>(sy + h)};
    CONVERT_OPTIONS options{};
    options.RemapPalette = 1;
    BaseImage_ConvertPixelRect(destination->Pixels, destination->Pitch, &destination->Format, source->Pixels,
                               source->Pitch, &source->Format, nullptr, 0, nullptr, static_cast<int>(dx),
                               static_cast<int>(dy), &rect, options);
    return 0;
}

int BaseImage_TransferWhole(int dstX, int dstY, RASTER_IMAGE* source, RASTER_IMAGE* destination)
{
    // Width and Height may be read before the transfer expands a compressed source, since
    // expansion leaves both as they are.
    return BaseImage_TransferRect(0, 0, source->Width, source->Height, dstX, dstY, source, destination);
}

// Replaces the compressed blocks by ARGB8 pixels in a new buffer. An uncompressed picture returns
// 0 untouched, so callers can call this without checking first. Every failure returns before the
// picture is modified, so it stays valid in its compressed form.
int BaseImage_ExpandCompressed(RASTER_IMAGE* image)
{
    const int kind = image->Format.CompressedKind;
    if (kind == 0) return 0;
    if (kind > 5 || image->Width < 0 || image->Height < 0 || image->Pixels == nullptr) return -1;
    const int faces = image->CubeFaces != 0 ? 6 : 1;
    // Used as the distance from one face to the next in the compressed data; the decoded faces lie
    // faceBytes apart.
    const int64_t faceData = BaseImage_GetDataSize(image);
    // The new pitch is stored as an int, so width x 4 must fit one.
    if (faceData < 0 || static_cast<int64_t>(image->Width) * 4 > 0x7FFFFFFF) return -1;
    const int64_t faceBytes = static_cast<int64_t>(image->Width) * 4 * image->Height;
    if (faceBytes * faces > IMAGE_MAX_BYTES) return -1;
    // At least one byte is requested, so a picture with a side of 0 still ends up with a real
    // buffer.
    auto* out = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(faceBytes * faces > 0 ? faceBytes * faces : 1)));
    if (out == nullptr) return -1;
    const auto* data = static_cast<const uint8_t*>(image->Pixels);
    if (faceBytes > 0)
        for (int f = 0; f < faces; ++f)
            DecodeFace(data + f * faceData, kind, image->Width, image->Height, out + f * faceBytes);
    // The old blocks can be freed only now, because the decoding above reads from them.
    VQ_FREE(image->Pixels);
    image->Pixels = out;
    BaseImage_SetFormatARGB8(&image->Format);
    // Clearing the kind marks the picture as expanded; a further call returns at once instead of
    // decoding pixels as blocks.
    image->Format.CompressedKind = 0;
    image->Format.ChannelCount = 0;
    image->Format.ChannelBits = 0;
    image->Format.IsFloat = 0;
    image->Format.UnusedMask = 0;
    image->Format.UnusedShift = 0;
    image->Format.UnusedWidth = 0;
    image->Pitch = image->Width * 4;
    // Only the top level of each face was decoded, so the picture no longer has further levels.
    image->MipCount = 1;
    return 0;
}

// Multiplies the colours by alpha, turning any other format into ARGB8 first. The picture keeps no
// mark of it here, so a second call multiplies again. Kinds 2 and 4 are premultiplied in their
// blocks, but expansion returns them to straight alpha, so they too are multiplied just once per
// call.
int BaseImage_PremultiplyAlpha(RASTER_IMAGE* image)
{
    if (!BaseImage_HasAlpha(&image->Format)) return 0;
    if (BaseImage_ExpandCompressed(image) != 0) return -1;
    if (!IsARGB8(&image->Format)) {
        // A plain struct copy: old and *image share one pixel buffer until the end of this branch.
        // The transfer must come before old is released, and *image is then overwritten, taking
        // over the buffer of converted.
        RASTER_IMAGE old = *image;
        RASTER_IMAGE converted;
        if (BaseImage_CreateARGB8(old.Width, old.Height, &converted) != 0) {
            BaseImage_Release(&converted);
            return -1;
        }
        BaseImage_TransferRect(0, 0, old.Width, old.Height, 0, 0, &old, &converted);
        converted.CubeFaces = 0;
        BaseImage_Release(&old);
        *image = converted;
    }
    auto* pixels = static_cast<uint8_t*>(image->Pixels);
    if (pixels == nullptr) return 0;
    for (int y = 0; y < image->Height; ++y)
        PremultiplyRow(pixels + static_cast<int64_t>(y) * image->Pitch, image->Width);
    return 0;
}

int BaseImage_BuildMipLevel(const PIXEL_FORMAT* f, void* dst, int dstPitch, const void* src, int srcPitch, int dstX,
                            int dstY, int srcX, int srcY, int srcWidth, int srcHeight)
{
    // Each side must be even, or exactly 1. A side of 1 stays 1 while the other is halved, so 8 x
    // 1 gives 4 x 1; an odd side such as 5 is refused, as its last column or row would have no
    // partner.
    if (srcWidth <= 0 || srcHeight <= 0 || (srcWidth != 1 && srcWidth % 2 != 0) ||
        (srcHeight != 1 && srcHeight % 2 != 0))
        return -1;
    if (!IsMaskFormat(f) || (f->ColorBits != 16 && f->ColorBits != 32) || f->BytesPerPixel != f->ColorBits / 8)
        return -1;
    const int bytes = f->BytesPerPixel;
    const int outW = srcWidth == 1 ? 1 : srcWidth / 2, outH = srcHeight == 1 ? 1 : srcHeight / 2;
    const int stepX = srcWidth == 1 ? 1 : 2, stepY = srcHeight == 1 ? 1 : 2;
    const bool four = stepX == 2 && stepY == 2;
    const auto* base =
        static_cast<const uint8_t*>(src) + static_cast<int64_t>(srcY) * srcPitch + static_cast<int64_t>(srcX) * bytes;
    auto* out = static_cast<uint8_t*>(dst) + static_cast<int64_t>(dstY) * dstPitch + static_cast<int64_t>(dstX) * bytes;
    // The channels are averaged; the bits outside them are 0 in the level.
    const uint32_t masks[4] = {f->RedMask, f->GreenMask, f->BlueMask, f->AlphaMask};
    const uint32_t channelBits = masks[0] | masks[1] | masks[2] | masks[3];
    const bool bytewise = bytes == 4 && ByteChannels32(f);
    for (int y = 0; y < outH; ++y) {
        const uint8_t* row0 = base + static_cast<int64_t>(y) * stepY * srcPitch;
        // With a source one row high there is no second row to read, so row1 points at the first
        // again.
        const uint8_t* row1 = stepY == 2 ? row0 + srcPitch : row0;
        uint8_t* d = out + static_cast<int64_t>(y) * dstPitch;
        if (bytewise) {
            MipRowBytes(d, row0, row1, outW, stepX, four, channelBits);
            continue;
        }
        for (int x = 0; x < outW; ++x) {
            const uint8_t* a = row0 + static_cast<int64_t>(x) * stepX * bytes;
            const uint8_t* b = row1 + static_cast<int64_t>(x) * stepX * bytes;
            // Gathers the 1, 2 or 4 source pixels of this output pixel. The count is never 3,
            // since the fourth is added exactly when both neighbours are, so a shift can do the
            // division.
            uint32_t p[4] = {LoadPixel(a, bytes), 0, 0, 0};
            int count = 1;
            if (stepX == 2) p[count++] = LoadPixel(a + bytes, bytes);
            if (stepY == 2) p[count++] = LoadPixel(b, bytes);
            if (four) p[count++] = LoadPixel(b + bytes, bytes);
            const int shift = count == 4 ? 2 : (count == 2 ? 1 : 0);
            uint32_t value = 0;
            for (uint32_t m : masks) {
                // Besides saving work, this keeps 0 away from __builtin_ctz, whose result is
                // undefined for it.
                if (m == 0) continue;
                const int low = __builtin_ctz(m);
                // Each channel is moved down to bit 0 before adding, so carries cannot reach a
                // neighbouring channel. For mask 0xF800, samples of 31, 30, 30 and 30 sum to 121,
                // which gives 30 and goes back to bit 11. The sum is 64-bit because a mask may be
                // up to 32 bits wide.
                uint64_t sum = 0;
                for (int k = 0; k < count; ++k) sum += (p[k] & m) >> low;
                value |= static_cast<uint32_t>(sum >> shift) << low & m;
            }
            StorePixel(d + static_cast<int64_t>(x) * bytes, bytes, value);
        }
    }
    return 0;
}

int BaseImage_ScaleRect(int srcLeft, int srcTop, int srcRight, int srcBottom, RASTER_IMAGE* source, int dstLeft,
                        int dstTop, int dstRight, int dstBottom, RASTER_IMAGE* destination, int bilinear)
{
    // Rectangles include left and top but not right and bottom, and must not be empty. That also
    // rules out a division by 0 when the steps are computed.
    auto inside = [](int l, int t, int r, int b, const RASTER_IMAGE* img) {
        return 0 <= l && l < r && r <= img->Width && 0 <= t && t < b && b <= img->Height;
    };
    // Unlike BaseImage_TransferRect, nothing is clipped here: a rectangle that reaches outside its
    // picture is an error.
    if (!inside(srcLeft, srcTop, srcRight, srcBottom, source) ||
        !inside(dstLeft, dstTop, dstRight, dstBottom, destination))
        return -1;
    const int srcW = srcRight - srcLeft, srcH = srcBottom - srcTop, dstW = dstRight - dstLeft,
              dstH = dstBottom - dstTop;
    if (srcW == dstW && srcH == dstH)
        return BaseImage_TransferRect(srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, source, destination);
    if (BaseImage_ExpandCompressed(source) != 0 || BaseImage_ExpandCompressed(destination) != 0) return -1;
    // Source positions are 16.16 fixed point, counted from the rectangle's left and top edges.
    // Scaling 3 columns to 2 gives a step of 98304, or 1.5, so the samples sit at 0 and 1.5 and
    // the unfiltered copy takes columns 0 and 1.
    const int64_t stepX = static_cast<int64_t>(srcW) * 65536 / dstW, stepY = static_cast<int64_t>(srcH) * 65536 / dstH;
    int64_t py = static_cast<int64_t>(srcTop) * 65536;
    for (int y = dstTop; y < dstBottom; ++y, py += stepY) {
        int64_t px = static_cast<int64_t>(srcLeft) * 65536;
        const int sy = std::min(static_cast<int>(py >> 16), srcBottom - 1);
        for (int x = dstLeft; x < dstRight; ++x, px += stepX) {
            const int sx = std::min(static_cast<int>(px >> 16), srcRight - 1);
            int c[4] = {0, 0, 0, 255};
            if (!bilinear) {
                // A failed read or write ends the scaling at once; pixels already written to the
                // destination stay there.
                if (BaseImage_ReadPixel(source, sx, sy, &c[0], &c[1], &c[2], &c[3]) != 0) return -1;
            } else {
                const int64_t fx = px & 0xFFFF, fy = py & 0xFFFF;
                // The right and lower neighbours are read from the picture, also beyond the
                // rectangle. Mend: at the picture's last column or row they are that column or
                // row; read one further, they lie outside the picture, and the scale would fail.
                const int sx1 = std::min(sx + 1, source->Width - 1), sy1 = std::min(sy + 1, source->Height - 1);
                // The factors reach 0x10000, so their product needs more than 32 bits. Halfway in
                // both directions each weight is 0x4000, a quarter.
                const int64_t w00 = ((0x10000 - fx) * (0x10000 - fy)) >> 16, w10 = (fx * (0x10000 - fy)) >> 16,
                              w01 = ((0x10000 - fx) * fy) >> 16;
                // The weights add up to one: weights of 0xFFFF - f would sum to less, and every
                // channel would come out a step darker (white as 254).
                const int64_t w11 = 0x10000 - w00 - w10 - w01;
                // The order of the points must match that of the weights below.
                const int points[4][2] = {{sx, sy}, {sx1, sy}, {sx, sy1}, {sx1, sy1}};
                const int64_t weights[4] = {w00, w10, w01, w11};
                int64_t sum[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    int v[4] = {0, 0, 0, 255};
                    if (BaseImage_ReadPixel(source, points[k][0], points[k][1], &v[0], &v[1], &v[2], &v[3]) != 0)
                        return -1;
                    for (int ch = 0; ch < 4; ++ch) sum[ch] += weights[k] * v[ch];
                }
                // Takes the 16 fraction bits off again, rounding down: halfway between 100 and 201
                // on one row gives 150.
                for (int ch = 0; ch < 4; ++ch) c[ch] = static_cast<int>(sum[ch] >> 16);
            }
            if (BaseImage_WritePixel(destination, x, y, c[0], c[1], c[2], c[3]) != 0) return -1;
        }
    }
    return 0;
}

}  // namespace ViRez
