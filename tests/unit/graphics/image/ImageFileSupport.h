// Image files made by the tests: BMP, TGA, DDS and raw BGRA packed by hand, PNG, JPEG and TIFF
// written with their libraries, and decoding a block through the loading core.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>  // needs size_t and FILE first
#include <png.h>
#include <tiffio.h>
// clang-format on

#include "file/VqFile.h"
#include "graphics/image/VqBaseImageLoad.h"

namespace ViRez::ImageFiles {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Poke32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// ---- BMP ---------------------------------------------------------------------------------------
struct BmpSpec {
    int Width = 1, Height = 1;  // negative height: top-down
    int Bits = 24;
    uint32_t Compression = 0;
    uint32_t ClrUsed = 0;
    int HeaderSize = 40;
    Bytes Table;  // colour entries (B, G, R, 0 each) or three masks
    Bytes Pixels;
};
inline Bytes Bmp(const BmpSpec& s)
{
    Bytes b{'B', 'M'};
    const uint32_t offset = 14 + uint32_t(s.HeaderSize) + uint32_t(s.Table.size());
    Put32(b, offset + uint32_t(s.Pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, uint32_t(s.HeaderSize));
    Put32(b, uint32_t(s.Width));
    Put32(b, uint32_t(s.Height));
    Put16(b, 1);
    Put16(b, uint32_t(s.Bits));
    Put32(b, s.Compression);
    Put32(b, uint32_t(s.Pixels.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, s.ClrUsed);
    Put32(b, 0);
    b.resize(14 + size_t(s.HeaderSize), 0);
    b.insert(b.end(), s.Table.begin(), s.Table.end());
    b.insert(b.end(), s.Pixels.begin(), s.Pixels.end());
    return b;
}
// Rows of a BMP: each row's bytes padded to 4.
inline Bytes BmpRows(const std::vector<Bytes>& rows)
{
    Bytes out;
    for (const Bytes& r : rows) {
        out.insert(out.end(), r.begin(), r.end());
        out.resize((out.size() + 3) & ~size_t(3), 0);
    }
    return out;
}

// ---- TGA ---------------------------------------------------------------------------------------
struct TgaSpec {
    int Type = 2;
    int Width = 1, Height = 1;
    int Depth = 24;
    int Descriptor = 0;  // bit 4 right to left, bit 5 top-down
    int OriginX = 0, OriginY = 0;
    Bytes Id;
    int MapFirst = 0, MapLength = 0, MapBits = 0;
    Bytes Map;
    Bytes Data;
    bool Footer = true;
};
inline Bytes Tga(const TgaSpec& s)
{
    Bytes b;
    b.push_back(uint8_t(s.Id.size()));
    b.push_back(s.MapLength > 0 ? 1 : 0);
    b.push_back(uint8_t(s.Type));
    Put16(b, uint32_t(s.MapFirst));
    Put16(b, uint32_t(s.MapLength));
    b.push_back(uint8_t(s.MapBits));
    Put16(b, uint32_t(s.OriginX));
    Put16(b, uint32_t(s.OriginY));
    Put16(b, uint32_t(s.Width));
    Put16(b, uint32_t(s.Height));
    b.push_back(uint8_t(s.Depth));
    b.push_back(uint8_t(s.Descriptor));
    b.insert(b.end(), s.Id.begin(), s.Id.end());
    b.insert(b.end(), s.Map.begin(), s.Map.end());
    b.insert(b.end(), s.Data.begin(), s.Data.end());
    if (s.Footer) {
        Put32(b, 0);
        Put32(b, 0);
        const char* signature = "TRUEVISION-XFILE.";
        b.insert(b.end(), signature, signature + 17);
        b.push_back(0);
    }
    return b;
}

// ---- DDS ---------------------------------------------------------------------------------------
struct DdsSpec {
    int Width = 4, Height = 4;
    uint32_t Flags = 0x1007;
    uint32_t Pitch = 0;
    uint32_t MipCount = 0;
    uint32_t FormatFlags = 0x4;
    uint32_t FourCC = 0;
    uint32_t BitCount = 0;
    uint32_t Masks[4] = {0, 0, 0, 0};
    uint32_t Caps = 0x1000, Caps2 = 0;
    uint32_t HeaderSize = 124;
    Bytes Data;
};
inline uint32_t FourCC(const char* s) { return uint32_t(s[0] | s[1] << 8 | s[2] << 16 | s[3] << 24); }
inline Bytes Dds(const DdsSpec& s)
{
    Bytes b{'D', 'D', 'S', ' '};
    Put32(b, s.HeaderSize);
    Put32(b, s.Flags);
    Put32(b, uint32_t(s.Height));
    Put32(b, uint32_t(s.Width));
    Put32(b, s.Pitch);
    Put32(b, 0);
    Put32(b, s.MipCount);
    for (int i = 0; i < 11; ++i) Put32(b, 0);
    Put32(b, 32);
    Put32(b, s.FormatFlags);
    Put32(b, s.FourCC);
    Put32(b, s.BitCount);
    for (uint32_t m : s.Masks) Put32(b, m);
    Put32(b, s.Caps);
    Put32(b, s.Caps2);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    b.resize(8 + s.HeaderSize - 4 > b.size() ? b.size() : 8 + s.HeaderSize - 4);
    b.insert(b.end(), s.Data.begin(), s.Data.end());
    return b;
}

// ---- Raw BGRA ----------------------------------------------------------------------------------
inline Bytes RawBgra(uint32_t channels, uint32_t width, uint32_t height, const Bytes& data)
{
    Bytes b{'B', 'G', 'R', 'A'};
    Put32(b, channels);
    Put32(b, width);
    Put32(b, height);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// ---- PNG ---------------------------------------------------------------------------------------
struct PngSpec {
    int Width = 1, Height = 1;
    int ColorType = PNG_COLOR_TYPE_RGB;
    int Depth = 8;
    int Interlace = PNG_INTERLACE_NONE;
    std::vector<png_color> Palette;
    Bytes PaletteAlpha;  // tRNS of a palette picture
    bool GreyKey = false;
    png_color_16 Key{};  // tRNS of a grey or RGB picture
    Bytes Rows;          // packed rows as PNG stores them (big-endian 16-bit samples)
};
inline int PngRowBytes(const PngSpec& s)
{
    const int channels = s.ColorType == 0 || s.ColorType == 3 ? 1 : s.ColorType == 4 ? 2 : s.ColorType == 2 ? 3 : 4;
    return (s.Width * channels * s.Depth + 7) / 8;
}
inline Bytes Png(const PngSpec& s, int compression = 6)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_compression_level(png, compression);
    png_set_IHDR(png, info, png_uint_32(s.Width), png_uint_32(s.Height), s.Depth, s.ColorType, s.Interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.Palette.empty()) png_set_PLTE(png, info, s.Palette.data(), int(s.Palette.size()));
    if (!s.PaletteAlpha.empty()) png_set_tRNS(png, info, s.PaletteAlpha.data(), int(s.PaletteAlpha.size()), nullptr);
    if (s.GreyKey) {
        png_color_16 key = s.Key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const int rowBytes = PngRowBytes(s);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < s.Height; ++y)
            png_write_row(png, const_cast<uint8_t*>(s.Rows.data()) + size_t(y) * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG --------------------------------------------------------------------------------------
// components 1 (grey), 3 (RGB samples), 4 (CMYK samples, stored as given) or any other count of
// samples without a colour space.
inline Bytes Jpeg(int width, int height, int components, const Bytes& samples, int quality = 90)
{
    jpeg_compress_struct c;
    jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = components == 1   ? JCS_GRAYSCALE
                       : components == 3 ? JCS_RGB
                       : components == 4 ? JCS_CMYK
                                         : JCS_UNKNOWN;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) + size_t(c.next_scanline) * width * components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}
// libjpeg's own decode: the samples in the file's colour space (RGB for colour), row after row.
inline Bytes JpegReference(const Bytes& file, int* components)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr error;
    d.err = jpeg_std_error(&error);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    *components = d.output_components;
    Bytes out(size_t(d.output_width) * d.output_height * d.output_components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.data() + size_t(d.output_scanline) * d.output_width * d.output_components;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// ---- TIFF --------------------------------------------------------------------------------------
// A TIFF that libtiff writes through a temporary file: write sets its fields and data after the
// common ones (size, 8-bit samples, RGB); read, when given, reads the finished file back through
// libtiff (null when it cannot open it). The file's bytes, or none when no file could be made.
inline Bytes TiffThroughFile(int width, int height, int samples, uint16_t planar,
                             const std::function<void(TIFF*)>& write, const std::function<void(TIFF*)>& read = {})
{
    char path[] = "/tmp/vqtiff.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    TIFF* t = TIFFOpen(path, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    write(t);
    TIFFClose(t);
    if (read) {
        t = TIFFOpen(path, "r");
        read(t);
        if (t != nullptr) TIFFClose(t);
    }
    std::ifstream in(path, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    return out;
}

// An RGBA TIFF of the given pixels (R, G, B, A each); rowsPerStrip 0 leaves the tag out.
inline Bytes Tiff(int width, int height, const Bytes& rgba, int rowsPerStrip)
{
    return TiffThroughFile(width, height, 4, PLANARCONFIG_CONTIG, [&](TIFF* t) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        if (rowsPerStrip > 0) {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
            for (int y = 0; y < height; ++y)
                TIFFWriteScanline(t, const_cast<uint8_t*>(rgba.data()) + size_t(y) * width * 4, uint32_t(y), 0);
        } else {
            // One strip, without the rows-per-strip tag.
            TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(rgba.data()), tmsize_t(rgba.size()));
        }
    });
}

// ---- Decoding ----------------------------------------------------------------------------------
// A decoded image, released at the end of its scope.
struct Image {
    RASTER_IMAGE r{};
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() { BaseImage_Release(&r); }
    const uint8_t* Row(int y) const { return static_cast<const uint8_t*>(r.Pixels) + size_t(y) * r.Pitch; }
    uint32_t At32(int x, int y) const
    {
        uint32_t v;
        std::memcpy(&v, Row(y) + x * 4, 4);
        return v;
    }
    // 0x00RRGGBB of any format.
    uint32_t Rgb(int x, int y) const
    {
        int red = 0, green = 0, blue = 0;
        BaseImage_ReadPixel(const_cast<RASTER_IMAGE*>(&r), x, y, &red, &green, &blue, nullptr);
        return uint32_t(red << 16 | green << 8 | blue);
    }
};

inline int Decode(const Bytes& file, RASTER_IMAGE* image, int sizeOnly = 0)
{
    IMAGE_LOAD_SETTINGS settings;
    BaseImage_SnapshotLoadSettings(&settings, sizeOnly);
    return BaseImage_LoadCore(&settings, nullptr, file.data(), file.size(), 1, 0, 0, image, nullptr, nullptr);
}
// One decoder alone over a memory stream.
inline int DecodeWith(IMAGE_DECODER decoder, const Bytes& file, RASTER_IMAGE* image, int sizeOnly = 0)
{
    READ_STREAM stream{*File_GetMemoryStreamOps(), File_OpenMemoryStream(file.data(), file.size())};
    std::memset(image, 0, sizeof *image);
    const int result = decoder(&stream, image, sizeOnly);
    stream.Ops.Close(stream.Data);
    return result;
}
// One decoder alone over the stream a file load reads through: the read-ahead buffer, here over a
// memory stream, so that the decoder cannot reach the block itself.
inline int DecodeAsFile(IMAGE_DECODER decoder, const Bytes& file, RASTER_IMAGE* image)
{
    const READ_STREAM source{*File_GetMemoryStreamOps(), File_OpenMemoryStream(file.data(), file.size())};
    BUFFERED_STREAM* buffered = File_OpenBufferedStream(&source);
    READ_STREAM stream{*File_GetBufferedStreamOps(), buffered};
    std::memset(image, 0, sizeof *image);
    const int result = buffered != nullptr ? decoder(&stream, image, 0) : -1;
    if (buffered != nullptr) stream.Ops.Close(buffered);
    source.Ops.Close(source.Data);
    return result;
}

}  // namespace ViRez::ImageFiles
