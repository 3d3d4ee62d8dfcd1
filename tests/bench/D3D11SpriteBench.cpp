// Sprite throughput through the public drawing functions: 10,000 16x16 sprites of one graph at
// positions that change every frame, transparency on, DrawGraphAt for each and PresentScreen (vsync
// off) per frame, on the library's Direct3D 11 back end over GL and on its Direct3D 9 back end
// ("d3d11.dll" switched off, the library started again); against SDL2's GL renderer
// (SDL_RenderCopy per sprite, SDL_RenderPresent) and a raw batched GL loop (6-vertex triangle
// lists, glBufferSubData + glDrawArrays, SDL_GL_SwapWindow), each presenting into a 640x480
// window with swapping unsynchronised. The same frame with a screen of four samples on both back ends
// against the raw loop drawing into a four-sample framebuffer resolved into the window (blit) before
// the swap. Also 1,000 and 100,000 sprites on Direct3D 11 against the raw loop (a fixed cost per frame
// shows at the small count). And a game-like frame: 2,000 alpha-blended sprites of four sizes and
// four lines of text on each back end (DrawGraphAt, DrawFormattedTextToHandle, PresentScreen)
// against SDL's GL renderer doing the same (SDL_RenderCopy in blend mode, the text's glyphs cached
// by SDL2_ttf in one texture, SDL_RenderPresent). Each scene's first frame is reported apart
// (FrameTiming.h). Needs a display (xvfb-run) or SDL's offscreen driver.
//
// The game-like frame is measured two ways in the same run, both reported:
// - LibraryGameFrame and SdlRendererGameFrame share this process and so the C library's heap, whose
//   thresholds belong to the whole process and only rise: freeing a large block lifts the size of free
//   heap top handed back to the system to twice that block. In a fresh process that is about 1 MiB (a
//   block X11 frees at video start-up), just under the driver's memory freed after each frame (about
//   1.2 MiB on either side); on the library's side it lies at the heap's top, so every frame hands it
//   back and faults it in again (some 180 faults and 4-5 ms of main thread a frame), on SDL's it does
//   not. A destroyed SDL renderer frees the driver's 1.2 MiB window image, which lifts the threshold to
//   2.4 MiB for good: in one process a library run made before the first SDL run pays, later ones not.
// - ...OwnProcess/kept:0 and kept:1 run each side alone in a fresh child process of this program
//   (exec'd with the in-process benchmark's name as its filter, its JSON figures read back), so neither
//   inherits the other's heap, driver or window state: kept:1 with VQ_PLATFORM_KEEP_FREED_HEAP=1 as the
//   game's program sets it (the library keeps the freed heap; SDL's side does not read it), kept:0
//   without.
// For alternating rounds with the peer in one run:
//   d3d11_sprite_bench --benchmark_filter='GameFrame($|OwnProcess)' --benchmark_repetitions=7
//     --benchmark_enable_random_interleaving=true
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FrameTiming.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSprites = 10000;
constexpr int kBatchVertices = 2334;

int SpriteX(int i, int frame) { return (i * 37 + frame * 3) % (kWidth - 16); }
int SpriteY(int i, int frame) { return (i * 53 + frame * 5) % (kHeight - 16); }

// A square sprite with a transparent border and half-transparent inside (16x16 by default).
std::vector<uint32_t> SpritePixels(int size = 16)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool edge = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            const uint32_t alpha = edge ? 0u : 0x80u;
            pixels[static_cast<size_t>(y * size + x)] = alpha << 24 | static_cast<uint32_t>(x * 256 / size) << 16 |
                                                        static_cast<uint32_t>(y * 256 / size) << 8 | 0x40u;
        }
    return pixels;
}

// A graph of SpritePixels(size), or -1.
int NewSpriteGraph(int size)
{
    RASTER_IMAGE image{};
    if (BaseImage_CreateARGB8(size, size, &image) != 0) return -1;
    const std::vector<uint32_t> pixels = SpritePixels(size);
    for (int y = 0; y < size; ++y)
        std::memcpy(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch, pixels.data() + y * size,
                    static_cast<size_t>(size) * 4);
    const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    BaseImage_Release(&image);
    return graph;
}

