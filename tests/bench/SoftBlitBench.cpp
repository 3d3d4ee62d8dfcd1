// The software blits against SDL2's surface blits doing the same job in the same run: a 640 x 480
// RGB565 copy (and memcpy of its rows), 1000 32 x 32 keyed sprites (run table and per-pixel test;
// SDL colour key with and without RLE), 16-bit alpha at 100 and 128, add and multiply (SDL
// alpha-mod, ADD and MOD blends), a 32-bit alpha source (SDL BLEND), and 320 x 240 scaled to
// 640 x 480 in RGB565, copied and at alpha 100, and 32-bit alpha scaled by 1.5 (SDL_BlitScaled).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/soft/VqMemImgBlit.h"

using namespace ViRez;

namespace {

// The values index kNames and the modes and params tables in ViRezBlit, so all four must keep the
// same order. A new case goes just before CASE_COUNT, which also sets the end of the benchmark
// range.
enum Case {
    COPY16,
    SPRITES_KEY_RUNS,
    SPRITES_KEY_PIXELS,
    ALPHA16_100,
    ALPHA16_128,
    ADD16,
    MUL16,
    ALPHA32_SOURCE,
    SCALED16,
    SCALED32_ALPHA,
    SCALED16_ALPHA_100,
    CASE_COUNT
};
const char* kNames[] = {"copy16 640x480",
                        "keyed16 sprites (runs / RLE)",
                        "keyed16 sprites (pixels / key)",
                        "alpha16 p=100",
                        "alpha16 p=128",
                        "add16 p=255",
                        "mul16",
                        "alpha32 source 640x480",
                        "scaled16 320x240>640x480",
                        "scaled32 alpha 320x240 x1.5",
                        "scaled16 alpha p=100 320x240>640x480"};

constexpr int kW = 640, kH = 480, kSprite = 32, kSprites = 1000;

// The SDL surfaces are views of the pixels that the MEMIMGs own, so both libraries read and write
// the same memory. SDL_FreeSurface leaves such borrowed pixels alone, and MemImg_Release is what
// gives them up.
struct Scene {
    MEMIMG screen{}, image{}, sprite{}, small{};
    SDL_Surface *sdlScreen = nullptr, *sdlImage = nullptr, *sdlSprite = nullptr, *sdlSmall = nullptr;
    std::vector<SDL_Rect> places;
    ~Scene()
    {
        MemImg_Release(&screen);
        MemImg_Release(&image);
        MemImg_Release(&sprite);
        MemImg_Release(&small);
        for (SDL_Surface* s : {sdlScreen, sdlImage, sdlSprite, sdlSmall})
            if (s) SDL_FreeSurface(s);
    }
};

// Fills an image from the shared generator. The number of draws depends on the size and the alpha
// choice, so changing one image also changes the ones filled after it.
void Randomize(MEMIMG* img, std::mt19937& rng, int type, bool alpha, uint32_t key)
{
    MEMIMG_STORAGE* s = img->Storage;
    const int bytes = MemImg_BytesPerPixel(s);
    for (int y = 0; y < s->Height; ++y)
        for (int x = 0; x < s->Width; ++x) {
            uint32_t v = rng();
            if (alpha) {
                // A quarter of the pixels are fully clear, a quarter fully opaque, and the rest
                // get a random alpha from 0 to 255, so a blend meets all three kinds mixed
                // together.
                const int roll = int(rng() % 4);
                const uint32_t a = roll == 0 ? 0 : roll == 1 ? 255 : rng() % 256;
                v = type == 1 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFFFF) | a << 16;
            } else if ((x / 4 + y / 4) % 3 == 0) {
                // The test picks 4 x 4 cells along diagonals, a third of them: on row 0, x 0 to 3
                // is keyed, 4 to 11 is not, and 12 to 15 is keyed again.
                v = key;  // keyed in runs, as sprites are
            } else if (type == 1) {
                v &= 0xFFFFFF;
            }
            // Copies the low bytes of v on a little-endian machine, so a 16-bit pixel needs no
            // masking first.
            std::memcpy(s->Pixels + y * s->Pitch + x * bytes, &v, bytes);
        }
    // The run table is built from the pixels, so this must follow the fill. Writing to the pixels
    // later would leave the table out of date while still marked valid.
    MemImg_BuildRunTable(s);
    s->RunTableValid = 1;
}

