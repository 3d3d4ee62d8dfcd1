// The public drawing path against what it ends in, in the same run: 1,000 32 x 32 sprites per
// 640 x 480 frame through DrawGraphAt on the software path (16- and 32-bit screens, keyed and
// alpha sprites) against MemImg_DrawImage called directly on the same images and SDL_BlitSurface
// on surfaces over the same pixels; and DrawGraphAt on the recording back end against the bare
// dispatcher it calls.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "FakeD3D11.h"
#include "PlatformWin32.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/soft/VqMemImgBlit.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

constexpr int kW = 640, kH = 480, kSprite = 32, kSprites = 1000;

enum Peer { LIBRARY_CALL, KERNEL_DIRECT, SDL_BLIT };

// Graphics up on the software path (or the recording device) without a window, as a game's
// loop sees it: library initialised, back screen selected.
struct Graphics {
    explicit Graphics(int bits, bool software)
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::memset(static_cast<void*>(&g_Window), 0, sizeof g_Window);
        g_Window.Settings.WindowMode = 1;
        g_Window.Settings.RunWhileInactive = 1;
        WinAPI_LoadFunctions();
        g_GraphicsSettings = GRAPHICS_SETTINGS{};
        g_GraphicsSettings.EffectiveWidth = kW;
        g_GraphicsSettings.EffectiveHeight = kH;
        g_GraphicsSettings.FullScreenMode = DISPLAY_MODE{-1, -1, -1, -1};
        g_GraphicsSettings.SoftwareOnly = software ? 1 : 0;
        g_GraphicsSettings.NoVSync = 1;
        g_GraphicsSettings.ColorBits = bits;
        MemImg_SetDefaultFormatType(bits == 32 ? 1 : 0);
        g_SystemState.Initialised = 1;
        ok = Graphics_Initialize() == 0 && SelectDrawTarget(SCREEN_BACK) == 0;
    }
    ~Graphics()
    {
        Graphics_Terminate();
        g_SystemState.Initialised = 0;
        WinAPI_UnloadFunctions();
        CoUninitialize();
    }
    bool ok = false;
};

// A 32 x 32 sprite: keyed (black in runs) or with alpha (clear, solid and partial pixels); its
// pixels also as an SDL ARGB8888 surface (*picture), for SDL's blits.
int MakeSprite(bool alpha, std::mt19937& rng, SDL_Surface** picture = nullptr)
{
    SDL_Surface* argb = SDL_CreateRGBSurfaceWithFormat(0, kSprite, kSprite, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < kSprite; ++y)
        for (int x = 0; x < kSprite; ++x) {
            const uint32_t v = rng();
            const bool clear = (x / 4 + y / 4) % 3 == 0;
            uint32_t a = alpha ? (clear ? 0 : (v >> 24) % 2 ? 255 : v >> 24) : 255;
            uint32_t rgb = (v & 0xFFFF00) | (1 + v % 255);
            if (!alpha && clear) rgb = 0;
            static_cast<uint32_t*>(argb->pixels)[y * (argb->pitch / 4) + x] = a << 24 | rgb;
        }
    RASTER_IMAGE image{};
    const int format = alpha ? STANDARD_FORMAT_ARGB8 : STANDARD_FORMAT_XRGB8;
    BaseImage_CreateWithFormat(kSprite, kSprite, BaseImage_GetStandardFormat(format), &image);
    for (int y = 0; y < kSprite; ++y)
        std::memcpy(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch,
                    static_cast<uint8_t*>(argb->pixels) + y * argb->pitch, kSprite * 4);
    const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    BaseImage_Release(&image);
    if (picture != nullptr) {
        *picture = argb;
    } else {
        SDL_FreeSurface(argb);
    }
    return graph;
}

SDL_Surface* Wrap(const MEMIMG* img)
{
    const MEMIMG_STORAGE* s = img->Storage;
    const bool wide = s->FormatType == MEMIMG_FORMAT_32BIT;
    const Uint32 format = !wide          ? SDL_PIXELFORMAT_RGB565
                          : s->AlphaFlag ? SDL_PIXELFORMAT_ARGB8888
                                         : SDL_PIXELFORMAT_RGB888;
    return SDL_CreateRGBSurfaceWithFormatFrom(img->Pixels, img->Width, img->Height, wide ? 32 : 16, s->Pitch, format);
}

