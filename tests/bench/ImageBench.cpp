// Pixel conversions of the image module against SDL2 doing the same job in the same run:
// 1024 x 1024 RGB565 <-> XRGB8, RGB8 -> XRGB8, palette -> XRGB8 and ARGB8 -> ARGB4444 (the
// general path), premultiplied alpha, a half-size mip level (SDL: linear stretch to half size),
// and 1920 x 1080 NV12 and YUY2 video frames into BGRA.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/image/VqBaseImage.h"

using namespace ViRez;

namespace {

// Times each pixel job twice, once with the library and once with SDL, on equal input: RandomBytes
// starts from the same seed at every call, so both sides of a pair read identical bytes.
// Benchmarks that cover several formats get a case number through state.range(0), which selects
// the formats and the label. Source data is made before the timed loop, and each pass ends its
// work with ClobberMemory or DoNotOptimize so that the results count as used.
constexpr int kSize = 1024;
constexpr int kVideoWidth = 1920, kVideoHeight = 1080;

// Each byte is the low 8 bits of one generator draw. As the seed is fixed, a shorter request
// equals the start of a longer one.
std::vector<uint8_t> RandomBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    std::mt19937 random(7);
    for (auto& b : bytes) b = uint8_t(random());
    return bytes;
}

// The masks are bit positions within one pixel value: 0xF800, 0x07E0 and 0x1F give red 5, green 6
// and blue 5 bits of 16. An alpha mask of 0 describes a format without alpha.
PIXEL_FORMAT Format(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    PIXEL_FORMAT f;
    BaseImage_BuildPixelFormat(&f, bits, r, g, b, a);
    return f;
}

// One conversion described twice, as library formats and as SDL's constants. The two must name the
// same memory layout, or the sides would do different work.
struct Pair {
    PIXEL_FORMAT src, dst;
    Uint32 sdlSrc, sdlDst;
};

Pair Pick(int which)
{
    switch (which) {
    // SDL_PIXELFORMAT_RGB888 is SDL's 32-bit format with an unused top byte, not a packed 24-bit
    // one, so it matches the 32-bit masks without alpha.
    case 0: return {Format(16, 0xF800, 0x07E0, 0x1F, 0), Format(32, 0xFF0000, 0xFF00, 0xFF, 0), SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB888};
    case 1: return {Format(32, 0xFF0000, 0xFF00, 0xFF, 0), Format(16, 0xF800, 0x07E0, 0x1F, 0), SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_RGB565};
    // SDL names 24-bit formats by byte order in memory. Red mask 0xFF0000 puts blue in the lowest
    // byte, which comes first on a little-endian machine, hence BGR24.
    case 2: return {Format(24, 0xFF0000, 0xFF00, 0xFF, 0), Format(32, 0xFF0000, 0xFF00, 0xFF, 0), SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_RGB888};
    default:
        return {Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), Format(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
                SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB4444};
    }
}

// Indexed by the same number as Pick, so the order must follow its cases. Pick accepts larger
// numbers through its default, but this array ends at 3.
const char* kPairNames[] = {"RGB565>XRGB8", "XRGB8>RGB565", "RGB8>XRGB8", "ARGB8>ARGB4444"};

