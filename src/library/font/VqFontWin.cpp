// The GDI half of the font module: the GDI font of a font record with its cell and line
// metrics, the list of installed faces, and one glyph rendered into a bitmap for the cache.
#include <cstring>

#include "font/VqFontInternal.h"
#include "graphics/VqGraphics.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// Makes the GDI font of a record, measures it, and turns single characters into bitmaps that
// Font_CacheGlyph stores. Font_CreatePlatformFont comes first, as it fills the record's metrics
// and platform data; glyphs are then rendered between Font_BeginGlyphRendering and
// Font_EndGlyphRendering. These share the one device context in g_glyph, so the renderings of two
// fonts must not overlap. A face with outlines goes through GetGlyphOutlineW, one without is drawn
// as text into a DIB kept in the record. The enumeration half lists installed faces and also
// serves the face check during creation.
constexpr char16_t DEFAULT_FACE[] = u"ＭＳ ゴシック";
// Room for names when the caller passes no buffer; a longer list stops here, and the count with
// it.
constexpr int ENUM_BLOCK_NAMES = 2048;

// The glyph device context and what it held before, valid between Begin and End.
struct GLYPH_RENDER_STATE {
    HDC Dc;
    HGDIOBJ OldFont;
    // Set only for a font without outlines.
    HGDIOBJ OldBitmap;
    // tmAscent turns a glyph's height above the baseline into an offset from the top of the line.
    TEXTMETRICA Metrics;
};
GLYPH_RENDER_STATE g_glyph;

// An index outside 0 to 4, such as the default setting of -1, gives DEFAULT_CHARSET.
DWORD WindowsCharSet(int index)
{
    static const DWORD table[5] = {DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGEUL_CHARSET, CHINESEBIG5_CHARSET,
                                   GB2312_CHARSET};
    return index >= 0 && index < 5 ? table[index] : DEFAULT_CHARSET;
}

// Travels through the enumeration as its LPARAM. Count is both the number of names kept and the
// index of the next free one.
struct ENUM_REQUEST {
    char16_t (*Names)[FONT_ENUM_NAME_LENGTH];
    int Count;
    int MaxCount;  // 0: no limit
    int Capacity;  // room in Names
};

// Returns 1 to go on with the enumeration and 0 to stop it.
int CALLBACK Font_EnumFaceNamesCallback(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param)
{
    ENUM_REQUEST* request = reinterpret_cast<ENUM_REQUEST*>(param);
    // EnumFontFamiliesExW passes an ENUMLOGFONTEXW behind the LOGFONTW pointer, which is where the
    // full name comes from.
    const ENUMLOGFONTEXW* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    const char16_t* name = full->elfFullName;
    // A leading @ marks the vertical-writing twin of a face, which is left out of the list.
    if (name[0] == u'@') return 1;
    char16_t copy[FONT_ENUM_NAME_LENGTH];
    Char_WideStrNCpy(copy, name, FONT_ENUM_NAME_LENGTH - 1);
    copy[FONT_ENUM_NAME_LENGTH - 1] = 0;
    // GDI can report one face several times, for instance once per charset, so a name already kept
    // is passed over.
    for (int i = 0; i < request->Count; ++i) {
        if (Char_WideStrCmp(request->Names[i], copy) == 0) return 1;
    }
    if (request->Count >= request->Capacity) return 0;
    std::memcpy(request->Names[request->Count], copy, sizeof copy);
    ++request->Count;
    if (request->MaxCount != 0 && request->Count >= request->MaxCount) return 0;
    if (request->Count >= request->Capacity) return 0;
    return 1;
}

