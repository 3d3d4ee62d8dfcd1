// The TGA, DDS and raw BGRA decoders.
#include <cstring>

#include "graphics/image/VqBaseImageInternal.h"
#include "graphics/image/VqBaseImageLoad.h"
#include "graphics/image/VqBaseImageStream.h"
#include "memory/VqMemory.h"

namespace ViRez {

// ---- TGA -------------------------------------------------------------------------------------------

namespace {

// Bounds both sides before any size is worked out: at the limit with 4-byte pixels a row takes
// 32768 bytes and the picture 256 MiB.
constexpr int kTgaMaxSide = 8192;
// Sixteen characters with no terminating zero, so it must be compared by length and not as a
// string.
constexpr uint8_t kTgaSignature[16] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E'};

// Run-length packets into count values of valueBytes each; false when the data ends first.
bool DecodeTgaRle(const uint8_t* data, size_t size, uint8_t* out, int64_t count, int valueBytes)
{
    size_t i = 0;
    int64_t written = 0;
    // The loop ends on values written, not on input used: bytes left after the last value are
    // ignored, and a count of 0 succeeds without reading anything.
    while (written < count) {
        if (i >= size) return false;
        const uint8_t header = data[i++];
        // The low seven bits hold the length less one, so 0x85 repeats one value 6 times and 0x05
        // is followed by 6 separate values. Rows are unknown here, so a packet may run from one
        // row into the next.
        int64_t n = (header & 0x7F) + 1;
        // A last packet longer than the picture is cut to the room left, which keeps both copies
        // below inside out.
        if (n > count - written) n = count - written;
        if (header & 0x80) {
            // i never passes size, so this unsigned subtraction cannot wrap; adding to i instead
            // could.
            if (size - i < static_cast<size_t>(valueBytes)) return false;
            for (int64_t k = 0; k < n; ++k) std::memcpy(out + (written + k) * valueBytes, data + i, valueBytes);
            i += valueBytes;
        } else {
            const size_t bytes = static_cast<size_t>(n) * valueBytes;
            if (size - i < bytes) return false;
            std::memcpy(out + written * valueBytes, data + i, bytes);
            i += bytes;
        }
        written += n;
    }
    return true;
}

}  // namespace

// Returns 0 or -1. Whatever the order in the file, the pixels come out top row first, left to
// right and without row padding, in a VQ_ALLOC block that passes to the image. With sizeOnly, only
// the sides, pitch and format are filled in.
int BaseImage_DecodeTGA(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly)
{
    const int64_t length = Stream_Length(stream);
    // Stays false unless the signature matches and the tail's first four bytes are zero.
    // Run-length data then counts as reaching the end of the file; with a footer it stops 26 bytes
    // earlier.
    bool footer = false;
    if (length >= 18 + 26) {
        uint8_t tail[26];
        if (Stream_Seek(stream, length - 26, 0) == 0 && Stream_ReadExact(stream, tail, sizeof tail))
            footer = std::memcmp(tail + 8, kTgaSignature, 16) == 0 && LoadLE32(tail) == 0;
    }
    uint8_t header[18];
    // The footer probe has moved the stream to its end, so the header needs a seek back to the
    // start.
    if (Stream_Seek(stream, 0, 0) != 0 || !Stream_ReadExact(stream, header, sizeof header)) return -1;
    const int idLength = header[0], mapType = header[1], type = header[2];
    const int mapFirst = LoadLE16(header + 3), mapLength = LoadLE16(header + 5), mapEntryBits = header[7];
    const int originX = LoadLE16(header + 8), originY = LoadLE16(header + 10);
    const int width = LoadLE16(header + 12), height = LoadLE16(header + 14);
    const int pixelDepth = header[16], descriptor = header[17];
    if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
    if (originX != 0 || originY != 0 || width > kTgaMaxSide || height > kTgaMaxSide) return -1;
    const bool mapped = type == 1 || type == 9;
    const bool rle = type == 9 || type == 10;
    // The depth of the finished pixels, not of the stored ones: 8-bit indices into a map of 24-bit
    // entries give a 24-bit picture.
    const int depth = mapped ? mapEntryBits : pixelDepth;
    if (depth != 16 && depth != 24 && depth != 32) return -1;
    // A map holds at most 256 entries (more would be read past the map's block). Mend: the pixels
    // of a mapped picture are read as 1-byte indices; wider ones read so would pick the wrong
    // entries.
    if (mapped && (pixelDepth != 8 || mapFirst + mapLength > 256)) return -1;
    const int b = depth / 8;
    const int64_t pitch = static_cast<int64_t>(width) * b;
    if (BaseImage_CheckDecodeSize(width, height, pitch) != 0) return -1;

    image->Width = width;
    image->Height = height;
    image->Pitch = static_cast<int>(pitch);
    // The alpha mask is 0, so the top bit of a 16-bit pixel is not treated as alpha.
    if (depth == 16) BaseImage_BuildPixelFormat(&image->Format, 16, 0x7C00, 0x03E0, 0x001F, 0);
    else if (depth == 24) BaseImage_SetFormatRGB8(&image->Format);
    else BaseImage_SetFormatARGB8(&image->Format);
    if (sizeOnly) return 0;

    if (Stream_Seek(stream, idLength, 1) != 0) return -1;
    // Zero-filled because the file may supply only part of the map; an index outside that part
    // gives a pixel of zero bytes, not stack contents.
    uint8_t map[256 * 4] = {};
    if (mapped) {
        // Entries land at their final index, so pixels can look them up without subtracting
        // mapFirst: with mapFirst 16 and 3-byte entries, reading starts at byte 48.
        if (!Stream_ReadExact(stream, map + mapFirst * b, static_cast<size_t>(mapLength) * b)) return -1;
    } else if (mapType == 1 && mapLength > 0) {
        // A true-colour picture may still carry a map; its bytes come before the pixels.
        if (Stream_Seek(stream, static_cast<int64_t>(mapLength) * ((mapEntryBits + 7) / 8), 1) != 0) return -1;
    }

    // Until the reordering step below, values holds indices for a mapped picture and whole pixels
    // for the others.
    const int valueBytes = mapped ? 1 : b;
    const int64_t count = static_cast<int64_t>(width) * height;
    const int64_t valueSize = count * valueBytes;
    // The file must hold the values (a run-length packet gives at most 128) before they are
    // set aside.
    const int64_t dataBytes = (footer ? length - 26 : length) - Stream_Tell(stream);
    if (rle ? BaseImage_CheckCompressedSize(dataBytes, 128, count) != 0 : length - Stream_Tell(stream) < valueSize)
        return -1;
    auto* values = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(valueSize)));
    if (values == nullptr) return -1;
    bool ok;
    if (rle) {
        const int64_t start = Stream_Tell(stream);
        const int64_t end = footer ? length - 26 : length;
        // If the position is already past the data's end the size becomes 0, packed stays null and
        // the decode fails instead of using a negative length.
        const int64_t size = end > start ? end - start : 0;
        auto* packed = size > 0 ? static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(size))) : nullptr;
        ok = packed != nullptr && Stream_ReadExact(stream, packed, static_cast<size_t>(size)) &&
             DecodeTgaRle(packed, static_cast<size_t>(size), values, count, valueBytes);
        if (packed != nullptr) VQ_FREE(packed);
    } else {
        ok = Stream_ReadExact(stream, values, static_cast<size_t>(valueSize));
    }
    if (!ok) {
        VQ_FREE(values);
        return -1;
    }

    // Bit 0x20 set means the top row comes first, so a descriptor of 0 is a bottom-up picture.
    const bool rightToLeft = (descriptor & 0x10) != 0, bottomUp = (descriptor & 0x20) == 0;
    uint8_t* pixels = values;
    // A true-colour picture already in output order skips this, and values itself becomes the
    // image's block. Otherwise a second block is filled, and both exist until the loop ends.
    if (mapped || rightToLeft || bottomUp) {
        pixels = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(pitch * height)));
        if (pixels == nullptr) {
            VQ_FREE(values);
            return -1;
        }
        for (int y = 0; y < height; ++y) {
            // For a bottom-up picture of height 4, output row 0 comes from stored row 3.
            const uint8_t* in = values + static_cast<int64_t>(bottomUp ? height - 1 - y : y) * width * valueBytes;
            uint8_t* out = pixels + y * pitch;
            // Only the row order differs here, so whole rows can be copied; without a map, a
            // stored row is exactly pitch bytes.
            if (!mapped && !rightToLeft) {
                std::memcpy(out, in, static_cast<size_t>(pitch));
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const uint8_t* value = in + static_cast<int64_t>(rightToLeft ? width - 1 - x : x) * valueBytes;
                // With 3-byte entries, index 5 copies map bytes 15 to 17. The largest index with
                // 4-byte entries starts at 1020, still inside the 1024-byte map.
                std::memcpy(out + x * b, mapped ? map + value[0] * b : value, b);
            }
        }
        VQ_FREE(values);
    }
    image->Pixels = pixels;
    return 0;
}

