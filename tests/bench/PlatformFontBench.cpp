// Rendering one glyph bitmap, the work behind every miss of a font's glyph cache: 1000 distinct
// kanji at 24 pixels from IPA Gothic through GetGlyphOutlineW (size query and grey levels 0-64,
// as a glyph cache asks), against SDL2_ttf rendering the same glyphs (TTF_RenderGlyph32_Shaded,
// 8-bit coverage) from the same file. The kanji are more than SDL2_ttf's own glyph cache keeps,
// so both render every glyph.
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "PlatformWin32.h"

namespace {

const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int kGlyphs = 1000;
constexpr int kSize = 24;

UINT Kanji(int i) { return 0x4E00 + static_cast<UINT>(i) * 19; }

void GdiGlyphs(benchmark::State& state)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-kSize, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, NONANTIALIASED_QUALITY,
                             FIXED_PITCH, u"ＭＳ ゴシック");
    HGDIOBJ old = SelectObject(dc, font);
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    std::vector<uint8_t> buffer(64 * 64);
    int i = 0;
    for (auto _ : state) {
        GLYPHMETRICS gm;
        const UINT code = Kanji(i++ % kGlyphs);
        const DWORD size = GetGlyphOutlineW(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
        if (size == GDI_ERROR || size > buffer.size()) {
            state.SkipWithError("glyph");
            break;
        }
        benchmark::DoNotOptimize(GetGlyphOutlineW(dc, code, GGO_GRAY8_BITMAP, &gm, size, buffer.data(), &identity));
    }
    state.SetItemsProcessed(state.iterations());
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}
BENCHMARK(GdiGlyphs)->Name("glyph_24px/GetGlyphOutlineW_gray8");

void SdlTtfGlyphs(benchmark::State& state)
{
    if (TTF_Init() != 0) {
        state.SkipWithError("TTF_Init");
        return;
    }
    TTF_Font* font = TTF_OpenFont(kIpaGothic, kSize);
    if (font == nullptr) {
        state.SkipWithError("TTF_OpenFont");
        TTF_Quit();
        return;
    }
    const SDL_Color white{255, 255, 255, 255}, black{0, 0, 0, 255};
    int i = 0;
    for (auto _ : state) {
        SDL_Surface* glyph = TTF_RenderGlyph32_Shaded(font, Kanji(i++ % kGlyphs), white, black);
        benchmark::DoNotOptimize(glyph);
        SDL_FreeSurface(glyph);
    }
    state.SetItemsProcessed(state.iterations());
    TTF_CloseFont(font);
    TTF_Quit();
}
BENCHMARK(SdlTtfGlyphs)->Name("glyph_24px/SDL2_ttf_shaded");

}  // namespace
