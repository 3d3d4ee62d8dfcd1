// The log lines both device back ends write while choosing their formats: the screen and depth
// formats, the compressed formats and the draw-target formats of the library colour-format
// indices 11-24, and the texture-size and render-target limits.
#pragma once

#include "system/VqLog.h"

namespace ViRez {

inline constexpr const char* GRAPHICS_SCREEN_FORMAT_LINE = "画面のフォーマットは %s です";
inline constexpr const char* GRAPHICS_DEPTH_FORMAT_LINES[3] = {"16bit Zバッファフォーマットは %s です",
                                                               "24bit Zバッファフォーマットは %s です",
                                                               "32bit Zバッファフォーマットは %s です"};
// DXT1-DXT5, each with " <format name> です" or "使えません".
inline constexpr const char* GRAPHICS_DXT_FORMAT_LINES[5] = {
    "ＤＸＴ１テクスチャフォーマットは%s", "ＤＸＴ２テクスチャフォーマットは%s", "ＤＸＴ３テクスチャフォーマットは%s",
    "ＤＸＴ４テクスチャフォーマットは%s", "ＤＸＴ５テクスチャフォーマットは%s"};
// The draw-target formats of indices 11-24 (entry index - 11), each with the format's name.
inline constexpr const char* GRAPHICS_TARGET_FORMAT_LINES[14] = {
    "描画用 16bit カラーフォーマットは %s です",
    "描画用 32bit カラーフォーマットは %s です",
    "描画用アルファ付き 32bit カラーフォーマットは %s です",
    "描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
    "描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
    "描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
    "描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
    "描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
    "描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
    "描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
    "描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
    "描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
    "描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
    "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です"};
inline constexpr const char* GRAPHICS_TARGET_COUNT_LINE = "同時にレンダリングできるバッファの数:%d";
inline constexpr const char* GRAPHICS_TEXTURE_SIZE_LINE = "最大テクスチャサイズ　幅:%d 高さ:%d";

// One compressed format's line (0-4 for DXT1-DXT5): " <name> です" when offered, else "使えません".
inline void Graphics_LogCompressedFormat(int dxt, const char* name, bool offered)
{
    char tail[64] = "使えません";
    if (offered) {
        tail[0] = ' ';
        int n = 1;
        for (const char* p = name; *p != 0 && n < 56; ++p) tail[n++] = *p;
        for (const char* p = " です"; *p != 0 && n < 63; ++p) tail[n++] = *p;
        tail[n] = 0;
    }
    Log_PrintfNarrow(GRAPHICS_DXT_FORMAT_LINES[dxt], tail);
}

}  // namespace ViRez