// How many times the library was started: what a benchmark made on it lasts while this stays.
int g_libraryStarts = 0;

// The library is started on `api` (with a screen of `samples` samples, 0: none) for the runs of a
// benchmark and ended with the process, or when the next benchmark needs another device.
int StartLibrary(int api, int samples = 0)
{
    static int running = -1, runningSamples = 0, graph = -1;
    if (running == api && runningSamples == samples) return graph;
    if (running != -1) EndLibrary();
    running = api;
    runningSamples = samples;
    graph = -1;
    g_GraphicsSettings.MultiSampleCount = samples;
    g_GraphicsSettings.MultiSampleQuality = 0;
    PlatformTest::SetNonInteractive(true);
    PlatformTest::SetModuleDisabled("d3d11.dll", api == GRAPHICS_API_D3D9);
    g_Window.Settings.WindowMode = 1;
    g_Window.Settings.AllowDoubleStart = 1;  // a child run of this program starts beside it
    g_GraphicsSettings.EffectiveWidth = kWidth;
    g_GraphicsSettings.EffectiveHeight = kHeight;
    EnableLogFile(0);
    SetVSyncWait(0);
    ++g_libraryStarts;
    if (InitLibrary() != 0 || g_GraphicsApi != api || g_GraphicsSettings.MultiSampleCount != samples) return -1;
    graph = NewSpriteGraph(16);
    SelectDrawTarget(SCREEN_BACK);
    return graph;
}

void Sprites(benchmark::State& state, int api, int samples = 0)
{
    const int sprites = static_cast<int>(state.range(0));
    const int graph = StartLibrary(api, samples);
    if (graph < 0) {
        state.SkipWithError("the device did not start");
        return;
    }
    static int frame = 0;
    const std::string scene = std::string(api == GRAPHICS_API_D3D9 ? "d3d9 " : "d3d11 ") + std::to_string(sprites) +
                              " sprites " + std::to_string(samples) + " samples";
    FrameTiming::Run(state, scene, [&] {
        ClearDrawTarget(nullptr);
        for (int i = 0; i < sprites; ++i) DrawGraphAt(SpriteX(i, frame), SpriteY(i, frame), graph, 1);
        ++frame;
        return PresentScreen() == 0;
    });
    state.counters["sprites/s"] =
        benchmark::Counter(static_cast<double>(sprites), benchmark::Counter::kIsIterationInvariantRate);
}
void LibrarySprites(benchmark::State& state) { Sprites(state, GRAPHICS_API_D3D11); }
void LibrarySpritesD3D9(benchmark::State& state) { Sprites(state, GRAPHICS_API_D3D9); }
BENCHMARK(LibrarySprites)->Arg(kSprites)->Arg(0)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LibrarySpritesD3D9)->Arg(kSprites)->Arg(0)->Unit(benchmark::kMillisecond);
// The game-like frame with a screen of 4 samples against 1 (none), on each back end.
void LibrarySpritesSamples(benchmark::State& state)
{
    Sprites(state, GRAPHICS_API_D3D11, static_cast<int>(state.range(1)));
}
void LibrarySpritesSamplesD3D9(benchmark::State& state)
{
    Sprites(state, GRAPHICS_API_D3D9, static_cast<int>(state.range(1)));
}
BENCHMARK(LibrarySpritesSamples)
    ->ArgNames({"sprites", "samples"})
    ->Args({kSprites, 0})
    ->Args({kSprites, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LibrarySpritesSamplesD3D9)
    ->ArgNames({"sprites", "samples"})
    ->Args({kSprites, 0})
    ->Args({kSprites, 4})
    ->Unit(benchmark::kMillisecond);

struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

const char* const kVertexSource = R"(#version 330 core
uniform vec2 screen;
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 texcoord;
out vec4 v_color;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(position.x * screen.x - 1.0, 1.0 - position.y * screen.y, position.z, 1.0);
    v_color = color;
    v_uv = texcoord;
}
)";