void VqConvert(benchmark::State& state)
{
    const Pair p = Pick(int(state.range(0)));
    state.SetLabel(kPairNames[state.range(0)]);
    // Rows are packed without padding: 2048 bytes for 16-bit pixels, 3072 for 24-bit and 4096 for
    // 32-bit.
    const int srcPitch = kSize * p.src.BytesPerPixel, dstPitch = kSize * p.dst.BytesPerPixel;
    const auto src = RandomBytes(size_t(srcPitch) * kSize);
    std::vector<uint8_t> dst(size_t(dstPitch) * kSize);
    const RECT rect{0, 0, kSize, kSize};
    for (auto _ : state) {
        BaseImage_ConvertPixelRect(dst.data(), dstPitch, &p.dst, src.data(), srcPitch, &p.src, nullptr, 0, nullptr, 0, 0,
                                   &rect, CONVERT_OPTIONS{});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void SdlConvert(benchmark::State& state)
{
    const Pair p = Pick(int(state.range(0)));
    state.SetLabel(kPairNames[state.range(0)]);
    const int srcPitch = kSize * p.src.BytesPerPixel, dstPitch = kSize * p.dst.BytesPerPixel;
    const auto src = RandomBytes(size_t(srcPitch) * kSize);
    std::vector<uint8_t> dst(size_t(dstPitch) * kSize);
    for (auto _ : state) {
        SDL_ConvertPixels(kSize, kSize, p.sdlSrc, src.data(), srcPitch, p.sdlDst, dst.data(), dstPitch);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void VqPaletteToXRGB8(benchmark::State& state)
{
    PIXEL_FORMAT pal{};
    BaseImage_SetFormatPalette8(&pal);
    const auto colours = RandomBytes(1024);
    // 1024 bytes fill 256 entries of four bytes. The copy also puts random values into Reserved,
    // so the clearing loop has to come after it.
    std::memcpy(pal.Palette, colours.data(), 1024);
    for (auto& e : pal.Palette) e.Reserved = 0;
    const PIXEL_FORMAT xrgb = Format(32, 0xFF0000, 0xFF00, 0xFF, 0);
    const auto src = RandomBytes(size_t(kSize) * kSize);
    std::vector<uint8_t> dst(size_t(kSize) * kSize * 4);
    const RECT rect{0, 0, kSize, kSize};
    for (auto _ : state) {
        BaseImage_ConvertPixelRect(dst.data(), kSize * 4, &xrgb, src.data(), kSize, &pal, nullptr, 0, nullptr, 0, 0, &rect,
                                   CONVERT_OPTIONS{});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void SdlPaletteToXRGB8(benchmark::State& state)
{
    auto src = RandomBytes(size_t(kSize) * kSize);
    // The surface borrows the bytes of src instead of copying them, so src must outlive it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(src.data(), kSize, kSize, 8, kSize, SDL_PIXELFORMAT_INDEX8);
    const auto colours = RandomBytes(1024);
    SDL_Color palette[256];
    // Takes three of every four random bytes and sets alpha to 255; entry 255 reads bytes 1020 to
    // 1022.
    for (int i = 0; i < 256; ++i) palette[i] = SDL_Color{colours[4 * i], colours[4 * i + 1], colours[4 * i + 2], 255};
    SDL_SetPaletteColors(surface->format->palette, palette, 0, 256);
    SDL_PixelFormat* target = SDL_AllocFormat(SDL_PIXELFORMAT_RGB888);
    for (auto _ : state) {
        // SDL returns a new surface on every call, so its allocation and release are part of this
        // time, while the library's peer writes into one buffer made beforehand.
        SDL_Surface* converted = SDL_ConvertSurface(surface, target, 0);
        benchmark::DoNotOptimize(converted);
        SDL_FreeSurface(converted);
    }
    SDL_FreeFormat(target);
    SDL_FreeSurface(surface);
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void VqPremultiply(benchmark::State& state)
{
    RASTER_IMAGE image;
    BaseImage_CreateARGB8(kSize, kSize, &image);
    const auto bytes = RandomBytes(size_t(kSize) * kSize * 4);
    for (auto _ : state) {
        // The conversion works in place, so the original pixels are put back before each pass;
        // otherwise later passes would scale colours already multiplied by alpha. Pausing keeps
        // that copy out of the measured time.
        state.PauseTiming();
        std::memcpy(image.Pixels, bytes.data(), bytes.size());
        state.ResumeTiming();
        BaseImage_PremultiplyAlpha(&image);
        benchmark::ClobberMemory();
    }
    BaseImage_Release(&image);
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void SdlPremultiply(benchmark::State& state)
{
    std::vector<uint8_t> image(size_t(kSize) * kSize * 4);
    const auto bytes = RandomBytes(size_t(kSize) * kSize * 4);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data(), bytes.data(), bytes.size());
        state.ResumeTiming();
        // Source and destination are the same buffer, to match the library's in-place call.
        SDL_PremultiplyAlpha(kSize, kSize, SDL_PIXELFORMAT_ARGB8888, image.data(), kSize * 4, SDL_PIXELFORMAT_ARGB8888,
                             image.data(), kSize * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void VqMipLevel(benchmark::State& state)
{
    const PIXEL_FORMAT argb = Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    const auto src = RandomBytes(size_t(kSize) * kSize * 4);
    // 512 x 512 pixels of four bytes, 1048576 bytes, a quarter of the source.
    std::vector<uint8_t> dst(size_t(kSize / 2) * (kSize / 2) * 4);
    for (auto _ : state) {
        BaseImage_BuildMipLevel(&argb, dst.data(), kSize / 2 * 4, src.data(), kSize * 4, 0, 0, 0, 0, kSize, kSize);
        benchmark::ClobberMemory();
    }
    // Counts source pixels, not the 512 x 512 written; SdlMipLevel counts the same way, so the
    // rates compare.
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void SdlMipLevel(benchmark::State& state)
{
    auto src = RandomBytes(size_t(kSize) * kSize * 4);
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(src.data(), kSize, kSize, 32, kSize * 4, SDL_PIXELFORMAT_ARGB8888);
    // SDL's linear stretch needs both surfaces in the same 32-bit format. This one owns its
    // pixels, while the source surface only wraps src.
    SDL_Surface* to = SDL_CreateRGBSurfaceWithFormat(0, kSize / 2, kSize / 2, 32, SDL_PIXELFORMAT_ARGB8888);
    for (auto _ : state) {
        // Null rectangles mean the whole surfaces, so 1024 x 1024 shrinks to 512 x 512.
        SDL_SoftStretchLinear(from, nullptr, to, nullptr);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(from);
    SDL_FreeSurface(to);
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

// 0: NV12, 1: YUY2.
std::vector<uint8_t> VideoFrame(int kind)
{
    // NV12 has one brightness byte per pixel plus colour at half that size, 3110400 bytes here;
    // YUY2 takes two bytes per pixel, 4147200.
    return RandomBytes(kind == 0 ? size_t(kVideoWidth) * kVideoHeight * 3 / 2 : size_t(kVideoWidth) * kVideoHeight * 2);
}

void VqVideo(benchmark::State& state)
{
    const int kind = int(state.range(0));
    state.SetLabel(kind == 0 ? "NV12" : "YUY2");
    const auto frame = VideoFrame(kind);
    RASTER_IMAGE image;
    BaseImage_CreateARGB8(kVideoWidth, kVideoHeight, &image);
    for (auto _ : state) {
        if (kind == 0) BaseImage_DecodeNV12Frame(frame.data(), kVideoWidth, kVideoHeight, &image);
        else BaseImage_DecodeYUY2Frame(frame.data(), kVideoWidth, kVideoHeight, &image);
        benchmark::ClobberMemory();
    }
    BaseImage_Release(&image);
    state.SetItemsProcessed(state.iterations() * kVideoWidth * kVideoHeight);
}

void SdlVideo(benchmark::State& state)
{
    const int kind = int(state.range(0));
    state.SetLabel(kind == 0 ? "NV12" : "YUY2");
    const auto frame = VideoFrame(kind);
    std::vector<uint8_t> out(size_t(kVideoWidth) * kVideoHeight * 4);
    // This is a setting of SDL as a whole, not of one call, so it has to be in place before the
    // loop converts anything.
    SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_JPEG);  // full range, as the library's converters
    for (auto _ : state) {
        // The pitch is that of the first plane: 1920 bytes for NV12, whose colour plane follows in
        // the same buffer, and 3840 for YUY2's single packed plane.
        SDL_ConvertPixels(kVideoWidth, kVideoHeight, kind == 0 ? SDL_PIXELFORMAT_NV12 : SDL_PIXELFORMAT_YUY2, frame.data(),
                          kind == 0 ? kVideoWidth : kVideoWidth * 2, SDL_PIXELFORMAT_ARGB8888, out.data(), kVideoWidth * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVideoWidth * kVideoHeight);
}

// Both ends are included, so this runs cases 0, 1, 2 and 3; a new case needs an entry in Pick and
// in kPairNames as well.
BENCHMARK(VqConvert)->DenseRange(0, 3);
BENCHMARK(SdlConvert)->DenseRange(0, 3);
BENCHMARK(VqPaletteToXRGB8);
BENCHMARK(SdlPaletteToXRGB8);
BENCHMARK(VqPremultiply);
BENCHMARK(SdlPremultiply);
BENCHMARK(VqMipLevel);
BENCHMARK(SdlMipLevel);
BENCHMARK(VqVideo)->DenseRange(0, 1);
BENCHMARK(SdlVideo)->DenseRange(0, 1);

} // namespace
