// Text drawing on the software path: a 40-character line of kana, kanji and ASCII at 24 pixels,
// anti-aliased (kind 2), drawn with DrawFormattedTextToHandle into the 640 x 480 16-bit screen
// with a warm glyph cache, against SDL2_ttf rendering the same line from IPA Gothic
// (TTF_RenderUTF8_Blended) and blitting it onto an RGB565 surface. Beside it, a cold cache: 200
// distinct kanji with the cache emptied (library) or the font opened anew (SDL2_ttf) each time.
// Needs a display (xvfb-run) or SDL's offscreen driver.
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "PlatformTest.h"
#include "SoftwareLibraryStart.h"
#include "ViRez.h"
#include "font/VqFont.h"
#include "graphics/VqGraphics.h"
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

BENCHMARK(LibraryTextLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(SdlTtfTextLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibraryColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(SdlTtfColdCache)->Unit(benchmark::kMillisecond);
