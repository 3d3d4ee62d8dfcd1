// GDI32's font functions: creating fonts, their records and metrics, glyph bitmaps, glyph
// indexes and text extents, text drawn into a DC, and the listing of installed families.
#include "gdi32/Gdi32Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/PlatformText.h"

using namespace platform;

namespace {

// Text calls here share one path: under UserMutex() they turn the DC into a RealFont through
// FontOfDc, walk the UTF-16 text with NextCode, and ask that font for advances, glyph indexes or
// images. CreateFontW packs its arguments for CreateFontIndirectW, which realises the font before
// a handle exists, so no handle is given out for a font that cannot draw. EnumFontFamiliesExW
// needs no realised font and works from a copied list of families. The stock font is made at first
// need and shared between DCs, so it too is touched only under the lock.
std::unique_ptr<RealFont> g_stockFont;  // what a DC with a stock font draws with

// The bound is tested first, so text[i + 1] is never read past count. A high half at the very end
// is therefore not a pair.
bool IsSurrogatePair(const WCHAR* text, int i, int count)
{
    return i + 1 < count && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
}

// The next character of UTF-16 text; i moves past it.
uint32_t NextCode(const WCHAR* text, int& i, int count)
{
    if (IsSurrogatePair(text, i, count)) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        const uint32_t code = 0x10000 + ((static_cast<uint32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        i += 2;
        return code;
    }
    // An unpaired half comes back as its own code. i moves by at least one on either path, which
    // is what ends the callers' loops; they must call only while i < count.
    return text[i++];
}

// COLORREF keeps red in the low byte, the surface colour keeps it in the third: 0x00332211 becomes
// 0x112233. The top byte is dropped.
uint32_t RgbOf(COLORREF color) { return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF); }

// Serves both record types for the fields they have in common. The first, last, default and break
// characters are bytes in one and WCHARs in the other, so they stay with the caller.
template <class Metrics> void CopyCommonMetrics(const TEXTMETRICW& from, Metrics& to)
{
    to.tmHeight = from.tmHeight;
    to.tmAscent = from.tmAscent;
    to.tmDescent = from.tmDescent;
    to.tmInternalLeading = from.tmInternalLeading;
    to.tmExternalLeading = from.tmExternalLeading;
    to.tmAveCharWidth = from.tmAveCharWidth;
    to.tmMaxCharWidth = from.tmMaxCharWidth;
    to.tmWeight = from.tmWeight;
    to.tmOverhang = from.tmOverhang;
    to.tmDigitizedAspectX = from.tmDigitizedAspectX;
    to.tmDigitizedAspectY = from.tmDigitizedAspectY;
    to.tmItalic = from.tmItalic;
    to.tmUnderlined = from.tmUnderlined;
    to.tmStruckOut = from.tmStruckOut;
    to.tmPitchAndFamily = from.tmPitchAndFamily;
    to.tmCharSet = from.tmCharSet;
}

}  // namespace

