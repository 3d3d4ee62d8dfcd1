// Graph loading on the software path at 16 bits: LoadGraphFile of a 1024 x 1024 PNG against
// libpng's decode followed by SDL_ConvertSurfaceFormat to RGB565, and the reload of 64 sub-graphs
// of one such sheet against one plain libpng decode of it. Needs a display (xvfb-run) or SDL's
// offscreen driver.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformTest.h"
#include "SoftwareLibraryStart.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "handle/VqHandle.h"

namespace {

using namespace ViRez;

constexpr int kSide = 1024;

// A picture with smooth areas and noise, written once with libpng.
const std::string& SheetPath()
{
    static const std::string path = [] {
        // A folder of its own below the working folder: names are looked up by listing their
        // folders, and a crowded temporary folder would dominate.
        const std::filesystem::path folder = std::filesystem::current_path() / "vq_graph_bench";
        std::filesystem::create_directories(folder);
        const std::string p = (folder / "sheet.png").string();
        std::vector<uint8_t> rgb(static_cast<size_t>(kSide) * kSide * 3);
        uint32_t seed = 12345;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                seed = seed * 1103515245u + 12345u;
                uint8_t* px = &rgb[(static_cast<size_t>(y) * kSide + x) * 3];
                px[0] = static_cast<uint8_t>(x / 4 + ((seed >> 16) & 15));
                px[1] = static_cast<uint8_t>(y / 4);
                px[2] = static_cast<uint8_t>((x ^ y) & 0xff);
            }
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kSide;
        image.height = kSide;
        image.format = PNG_FORMAT_RGB;
        if (png_image_write_to_file(&image, p.c_str(), 0, rgb.data(), 0, nullptr) == 0) std::abort();
        return p;
    }();
    return path;
}

// libpng's plain decode into BGRA words.
void DecodeWithLibpng(const std::string& path, std::vector<uint8_t>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) std::abort();
    image.format = PNG_FORMAT_BGRA;
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
}

void StartLibrary() { StartSoftwareLibrary(); }

void LibraryLoadGraphFile(benchmark::State& state)
{
    StartLibrary();
    const std::string& path = SheetPath();
    for (auto _ : state) {
        const int graph = LoadGraphFile(path.c_str(), 0);
        if (graph < 0) {
            state.SkipWithError("load failed");
            break;
        }
        Handle_Delete(graph);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void LibpngSdlConvert(benchmark::State& state)
{
    StartLibrary();
    const std::string& path = SheetPath();
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
    for (auto _ : state) {
        DecodeWithLibpng(path, pixels);
        SDL_Surface* source =
            SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSide, kSide, 32, kSide * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(source, SDL_PIXELFORMAT_RGB565, 0);
        benchmark::DoNotOptimize(converted->pixels);
        SDL_FreeSurface(converted);
        SDL_FreeSurface(source);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void LibraryReloadSubGraphs(benchmark::State& state)
{
    StartLibrary();
    const int sheet = LoadGraphFile(SheetPath().c_str(), 0);
    if (sheet < 0) std::abort();
    std::vector<int> subs;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) subs.push_back(CreateSubGraph(x * 128, y * 128, 128, 128, sheet));
    Handle_Delete(sheet);  // the sub-graphs keep the image and the source
    for (auto _ : state) Graphics_ReloadAllGraphs();
    for (const int g : subs) Handle_Delete(g);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void LibpngDecode(benchmark::State& state)
{
    const std::string& path = SheetPath();
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
    for (auto _ : state) {
        DecodeWithLibpng(path, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

}  // namespace

BENCHMARK(LibraryLoadGraphFile)->Unit(benchmark::kMillisecond);
BENCHMARK(LibpngSdlConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryReloadSubGraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(LibpngDecode)->Unit(benchmark::kMillisecond);
