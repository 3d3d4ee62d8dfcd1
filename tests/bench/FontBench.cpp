// Text drawing on the software path: a 40-character line of kana, kanji and ASCII at 24 pixels,
// anti-aliased (kind 2), drawn with DrawFormattedTextToHandle into the 640 x 480 16-bit screen
// with a warm glyph cache, against SDL2_ttf rendering the same line from IPA Gothic
// (TTF_RenderUTF8_Blended) and blitting it onto an RGB565 surface. Beside it, a cold cache: 200
// distinct kanji with the cache emptied (library) or the font opened anew (SDL2_ttf) each time.
// Last, the same line on the Direct3D 11 back end (the library ended and started again on it, 32-bit
// screen) from the glyph cache texture, against SDL's GL renderer drawing one cached texture per
// glyph from SDL2_ttf (TTF_RenderGlyph32_Blended once per character, SDL_RenderCopy per frame):
// /0 the draws and the batch flush only, /1 a whole frame (clear, line, present; vsync off), /2 the
// frame without the line. And the cold cache (200 kanji) on Direct3D 11.
// Needs a display (xvfb-run) or SDL's offscreen driver.
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "FrameTiming.h"
#include "PlatformTest.h"
#include "SoftwareLibraryStart.h"
#include "ViRez.h"
#include "font/VqFont.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace {

using namespace ViRez;

const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int kSize = 24;
// 40 characters.
const char16_t kLine[] = u"スコア 12345 ゲーム開始まで残り時間は少しです。Ready? 漢字かなカナ";

std::u16string ColdText()
{
    std::u16string text;
    for (int i = 0; i < 200; ++i) text.push_back(static_cast<char16_t>(0x4E00 + 37 * i));
    return text;
}

std::string Utf8(const std::u16string& text)
{
    std::string out(text.size() * 4 + 1, '\0');
    Char_ConvertString(text.c_str(), TEXTCODE_UTF16LE, out.data(), TEXTCODE_UTF8);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string Cp932(const std::u16string& text)
{
    std::string out(text.size() * 2 + 1, '\0');
    Char_ConvertString(text.c_str(), TEXTCODE_UTF16LE, out.data(), TEXTCODE_SHIFT_JIS);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

int StartLibrary()
{
    static int font = -1;
    if (font != -1) return font;
    StartSoftwareLibrary();
    SelectDrawTarget(SCREEN_BACK);
    font = CreateFontToHandle(nullptr, kSize, -1, 2, -1, -1, 0, -1);
    if (font == -1) std::abort();
    return font;
}

void LibraryTextLine(benchmark::State& state)
{
    const int font = StartLibrary();
    const std::string line = Cp932(kLine);
    const unsigned white = PackScreenColor(255, 255, 255);
    DrawFormattedTextToHandle(10, 100, white, font, "%s", line.c_str());  // warm the cache
    for (auto _ : state) {
        DrawFormattedTextToHandle(10, 100, white, font, "%s", line.c_str());
        benchmark::ClobberMemory();
    }
    state.counters["chars"] = 40;
}

struct TtfPeer {
    SDL_Surface* screen = nullptr;
    TtfPeer()
    {
        if (TTF_WasInit() == 0 && TTF_Init() != 0) std::abort();
        screen = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 16, SDL_PIXELFORMAT_RGB565);
    }
    ~TtfPeer() { SDL_FreeSurface(screen); }
    void Draw(TTF_Font* font, const std::string& utf8)
    {
        SDL_Surface* text = TTF_RenderUTF8_Blended(font, utf8.c_str(), SDL_Color{255, 255, 255, 255});
        SDL_Rect where{10, 100, 0, 0};
        SDL_BlitSurface(text, nullptr, screen, &where);
        SDL_FreeSurface(text);
    }
};

void SdlTtfTextLine(benchmark::State& state)
{
    TtfPeer peer;
    TTF_Font* font = TTF_OpenFont(kIpaGothic, kSize);
    if (font == nullptr) {
        state.SkipWithError("TTF_OpenFont");
        return;
    }
    const std::string line = Utf8(kLine);
    peer.Draw(font, line);
    for (auto _ : state) {
        peer.Draw(font, line);
        benchmark::ClobberMemory();
    }
    TTF_CloseFont(font);
}

void LibraryColdCache(benchmark::State& state)
{
    const int font = StartLibrary();
    const std::u16string text = ColdText();
    const unsigned white = PackScreenColor(255, 255, 255);
    for (auto _ : state) {
        Font_ClearGlyphCache(font, nullptr);
        Font_DrawTextWide(0, 200, text.c_str(), static_cast<int>(white), font, 0, 0);
    }
}

void SdlTtfColdCache(benchmark::State& state)
{
    TtfPeer peer;
    const std::string text = Utf8(ColdText());
    for (auto _ : state) {
        TTF_Font* font = TTF_OpenFont(kIpaGothic, kSize);
        peer.Draw(font, text);
        TTF_CloseFont(font);
    }
}

}  // namespace