// Makes an SDL surface over the image's pixels without copying them, so the image must stay alive
// while the surface is drawn. The pitch comes from the storage because rows may be padded.
SDL_Surface* Wrap(const MEMIMG* img, int type, bool alpha)
{
    const Uint32 format =
        type == 0 ? SDL_PIXELFORMAT_RGB565 : alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888;
    return SDL_CreateRGBSurfaceWithFormatFrom(img->Pixels, img->Width, img->Height, type ? 32 : 16,
                                              img->Storage->Pitch, format);
}

// Both libraries' benchmarks build their scene here from the same seed, so for a given case they
// get identical pixels and sprite places.
void Build(Scene& s, int c)
{
    std::mt19937 rng(3);
    // The two 32-bit cases are also the two with source alpha, so one test decides both.
    const int type = c == ALPHA32_SOURCE || c == SCALED32_ALPHA ? 1 : 0;
    const bool alpha = type == 1;
    MemImg_Create(&s.screen, kW, kH, -1, 0, type, 0, 0, 0, nullptr);
    Randomize(&s.screen, rng, type, false, 1);
    MemImg_Create(&s.image, kW, kH, -1, 0xF81F, type, 0, alpha, 1, nullptr);
    Randomize(&s.image, rng, type, alpha, 0xF81F);
    MemImg_Create(&s.sprite, kSprite, kSprite, -1, 0xF81F, 0, 0, 0, 1, nullptr);
    Randomize(&s.sprite, rng, 0, false, 0xF81F);
    MemImg_Create(&s.small, 320, 240, -1, 0, type, 0, alpha, 1, nullptr);
    Randomize(&s.small, rng, type, alpha, 0xF81F);
    // The screen is wrapped without alpha even in the 32-bit cases, so SDL treats it as an opaque
    // target.
    s.sdlScreen = Wrap(&s.screen, type, false);
    s.sdlImage = Wrap(&s.image, type, alpha);
    s.sdlSprite = Wrap(&s.sprite, 0, false);
    s.sdlSmall = Wrap(&s.small, type, alpha);
    // x stays below 608 and y below 448, so each sprite lies wholly on the screen and clipping
    // plays no part in the timing.
    for (int i = 0; i < kSprites; ++i)
        s.places.push_back({int(rng() % (kW - kSprite)), int(rng() % (kH - kSprite)), kSprite, kSprite});
    const RECT area{0, 0, kW, kH};
    MemImg_SetDrawArea(&area);
    MemImg_SetDrawBrightness(0xFFFFFF);
    MemImg_BuildBlendTables();
}

// Counts the target area, keyed pixels included: 1000 x 32 x 32 = 1,024,000 for the sprites,
// 172,800 for the 1.5 scale and 307,200 for the rest.
int64_t Pixels(int c)
{
    if (c == SPRITES_KEY_RUNS || c == SPRITES_KEY_PIXELS) return int64_t(kSprites) * kSprite * kSprite;
    if (c == SCALED32_ALPHA) return 480 * 360;
    return int64_t(kW) * kH;
}

