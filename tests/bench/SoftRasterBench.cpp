// The software primitives against SDL2's software renderer doing the same job on a same-format
// 640 x 480 surface, RGB565 and 32-bit, in the same run: a 128 x 128 sprite turned by 0.5 rad and
// scaled by 1.5, keyed, copy and alpha 128 (SDL_RenderCopyEx); a sheared quad, copy and add
// (SDL_RenderGeometry); a full-screen box, plain (SDL_FillRect) and alpha 128 (SDL_RenderFillRect);
// 10,000 lines, plain and alpha 128 (SDL_RenderDrawLines).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/soft/VqMemImgRaster.h"

using namespace ViRez;

namespace {

// Four shapes, each as a plain copy and then blended. The values index kNames and the modes and
// params tables in ViRezDraw, so the order must match in all of them.
enum Case { ROT_KEY, ROT_ALPHA, QUAD_COPY, QUAD_ADD, BOX_COPY, BOX_ALPHA, LINES_COPY, LINES_ALPHA, CASE_COUNT };
const char* kNames[] = {"rotated keyed copy", "rotated keyed alpha 128", "quad copy",  "quad add",
                        "box copy",           "box alpha 128",           "lines copy", "lines alpha 128"};

constexpr int kW = 640, kH = 480, kSprite = 128, kLines = 10000;
constexpr float kAngle = 0.5f, kScale = 1.5f;
const int kQuad[8] = {120, 80, 470, 140, 170, 400, 520, 430};  // top-left, top-right, bottom-left, bottom-right

// Holds one set of pixels for both libraries: the SDL surfaces borrow the memory of the MEMIMGs,
// and the renderer draws into sdlScreen.
struct Scene {
    MEMIMG screen{}, sprite{};
    SDL_Surface *sdlScreen = nullptr, *sdlSprite = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<MEMIMG_LINE_RECORD> lines;
    std::vector<SDL_Point> points;
    ~Scene()
    {
        // Things go in the reverse order of their dependence: the texture belongs to the renderer,
        // the renderer draws into a surface, and the surfaces point into the MEMIMGs released
        // last. The null checks cover a scene whose SDL setup stopped halfway.
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        for (SDL_Surface* s : {sdlScreen, sdlSprite})
            if (s) SDL_FreeSurface(s);
        MemImg_Release(&screen);
        MemImg_Release(&sprite);
    }
};

// The same magenta in both formats: full red and blue, no green, and a zero top byte in the 32-bit
// form.
constexpr uint32_t kKey16 = 0xF81F, kKey32 = 0x00FF00FF;

// type is 0 for RGB565 and 1 for 32-bit. The fixed seed gives both libraries the same pixels and
// the same lines.
void Build(Scene& s, int type)
{
    std::mt19937 rng(7);
    const uint32_t key = type ? kKey32 : kKey16;
    MemImg_Create(&s.screen, kW, kH, -1, 0, type, 0, 0, 0, nullptr);
    MemImg_Create(&s.sprite, kSprite, kSprite, -1, key, type, 0, 0, 0, nullptr);
    const int bytes = type ? 4 : 2;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t v = type ? rng() & 0xFFFFFF : rng() & 0xFFFF;
            std::memcpy(s.screen.Pixels + y * s.screen.Storage->Pitch + x * bytes, &v, bytes);
        }
    for (int y = 0; y < kSprite; ++y)
        for (int x = 0; x < kSprite; ++x) {
            // The sprite is a disc of radius 60 around (64, 64), with the key outside. The corner
            // (0, 0) gives 64 x 64 + 64 x 64 = 8192, above 3600, so it is keyed, while (64, 4)
            // gives exactly 3600 and is drawn.
            const int dx = x - kSprite / 2, dy = y - kSprite / 2;
            const uint32_t v = dx * dx + dy * dy > 60 * 60 ? key : type ? rng() & 0xFFFFFF : rng() & 0xFFFF;
            std::memcpy(s.sprite.Pixels + y * s.sprite.Storage->Pitch + x * bytes, &v, bytes);
        }
    const Uint32 format = type ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
    s.sdlScreen =
        SDL_CreateRGBSurfaceWithFormatFrom(s.screen.Pixels, kW, kH, type ? 32 : 16, s.screen.Storage->Pitch, format);
    s.sdlSprite = SDL_CreateRGBSurfaceWithFormatFrom(s.sprite.Pixels, kSprite, kSprite, type ? 32 : 16,
                                                     s.sprite.Storage->Pitch, format);
    // One point more than there are lines, because line i runs from point i to point i + 1. SDL
    // takes the points as one connected path, the library takes separate records with the same
    // ends.
    for (int i = 0; i <= kLines; ++i) s.points.push_back({int(rng() % kW), int(rng() % kH)});
    for (int i = 0; i < kLines; ++i)
        s.lines.push_back(
            {s.points[i].x, s.points[i].y, s.points[i + 1].x, s.points[i + 1].y, type ? 0x00C08040u : 0xA52Au, 0});
    const RECT area{0, 0, kW, kH};
    MemImg_SetDrawArea(&area);
    MemImg_SetDrawBrightness(0xFFFFFF);
    MemImg_BuildBlendTables();
}

