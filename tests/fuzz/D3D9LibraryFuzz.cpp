// The library on Direct3D 9 (SDL's offscreen driver) as a game drives it, with the device lost and
// restored between its operations: graphs made from pictures of any size (held as images, or as
// encoded bytes that the restore decodes again), text in every font kind, filters of every kind
// with any parameters, rectangles, presents and deletions. Everything alive makes up a frame; at
// each loss the frame is drawn and read back before the loss and again after the restore, and the
// two must be the same pixel for pixel. The input is a list of operations; each reads its
// arguments from the bytes that follow it. The library stays started across inputs.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DrawTargetPicture.h"
#include "FuzzInput.h"
#include "PlatformD3D9Test.h"
#include "PlatformTest.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/image/VqBaseImage.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

struct PlacedGraph {
    int handle;
    int x, y, transparent;
};
struct PlacedText {
    int x, y;
    unsigned color;
    std::string text;
};
struct PlacedRect {
    int x1, y1, x2, y2;
    unsigned color;
    int fill;
};

struct Scene {
    std::vector<PlacedGraph> graphs;
    std::vector<PlacedText> texts;
    std::vector<PlacedRect> rects;
    int losses = 0;
};

bool Started()
{
    static const bool started = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        PlatformTest::SetNonInteractive(true);
        PlatformTest::SetDesktopName("d3d9-library-fuzz-" + std::to_string(getpid()));
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        SetVSyncWait(0);
        std::memset(static_cast<void*>(&g_Window), 0, sizeof g_Window);
        g_GraphicsSettings = GRAPHICS_SETTINGS{};
        g_GraphicsSettings.EffectiveWidth = kWidth;
        g_GraphicsSettings.EffectiveHeight = kHeight;
        g_Window.Settings.WindowMode = 1;
        if (InitLibrary() != 0 || g_GraphicsApi != GRAPHICS_API_D3D9 || SelectDrawTarget(SCREEN_BACK) != 0) {
            std::fprintf(stderr, "d3d9_library_fuzz: the library did not start on Direct3D 9\n");
            return false;
        }
        return true;
    }();
    return started;
}

// Everything alive drawn on a cleared back screen, read back (0xRRGGBB per pixel).
std::vector<uint32_t> DrawFrame(const Scene& scene)
{
    ClearDrawTarget(nullptr);
    for (const PlacedRect& r : scene.rects) DrawRectangle(r.x1, r.y1, r.x2, r.y2, r.color, r.fill);
    for (const PlacedGraph& g : scene.graphs) DrawGraphAt(g.x, g.y, g.handle, g.transparent);
    for (const PlacedText& t : scene.texts) DrawFormattedText(t.x, t.y, t.color, "%s", t.text.c_str());
    DrawTargetPicture picture;
    if (!DrawTargetPicture::Read(picture, kWidth, kHeight)) {
        std::fprintf(stderr, "d3d9_library_fuzz: the back screen could not be read\n");
        std::abort();
    }
    return picture.pixels;
}

// The device lost (answering "lost" first, or "not reset" at once) and rebuilt by the loss check.
void LoseAndRestore(int how)
{
    if (how & 1) {
        D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Lost);
        PresentScreen();
        Graphics_Hardware_Device_CheckLost();
    }
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::NotReset);
    Graphics_Hardware_Device_CheckLost();
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
    if (Graphics_Hardware_Device_IsCreated() != 1) Graphics_Hardware_Device_CheckLost();
    SelectDrawTarget(SCREEN_BACK);
}

void CheckFrameAcrossLoss(const Scene& scene, int how)
{
    const std::vector<uint32_t> before = DrawFrame(scene);
    LoseAndRestore(how);
    if (Graphics_Hardware_Device_IsCreated() != 1) {
        std::fprintf(stderr, "d3d9_library_fuzz: no device after the restore\n");
        std::abort();
    }
    const std::vector<uint32_t> after = DrawFrame(scene);
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i]) {
            std::fprintf(stderr,
                         "d3d9_library_fuzz: pixel (%zu, %zu) is %06X before the loss and %06X after the restore "
                         "(%zu graphs, %zu texts, %zu rectangles)\n",
                         i % kWidth, i / kWidth, before[i], after[i], scene.graphs.size(), scene.texts.size(),
                         scene.rects.size());
            std::abort();
        }
    if (before.size() != after.size()) {
        std::fprintf(stderr, "d3d9_library_fuzz: the frame changed size across the restore\n");
        std::abort();
    }
}