// ---- DDS -------------------------------------------------------------------------------------------

const DDS_FORMAT_ROW BaseImage_DdsFormatTable[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {27, 8, 0xE0, 0x1C, 0x3, 0},
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {30, 16, 0xF00, 0xF0, 0xF, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u},
    {-1, 0, 0, 0, 0, 0},
};

namespace {

// Offsets in the header after its size word.
enum DdsField {
    kDdsFlags = 0,
    kDdsHeight = 4,
    kDdsWidth = 8,
    kDdsPitch = 12,
    kDdsMipCount = 20,
    kDdsFormatFlags = 72,
    kDdsFourCC = 76,
    kDdsBitCount = 80,
    kDdsRedMask = 84,
    kDdsGreenMask = 88,
    kDdsBlueMask = 92,
    kDdsAlphaMask = 96,
    kDdsCaps = 100,
    kDdsCaps2 = 104,
};
constexpr uint32_t kDdsHasPitch = 0x8, kDdsHasMipCount = 0x20000;
constexpr uint32_t kDdsFourCCFlag = 0x4, kDdsRgbFlag = 0x40;
constexpr uint32_t kDdsCapsComplex = 0x8, kDdsCapsMipMap = 0x400000;
// 0xFC00 has six bits set, one for each cube face.
constexpr uint32_t kDdsCubeMap = 0x200, kDdsAllFaces = 0xFC00;
constexpr int kDdsMaxLevels = 32;

}  // namespace