const char* const kPixelSource = R"(#version 330 core
uniform sampler2D sprite;
in vec4 v_color;
in vec2 v_uv;
out vec4 target;
void main()
{
    vec4 c = texture(sprite, v_uv) * v_color;
    if (c.a <= 0.0) discard;
    target = c;
}
)";

GLuint Compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The raw loop, drawing into the window, or with `samples` into a multisampled framebuffer that
// is resolved into the window before each swap.
void RawGlSpritesInto(benchmark::State& state, int samples)
{
    const int sprites = static_cast<int>(state.range(0));
    PlatformTest::VideoDriverName();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("raw", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext gl = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (gl == nullptr) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(0);
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertexSource));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kPixelSource));
    glLinkProgram(program);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "screen"), 2.0f / kWidth, 2.0f / kHeight);
    glUniform1i(glGetUniformLocation(program, "sprite"), 0);
    GLuint texture = 0, vao = 0, vbo = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<uint32_t> pixels = SpritePixels();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, 65536, nullptr, GL_DYNAMIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(20));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kWidth, kHeight);
    GLuint framebuffer = 0, colour = 0;
    if (samples > 1) {
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, kWidth, kHeight);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            state.SkipWithError("no multisampled framebuffer");
            return;
        }
    }
    std::vector<Vertex> batch(kBatchVertices);
    int frame = 0;
    const std::string scene = "raw " + std::to_string(sprites) + " sprites " + std::to_string(samples) + " samples";
    FrameTiming::Run(state, scene, [&] {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        size_t used = 0;
        const auto flush = [&] {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(used * sizeof(Vertex)), batch.data());
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(used));
            used = 0;
        };
        for (int i = 0; i < sprites; ++i) {
            if (used + 6 > batch.size()) flush();
            const float x = static_cast<float>(SpriteX(i, frame)), y = static_cast<float>(SpriteY(i, frame));
            const uint32_t c = 0xFFFFFFFFu;
            const Vertex a{x, y, 0, 1, c, 0, 0}, b{x + 16, y, 0, 1, c, 1, 0}, d{x, y + 16, 0, 1, c, 0, 1},
                e{x + 16, y + 16, 0, 1, c, 1, 1};
            Vertex* v = batch.data() + used;
            v[0] = a, v[1] = b, v[2] = d, v[3] = e, v[4] = d, v[5] = b;
            used += 6;
        }
        flush();
        if (framebuffer != 0) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        SDL_GL_SwapWindow(window);
        ++frame;
        return true;
    });
    glFinish();
    if (framebuffer != 0) {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &colour);
    }
    state.counters["sprites/s"] =
        benchmark::Counter(static_cast<double>(sprites), benchmark::Counter::kIsIterationInvariantRate);
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
}
void RawGlSprites(benchmark::State& state) { RawGlSpritesInto(state, 0); }
// 10,000 sprites, and the frame alone (clear and present).
BENCHMARK(RawGlSprites)->Arg(kSprites)->Arg(0)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
void RawGlSpritesSamples(benchmark::State& state) { RawGlSpritesInto(state, static_cast<int>(state.range(1))); }
BENCHMARK(RawGlSpritesSamples)
    ->ArgNames({"sprites", "samples"})
    ->Args({kSprites, 0})
    ->Args({kSprites, 4})
    ->Unit(benchmark::kMillisecond);