// Without a filter lfFaceName stays empty, which makes GDI walk through all faces; a filter is cut
// to the LF_FACESIZE limit.
void Font_EnumFaceNames(ENUM_REQUEST* request, const char16_t* filter, int charSetIndex)
{
    HDC dc = GetDC(nullptr);
    LOGFONTW logFont;
    std::memset(&logFont, 0, sizeof logFont);
    logFont.lfCharSet = static_cast<BYTE>(charSetIndex < 0 ? DEFAULT_CHARSET : WindowsCharSet(charSetIndex));
    if (filter != nullptr) {
        Char_WideStrNCpy(logFont.lfFaceName, filter, LF_FACESIZE - 1);
        logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    logFont.lfPitchAndFamily = 0;
    EnumFontFamiliesExW(dc, &logFont, &Font_EnumFaceNamesCallback, reinterpret_cast<LPARAM>(request), 0);
    ReleaseDC(nullptr, dc);
}

// 1 when the face is installed for the record's charset.
int FaceInstalled(const FONT_HANDLE_DATA* font)
{
    char16_t stackNames[16][FONT_ENUM_NAME_LENGTH];
    char16_t(*names)[FONT_ENUM_NAME_LENGTH] = stackNames;
    void* block = nullptr;
    int count = Font_EnumFontNames(stackNames, 16, font->FaceName, font->CharSetIndex);
    // A full stack array may mean a list cut short, so the names are counted, then fetched again
    // into a block of that size.
    if (count >= 16) {
        count = Font_EnumFontNames(nullptr, 0, font->FaceName, font->CharSetIndex);
        block = count > 0 ? VQ_ALLOC(static_cast<size_t>(count) * 128) : nullptr;
        if (block == nullptr) return 0;
        names = static_cast<char16_t(*)[FONT_ENUM_NAME_LENGTH]>(block);
        // The old count is passed as the limit, so a face installed between the two calls cannot
        // overrun the block.
        count = Font_EnumFontNames(names, count, font->FaceName, font->CharSetIndex);
    }
    char16_t face[FONT_ENUM_NAME_LENGTH];
    // Cut to the same length as the enumerated names, or a long face name would never compare
    // equal.
    Char_WideStrNCpy(face, font->FaceName, FONT_ENUM_NAME_LENGTH - 1);
    face[FONT_ENUM_NAME_LENGTH - 1] = 0;
    int found = 0;
    for (int i = 0; i < count && !found; ++i) found = Char_WideStrCmp(names[i], face) == 0;
    VQ_FREE(block);
    return found;
}

}  // namespace

// With names null the list is gathered in a temporary block and only its count is returned;
// maxCount 0 then means no limit. Returns -1 when that block cannot be had.
int Font_EnumFontNames(char16_t (*names)[FONT_ENUM_NAME_LENGTH], int maxCount, const char16_t* faceFilter,
                       int charSetIndex)
{
    ENUM_REQUEST request{names, 0, maxCount, maxCount};
    void* block = nullptr;
    if (names == nullptr) {
        block = VQ_ALLOC(static_cast<size_t>(ENUM_BLOCK_NAMES) * FONT_ENUM_NAME_LENGTH * sizeof(char16_t));
        if (block == nullptr) return -1;
        request.Names = static_cast<char16_t(*)[FONT_ENUM_NAME_LENGTH]>(block);
        request.Capacity = ENUM_BLOCK_NAMES;
    } else if (maxCount <= 0) {
        return 0;  // a caller's buffer of no stated size holds nothing
    }
    Font_EnumFaceNames(&request, faceFilter, charSetIndex);
    VQ_FREE(block);
    return request.Count;
}