// Reads from the stream's current position and keeps the pixel data as stored, with no flipping or
// conversion. The size helpers take their input from the image, so its fields are filled before
// the size is known to be acceptable; from then on, a failure must clear the whole structure.
int BaseImage_DecodeDDS(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly)
{
    uint8_t magic[4], sizeWord[4];
    if (!Stream_ReadExact(stream, magic, 4) || std::memcmp(magic, "DDS", 3) != 0) return -1;
    if (!Stream_ReadExact(stream, sizeWord, 4)) return -1;
    const uint32_t headerSize = LoadLE32(sizeWord);
    if (headerSize < 4 || headerSize > 124) return -1;
    // The size word counts itself, so 124 leaves exactly 120 bytes to read. A shorter header is
    // accepted, and the fields it lacks read as 0.
    uint8_t h[120] = {};
    if (!Stream_ReadExact(stream, h, headerSize - 4)) return -1;
    const uint32_t flags = LoadLE32(h + kDdsFlags);
    // Kept in 64 bits so that a value with its top bit set stays a large positive number and does
    // not turn negative.
    const int64_t height = LoadLE32(h + kDdsHeight), width = LoadLE32(h + kDdsWidth);
    const uint32_t formatFlags = LoadLE32(h + kDdsFormatFlags), fourCC = LoadLE32(h + kDdsFourCC);
    const uint32_t caps = LoadLE32(h + kDdsCaps), caps2 = LoadLE32(h + kDdsCaps2);
    // The pitch depends on the format, which is not known yet, so 0 is passed here and
    // uncompressed pictures are checked again with the real pitch.
    if (BaseImage_CheckDecodeSize(width, height, 0) != 0) return -1;

    PIXEL_FORMAT& format = image->Format;
    int compressedKind = 0, bits = 0;
    bool built = false;
    // The flags must equal this value exactly. The code is then first tried as a number from the
    // table: 21 selects the 32-bit row with alpha. A code that is not found falls through to the
    // DXT test.
    if (formatFlags == kDdsFourCCFlag) {
        for (const DDS_FORMAT_ROW* row = BaseImage_DdsFormatTable; row->Format != -1; ++row)
            if (static_cast<uint32_t>(row->Format) == fourCC) {
                BaseImage_BuildPixelFormat(&format, row->Bits, row->RedMask, row->GreenMask, row->BlueMask,
                                           row->AlphaMask);
                bits = row->Bits;
                built = true;
                break;
            }
    }
    if (!built && (formatFlags & kDdsFourCCFlag)) {
        if ((fourCC & 0xFFFFFF) != ('D' | 'X' << 8 | 'T' << 16)) return -1;
        // The first character sits in the lowest byte, so the digit is in the highest: DXT5 gives
        // 5.
        const int digit = static_cast<int>(fourCC >> 24) - '0';
        if (digit < 1 || digit > 5) return -1;
        compressedKind = digit;
    } else if (!built) {
        if (!(formatFlags & kDdsRgbFlag)) return -1;
        bits = static_cast<int>(LoadLE32(h + kDdsBitCount));
        // Mend: pixels are read as whole bytes, one to four of them; another bit count would load
        // as a picture of made-up pixels.
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
        BaseImage_BuildPixelFormat(&format, bits, LoadLE32(h + kDdsRedMask), LoadLE32(h + kDdsGreenMask),
                                   LoadLE32(h + kDdsBlueMask), LoadLE32(h + kDdsAlphaMask));
    }

    int levels = 0;
    // The count is used only when all three flags agree; otherwise levels stays 0.
    if ((flags & kDdsHasMipCount) && (caps & kDdsCapsMipMap) && (caps & kDdsCapsComplex))
        levels = static_cast<int>(LoadLE32(h + kDdsMipCount));
    // Mend: no picture whose sides fit an int has more than 32 levels; a larger count (up to
    // 2^32) would have the sizes of levels that cannot exist summed and walked.
    if (levels < 0 || levels > kDdsMaxLevels) return -1;
    // A cube map that lacks any of its faces is loaded as a single picture.
    const int faces = (caps2 & kDdsCubeMap) && (caps2 & kDdsAllFaces) == kDdsAllFaces ? 6 : 1;

    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->MipCount = levels;
    image->CubeFaces = faces == 6 ? 6 : 0;
    if (compressedKind != 0) {
        BaseImage_SetFormatARGB8(&format);
        format.CompressedKind = static_cast<uint8_t>(compressedKind);
        // Average bits per pixel: a 4x4 block takes 8 bytes in DXT1 and 16 in the other kinds. Set
        // after the format call so that it replaces the 32-bit value.
        format.ColorBits = compressedKind == 1 ? 4 : 8;
        image->Pitch = 0;
    } else {
        // A pitch smaller than a row would overlap the rows and read past the block.
        const int64_t rowBytes = bits / 8 * width;
        // A larger pitch is kept as row padding: at 32 bits and width 100 a row needs 400 bytes,
        // so 512 is accepted and 300 refused.
        const int64_t pitch = (flags & kDdsHasPitch) ? static_cast<int64_t>(LoadLE32(h + kDdsPitch)) : rowBytes;
        if (pitch < rowBytes || BaseImage_CheckDecodeSize(width, height, pitch) != 0) {
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        image->Pitch = static_cast<int>(pitch);
    }
    // The top level first (its sides are ints, so its size cannot overflow), then every level and
    // face: all of them must fit one block.
    const int mipCount = image->MipCount, cubeFaces = image->CubeFaces;
    // Cleared only while the top level is measured, then restored because the total must cover
    // every level and face.
    image->MipCount = image->CubeFaces = 0;
    const int64_t top = BaseImage_GetDataSize(image);
    image->MipCount = mipCount;
    image->CubeFaces = cubeFaces;
    // A top level out of range skips the sum and yields -1, which the next test refuses.
    const int64_t total = top > 0 && top <= IMAGE_MAX_BYTES ? BaseImage_GetTotalDataSize(image) : -1;
    if (total <= 0 || total > IMAGE_MAX_BYTES) {
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    // Placed after the total check, so a size query refuses an oversized picture just as a full
    // decode does, but does not notice a file that is too short.
    if (sizeOnly) return 0;
    // All faces and levels must be there.
    const int64_t here = Stream_Tell(stream);
    // Tested before allocating, so a short file with a large claimed size costs no memory.
    if (Stream_Length(stream) - here < total) {
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    void* pixels = VQ_ALLOC(static_cast<size_t>(total));
    if (pixels == nullptr || !Stream_ReadExact(stream, pixels, static_cast<size_t>(total))) {
        if (pixels != nullptr) VQ_FREE(pixels);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    image->Pixels = pixels;
    return 0;
}

// ---- Raw BGRA ----------------------------------------------------------------------------------------

int BaseImage_DecodeRawBGRA(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly)
{
    uint8_t header[16];
    if (!Stream_ReadExact(stream, header, sizeof header) || std::memcmp(header, "BGRA", 4) != 0) return -1;
    const uint32_t channels = LoadLE32(header + 4);
    // Each byte gives the bits of one channel: four times 8, or four times 16.
    if (channels != 0x08080808u && channels != 0x10101010u) return -1;
    const int64_t width = LoadLE32(header + 8), height = LoadLE32(header + 12);
    // The pitch of the decoded picture, always 4 bytes per pixel; a row with 16-bit channels takes
    // twice that in the file.
    const int64_t pitch = width * 4;
    if (BaseImage_CheckDecodeSize(width, height, pitch) != 0) return -1;
    const bool wide = channels == 0x10101010u;
    if (!sizeOnly) {
        // The data must all be there before anything is allocated.
        const int64_t need = pitch * height * (wide ? 2 : 1);
        if (Stream_Length(stream) - Stream_Tell(stream) < need) return -1;
        auto* pixels = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(pitch * height)));
        if (pixels == nullptr) return -1;
        bool ok = true;
        if (!wide) {
            ok = Stream_ReadExact(stream, pixels, static_cast<size_t>(pitch * height));
        } else {
            // Wide data passes through a buffer of one row, so the full 16-bit picture is never
            // held in memory.
            auto* row = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(pitch * 2)));
            ok = row != nullptr;
            // ok is part of the condition, so a failed row allocation or a short read ends the
            // loop before the buffer is used.
            for (int64_t y = 0; ok && y < height; ++y) {
                ok = Stream_ReadExact(stream, row, static_cast<size_t>(pitch * 2));
                uint8_t* out = pixels + y * pitch;
                // Keeps the second, high byte of each little-endian channel: the bytes 0x12 0xAB
                // become 0xAB.
                for (int64_t i = 0; ok && i < pitch; ++i) out[i] = row[i * 2 + 1];
            }
            if (row != nullptr) VQ_FREE(row);
        }
        if (!ok) {
            VQ_FREE(pixels);
            return -1;
        }
        // The image is first written here, after everything that can fail, so a failed decode
        // leaves it as it was.
        image->Pixels = pixels;
    }
    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->Pitch = static_cast<int>(pitch);
    BaseImage_SetFormatARGB8(&image->Format);
    return 0;
}

}  // namespace ViRez