// The library restarted on Direct3D 11 (after the software runs above), with a kind-2 font of its own.
int StartDeviceLibrary()
{
    static int font = -2;
    if (font != -2) return font;
    font = -1;
    EndLibrary();
    PlatformTest::SetModuleDisabled("d3d11.dll", false);
    g_Window.Settings.WindowMode = 1;
    SetVSyncWait(0);
    SetScreenMode(640, 480, 32, 0);
    if (InitLibrary() != 0 || g_GraphicsApi != GRAPHICS_API_D3D11) return -1;
    SelectDrawTarget(SCREEN_BACK);
    font = CreateFontToHandle(nullptr, kSize, -1, 2, -1, -1, 0, -1);
    return font;
}

void DeviceLibraryTextLine(benchmark::State& state)
{
    const int font = StartDeviceLibrary();
    if (font < 0) {
        state.SkipWithError("no Direct3D 11 back end");
        return;
    }
    const bool frame = state.range(0) != 0;
    const std::string line = Cp932(kLine);
    const unsigned white = PackScreenColor(255, 255, 255);
    DrawFormattedTextToHandle(10, 100, white, font, "%s", line.c_str());
    FrameTiming::Run(state, "library text " + std::to_string(state.range(0)), [&] {
        if (frame) ClearDrawTarget(nullptr);
        if (state.range(0) != 2) DrawFormattedTextToHandle(10, 100, white, font, "%s", line.c_str());
        if (frame) return PresentScreen() == 0;
        Graphics_Hardware_VertexBatch_Flush(0);
        return true;
    });
    state.counters["chars"] = 40;
    const int before = g_D3D11VertexBatch.DrawCount;
    DrawFormattedTextToHandle(10, 100, white, font, "%s", line.c_str());
    Graphics_Hardware_VertexBatch_Flush(0);
    state.counters["draws"] = g_D3D11VertexBatch.DrawCount - before;
}

// The cold cache on the device path: every glyph rendered and uploaded into the cache texture.
void DeviceLibraryColdCache(benchmark::State& state)
{
    const int font = StartDeviceLibrary();
    if (font < 0) {
        state.SkipWithError("no Direct3D 11 back end");
        return;
    }
    const std::u16string text = ColdText();
    const unsigned white = PackScreenColor(255, 255, 255);
    FrameTiming::Run(state, "library cold cache", [&] {
        Font_ClearGlyphCache(font, nullptr);
        Font_DrawTextWide(0, 200, text.c_str(), static_cast<int>(white), font, 0, 0);
        Graphics_Hardware_VertexBatch_Flush(0);
        return true;
    });
}

// SDL's GL renderer with one texture per glyph, made once from SDL2_ttf.
void SdlRendererTextLine(benchmark::State& state)
{
    PlatformTest::VideoDriverName();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Window* window = SDL_CreateWindow("text", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (TTF_WasInit() == 0) TTF_Init();
    TTF_Font* font = TTF_OpenFont(kIpaGothic, kSize);
    if (renderer == nullptr || font == nullptr) {
        state.SkipWithError("no GL renderer or font");
        return;
    }
    struct Glyph {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0, advance = 0;
    };
    std::map<char16_t, Glyph> glyphs;
    const std::u16string line = kLine;
    for (char16_t c : line) {
        if (glyphs.count(c) != 0) continue;
        Glyph g;
        TTF_GlyphMetrics32(font, c, nullptr, nullptr, nullptr, nullptr, &g.advance);
        SDL_Surface* surface = TTF_RenderGlyph32_Blended(font, c, SDL_Color{255, 255, 255, 255});
        if (surface != nullptr) {
            g.texture = SDL_CreateTextureFromSurface(renderer, surface);
            g.w = surface->w;
            g.h = surface->h;
            SDL_FreeSurface(surface);
        }
        glyphs[c] = g;
    }
    const bool frame = state.range(0) != 0;
    FrameTiming::Run(state, "", [&] {
        if (frame) SDL_RenderClear(renderer);
        int pen = 10;
        if (state.range(0) != 2)
            for (char16_t c : line) {
                const Glyph& g = glyphs[c];
                if (g.texture != nullptr) {
                    const SDL_Rect where{pen, 100, g.w, g.h};
                    SDL_RenderCopy(renderer, g.texture, nullptr, &where);
                }
                pen += g.advance;
            }
        if (frame) {
            SDL_RenderPresent(renderer);
        } else {
            SDL_RenderFlush(renderer);
        }
        return true;
    });
    for (auto& entry : glyphs) SDL_DestroyTexture(entry.second.texture);
    TTF_CloseFont(font);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

BENCHMARK(LibraryTextLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(SdlTtfTextLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibraryColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(SdlTtfColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceLibraryTextLine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeviceLibraryColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(SdlRendererTextLine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