// Creates the font in up to two passes: the first measures the leading, the second asks for a
// taller font to make up for it. Then it derives cell and line size and tests for outlines.
// Returns 0, or -1 on failure.
int Font_CreatePlatformFont(FONT_HANDLE_DATA* font, int faceCheck)
{
    FONT_PLATFORM_DATA& p = font->Platform;
    if (g_Window.Run.DestroySeen != 0) return -1;
    const int factor = Font_GetSampleFactor(font->Kind);
    // Height in rendered pixels: size 16 of a kind with factor 4 is made 64 high.
    const int h = factor * font->Size;
    int extra = 0;
    int secondPass = 0;
    LONG firstHeight = 0;
    TEXTMETRICA metrics;
    HDC dc = nullptr;
    HGDIOBJ oldFont = nullptr;
    // GDI weights run to 1000, so the default thickness 6 becomes 600.
    const DWORD weight = static_cast<DWORD>(font->Thickness) * 100;
    for (;;) {
        // Drops the font of the first pass or of an earlier call; the first pass has already
        // deselected its own.
        if (p.Font != nullptr) {
            DeleteObject(p.Font);
            p.Font = nullptr;
        }
        if (font->FaceName[0] != 0) {
            // CreateFontW substitutes another face for an unknown name instead of failing, so only
            // this check notices a missing one. The record itself then falls back to the default
            // charset.
            if (faceCheck && !FaceInstalled(font)) font->CharSetIndex = 0;
            for (DWORD charSet :
                 {WindowsCharSet(font->CharSetIndex), DWORD{DEFAULT_CHARSET}, DWORD{SHIFTJIS_CHARSET}}) {
                p.Font = CreateFontW(h + extra, 0, 0, 0, static_cast<int>(weight), font->Italic, 0, 0, charSet, 0, 0,
                                     NONANTIALIASED_QUALITY, FIXED_PITCH, font->FaceName);
                if (p.Font != nullptr) break;
            }
            if (p.Font == nullptr) {
                Log_WriteTextUtf16(u"指定のフォントの作成に失敗しました\n");
                return -1;
            }
        } else {
            p.Font = CreateFontW(h + extra, 0, 0, 0, static_cast<int>(weight), font->Italic, 0, 0,
                                 WindowsCharSet(font->CharSetIndex), 0, 0, NONANTIALIASED_QUALITY, FIXED_PITCH,
                                 DEFAULT_FACE);
            // The fallbacks give up italic and the charset first, then the face name, which leaves
            // the choice to GDI.
            if (p.Font == nullptr) {
                p.Font = CreateFontW(h + extra, 0, 0, 0, static_cast<int>(weight), 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                     NONANTIALIASED_QUALITY, FIXED_PITCH, DEFAULT_FACE);
            }
            if (p.Font == nullptr) {
                p.Font = CreateFontW(h + extra, 0, 0, 0, static_cast<int>(weight), 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                     NONANTIALIASED_QUALITY, FIXED_PITCH, nullptr);
            }
            if (p.Font == nullptr) {
                Log_WriteTextUtf16(u"フォントの作成に失敗しました\n");
                return -1;
            }
        }
        dc = CreateCompatibleDC(nullptr);
        if (dc == nullptr) {
            Log_WriteTextUtf16(u"デバイスコンテキストの取得に失敗しました\n");
            return -1;
        }
        oldFont = SelectObject(dc, p.Font);
        GetTextMetricsA(dc, &metrics);
        const LONG lead = metrics.tmExternalLeading + metrics.tmInternalLeading;
        // Leaving here keeps dc and the selected font alive for the outline test below.
        if (secondPass || lead <= 0 || metrics.tmHeight <= 0) break;
        firstHeight = metrics.tmHeight;
        // A face whose leading takes its whole height leaves nothing to enlarge: made again as it was.
        const float ratio = 1.0f - static_cast<float>(lead) / static_cast<float>(metrics.tmHeight);
        // Height 16 with a leading of 4 gives ratio 0.75; 16 / 0.75 is cut to 21, so extra is 5.
        extra = ratio > 0.0f ? static_cast<int>(static_cast<float>(h) / ratio) - h : 0;
        secondPass = 1;
        SelectObject(dc, oldFont);
        DeleteDC(dc);
        dc = nullptr;
    }
    // How much the second pass added to the height, in screen pixels.
    font->LeadingAdjust = static_cast<uint16_t>(secondPass ? (metrics.tmHeight - firstHeight) / factor : 0);
    // Italic cells get 35 percent more width for the slant, plus 5.4 pixels. A widest character of
    // 20 at factor 1 gives 32, against 24 upright.
    font->CellSize = static_cast<uint16_t>(font->Italic ? (metrics.tmMaxCharWidth * 135 / factor + 540) / 100
                                                        : metrics.tmMaxCharWidth / factor + 4);
    font->LineHeight = static_cast<uint16_t>(metrics.tmHeight / factor + 1);

    GLYPHMETRICS glyph;
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    // Asks only for the size of a space. A bitmap face has no outlines and fails here, which
    // selects the DIB route.
    if (GetGlyphOutlineW(dc, u' ', GGO_BITMAP, &glyph, 0, nullptr, &identity) == GDI_ERROR) {
        p.NoOutline = 1;
        // Grey and supersampled kinds need outlines, so only the edge bit survives: 0x03 becomes
        // 0x01.
        if (font->Kind & 2) font->Kind = font->Kind & 1;
        const size_t infoSize = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
        BITMAPINFO* info = static_cast<BITMAPINFO*>(VQ_ALLOC_ZEROED(infoSize));
        if (info == nullptr) {
            SelectObject(dc, oldFont);
            DeleteDC(dc);
            System_FatalError(u"メモリの確保に失敗しました in CFont");
            return -1;
        }
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        // Square, and at least a line high: a face taller than its widest character plus 4 would
        // lose its bottom rows in a DIB of the cell size.
        const int side = font->CellSize > font->LineHeight ? font->CellSize : font->LineHeight;
        info->bmiHeader.biWidth = side;
        // A negative height makes the DIB top-down, so DibBits starts with the top row, as
        // Font_CacheGlyph reads it.
        info->bmiHeader.biHeight = -side;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = 8;
        info->bmiHeader.biCompression = BI_RGB;
        info->bmiHeader.biSizeImage = static_cast<DWORD>(side) * static_cast<DWORD>(side);
        RGBQUAD* colors = info->bmiColors;
        for (int i = 0; i < 256; ++i) {
            colors[i].rgbBlue = static_cast<BYTE>(i);
            colors[i].rgbGreen = 0;
            colors[i].rgbRed = static_cast<BYTE>(i);
        }
        void* bits = nullptr;
        p.Dib = CreateDIBSection(dc, info, DIB_PAL_COLORS, &bits, nullptr, 0);
        p.DibBits = static_cast<uint8_t*>(bits);
        BITMAP bitmap;
        std::memset(&bitmap, 0, sizeof bitmap);
        if (p.Dib != nullptr) GetObjectA(p.Dib, sizeof bitmap, &bitmap);
        p.DibPitch = bitmap.bmWidthBytes;
        // Without a DIB the size is 0 and DibBits null, and creation still succeeds;
        // Font_RenderGlyph then caches characters as empty glyphs.
        p.DibSize = p.Dib != nullptr ? side : 0;
        VQ_FREE(info);
    }
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    return 0;
}