void ViRezDraw(benchmark::State& state)
{
    const int c = int(state.range(0)), type = int(state.range(1));
    state.SetLabel(std::string(kNames[c]) + (type ? " 32-bit" : " 16-bit"));
    Scene s;
    Build(s, type);
    const int modes[] = {0, 1, 0, 2, 0, 1, 0, 1};
    const int params[] = {255, 128, 255, 255, 255, 128, 255, 128};
    // Build does not set the blend mode, so it is set here for every case, and a plain copy does
    // not keep the mode of the case before.
    MemImg_SetBlendMode(modes[c], params[c]);
    const uint32_t colour = type ? 0x00C08040u : 0xA52Au;
    for (auto _ : state) {
        switch (c) {
        case ROT_KEY:
        case ROT_ALPHA: MemImg_DrawRotated(&s.screen, &s.sprite, kW / 2, kH / 2, kAngle, kScale, 1, 0, nullptr); break;
        case QUAD_COPY:
        case QUAD_ADD: MemImg_DrawQuad(&s.screen, &s.sprite, kQuad, 0, nullptr); break;
        case BOX_COPY:
        case BOX_ALPHA: MemImg_FillBox(&s.screen, nullptr, colour); break;
        // Both line cases end here, and only the blend mode set above tells them apart.
        default: MemImg_DrawLines(&s.screen, s.lines.data(), kLines);
        }
        benchmark::ClobberMemory();
    }
}

void SdlDraw(benchmark::State& state)
{
    const int c = int(state.range(0)), type = int(state.range(1));
    state.SetLabel(std::string(kNames[c]) + (type ? " 32-bit" : " 16-bit"));
    Scene s;
    Build(s, type);
    s.renderer = SDL_CreateSoftwareRenderer(s.sdlScreen);
    // The key must be set before the texture is made: SDL turns keyed pixels into transparent ones
    // during that conversion, and a key set later would not reach the texture.
    if (c == ROT_KEY || c == ROT_ALPHA) SDL_SetColorKey(s.sdlSprite, SDL_TRUE, type ? kKey32 : kKey16);
    s.texture = SDL_CreateTextureFromSurface(s.renderer, s.sdlSprite);
    if (!s.renderer || !s.texture) {
        // Returning is enough here, since the Scene destructor frees whatever was created.
        state.SkipWithError(SDL_GetError());
        return;
    }
    const SDL_Color col = type ? SDL_Color{0xC0, 0x80, 0x40, 255} : SDL_Color{0xA5, 0x45, 0x52, 255};
    switch (c) {
    // Even the plain keyed copy needs BLEND, because the key has become alpha 0 in the texture and
    // NONE would copy those pixels too.
    case ROT_KEY: SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_BLEND); break;
    case ROT_ALPHA:
        SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureAlphaMod(s.texture, 128);
        break;
    case QUAD_COPY: SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE); break;
    case QUAD_ADD: SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_ADD); break;
    case BOX_ALPHA:
    case LINES_ALPHA:
        SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(s.renderer, col.r, col.g, col.b, 128);
        break;
    // The draw blend mode stays at SDL's default, NONE. The colour matters for the plain lines, as
    // the plain box is filled without the renderer.
    default: SDL_SetRenderDrawColor(s.renderer, col.r, col.g, col.b, 255);
    }
    std::vector<SDL_Vertex> quad(4);
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Each vertex takes its x and y from kQuad and the matching corner of the texture. White
    // leaves the texture's colours unchanged.
    for (int i = 0; i < 4; ++i)
        quad[i] = {{float(kQuad[2 * i]), float(kQuad[2 * i + 1])}, {255, 255, 255, 255}, {uv[i][0], uv[i][1]}};
    // Two triangles that share the edge from top-right to bottom-left, which relies on the corner
    // order of kQuad.
    const int indices[6] = {0, 1, 2, 1, 2, 3};
    // 128 x 1.5 = 192, so the rectangle starts at (224, 144) and its middle is the screen centre
    // (320, 240), the point given to MemImg_DrawRotated.
    const float side = kSprite * kScale;
    const SDL_FRect rotated{kW / 2 - side / 2, kH / 2 - side / 2, side, side};
    const Uint32 fill = type ? 0x00C08040u : 0xA52Au;
    for (auto _ : state) {
        switch (c) {
        case ROT_KEY:
        case ROT_ALPHA:
            // SDL wants degrees: 0.5 rad x 57.29578 is about 28.65. The null centre turns the
            // sprite about the middle of the rectangle.
            SDL_RenderCopyExF(s.renderer, s.texture, nullptr, &rotated, kAngle * 57.29578, nullptr, SDL_FLIP_NONE);
            break;
        case QUAD_COPY:
        case QUAD_ADD: SDL_RenderGeometry(s.renderer, s.texture, quad.data(), 4, indices, 6); break;
        // Writes the pixel value straight into the surface, past the renderer, with the same value
        // the library's box uses.
        case BOX_COPY: SDL_FillRect(s.sdlScreen, nullptr, fill); break;
        case BOX_ALPHA: SDL_RenderFillRect(s.renderer, nullptr); break;
        default: SDL_RenderDrawLines(s.renderer, s.points.data(), kLines + 1);
        }
        // The renderer may queue its commands, so the flush makes the drawing happen inside the
        // iteration that asked for it.
        SDL_RenderFlush(s.renderer);
        benchmark::ClobberMemory();
    }
}

void Cases(benchmark::internal::Benchmark* b)
{
    // All eight cases run in 16 bits first and then in 32, which makes 16 runs for each library.
    for (int type = 0; type < 2; ++type)
        for (int c = 0; c < CASE_COUNT; ++c) b->Args({c, type});
}

}  // namespace

BENCHMARK(ViRezDraw)->Apply(Cases);
BENCHMARK(SdlDraw)->Apply(Cases);