namespace platform {

// The caller must hold UserMutex() for as long as it uses the result: the pointer is borrowed from
// the Font object or from g_stockFont. Null means that dc is no DC or that no stock font could be
// made.
RealFont* FontOfDc(HDC dc)
{
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return nullptr;
    GdiObject* selected = LookupGdiObject(d->state.font);
    // The cast also gives null for a null object, so a DC whose font handle finds nothing falls
    // through to the stock font.
    if (auto* font = dynamic_cast<Font*>(selected)) return font->real.get();
    // A failed Create leaves this null, and the next call tries again.
    if (g_stockFont == nullptr) {
        LOGFONTW request{};
        request.lfHeight = 16;
        request.lfWeight = FW_NORMAL;
        request.lfCharSet = SHIFTJIS_CHARSET;
        g_stockFont = RealFont::Create(request);
    }
    return g_stockFont.get();
}

// A null buffer asks for the record's full size. Otherwise at most size bytes are copied and their
// number returned, with a negative size counting as 0.
int Font::ObjectData(int size, void* buffer, bool wide) const
{
    if (wide) {
        if (buffer == nullptr) return static_cast<int>(sizeof(LOGFONTW));
        const int n = std::clamp(size, 0, static_cast<int>(sizeof(LOGFONTW)));
        std::memcpy(buffer, &logFont, static_cast<size_t>(n));
        return n;
    }
    if (buffer == nullptr) return static_cast<int>(sizeof(LOGFONTA));
    LOGFONTA narrow{};
    // Both records have the same layout up to the face name, so that part is copied as bytes and
    // only the name needs converting.
    std::memcpy(&narrow, &logFont, offsetof(LOGFONTA, lfFaceName));
    const std::string name = Utf16ToCp932(WideView(logFont.lfFaceName));
    // Cut to 31 bytes without splitting a double-byte character.
    size_t length = 0;
    while (length < name.size()) {
        const auto lead = static_cast<unsigned char>(name[length]);
        const size_t step = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) ? 2 : 1;
        // The 32nd byte stays zero as terminator. With 30 bytes taken, a double-byte character
        // would make 32, so the loop stops at 30.
        if (length + step > LF_FACESIZE - 1) break;
        length += step;
    }
    std::memcpy(narrow.lfFaceName, name.data(), length);
    const int n = std::clamp(size, 0, static_cast<int>(sizeof(LOGFONTA)));
    std::memcpy(buffer, &narrow, static_cast<size_t>(n));
    return n;
}

}  // namespace platform

