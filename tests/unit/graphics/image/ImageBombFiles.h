// Tiny picture files that claim huge pictures (16000 x 16000), for the decoder tests and the image
// fuzz targets' seeds.
#pragma once

#include <zlib.h>

#include "ImageFileSupport.h"

namespace ViRez::ImageFiles {

constexpr uint32_t kBombSide = 16000;

inline void PutBE32(Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

inline void PngChunk(Bytes& file, const char* type, const Bytes& body)
{
    PutBE32(file, static_cast<uint32_t>(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    file.insert(file.end(), typed.begin(), typed.end());
    PutBE32(file, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// Signature, IHDR of an 8-bit picture (16000 x 16000 RGBA by default), the given deflate data
// (by default a few bytes), IEND.
inline Bytes PngBomb(uint32_t width = kBombSide, uint32_t height = kBombSide, uint8_t colorType = 6,
                     const Bytes& deflated = {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01})
{
    Bytes file{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    PutBE32(header, width);
    PutBE32(header, height);
    header.insert(header.end(), {8, colorType, 0, 0, 0});
    PngChunk(file, "IHDR", header);
    PngChunk(file, "IDAT", deflated);
    PngChunk(file, "IEND", {});
    return file;
}

// A small JPEG whose frame header now says side x side (16000 x 16000 by default), cut after its
// scan header (plus the given bytes of scan data) and ended with an end-of-image marker.
inline Bytes JpegBomb(size_t scanBytes, uint32_t side = kBombSide)
{
    Bytes file = Jpeg(8, 8, 3, Bytes(8 * 8 * 3, 0x80));
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = static_cast<uint8_t>(side >> 8);
            file[i + 6] = static_cast<uint8_t>(side & 0xFF);
            file[i + 7] = static_cast<uint8_t>(side >> 8);
            file[i + 8] = static_cast<uint8_t>(side & 0xFF);
            break;
        }
    for (size_t i = 2; i + 4 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) {
            const size_t end = i + 2 + (file[i + 2] << 8 | file[i + 3]);
            file.resize(end + scanBytes, 0x55);
            break;
        }
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

struct TiffEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

// A little-endian TIFF of one directory at offset 8, filled with 0x11 up to the given size.
inline Bytes TiffOfEntries(std::initializer_list<TiffEntry> entries, size_t size)
{
    Bytes file{'I', 'I', 42, 0};
    Put32(file, 8);
    Put16(file, static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) {
        Put16(file, e.tag);
        Put16(file, e.type);
        Put32(file, e.count);
        Put32(file, e.value);
    }
    Put32(file, 0);
    file.resize(size, 0x11);
    return file;
}

// A grey TIFF of one strip (16000 x 16000 by default, uncompressed, 10 bytes), the strip's bytes
// 0x11 unless given.
inline Bytes TiffBomb(uint32_t width = kBombSide, uint32_t height = kBombSide, uint16_t compression = 1,
                      const Bytes& strip = Bytes(10, 0x11))
{
    Bytes file = TiffOfEntries({{256, 4, 1, width},
                                {257, 4, 1, height},
                                {258, 3, 1, compression == 1 ? 8u : 1u},
                                {259, 3, 1, compression},
                                {262, 3, 1, compression == 1 ? 1u : 0u},
                                {273, 4, 1, 110},
                                {278, 4, 1, height},
                                {279, 4, 1, uint32_t(strip.size())}},
                               110);
    file.insert(file.end(), strip.begin(), strip.end());
    return file;
}

// A CCITT group 4 fax page of A4 at 600 dpi (4960 x 7016) whose strip codes 8 white rows and
// ends: a row takes one bit at least, so 4 bytes cannot hold the page.
inline Bytes TiffFaxBomb() { return TiffBomb(4960, 7016, 4, {0xFF, 0x00, 0x10, 0x01}); }

// A 128 x 40000 TIFF of one-row strips whose directory lists 3 of them, of unequal sizes, without
// sample count or bits per sample: libtiff puts the other strips at offset 0 and makes every byte
// count up from the row size (16 bytes), which the file could hold.
inline Bytes TiffBombFewStrips()
{
    Bytes file = TiffOfEntries(
        {{256, 3, 1, 128}, {257, 4, 1, 40000}, {262, 3, 1, 2}, {273, 4, 3, 100}, {278, 3, 1, 1}, {279, 3, 3, 112}},
        160);
    file.resize(100);
    for (uint32_t offset : {120u, 136u, 144u}) Put32(file, offset);
    for (uint32_t size : {16u, 8u, 16u}) Put16(file, size);
    file.resize(160, 0x11);
    return file;
}

// A run-length BMP of side x side (16000 x 16000 by default), black and white, whose codes (by
// default) end the picture at once.
inline Bytes BmpBomb(uint32_t side = kBombSide, const Bytes& codes = {0, 1})
{
    Bytes file{'B', 'M'};
    Put32(file, uint32_t(14 + 40 + 8 + codes.size()));
    Put32(file, 0);
    Put32(file, 14 + 40 + 8);
    for (uint32_t v : {40u, side, side}) Put32(file, v);
    Put16(file, 1);
    Put16(file, 8);
    for (uint32_t v : {1u, uint32_t(codes.size()), 0u, 0u, 2u, 0u}) Put32(file, v);  // RLE8, 2 colours
    file.insert(file.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    file.insert(file.end(), codes.begin(), codes.end());
    return file;
}

// An 8000 x 8000 run-length TGA of one packet.
inline Bytes TgaBomb()
{
    Bytes file{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(file, 8000);
    Put16(file, 8000);
    file.insert(file.end(), {32, 0x28, 0xFF, 1, 2, 3, 4});
    return file;
}

}  // namespace ViRez::ImageFiles