// SDL's GL renderer (batching on, vsync off) in a window of the benchmarks' size; null when it is
// not there.
SDL_Renderer* NewSdlGlRenderer(SDL_Window*& window)
{
    PlatformTest::VideoDriverName();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    window = SDL_CreateWindow("sdl", 0, 0, kWidth, kHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    return window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
}

void SdlGlRendererSprites(benchmark::State& state)
{
    const int sprites = static_cast<int>(state.range(0));
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = NewSdlGlRenderer(window);
    if (renderer == nullptr) {
        state.SkipWithError("no SDL GL renderer");
        return;
    }
    SDL_Texture* sprite = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 16, 16);
    const std::vector<uint32_t> pixels = SpritePixels();
    SDL_UpdateTexture(sprite, nullptr, pixels.data(), 64);
    SDL_SetTextureBlendMode(sprite, SDL_BLENDMODE_BLEND);
    int frame = 0;
    FrameTiming::Run(state, "sdl " + std::to_string(sprites) + " sprites", [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
        SDL_RenderClear(renderer);
        for (int i = 0; i < sprites; ++i) {
            const SDL_Rect dst{SpriteX(i, frame), SpriteY(i, frame), 16, 16};
            SDL_RenderCopy(renderer, sprite, nullptr, &dst);
        }
        SDL_RenderPresent(renderer);
        ++frame;
        return true;
    });
    state.counters["sprites/s"] =
        benchmark::Counter(static_cast<double>(sprites), benchmark::Counter::kIsIterationInvariantRate);
    SDL_DestroyTexture(sprite);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}
// 10,000 sprites, and the frame alone (clear and present).
BENCHMARK(SdlGlRendererSprites)->Arg(kSprites)->Arg(0)->Unit(benchmark::kMillisecond);

// The game-like frame: 2,000 alpha-blended sprites of four sizes (a graph or texture each, drawn in
// runs of 100 of one kind) at positions that change every frame, four lines of text (numbers that
// change every frame) and the present.
constexpr int kFrameSprites = 2000;
constexpr int kFrameRun = 100;
constexpr int kFrameSizes[] = {16, 24, 32, 48};
constexpr int kFrameKinds = sizeof(kFrameSizes) / sizeof(kFrameSizes[0]);
constexpr int kFrameFontSize = 20;
const char* const kFrameFace = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

int FrameSpriteKind(int i) { return i / kFrameRun % kFrameKinds; }
int FrameSpriteX(int i, int frame) { return (i * 37 + frame * 3) % (kWidth - kFrameSizes[FrameSpriteKind(i)]); }
int FrameSpriteY(int i, int frame) { return (i * 53 + frame * 5) % (kHeight - kFrameSizes[FrameSpriteKind(i)]); }

struct FrameLine {
    int y;
    uint8_t r, g, b;
};
constexpr FrameLine kFrameLines[] = {{8, 255, 255, 0}, {32, 255, 255, 255}, {440, 255, 255, 255}, {416, 128, 255, 128}};

// The frame's four lines of text for `frame`, printf-formatted as a game's heads-up display does.
void FormatFrameLines(int frame, char (&lines)[4][64])
{
    std::snprintf(lines[0], sizeof(lines[0]), "SCORE %08d   HI-SCORE %08d", frame * 10, 987650);
    std::snprintf(lines[1], sizeof(lines[1]), "STAGE %d  ENEMIES %4d  SHOTS %4d", 3, kFrameSprites / 4, frame % 1000);
    std::snprintf(lines[2], sizeof(lines[2]), "TIME %02d:%02d.%02d", frame / 3600 % 60, frame / 60 % 60, frame % 60);
    std::snprintf(lines[3], sizeof(lines[3]), "PRESS Z TO FIRE, X FOR A BOMB");
}

