// A drawing soak with device losses: the library started on one device back end draws a fixed
// number of frames (graphs at a point, stretched and rotated, a drawable graph drawn into and
// drawn, rectangles, user vertices, every blend mode, sampling and alpha test, a blend graph,
// filter passes, text in the default font of every kind and in an anti-aliased font handle) and
// loses its device every few frames: on Direct3D 9 the device answers that it was not reset and
// the loss check rebuilds it; on Direct3D 11 the device is rebuilt as a window activation after a
// loss rebuilds it. It reports the process's resident memory (VmRSS), the C library heap's bytes
// in use (mallinfo2), its threads and memory mappings, and the device layer's live objects at the
// start, at every report interval and at the end, so that a long run shows whether memory follows
// the losses. Not a test: run it by hand, under a display (xvfb-run -a) or SDL's offscreen driver:
//   build/tests/bench/device_loss_soak d3d9|d3d11 FRAMES [FRAMES_PER_LOSS [FRAMES_PER_REPORT]]
// (defaults: a loss every 40 frames, a report every 1000). The first report comes before the
// first frame; the glyphs, pipelines and driver memory of a steady loop are made in the first
// hundreds of frames, so compare the later reports. The exit code is 0 when every frame drew.
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "PlatformD3D11Test.h"
#include "PlatformD3D9Test.h"
#include "PlatformTest.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/image/VqBaseImage.h"

using namespace ViRez;

namespace {

constexpr int kBackScreen = -2;

// A number field of /proc/self/status ("VmRSS:", "Threads:"), or -1.
long StatusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(name);
    while (std::getline(status, line))
        if (line.compare(0, length, name) == 0) return std::strtol(line.c_str() + length, nullptr, 10);
    return -1;
}

long MappingCount()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    long count = 0;
    while (std::getline(maps, line)) ++count;
    return count;
}

long HeapInUseKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// The device layer's live objects: Direct3D 11 counts them per kind, Direct3D 9 per device.
std::string LiveObjects(int api)
{
    char text[160];
    if (api == GRAPHICS_API_D3D11)
        std::snprintf(text, sizeof text, "tex2d=%ld buf=%ld srv=%ld rtv=%ld", D3D11Test::LiveObjects("Texture2D"),
                      D3D11Test::LiveObjects("Buffer"), D3D11Test::LiveObjects("ShaderResourceView"),
                      D3D11Test::LiveObjects("RenderTargetView"));
    else std::snprintf(text, sizeof text, "devices=%ld", D3D9Test::LiveDevices());
    return text;
}

