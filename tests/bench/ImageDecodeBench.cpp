// Image decoding through the library's loader against the plain libraries doing the same job in
// the same run, from memory and from a file in the page cache, with the same output bytes:
// PNG 1024 x 1024 RGBA and palette (plain libpng), JPEG 2048 x 2048 quality 90 (libjpeg-turbo
// into B, G, R), 24-bit BMP 1024 x 1024 (SDL_LoadBMP_RW) and TIFF 1024 x 1024 RGBA
// (TIFFReadRGBAImageOriented; the same pixels, but in libtiff's R, G, B, A order, where the library
// gives B, G, R, A: the peer is spared that reordering).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <random>

#include "../unit/graphics/image/ImageFileSupport.h"
#include "memory/VqMemory.h"

using namespace ViRez;
using namespace ViRez::ImageFiles;

namespace {

// Times the library's image loader against plain libpng, libjpeg-turbo, SDL and libtiff on the
// same encoded pictures. The pictures are made once, on the first case that runs, and kept both in
// memory and as files in a temporary folder; a Kind indexes both. Each timed iteration does a
// whole job, from opening the source to freeing the pixels, so both sides pay for setup,
// allocation and cleanup. Registration happens during static initialisation and pairs a library
// case with its peer for each picture and source.
enum Kind { kPngRgba, kPngPalette, kJpeg, kBmp, kTiff, kKinds };
const char* const kNames[kKinds] = {"png_rgba.png", "png_palette.png", "photo.jpg", "picture.bmp", "picture.tif"};

// A photo-like picture: smooth gradients with some noise.
Bytes Picture(int width, int height, int channels, uint32_t seed)
{
    Bytes out(size_t(width) * height * channels);
    // A fixed seed gives the same noise in every run, so runs decode comparable data.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The sine keeps v within 127 ± 100 and the noise adds -8 to 8, so values run from
                // 19 to 235. The channel changes the slope of the waves: channel 0 follows x + 3y,
                // channel 3 follows 4x alone.
                const double v = 127 + 100 * std::sin((x * (c + 1) + y * (3 - c)) / 97.0) + int(random() % 17) - 8;
                out[(size_t(y) * width + x) * channels + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return out;
}

struct Files {
    Bytes data[kKinds];
    std::string folder;
    Files()
    {
        PngSpec rgba;
        rgba.Width = rgba.Height = 1024;
        rgba.ColorType = PNG_COLOR_TYPE_RGBA;
        rgba.Rows = Picture(1024, 1024, 4, 1);
        data[kPngRgba] = Png(rgba);
        PngSpec palette;
        palette.Width = palette.Height = 1024;
        palette.ColorType = PNG_COLOR_TYPE_PALETTE;
        // A full table of 256 entries, so every byte Picture gives is a valid index. Index 200,
        // for example, becomes red 200, green 55, blue 100.
        for (int i = 0; i < 256; ++i) palette.Palette.push_back(png_color{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
        palette.Rows = Picture(1024, 1024, 1, 2);
        data[kPngPalette] = Png(palette);
        data[kJpeg] = Jpeg(2048, 2048, 3, Picture(2048, 2048, 3, 3), 90);
        BmpSpec bmp;
        bmp.Width = bmp.Height = 1024;
        bmp.Pixels = Picture(1024, 1024, 3, 4);
        data[kBmp] = Bmp(bmp);
        Bytes tiff = Picture(1024, 1024, 4, 5);
        // Every fourth byte is alpha. Made opaque, the picture has the same colours whether or not
        // a decoder premultiplies them.
        for (size_t i = 3; i < tiff.size(); i += 4) tiff[i] = 255;
        data[kTiff] = Tiff(1024, 1024, tiff, 16);
        // mkdtemp writes the final name over the six X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "vqimagebench.XXXXXX";  // beside the run, where few names are to be listed
        folder = std::filesystem::absolute(mkdtemp(pattern)).string();
        for (int k = 0; k < kKinds; ++k) {
            // The temporary stream is closed at the end of this statement, so each file is
            // completely written before a case can open it.
            std::ofstream(folder + "/" + kNames[k], std::ios::binary)
                .write(reinterpret_cast<const char*>(data[k].data()), std::streamsize(data[k].size()));
        }
    }
    ~Files() { std::filesystem::remove_all(folder); }
    std::string Path(int k) const { return folder + "/" + kNames[k]; }
};

const Files& TheFiles()
{
    // Built on the first call, which each case makes before its timed loop, so encoding and
    // writing never count as decoding time. The destructor removes the folder at program exit.
    static const Files files;
    return files;
}

// ---- The library -------------------------------------------------------------------------------

void Library(benchmark::State& state, Kind kind, bool fromFile)
{
    const Files& files = TheFiles();
    IMAGE_LOAD_SETTINGS settings;
    BaseImage_SnapshotLoadSettings(&settings, 0);
    const std::string path = files.Path(kind);
    // Widens byte by byte, which holds for a path of ASCII characters.
    const std::u16string wide(path.begin(), path.end());
    // A running game always holds blocks of the large heap; without one, every free would hand
    // the heap's region back to the system and every load would fault its pages in anew. The block
    // is held for the whole program, as the C runtime keeps the memory of the peers' first runs:
    // held for one run only, it made the first load of every run fault its picture in afresh.
    static void* const held = VQ_ALLOC(size_t{1} << 20);
    benchmark::DoNotOptimize(held);
    for (auto _ : state) {
        RASTER_IMAGE image;
        // Just one source is passed: a path with null data and size 0, or a null path with the
        // bytes and their size.
        const int result = fromFile ? BaseImage_LoadCore(&settings, wide.c_str(), nullptr, 0, 0, 0, 0, &image, nullptr, nullptr)
                                    : BaseImage_LoadCore(&settings, nullptr, files.data[kind].data(), files.data[kind].size(),
                                                         1, 0, 0, &image, nullptr, nullptr);
        if (result != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.Pixels);
        BaseImage_Release(&image);
    }
}

// ---- The plain libraries -----------------------------------------------------------------------

struct MemoryReader {
    // Borrowed from the static Files, which outlives every reader.
    const uint8_t* data;
    size_t size, at;
};

void PngPlain(benchmark::State& state, Kind kind, bool fromFile)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        FILE* file = fromFile ? std::fopen(files.Path(kind).c_str(), "rb") : nullptr;
        // Made anew in each iteration so that reading starts at byte 0; the file cases leave it
        // unused.
        MemoryReader reader{files.data[kind].data(), files.data[kind].size(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (fromFile) {
            png_init_io(png, file);
        } else {
            png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, size_t n) {
                auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
                // at never passes size, so the subtraction cannot wrap. With size 100 and at 96, a
                // request for 8 bytes finds 4 left and fails; png_error does not return, so
                // nothing is copied.
                if (r->size - r->at < n) png_error(p, "short");
                std::memcpy(out, r->data + r->at, n);
                r->at += n;
            });
        }
        png_read_info(png, info);
        // Must come after the header is read and before png_read_update_info, which makes the row
        // size below reflect the transformations. No palette expansion is asked for, so the
        // palette picture stays one index byte per pixel.
        png_set_bgr(png);
        png_read_update_info(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        std::vector<uint8_t> pixels(rowBytes * height);
        std::vector<png_bytep> rows(height);
        // Rows lie one after another in a single block; libpng needs a pointer to each.
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        // libpng does not close a file given to png_init_io.
        if (file) std::fclose(file);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void JpegPlain(benchmark::State& state, bool fromFile)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        FILE* file = fromFile ? std::fopen(files.Path(kJpeg).c_str(), "rb") : nullptr;
        jpeg_decompress_struct d;
        jpeg_error_mgr error;
        // The error handler must be in place before jpeg_create_decompress, which may already
        // report errors through it.
        d.err = jpeg_std_error(&error);
        jpeg_create_decompress(&d);
        if (fromFile) jpeg_stdio_src(&d, file);
        else jpeg_mem_src(&d, files.data[kJpeg].data(), files.data[kJpeg].size());
        jpeg_read_header(&d, TRUE);
        // jpeg_read_header sets a default output format, so the choice must follow it, and it must
        // precede jpeg_start_decompress, which settles the output size used below.
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        const size_t pitch = size_t(d.output_width) * 3;
        std::vector<uint8_t> pixels(pitch * d.output_height);
        // The decoder may deliver fewer rows than asked for, so progress is taken from
        // output_scanline and not from n. If 2 of 16 rows arrive, the next pass points its rows
        // from row 2 on.
        while (d.output_scanline < d.output_height) {
            JSAMPROW rows[16];
            const JDIMENSION n = std::min<JDIMENSION>(16, d.output_height - d.output_scanline);
            for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels.data() + (d.output_scanline + i) * pitch;
            jpeg_read_scanlines(&d, rows, n);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        if (file) std::fclose(file);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BmpSdl(benchmark::State& state, bool fromFile)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        SDL_RWops* rw = fromFile ? SDL_RWFromFile(files.Path(kBmp).c_str(), "rb")
                                 : SDL_RWFromConstMem(files.data[kBmp].data(), int(files.data[kBmp].size()));
        // The 1 makes SDL close rw itself, even when loading fails.
        SDL_Surface* surface = SDL_LoadBMP_RW(rw, 1);
        if (surface == nullptr) state.SkipWithError("SDL_LoadBMP_RW failed");
        benchmark::DoNotOptimize(surface);
        SDL_FreeSurface(surface);
    }
}

struct TiffMemory {
    const uint8_t* data;
    toff_t size, at;
};

void TiffPlain(benchmark::State& state, bool fromFile)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        TiffMemory memory{files.data[kTiff].data(), files.data[kTiff].size(), 0};
        // The memory case goes through callbacks; its map callback returns 0, which tells libtiff
        // to use the read and seek callbacks instead of a mapping.
        TIFF* tiff = fromFile ? TIFFOpen(files.Path(kTiff).c_str(), "r")
                              : TIFFClientOpen(
                                    "memory", "r", &memory,
                                    [](thandle_t h, void* buffer, tmsize_t n) -> tmsize_t {
                                        auto* m = static_cast<TiffMemory*>(h);
                                        const tmsize_t left = tmsize_t(m->size - m->at);
                                        // A read near the end is cut short and the smaller count
                                        // returned: with 10 bytes left, a request for 20 gives 10.
                                        if (n > left) n = left;
                                        std::memcpy(buffer, m->data + m->at, size_t(n));
                                        m->at += toff_t(n);
                                        return n;
                                    },
                                    [](thandle_t, void*, tmsize_t n) -> tmsize_t { return n; },
                                    [](thandle_t h, toff_t offset, int whence) -> toff_t {
                                        auto* m = static_cast<TiffMemory*>(h);
                                        // toff_t is unsigned, but a negative offset still works by
                                        // wrapping: size 100 with offset -8 gives 92.
                                        m->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : m->size + offset;
                                        return m->at;
                                    },
                                    [](thandle_t) { return 0; }, [](thandle_t h) { return static_cast<TiffMemory*>(h)->size; },
                                    [](thandle_t, void**, toff_t*) { return 0; }, [](thandle_t, void*, toff_t) {});
        uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        std::vector<uint32_t> raster(size_t(width) * height);
        // Asks for the top row first, where the plain TIFFReadRGBAImage starts at the bottom. The
        // final 0 lets libtiff carry on after a decoding error.
        TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
        TIFFClose(tiff);
        benchmark::DoNotOptimize(raster.data());
    }
}

// ---- Registration ------------------------------------------------------------------------------

void Register()
{
    struct Entry {
        const char* name;
        Kind kind;
        // Takes no Kind, so the two PNG entries wrap PngPlain in lambdas that fix it; without
        // captures they convert to this pointer type.
        void (*peer)(benchmark::State&, bool);
    };
    static const Entry entries[] = {
        {"PngRgba1024", kPngRgba, [](benchmark::State& s, bool f) { PngPlain(s, kPngRgba, f); }},
        {"PngPalette1024", kPngPalette, [](benchmark::State& s, bool f) { PngPlain(s, kPngPalette, f); }},
        {"Jpeg2048q90", kJpeg, JpegPlain},
        {"Bmp24_1024", kBmp, BmpSdl},
        {"TiffRgba1024", kTiff, TiffPlain},
    };
    // Five entries, two sources and two sides give 20 cases, such as Jpeg2048q90/memory/ViRez
    // followed by Jpeg2048q90/memory/Peer. The lambdas capture by value because they run after
    // this loop has ended.
    for (const Entry& e : entries)
        for (bool fromFile : {false, true}) {
            const std::string where = fromFile ? "/file" : "/memory";
            benchmark::RegisterBenchmark((std::string(e.name) + where + "/ViRez").c_str(),
                                         [e, fromFile](benchmark::State& s) { Library(s, e.kind, fromFile); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string(e.name) + where + "/Peer").c_str(),
                                         [e, fromFile](benchmark::State& s) { e.peer(s, fromFile); })
                ->Unit(benchmark::kMillisecond);
        }
}

// Initialising this constant runs Register before main, so the cases exist when the benchmarks are
// started. No picture is made at this point.
const int kRegistered = (Register(), 0);

}  // namespace