HFONT CreateFontIndirectW(const LOGFONTW* request)
{
    // Testing both bounds avoids negating the value, which would overflow for the smallest LONG.
    auto outside = [](LONG v) { return v < -FONT_MAX_PIXELS || v > FONT_MAX_PIXELS; };
    if (request == nullptr || outside(request->lfHeight) || outside(request->lfWidth)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto font = std::make_unique<Font>();
    font->logFont = *request;
    // The caller's name may fill all 32 units without a terminator, and later readers such as
    // ObjectData look for one. The copy is changed, not the caller's record.
    font->logFont.lfFaceName[LF_FACESIZE - 1] = u'\0';
    // RealFont::Create must run with this lock held, and it stays held until the object is in the
    // handle table.
    UserLock lock(UserMutex());
    font->real = RealFont::Create(font->logFont);
    if (font->real == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Ownership passes to the handle table here; on the earlier returns the unique_ptr frees the
    // font.
    return static_cast<HFONT>(InsertGdiObject(std::move(font)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face)
{
    LOGFONTW request{};
    request.lfHeight = height;
    request.lfWidth = width;
    request.lfEscapement = escapement;
    request.lfOrientation = orientation;
    request.lfWeight = weight;
    // Compared with 0 before narrowing: a flag of 0x100 cast straight to BYTE would turn into 0.
    request.lfItalic = static_cast<BYTE>(italic != 0);
    request.lfUnderline = static_cast<BYTE>(underline != 0);
    request.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
    request.lfCharSet = static_cast<BYTE>(charSet);
    request.lfOutPrecision = static_cast<BYTE>(outPrecision);
    request.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    request.lfQuality = static_cast<BYTE>(quality);
    request.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    const std::u16string_view name = WideView(face);
    // At most 31 units are copied, and the zeroed record supplies the terminator.
    std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), request.lfFaceName);
    return CreateFontIndirectW(&request);
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics)
{
    UserLock lock(UserMutex());
    RealFont* font = FontOfDc(dc);
    if (font == nullptr || metrics == nullptr) return FALSE;
    *metrics = font->metrics;
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics)
{
    UserLock lock(UserMutex());
    RealFont* font = FontOfDc(dc);
    if (font == nullptr || metrics == nullptr) return FALSE;
    CopyCommonMetrics(font->metrics, *metrics);
    // These four are the same for every font rather than narrowed from the wide metrics, whose
    // values need not fit a byte.
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFC;
    metrics->tmDefaultChar = 0x1F;
    metrics->tmBreakChar = 0x20;
    return TRUE;
}

DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix)
{
    const bool byIndex = (format & GGO_GLYPH_INDEX) != 0;
    // The index flag can accompany any format, so it is taken off before the comparison. Formats
    // outside this list, outlines among them, are refused.
    const UINT kind = format & ~static_cast<UINT>(GGO_GLYPH_INDEX);
    if (kind != GGO_METRICS && kind != GGO_BITMAP && kind != GGO_GRAY2_BITMAP && kind != GGO_GRAY4_BITMAP &&
        kind != GGO_GRAY8_BITMAP)
        return GDI_ERROR;
    UserLock lock(UserMutex());
    RealFont* font = FontOfDc(dc);
    if (font == nullptr) return GDI_ERROR;
    const bool wantPixels = kind != GGO_METRICS;
    GlyphImage glyph;
    // Pixels are asked for even when the caller only wants the size: RealFont keeps the last glyph
    // with pixels, so the usual second call with a buffer finds it ready. A face without outlines
    // fails here.
    if (!font->Glyph(character, byIndex, true, kind == GGO_BITMAP, matrix, wantPixels, glyph)) return GDI_ERROR;
    if (metrics != nullptr) {
        // A glyph without ink has a 1 x 1 box at the pen position.
        metrics->gmBlackBoxX = glyph.Empty() ? 1 : static_cast<UINT>(glyph.width);
        metrics->gmBlackBoxY = glyph.Empty() ? 1 : static_cast<UINT>(glyph.height);
        metrics->gmptGlyphOrigin = glyph.Empty() ? POINT{0, 0} : POINT{glyph.left, glyph.top};
        metrics->gmCellIncX = static_cast<short>(glyph.advance);
        metrics->gmCellIncY = 0;
    }
    if (kind == GGO_METRICS) return 0;
    // No bytes are needed for an inkless glyph although its metrics report a 1 x 1 box, so a
    // caller must not take 0 for a failure.
    if (glyph.Empty()) return 0;
    // Rows are padded to four bytes. A glyph 9 pixels wide takes 4 bytes a row as a 1-bit bitmap
    // and 12 as a grey one.
    const int pitch = kind == GGO_BITMAP ? ((glyph.width + 31) / 32) * 4 : (glyph.width + 3) & ~3;
    const DWORD needed = static_cast<DWORD>(pitch) * static_cast<DWORD>(glyph.height);
    if (buffer == nullptr || size == 0) return needed;
    if (size < needed) return GDI_ERROR;
    auto* out = static_cast<uint8_t*>(buffer);
    // Clears the row padding, and gives the 1-bit branch zeros to OR its bits into.
    std::memset(out, 0, needed);
    CountGlyphRender();
    const int levels = kind == GGO_GRAY2_BITMAP ? 4 : kind == GGO_GRAY4_BITMAP ? 16 : 64;
    for (int y = 0; y < glyph.height; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        const uint8_t* from = glyph.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(glyph.width);
        for (int x = 0; x < glyph.width; ++x) {
            if (kind == GGO_BITMAP) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in row[1].
                if (from[x] >= 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                // Scales 0-255 to 0-levels inclusive, so 64 levels give 65 values: 255 becomes 64
                // and 128 becomes 32.
                row[x] = static_cast<uint8_t>((from[x] * levels + 127) / 255);
            }
        }
    }
    return needed;
}

DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, GCP_RESULTSW* results, DWORD)
{
    if (count < 0 || (text == nullptr && count > 0)) return 0;
    UserLock lock(UserMutex());
    RealFont* font = FontOfDc(dc);
    if (font == nullptr) return 0;
    UINT glyphs = 0;
    int width = 0;
    // Read before the loop because nGlyphs is both the arrays' capacity on entry and the glyph
    // count on return.
    const UINT room = results != nullptr ? results->nGlyphs : 0;
    for (int i = 0; i < count;) {
        const int first = i;
        const uint32_t code = NextCode(text, i, count);
        const int advance = font->Advance(code);
        if (results != nullptr) {
            if (results->lpGlyphs != nullptr && glyphs < room)
                results->lpGlyphs[glyphs] = static_cast<WCHAR>(font->GlyphIndex(code));
            if (results->lpDx != nullptr && glyphs < room) results->lpDx[glyphs] = advance;
            // Glyph and advance arrays are indexed by character, these three by UTF-16 unit. For a
            // letter, a surrogate pair and a letter, lpOrder becomes 0, 1, 1, 2, and both halves
            // of the pair share one caret position.
            for (int u = first; u < i; ++u) {
                if (results->lpOrder != nullptr && static_cast<UINT>(u) < room) results->lpOrder[u] = glyphs;
                if (results->lpCaretPos != nullptr && static_cast<UINT>(u) < room) results->lpCaretPos[u] = width;
                if (results->lpClass != nullptr && static_cast<UINT>(u) < room) results->lpClass[u] = 0;
            }
        }
        // Added even when the arrays are full, so the returned width covers the whole text.
        width += advance;
        ++glyphs;
    }
    if (results != nullptr) {
        if (results->lpOutString != nullptr)
            std::copy_n(text, std::min<UINT>(static_cast<UINT>(count), room), results->lpOutString);
        results->nGlyphs = std::min(glyphs, room);
        results->nMaxFit = count;
    }
    // Width goes in the low word and height in the high: 100 by 16 gives 0x00100064.
    return (static_cast<DWORD>(width) & 0xFFFF) | (static_cast<DWORD>(font->metrics.tmHeight) << 16);
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size)
{
    if (size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
    UserLock lock(UserMutex());
    RealFont* font = FontOfDc(dc);
    if (font == nullptr) return FALSE;
    int width = 0;
    // The same sum of advances as in TextOutW, so the measured width matches the background box
    // drawn there. Empty text gives width 0 but still the font's height.
    for (int i = 0; i < count;) width += font->Advance(NextCode(text, i, count));
    size->cx = width;
    size->cy = font->metrics.tmHeight;
    return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    if (count < 0 || (text == nullptr && count > 0)) return FALSE;
    UserLock lock(UserMutex());
    RealFont* font = FontOfDc(dc);
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (font == nullptr || d == nullptr) return FALSE;
    const DrawTarget target = DcTarget(dc);
    if (!target.valid) return TRUE;  // a DC that draws nowhere
    const Surface& s = target.surface;
    const bool indexed = s.bpp == 8;
    const uint32_t ink = RgbOf(d->state.textColor), back = RgbOf(d->state.backColor);
    // Every pixel of the call goes through here. The DC's origin is added first, because the clip
    // is compared in surface coordinates, with its right and bottom edges excluded.
    auto plot = [&](int px, int py, bool isInk) {
        px += target.origin.x, py += target.origin.y;
        if (px < target.clip.left || px >= target.clip.right || py < target.clip.top || py >= target.clip.bottom)
            return;
        uint8_t* row = s.Row(py);
        // An 8-bit surface receives 255 for ink and 0 for background; the DC's colours are not
        // used.
        if (indexed) row[px] = isInk ? 255 : 0;
        else WritePixel(s, row, px, isInk ? ink : back);
    };
    // The text's own frame: u along the baseline from (x, y), v down from the cell's top; the
    // escapement (tenths of a degree, counterclockwise) turns it on the surface.
    const auto* selected = dynamic_cast<const Font*>(LookupGdiObject(d->state.font));
    // The remainder makes a full turn of 3600 equal 0, which takes the unrotated path. The stock
    // font is never turned.
    const int escapement = selected != nullptr ? static_cast<int>(selected->logFont.lfEscapement % 3600) : 0;
    const double angle = escapement * 3.14159265358979323846 / 1800.0;
    const double cosine = std::cos(angle), sine = std::sin(angle);
    // A rectangle of the text's frame, [u0, u1) x [v0, v1), filled on the surface.
    auto fill = [&](int u0, int v0, int u1, int v1, bool isInk) {
        if (u1 <= u0 || v1 <= v0) return;
        if (escapement == 0) {
            for (int v = v0; v < v1; ++v)
                for (int u = u0; u < u1; ++u) plot(x + u, y + v, isInk);
            return;
        }
        // A turned rectangle is filled backwards: find the box around its four corners, then map
        // each pixel of that box into the text's frame. Going forwards from u and v would leave
        // holes between rounded positions.
        double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
        for (int corner = 0; corner < 4; ++corner) {
            const double u = corner & 1 ? u1 : u0, v = corner & 2 ? v1 : v0;
            // Surface y grows downwards, hence the minus sign: at 900 the point u = 10, v = 0
            // lands at (0, -10), straight up.
            const double sx = u * cosine + v * sine, sy = -u * sine + v * cosine;
            minX = std::min(minX, sx), maxX = std::max(maxX, sx), minY = std::min(minY, sy), maxY = std::max(maxY, sy);
        }
        for (int py = static_cast<int>(std::floor(minY)); py <= static_cast<int>(std::ceil(maxY)); ++py) {
            for (int px = static_cast<int>(std::floor(minX)); px <= static_cast<int>(std::ceil(maxX)); ++px) {
                const double cx = px + 0.5, cy = py + 0.5;
                // The inverse of the rotation above, taken at the pixel's centre. Change the two
                // together.
                const double u = cx * cosine - cy * sine, v = cx * sine + cy * cosine;
                if (u >= u0 && u < u1 && v >= v0 && v < v1) plot(x + px, y + py, isInk);
            }
        }
    };
    int width = 0;
    // Measured ahead of drawing, since the background must be filled before the first glyph.
    for (int i = 0; i < count;) width += font->Advance(NextCode(text, i, count));
    const TEXTMETRICW& tm = font->metrics;
    // Filled once for the whole run: a box per glyph would wipe out ink that the previous glyph
    // extends into the next cell.
    if (d->state.backMode == OPAQUE) fill(0, 0, width, tm.tmHeight, false);
    MAT2 turn{};
    if (escapement != 0) {
        auto fixed = [](double value) {
            // 16.16 fixed point, split into words: 0.5 gives fract 0x8000 and value 0, and -0.5
            // gives fract 0x8000 and value -1.
            const long v = std::lround(value * 65536.0);
            return FIXED{static_cast<WORD>(v & 0xFFFF), static_cast<short>(v >> 16)};
        };
        turn = MAT2{fixed(cosine), fixed(sine), fixed(-sine), fixed(cosine)};
    }
    int pen = 0;
    for (int i = 0; i < count;) {
        const uint32_t code = NextCode(text, i, count);
        const int advance = font->Advance(code);
        GlyphImage glyph;
        // Outlines are not demanded here, so bitmap faces can draw too. A glyph that fails is
        // skipped, but the pen still advances by its width.
        if (font->Glyph(code, false, false, true, escapement != 0 ? &turn : nullptr, true, glyph)) {
            CountGlyphRender();
            // The glyph's baseline origin on the surface.
            const double u = pen, v = tm.tmAscent;
            // Computed from the whole pen distance for each glyph, so rounding errors do not add
            // up along a slanted line.
            const int ox = x + static_cast<int>(std::lround(u * cosine + v * sine));
            const int oy = y + static_cast<int>(std::lround(-u * sine + v * cosine));
            for (int gy = 0; gy < glyph.height; ++gy)
                for (int gx = 0; gx < glyph.width; ++gx)
                    if (glyph.pixels[static_cast<size_t>(gy * glyph.width + gx)] >= 128)
                        plot(ox + glyph.left + gx, oy - glyph.top + gy, true);
        }
        pen += advance;
    }
    if (tm.tmUnderlined) {
        // Measured down from the cell's top, so the position below the baseline is added to the
        // ascent; the strike-out's is subtracted. Both go through fill and turn with the text.
        const int top = tm.tmAscent + font->underlinePosition;
        fill(0, top, width, top + font->underlineSize, true);
    }
    if (tm.tmStruckOut) {
        const int top = tm.tmAscent - font->strikeoutPosition;
        fill(0, top, width, top + font->strikeoutSize, true);
    }
    MarkDrawn(target, false);
    return TRUE;
}

int EnumFontFamiliesExW(HDC dc, LPLOGFONTW request, FONTENUMPROCW callback, LPARAM param, DWORD)
{
    if (request == nullptr || callback == nullptr) return 0;
    std::vector<FamilyEntry> entries;
    {
        UserLock lock(UserMutex());
        // A null DC is accepted, but any other handle must be a DC.
        if (dc != nullptr && LookupGdiObject(dc, GdiKind::Dc) == nullptr) return 0;
        entries = InstalledFamilies();
    }
    // The search stops at LF_FACESIZE, so a name without a terminator is not read past its array.
    const std::u16string_view face(request->lfFaceName,
                                   std::find(request->lfFaceName, request->lfFaceName + LF_FACESIZE, u'\0') -
                                       request->lfFaceName);
    // Returned when nothing matches; otherwise the result is the last callback's value, and 0 ends
    // the listing.
    int result = 1;
    // The callback runs without the layer's lock: it may call anything.
    for (const FamilyEntry& entry : entries) {
        // DEFAULT_CHARSET lets every charset through, so one family may be reported several times,
        // once for each charset.
        if (request->lfCharSet != DEFAULT_CHARSET && entry.charSet != request->lfCharSet) continue;
        if (!face.empty() && !EqualNoCase(face, entry.name)) continue;
        ENUMLOGFONTEXW font{};
        NEWTEXTMETRICEXW metrics{};
        font.elfLogFont.lfHeight = 16;
        font.elfLogFont.lfWeight = FW_NORMAL;
        font.elfLogFont.lfCharSet = static_cast<BYTE>(entry.charSet);
        font.elfLogFont.lfQuality = DEFAULT_QUALITY;
        // Long names are cut here to 31 units and in elfFullName to 63; the zeroed record
        // terminates both.
        std::copy_n(entry.name.begin(), std::min<size_t>(entry.name.size(), LF_FACESIZE - 1),
                    font.elfLogFont.lfFaceName);
        std::copy_n(entry.name.begin(), std::min<size_t>(entry.name.size(), LF_FULLFACESIZE - 1), font.elfFullName);
        std::u16string_view style = u"Regular", script = ScriptName(entry.charSet);
        std::copy(style.begin(), style.end(), font.elfStyle);
        std::copy_n(script.begin(), std::min<size_t>(script.size(), LF_FACESIZE - 1), font.elfScript);
        // Nominal values, not measured from the face: no font is opened for the listing, and the
        // metrics not set here stay zero.
        metrics.ntmTm.tmHeight = 16;
        metrics.ntmTm.tmWeight = FW_NORMAL;
        metrics.ntmTm.tmCharSet = static_cast<BYTE>(entry.charSet);
        metrics.ntmTm.tmPitchAndFamily = entry.scalable ? TMPF_VECTOR | TMPF_TRUETYPE : 0;
        metrics.ntmTm.ntmSizeEM = 2048;
        // The callback can cast both pointers back to the extended records, whose first members
        // are the ones passed. The records last only for this iteration, so it must copy what it
        // wants to keep.
        result = callback(&font.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&metrics),
                          entry.scalable ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE, param);
        if (result == 0) break;
    }
    return result;
}