int MakePatternGraph(int size, uint32_t seed)
{
    RASTER_IMAGE image{};
    if (BaseImage_CreateARGB8(size, size, &image) != 0) return -1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
                0xFF000000u | ((x * 7 + seed) & 0xFF) << 16 | ((y * 5 + seed * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF);
    const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    BaseImage_Release(&image);
    return graph;
}

struct Scene {
    int graphs[4] = {-1, -1, -1, -1};
    int canvas = -1;
    int font = -1;
};

bool MakeScene(Scene& scene)
{
    for (int i = 0; i < 4; ++i)
        if ((scene.graphs[i] = MakePatternGraph(16 << i, static_cast<uint32_t>(i * 40 + 1))) == -1) return false;
    GRAPH_CREATE_SETTINGS drawable{};
    drawable.TransparentColor = 0xFF00FF;
    drawable.ColorBits = 32;
    drawable.Alpha = 1;
    drawable.DrawValid = 1;
    drawable.DrawValidAlpha = 1;
    drawable.MipLevels = 1;
    drawable.NoAlphaCompanion = 1;
    scene.canvas = CreateBlankGraph(&drawable, 128, 128, 0, 0, nullptr);
    scene.font = CreateFontToHandle(nullptr, 20, -1, 2, -1, -1, 0, -1);
    return scene.canvas != -1 && scene.font != -1;
}

bool DrawFrame(const Scene& scene, long frame)
{
    bool ok = SelectDrawTarget(scene.canvas) == 0;
    ok = ClearDrawTarget(nullptr) == 0 && ok;
    ok = DrawRectangle(8, 8, 120, 120, PackScreenColor(40, 90, 200), 1) == 0 && ok;
    ok = DrawGraphRotated(64, 64, 1.5, frame * 0.05, scene.graphs[1], 0, 0) == 0 && ok;
    ok = SelectDrawTarget(kBackScreen) == 0 && ok;
    ok = ClearDrawTarget(nullptr) == 0 && ok;
    for (int i = 0; i < 4; ++i) {
        const int x = static_cast<int>((frame * (i + 1) * 3) % 560);
        ok = DrawGraphAt(x, 20 + i * 70, scene.graphs[i], 1) == 0 && ok;
        ok = DrawGraphStretched(x, 320, x + 64, 384, scene.graphs[i], 0) == 0 && ok;
    }
    // Every blend mode, sampling and alpha test in turn, and a blend graph every other frame: the
    // device makes a pipeline for each combination it meets.
    SetBlendMode(static_cast<int>(frame % 23), 160);
    SetDrawInterpolation(static_cast<int>(frame % 3));
    SetAlphaTestCompare(static_cast<int>(frame % 9) - 1, 64);
    ok = DrawGraphRotated(480, 300, 1.0, frame * -0.02, scene.canvas, 1, 0) == 0 && ok;
    if (frame % 2 == 0) SelectBlendGraph(scene.graphs[3], static_cast<int>(frame % 256), 64);
    ok = DrawGraphStretched(400, 20, 560, 180, scene.graphs[2], 1) == 0 && ok;
    SelectBlendGraph(-1, 0, 0);
    SetAlphaTestCompare(-1, 0);
    SetDrawInterpolation(0);
    SetBlendMode(0, 0);
    // A filter pass over the drawable graph (its result is not checked: kinds a device lacks refuse).
    if (frame % 5 == 0) ApplyGraphFilter(scene.canvas, 5);
    if (frame % 7 == 0) ApplyGraphFilter(scene.canvas, 0, 0, 0);
    ok = DrawRectangle(10, 400, 630, 470, PackScreenColor(255, 255, 0), 0) == 0 && ok;
    VERTEX2D strip[4];
    for (int i = 0; i < 4; ++i)
        strip[i] = VERTEX2D{static_cast<float>(200 + (i & 1) * 120),
                            static_cast<float>(200 + (i >> 1) * 80),
                            0.0f,
                            1.0f,
                            0xFF000000u | static_cast<unsigned>(i * 60) << 8,
                            static_cast<float>(i & 1),
                            static_cast<float>(i >> 1)};
    ok = DrawVertexList2D(strip, 4, 5, scene.graphs[2], 0) == 0 && ok;
    ok = DrawFormattedText(12, 410, PackScreenColor(255, 255, 255), "frame %ld", frame) == 0 && ok;
    ok = DrawFormattedTextToHandle(12, 436, PackScreenColor(0, 255, 160), scene.font, "soak %ld abg", frame % 997) ==
             0 &&
         ok;
    // The default font in each kind in turn: plain, edged, anti-aliased and supersampled glyphs.
    static const int kKinds[] = {0, 1, 2, 3, 0x12, 0x13, 0x22, 0x23};
    SetDefaultFontType(kKinds[frame % 8]);
    return PresentScreen() == 0 && ProcessWindowMessages() == 0 && ok;
}

void LoseDevice(int api)
{
    if (api == GRAPHICS_API_D3D9) {
        D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::NotReset);
        Graphics_Hardware_Device_CheckLost();
        D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
    } else {
        Graphics_RecreateDevice();
    }
    SelectDrawTarget(kBackScreen);
}

void Report(const char* what, int api, long frame, long losses, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s t=%.0fs frames=%ld losses=%ld rss_kib=%ld heap_kib=%ld threads=%ld maps=%ld %s\n", what, seconds,
                frame, losses, StatusField("VmRSS:"), HeapInUseKiB(), StatusField("Threads:"), MappingCount(),
                LiveObjects(api).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "d3d9") != 0 && std::strcmp(argv[1], "d3d11") != 0)) {
        std::fprintf(stderr, "usage: %s d3d9|d3d11 FRAMES [FRAMES_PER_LOSS [FRAMES_PER_REPORT]]\n", argv[0]);
        return 2;
    }
    const int api = std::strcmp(argv[1], "d3d9") == 0 ? GRAPHICS_API_D3D9 : GRAPHICS_API_D3D11;
    const long frames = std::strtol(argv[2], nullptr, 10);
    const long perLoss = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 40;
    const long perReport = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 1000;
    PlatformTest::SetNonInteractive(true);
    PlatformTest::SetModuleDisabled("d3d11.dll", api == GRAPHICS_API_D3D9);
    EnableLogFile(0);
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32, 60);
    SetVSyncWait(0);
    if (InitLibrary() != 0 || g_GraphicsApi != api) {
        std::fprintf(stderr, "the library did not start on %s\n", argv[1]);
        return 1;
    }
    Scene scene;
    if (!MakeScene(scene)) {
        std::fprintf(stderr, "the scene's graphs or font could not be made\n");
        EndLibrary();
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    long losses = 0, failed = 0;
    // The first frames make the glyphs, shaders and driver state that a steady loop reuses.
    Report("start", api, 0, 0, start);
    for (long frame = 1; frame <= frames; ++frame) {
        if (!DrawFrame(scene, frame)) ++failed;
        if (perLoss > 0 && frame % perLoss == 0) {
            LoseDevice(api);
            ++losses;
        }
        if (perReport > 0 && frame % perReport == 0 && frame != frames) Report("at", api, frame, losses, start);
    }
    Report("end", api, frames, losses, start);
    if (failed != 0) std::printf("frames that failed to draw: %ld\n", failed);
    EndLibrary();
    return failed == 0 ? 0 : 1;
}