// On the library: DrawGraphAt with transparency for the sprites, DrawFormattedTextToHandle with an
// anti-aliased font of the same face and size for the text, PresentScreen.
void LibraryGameLikeFrame(benchmark::State& state, int api)
{
    if (StartLibrary(api) < 0) {
        state.SkipWithError("the device did not start");
        return;
    }
    static int madeAt = -1, font = -1;
    static int graphs[kFrameKinds];
    if (madeAt != g_libraryStarts) {
        madeAt = g_libraryStarts;
        for (int k = 0; k < kFrameKinds; ++k) graphs[k] = NewSpriteGraph(kFrameSizes[k]);
        font = CreateFontToHandle("IPAGothic", kFrameFontSize, -1, 2, -1, -1, 0, -1);
    }
    if (font < 0 || *std::min_element(graphs, graphs + kFrameKinds) < 0) {
        state.SkipWithError("no font or graphs");
        return;
    }
    unsigned colors[4];
    for (int l = 0; l < 4; ++l) colors[l] = PackScreenColor(kFrameLines[l].r, kFrameLines[l].g, kFrameLines[l].b);
    int frame = 0;
    FrameTiming::Run(state, std::string(api == GRAPHICS_API_D3D9 ? "d3d9" : "d3d11") + " game-like frame", [&] {
        ClearDrawTarget(nullptr);
        for (int i = 0; i < kFrameSprites; ++i)
            DrawGraphAt(FrameSpriteX(i, frame), FrameSpriteY(i, frame), graphs[FrameSpriteKind(i)], 1);
        char lines[4][64];
        FormatFrameLines(frame, lines);
        for (int l = 0; l < 4; ++l) DrawFormattedTextToHandle(8, kFrameLines[l].y, colors[l], font, "%s", lines[l]);
        ++frame;
        return PresentScreen() == 0;
    });
}
void LibraryGameFrame(benchmark::State& state) { LibraryGameLikeFrame(state, GRAPHICS_API_D3D11); }
void LibraryGameFrameD3D9(benchmark::State& state) { LibraryGameLikeFrame(state, GRAPHICS_API_D3D9); }

// On SDL's GL renderer as an SDL game does it: a texture per sprite kind in blend mode, the text's
// glyphs drawn once by SDL2_ttf into one atlas texture (copied from it by SDL_RenderCopy, coloured by
// SDL_SetTextureColorMod), SDL_RenderPresent.
void SdlRendererGameFrame(benchmark::State& state)
{
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = NewSdlGlRenderer(window);
    if (TTF_WasInit() == 0) TTF_Init();
    TTF_Font* font = TTF_OpenFont(kFrameFace, kFrameFontSize);
    if (renderer == nullptr || font == nullptr) {
        state.SkipWithError("no SDL GL renderer or font");
        return;
    }
    SDL_Texture* sprites[kFrameKinds];
    for (int k = 0; k < kFrameKinds; ++k) {
        const int size = kFrameSizes[k];
        sprites[k] = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, size, size);
        SDL_UpdateTexture(sprites[k], nullptr, SpritePixels(size).data(), size * 4);
        SDL_SetTextureBlendMode(sprites[k], SDL_BLENDMODE_BLEND);
    }
    // The printable ASCII glyphs, packed in rows into the atlas.
    struct Glyph {
        SDL_Rect from{};
        int advance = 0;
    };
    Glyph glyphs[128];
    SDL_Surface* atlas = SDL_CreateRGBSurfaceWithFormat(0, 512, 256, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(atlas, nullptr, 0);
    int penX = 0, penY = 0;
    for (int c = 32; c < 127; ++c) {
        TTF_GlyphMetrics32(font, static_cast<Uint32>(c), nullptr, nullptr, nullptr, nullptr, &glyphs[c].advance);
        SDL_Surface* glyph = TTF_RenderGlyph32_Blended(font, static_cast<Uint32>(c), SDL_Color{255, 255, 255, 255});
        if (glyph == nullptr) continue;
        if (penX + glyph->w > atlas->w) penX = 0, penY += TTF_FontHeight(font);
        glyphs[c].from = SDL_Rect{penX, penY, glyph->w, glyph->h};
        SDL_SetSurfaceBlendMode(glyph, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(glyph, nullptr, atlas, &glyphs[c].from);
        penX += glyph->w;
        SDL_FreeSurface(glyph);
    }
    SDL_Texture* text = SDL_CreateTextureFromSurface(renderer, atlas);
    SDL_FreeSurface(atlas);
    SDL_SetTextureBlendMode(text, SDL_BLENDMODE_BLEND);
    int frame = 0;
    FrameTiming::Run(state, "sdl game-like frame", [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
        SDL_RenderClear(renderer);
        for (int i = 0; i < kFrameSprites; ++i) {
            const int size = kFrameSizes[FrameSpriteKind(i)];
            const SDL_Rect to{FrameSpriteX(i, frame), FrameSpriteY(i, frame), size, size};
            SDL_RenderCopy(renderer, sprites[FrameSpriteKind(i)], nullptr, &to);
        }
        char lines[4][64];
        FormatFrameLines(frame, lines);
        for (int l = 0; l < 4; ++l) {
            SDL_SetTextureColorMod(text, kFrameLines[l].r, kFrameLines[l].g, kFrameLines[l].b);
            int pen = 8;
            for (const char* c = lines[l]; *c != '\0'; ++c) {
                const Glyph& g = glyphs[static_cast<unsigned char>(*c) & 127];
                const SDL_Rect to{pen, kFrameLines[l].y, g.from.w, g.from.h};
                if (g.from.w > 0) SDL_RenderCopy(renderer, text, &g.from, &to);
                pen += g.advance;
            }
        }
        SDL_RenderPresent(renderer);
        ++frame;
        return true;
    });
    SDL_DestroyTexture(text);
    for (SDL_Texture* sprite : sprites) SDL_DestroyTexture(sprite);
    TTF_CloseFont(font);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}
BENCHMARK(LibraryGameFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryGameFrameD3D9)->Unit(benchmark::kMillisecond);
BENCHMARK(SdlRendererGameFrame)->Unit(benchmark::kMillisecond);

// This run's --benchmark_min_time, handed to the child runs ("" when not given).
std::string g_minTimeArgument;

// The number after `"key": ` in a child's JSON report, or -1.
double JsonNumber(const std::string& json, const std::string& key)
{
    const size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? -1.0 : std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

// Runs the benchmark `name` of this program alone in a child process (its console output dropped)
// and returns its JSON report (a failed run's holds "error_message"), or "" when it did not run.
std::string RunInChild(const std::string& name, bool keepFreedHeap)
{
    char path[] = "/tmp/vq_game_frame_XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) return "";
    close(file);
    const std::string filter = "--benchmark_filter=^" + name + "$", out = std::string("--benchmark_out=") + path;
    std::vector<const char*> arguments{"d3d11_sprite_bench", filter.c_str(), out.c_str(),
                                       "--benchmark_out_format=json"};
    if (!g_minTimeArgument.empty()) arguments.push_back(g_minTimeArgument.c_str());
    arguments.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO), dup2(null, STDERR_FILENO);
        if (keepFreedHeap) setenv("VQ_PLATFORM_KEEP_FREED_HEAP", "1", 1);
        else unsetenv("VQ_PLATFORM_KEEP_FREED_HEAP");
        execv("/proc/self/exe", const_cast<char* const*>(arguments.data()));
        _exit(3);
    }
    int status = -1;
    if (child > 0) waitpid(child, &status, 0);
    std::ifstream in(path);
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    return status == 0 ? json : "";
}