// A picture of w x h claiming 0-7 levels, in a buffer that holds every level it claims (what a
// claim past the buffer would read is the caller's fault, not the library's).
int MakeGraph(FuzzInput& in)
{
    const int w = 1 + in.Byte() % 40, h = 1 + in.Byte() % 40;
    const uint32_t seed = in.Word();
    const uint8_t shape = in.Byte();
    RASTER_IMAGE image{};
    BaseImage_SetFormatARGB8(&image.Format);
    image.Width = w;
    image.Height = h;
    image.Pitch = w * 4;
    image.MipCount = in.Byte() % 8;
    const int64_t bytes = BaseImage_GetTotalDataSize(&image);
    if (bytes <= 0) return -1;
    std::vector<uint32_t> texels(static_cast<size_t>(bytes + 3) / 4, seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = seed ^ static_cast<uint32_t>(x * 0x3B1F7 + y * 0x9E3779B1u);
            if (shape & 1) c = (x + y) & 1 ? seed : ~seed;                          // a checker
            if (shape & 2) c = (c & 0x00FFFFFFu) | (shape & 4 ? 0xFF000000u : 0u);  // opaque or clear
            texels[static_cast<size_t>(y * w + x)] = c;
        }
    image.Pixels = texels.data();
    if ((shape & 8) == 0) return NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    // The top level as a 32-bit TGA file in memory (top row first), which a restore decodes again.
    std::vector<uint8_t> tga = {
        0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(w), 0, static_cast<uint8_t>(h), 0, 32, 0x28};
    const auto* top = reinterpret_cast<const uint8_t*>(texels.data());
    tga.insert(tga.end(), top, top + static_cast<size_t>(w) * h * 4);
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    return NewGraphFromImageSourceWithSettings(&request.Setup, 0, -1, tga.data(), static_cast<int>(tga.size()), nullptr,
                                               0, 0, 0, 0);
}

std::string MakeText(FuzzInput& in)
{
    std::string text;
    const int length = in.Byte() % 12;
    for (int i = 0; i < length; ++i) {
        const uint8_t b = in.Byte();
        if (b >= 0xF0 && i + 1 < length) {  // a double-byte character of the library's code page
            text += static_cast<char>(0x82 + (b & 1));
            text += static_cast<char>(0x9F + in.Byte() % 0x50);
            ++i;
        } else {
            text += static_cast<char>(0x20 + b % 0x5F);
        }
    }
    return text;
}

void Run(FuzzInput& in, Scene& scene)
{
    const uint8_t op = in.Byte() % 10;
    switch (op) {
    case 0:
    case 1: {  // a graph from a picture, placed
        const int graph = MakeGraph(in);
        const int x = static_cast<int8_t>(in.Byte()) % kWidth, y = static_cast<int8_t>(in.Byte()) % kHeight;
        const int transparent = in.Byte() & 1;
        if (graph == -1) break;
        if (scene.graphs.size() >= 6) {
            DeleteAnyHandle(scene.graphs.front().handle);
            scene.graphs.erase(scene.graphs.begin());
        }
        scene.graphs.push_back({graph, x, y, transparent});
        break;
    }
    case 2: {  // text
        const int x = static_cast<int8_t>(in.Byte()) % kWidth, y = static_cast<int8_t>(in.Byte()) % kHeight;
        const unsigned color = in.Word() & 0xFFFFFF;
        if (scene.texts.size() >= 4) scene.texts.erase(scene.texts.begin());
        scene.texts.push_back({x, y, color, MakeText(in)});
        break;
    }
    case 3: {  // a filter of any kind on a graph, any parameters
        if (scene.graphs.empty()) break;
        const int graph = scene.graphs[in.Byte() % scene.graphs.size()].handle;
        const int kind = in.Byte() % 12;
        int p[6];
        for (int& v : p) v = static_cast<int16_t>(in.Word());
        if (kind == 8) p[0] = scene.graphs[static_cast<unsigned>(p[0]) % scene.graphs.size()].handle;
        ApplyGraphFilter(graph, kind, p[0], p[1], p[2], p[3], p[4], p[5]);
        break;
    }
    case 4: {  // a graph deleted
        if (scene.graphs.empty()) break;
        const size_t which = in.Byte() % scene.graphs.size();
        DeleteAnyHandle(scene.graphs[which].handle);
        scene.graphs.erase(scene.graphs.begin() + static_cast<long>(which));
        break;
    }
    case 5:
    case 6: {  // a loss (one in an input: each rebuilds the device, compiling its shaders again)
        const int how = in.Byte();
        if (scene.losses++ == 0) CheckFrameAcrossLoss(scene, how);
        break;
    }
    case 7: {  // the default font's kind
        static const int kinds[] = {0, 1, 2, 3, 0x12, 0x13, 0x22, 0x23};
        SetDefaultFontType(kinds[in.Byte() % 8]);
        break;
    }
    case 8: {  // a rectangle
        if (scene.rects.size() >= 4) scene.rects.erase(scene.rects.begin());
        const int x1 = static_cast<int8_t>(in.Byte()), y1 = static_cast<int8_t>(in.Byte());
        const int x2 = x1 + in.Byte() % 64, y2 = y1 + in.Byte() % 64;
        scene.rects.push_back({x1, y1, x2, y2, in.Word() & 0xFFFFFF, in.Byte() & 1});
        break;
    }
    case 9:  // a frame shown
        DrawFrame(scene);
        PresentScreen();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Started()) return 0;
    FuzzInput in(data, size);
    Scene scene;
    for (int steps = 0; steps < 32 && !in.Empty(); ++steps) Run(in, scene);
    for (const PlacedGraph& g : scene.graphs) DeleteAnyHandle(g.handle);
    SetDefaultFontType(0);
    return 0;
}