void SoftwareSprites(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    const bool alpha = state.range(1) != 0;
    Graphics graphics(bits, true);
    std::mt19937 rng(7);
    SDL_Surface* picture = nullptr;
    const int sprite = MakeSprite(alpha, rng, &picture);
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(sprite, 0);
    if (!graphics.ok || record == nullptr) {
        state.SkipWithError("graphics did not start");
        return;
    }
    if (alpha) SetBlendMode(0, 255);
    std::vector<SDL_Point> places(kSprites);
    for (SDL_Point& p : places)
        p = {static_cast<int>(rng() % (kW - kSprite)), static_cast<int>(rng() % (kH - kSprite))};
    MEMIMG* screen = &g_GraphicsSettings.Screen;
    SDL_Surface* sdlScreen = Wrap(screen);
    // SDL has no 16-bit format with an alpha byte: its alpha sprite is the 32-bit picture.
    SDL_Surface* sdlSprite = alpha ? picture : Wrap(&record->Image);
    if (alpha) {
        SDL_SetSurfaceBlendMode(sdlSprite, SDL_BLENDMODE_BLEND);
    } else {
        SDL_SetColorKey(sdlSprite, SDL_TRUE, 0);
        SDL_SetSurfaceBlendMode(sdlSprite, SDL_BLENDMODE_NONE);
    }
    // The three draw the same frame in turn inside each iteration, so that a busy machine slows
    // them alike; the counters are microseconds per frame of each and the ratios to the blit.
    const double microsPerTick = 1e6 / static_cast<double>(SDL_GetPerformanceFrequency());
    double spent[3] = {0, 0, 0};
    for (auto _ : state) {
        for (const Peer peer : {LIBRARY_CALL, KERNEL_DIRECT, SDL_BLIT}) {
            const Uint64 start = SDL_GetPerformanceCounter();
            switch (peer) {
            case LIBRARY_CALL:
                for (const SDL_Point& p : places) DrawGraphAt(p.x, p.y, sprite, 1);
                break;
            case KERNEL_DIRECT:
                for (const SDL_Point& p : places) MemImg_DrawImage(screen, &record->Image, p.x, p.y, 1, nullptr);
                break;
            case SDL_BLIT:
                for (const SDL_Point& p : places) {
                    SDL_Rect to{p.x, p.y, kSprite, kSprite};
                    SDL_BlitSurface(sdlSprite, nullptr, sdlScreen, &to);
                }
                break;
            }
            benchmark::ClobberMemory();
            spent[peer] += static_cast<double>(SDL_GetPerformanceCounter() - start) * microsPerTick;
        }
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["DrawGraphAt_us"] = spent[LIBRARY_CALL] / frames;
    state.counters["MemImg_DrawImage_us"] = spent[KERNEL_DIRECT] / frames;
    state.counters["SDL_BlitSurface_us"] = spent[SDL_BLIT] / frames;
    state.counters["vs_direct"] = spent[LIBRARY_CALL] / spent[KERNEL_DIRECT];
    state.counters["vs_SDL"] = spent[LIBRARY_CALL] / spent[SDL_BLIT];
    if (sdlSprite != picture) SDL_FreeSurface(sdlSprite);
    SDL_FreeSurface(picture);
    SDL_FreeSurface(sdlScreen);
}

// The recording back end: the public call (checks, handle look-up, dispatch) against the bare
// dispatcher with the records already in hand.
void DeviceSprites(benchmark::State& state)
{
    const bool bare = state.range(0) != 0;
    Graphics graphics(32, false);
    std::mt19937 rng(7);
    const int sprite = MakeSprite(false, rng);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(sprite, 0);
    if (!graphics.ok || record == nullptr) {
        state.SkipWithError("graphics did not start");
        return;
    }
    for (auto _ : state) {
        FakeD3D11::g_Log.clear();
        for (int i = 0; i < kSprites; ++i) {
            if (bare) {
                Graphics_Hardware_DrawGraphAt(i & 511, i & 255, static_cast<float>(i & 511),
                                              static_cast<float>(i & 255), record, nullptr, 1, 1);
            } else {
                DrawGraphAt(i & 511, i & 255, sprite, 1);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
    state.SetLabel(bare ? "Graphics_Hardware_DrawGraphAt" : "DrawGraphAt");
}

}  // namespace

// Arguments: screen bits, alpha sprite.
BENCHMARK(SoftwareSprites)->ArgNames({"bits", "alpha"})->ArgsProduct({{16, 32}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(DeviceSprites)->ArgNames({"bare"})->Args({0})->Args({1})->Unit(benchmark::kMicrosecond);