// The in-process benchmark `name` run in a fresh child process: its steady frame as this run's time,
// its counters and its main thread's CPU a frame ("main cpu ms") as this run's counters.
void InOwnProcess(benchmark::State& state, const char* name)
{
    std::string json;
    for (auto _ : state) {
        json = RunInChild(name, state.range(0) != 0);
        const double ms = JsonNumber(json, "real_time");
        if (ms <= 0.0 || json.find("\"error_message\"") != std::string::npos) {
            state.SkipWithError("the child run failed");
            return;
        }
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["main cpu ms"] = JsonNumber(json, "cpu_time");
    for (const char* counter : {"all cpu ms", "faults/frame", "first ms", "first faults", "first/steady"})
        state.counters[counter] = JsonNumber(json, counter);
}
void LibraryGameFrameOwnProcess(benchmark::State& state) { InOwnProcess(state, "LibraryGameFrame"); }
void SdlRendererGameFrameOwnProcess(benchmark::State& state) { InOwnProcess(state, "SdlRendererGameFrame"); }
// One child run a repetition, with the freed heap kept (1) or not (0).
void OwnProcessRuns(benchmark::internal::Benchmark* b)
{
    b->ArgName("kept")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(LibraryGameFrameOwnProcess)->Apply(OwnProcessRuns);
BENCHMARK(SdlRendererGameFrameOwnProcess)->Apply(OwnProcessRuns);

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0) g_minTimeArgument = argv[i];
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