// Deletes the GDI font alone; the glyph buffer and the DIB stay until Font_ReleasePlatformFont.
// The cleared handle makes a second call harmless.
int Font_DeletePlatformFont(FONT_HANDLE_DATA* font)
{
    if (font->Platform.Font != nullptr) DeleteObject(font->Platform.Font);
    font->Platform.Font = nullptr;
    return 0;
}

int Font_ReleasePlatformFont(FONT_HANDLE_DATA* font)
{
    FONT_PLATFORM_DATA& p = font->Platform;
    VQ_FREE(p.GlyphBuffer);
    p.GlyphBuffer = nullptr;
    p.GlyphBufferSize = 0;
    Font_DeletePlatformFont(font);
    if (p.Dib != nullptr) DeleteObject(p.Dib);
    p.Dib = nullptr;
    p.DibBits = nullptr;
    p.DibSize = 0;
    return 0;
}

// Opens the shared device context with the record's font selected. On failure Dc is null again, so
// Font_EndGlyphRendering returns at once.
int Font_BeginGlyphRendering(FONT_HANDLE_DATA* font)
{
    FONT_PLATFORM_DATA& p = font->Platform;
    g_glyph.Dc = CreateCompatibleDC(nullptr);
    g_glyph.OldFont = g_glyph.Dc != nullptr ? SelectObject(g_glyph.Dc, p.Font) : nullptr;
    if (g_glyph.Dc == nullptr || g_glyph.OldFont == nullptr || g_glyph.OldFont == HGDI_ERROR) {
        if (g_glyph.Dc != nullptr) DeleteDC(g_glyph.Dc);
        g_glyph.Dc = nullptr;
        System_FatalError(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
        return -1;
    }
    GetTextMetricsA(g_glyph.Dc, &g_glyph.Metrics);
    if (p.NoOutline) {
        g_glyph.OldBitmap = SelectObject(g_glyph.Dc, p.Dib);
        SetTextColor(g_glyph.Dc, 0xFFFFFF);
        SetBkColor(g_glyph.Dc, 0);
        // An opaque background lets each TextOutW wipe what the previous character left within the
        // new one's extent, the only part read back.
        SetBkMode(g_glyph.Dc, OPAQUE);
    }
    return 0;
}

// Needs the same font as the begin call, because NoOutline decides whether a bitmap has to be put
// back.
int Font_EndGlyphRendering(FONT_HANDLE_DATA* font)
{
    if (g_glyph.Dc == nullptr) return 0;
    SelectObject(g_glyph.Dc, g_glyph.OldFont);
    if (font->Platform.NoOutline) SelectObject(g_glyph.Dc, g_glyph.OldBitmap);
    DeleteDC(g_glyph.Dc);
    g_glyph.Dc = nullptr;
    return 0;
}

// Works only between begin and end for the same font. A failed GDI call returns -1 before the slot
// is touched; a -1 from Font_CacheGlyph comes after the slot's old character was unlinked.
int Font_RenderGlyph(FONT_HANDLE_DATA* font, FONT_GLYPH_ENTRY* slot, unsigned code, int upload)
{
    FONT_PLATFORM_DATA& p = font->Platform;
    HDC dc = g_glyph.Dc;
    char16_t units[4] = {};
    if (p.NoOutline) {
        const int count = Char_EncodeChar(code, TEXTCODE_UTF16LE, units) / 2;
        SIZE extent = {0, 0};
        GetTextExtentPoint32W(dc, units, count, &extent);
        TextOutW(dc, 0, 0, units, count);
        // The DIB is one cell as the font was made: a larger character is cut to it.
        const unsigned width =
            static_cast<unsigned>(extent.cx < p.DibSize ? (extent.cx > 0 ? extent.cx : 0) : p.DibSize);
        const unsigned height =
            static_cast<unsigned>(extent.cy < p.DibSize ? (extent.cy > 0 ? extent.cy : 0) : p.DibSize);
        // Type 5 counts any nonzero byte as ink. The advance is the full extent even where the
        // bitmap was cut.
        return Font_CacheGlyph(font, slot, code, 0, 5, p.DibBits, width, height, static_cast<unsigned>(p.DibPitch), 0,
                               0, extent.cx, upload);
    }
    const int space = code == 0x20 ? 1 : code == g_FontModule.IdeographicSpace ? 2 : 0;
    UINT format = GGO_BITMAP;
    int type = 0;
    switch (font->Kind) {
    case 0x12:
    case 0x13: type = 1; break;
    case 0x22:
    case 0x23: type = 2; break;
    case 0x02:
    case 0x03:
        // The same condition as `wide` in Font_CacheGlyph, so 0-64 levels reach a cache that keeps
        // them and 0-16 levels the others, with no rescaling.
        if (font->TextureCache && font->CacheColorBits == 32) {
            format = GGO_GRAY8_BITMAP, type = 7;
        } else {
            format = GGO_GRAY4_BITMAP, type = 6;
        }
        break;
    default: break;
    }
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    UINT character = code;
    // GetGlyphOutlineW takes a single UTF-16 unit, so a surrogate pair is first turned into a
    // glyph index. U+20BB7, for example, is the pair D842 DFB7.
    if (code > 0xFFFF) {
        Char_EncodeChar(code, TEXTCODE_UTF16LE, units);
        char16_t glyphs[2] = {};
        GCP_RESULTSW results;
        std::memset(&results, 0, sizeof results);
        results.lStructSize = sizeof results;
        results.lpGlyphs = glyphs;
        results.nGlyphs = 2;
        if (GetCharacterPlacementW(dc, units, 2, 0, &results, GCP_GLYPHSHAPE) == 0) {
            Log_WriteTextUtf16(u"Win32API GetCharacterPlacement が失敗しました\n");
            return -1;
        }
        character = glyphs[0];
        format |= GGO_GLYPH_INDEX;
    }
    GLYPHMETRICS metrics;
    // With no buffer this returns the byte size needed and fills in the metrics.
    const DWORD size = GetGlyphOutlineW(dc, character, format, &metrics, 0, nullptr, &identity);
    if (size == GDI_ERROR) {
        Log_WriteTextUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // A space keeps just its advance, still in rendered pixels: 34 at factor 4 is stored as (34 +
    // 2) / 4 = 9.
    if (space != 0) return Font_CacheGlyph(font, slot, code, 1, type, nullptr, 0, 0, 0, 0, 0, metrics.gmCellIncX, 0);
    // No ink, or a size without rows (nothing to divide it by): an empty glyph.
    if (size == 0 || metrics.gmBlackBoxY == 0) {
        return Font_CacheGlyph(font, slot, code, 0, type, nullptr, 0, 0, 0, 0, 0, 0, 0);
    }
    // Outline rows are padded to 4 bytes. A grey box of 18 x 18 takes 360 bytes, so the pitch is
    // 20.
    const unsigned pitch = (size / metrics.gmBlackBoxY) & ~3u;
    // Blank rows surround the bitmap. With 18 rows of pitch 20 and size 360, need is 760 and data
    // starts at 380, leaving one spare row behind it.
    const size_t need = size + (static_cast<size_t>(metrics.gmBlackBoxY) + 2) * pitch;
    // The buffer stays with the record and only grows. Its size is zeroed before the new
    // allocation, so a failure leaves no stale size beside a null pointer.
    if (p.GlyphBuffer == nullptr || static_cast<size_t>(p.GlyphBufferSize) < need) {
        VQ_FREE(p.GlyphBuffer);
        p.GlyphBufferSize = 0;
        p.GlyphBuffer = static_cast<uint8_t*>(VQ_ALLOC(need));
        if (p.GlyphBuffer == nullptr) {
            System_FatalError(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
            return -1;
        }
        p.GlyphBufferSize = static_cast<int>(need);
    }
    std::memset(p.GlyphBuffer, 0, need);
    uint8_t* data = p.GlyphBuffer + (static_cast<size_t>(metrics.gmBlackBoxY) + 1) * pitch;
    if (GetGlyphOutlineW(dc, character, format, &metrics, size, data, &identity) == GDI_ERROR) {
        Log_WriteTextUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // The origin is measured upward from the baseline, so ascent 14 and origin 12 put the glyph 2
    // rows below the top of the line. Font_CacheGlyph reduces these values to screen pixels.
    return Font_CacheGlyph(font, slot, code, 0, type, data, metrics.gmBlackBoxX, metrics.gmBlackBoxY, pitch,
                           metrics.gmptGlyphOrigin.x, g_glyph.Metrics.tmAscent - metrics.gmptGlyphOrigin.y,
                           metrics.gmCellIncX, upload);
}

}  // namespace ViRez