void ViRezBlit(benchmark::State& state)
{
    const int c = int(state.range(0));
    state.SetLabel(kNames[c]);
    Scene s;
    Build(s, c);
    const int modes[] = {0, 0, 0, 1, 1, 2, 4, 0, 0, 0, 1};
    const int params[] = {255, 255, 255, 100, 128, 255, 255, 255, 255, 255, 100};
    // The blend mode is not tied to an image, so every case sets its own, plain copies included,
    // and none inherits the mode of the case before.
    MemImg_SetBlendMode(modes[c], params[c]);
    for (auto _ : state) {
        switch (c) {
        case SPRITES_KEY_RUNS:
        case SPRITES_KEY_PIXELS:
            for (const SDL_Rect& p : s.places)
                MemImg_DrawImage(&s.screen, &s.sprite, p.x, p.y, c == SPRITES_KEY_RUNS ? 1 : 2, nullptr);
            break;
        case SCALED16:
        case SCALED16_ALPHA_100: {
            const RECT r{0, 0, kW, kH};
            MemImg_DrawStretched(&s.screen, &s.small, &r, 0, nullptr);
            break;
        }
        case SCALED32_ALPHA: {
            // 320 x 240 times 1.5. Pixels() and the SDL rectangle below use the same 480 x 360 and
            // must change with it.
            const RECT r{0, 0, 480, 360};
            MemImg_DrawStretched(&s.screen, &s.small, &r, 1, nullptr);
            break;
        }
        default: MemImg_DrawImage(&s.screen, &s.image, 0, 0, c == ALPHA32_SOURCE ? 1 : 0, nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Pixels(c));
}

void SdlBlit(benchmark::State& state)
{
    const int c = int(state.range(0));
    state.SetLabel(kNames[c]);
    Scene s;
    Build(s, c);
    SDL_Surface* from = s.sdlImage;
    // SDL gives a surface with an alpha channel the blend mode BLEND from the start, so copying
    // has to be asked for. COPY16 runs with this setting unchanged.
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    switch (c) {
    case SPRITES_KEY_RUNS:
    case SPRITES_KEY_PIXELS:
        from = s.sdlSprite;
        SDL_SetColorKey(from, SDL_TRUE, 0xF81F);
        // SDL does the run-length encoding at the first blit, so that cost falls into the first
        // timed iteration.
        SDL_SetSurfaceRLE(from, c == SPRITES_KEY_RUNS ? 1 : 0);
        break;
    case ALPHA16_100:
    case ALPHA16_128:
        SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_BLEND);
        // The same strengths as in the params table of ViRezBlit.
        SDL_SetSurfaceAlphaMod(from, c == ALPHA16_100 ? 100 : 128);
        break;
    case ADD16: SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_ADD); break;
    case MUL16: SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_MOD); break;
    case ALPHA32_SOURCE: SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_BLEND); break;
    case SCALED16: from = s.sdlSmall; SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE); break;
    case SCALED32_ALPHA: from = s.sdlSmall; SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_BLEND); break;
    case SCALED16_ALPHA_100:
        from = s.sdlSmall;
        SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_BLEND);
        SDL_SetSurfaceAlphaMod(from, 100);
        break;
    default: break;
    }
    for (auto _ : state) {
        if (c == SPRITES_KEY_RUNS || c == SPRITES_KEY_PIXELS) {
            // The rectangle is taken by value because SDL_BlitSurface writes the clipped result
            // back into it, which would otherwise alter the stored places.
            for (SDL_Rect p : s.places) SDL_BlitSurface(from, nullptr, s.sdlScreen, &p);
        } else if (c == SCALED16 || c == SCALED32_ALPHA || c == SCALED16_ALPHA_100) {
            SDL_Rect r{0, 0, c == SCALED32_ALPHA ? 480 : kW, c == SCALED32_ALPHA ? 360 : kH};
            SDL_BlitScaled(from, nullptr, s.sdlScreen, &r);
        } else {
            SDL_Rect r{0, 0, kW, kH};
            SDL_BlitSurface(from, nullptr, s.sdlScreen, &r);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Pixels(c));
}

// A lower bound for the 16-bit copy, over the same kind of scene. It goes row by row because the
// pitch may be larger than the 1280 bytes of pixels in a row.
void MemcpyRows(benchmark::State& state)
{
    state.SetLabel("copy16 640x480");
    Scene s;
    Build(s, COPY16);
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y)
            std::memcpy(s.screen.Pixels + y * s.screen.Storage->Pitch, s.image.Pixels + y * s.image.Storage->Pitch,
                        kW * 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

}  // namespace

// DenseRange includes its upper end, hence the minus one.
BENCHMARK(ViRezBlit)->DenseRange(0, CASE_COUNT - 1);
BENCHMARK(SdlBlit)->DenseRange(0, CASE_COUNT - 1);
BENCHMARK(MemcpyRows);
