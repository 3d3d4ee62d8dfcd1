// GDI's font calls take sizes, characters, formats, matrices and text from their callers: any
// of them must give a result or a clean failure, never a fault, and a glyph bitmap must fit the
// size reported for it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PlatformWin32.h"

namespace {

// Aborting turns a wrong result into a crash, so the fuzzer notices more than memory faults.
void Check(bool condition)
{
    if (!condition) std::abort();
}

// Past the end Take gives zeros, and a value cut short keeps its first bytes, so calls late in a
// round still get defined arguments.
struct Reader {
    const uint8_t* data;
    size_t size;
    template <class T> T Take()
    {
        T value{};
        const size_t n = size < sizeof(T) ? size : sizeof(T);
        if (n > 0) std::memcpy(&value, data, n);
        data += n, size -= n;
        return value;
    }
};

// The font call picks an entry with % 6, so that number must change along with the table.
const char16_t* const kFaces[] = {u"", u"ＭＳ ゴシック", u"MS PGothic", u"DejaVu Sans", u"No Such Face", u"IPAGothic"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    // Heights run from -599 to 599; GDI reads a negative one as character height and a positive
    // one as cell height.
    const int height = in.Take<int16_t>() % 600;
    const int width = in.Take<int8_t>();
    const int weight = in.Take<uint8_t>() * 4;
    // Bits are shared between choices: 0x83 asks for italic, face 65 % 6 = 5, an 8-bit bitmap and
    // a transparent background.
    const uint8_t flags = in.Take<uint8_t>();
    const int charSet = in.Take<uint8_t>();
    HFONT font = CreateFontW(height, width, 0, 0, weight, flags & 1, 0, 0, charSet, 0, 0, NONANTIALIASED_QUALITY,
                             FIXED_PITCH, kFaces[(flags >> 1) % 6]);
    if (font == nullptr) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = SelectObject(dc, font);
    // An 8-bit bitmap with biClrUsed 0 has a table of 256 colours behind its header, so the room
    // for it must be there.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } info{};
    info.header = BITMAPINFOHEADER{
        sizeof(BITMAPINFOHEADER), 40, -30, 1, static_cast<WORD>(flags & 0x80 ? 8 : 32), BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, dib);
    SetBkMode(dc, flags & 0x40 ? OPAQUE : TRANSPARENT);
    std::vector<uint8_t> buffer;
    // A round starts only with a full code left; its format and matrix may run into the zeros. It
    // uses at least four bytes, so the loop ends.
    while (in.size >= 4) {
        const uint32_t code = in.Take<uint32_t>();
        const uint8_t format = in.Take<uint8_t>();
        // The identity matrix, as each FIXED lists its fraction before its whole part.
        MAT2 matrix{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        if (format & 0x40) matrix = in.Take<MAT2>();
        GLYPHMETRICS gm{};
        const UINT ggo = (format & 7) | (format & 0x80 ? GGO_GLYPH_INDEX : 0);
        // Without a buffer the call only reports the size needed, which the second call must then
        // match.
        const DWORD need = GetGlyphOutlineW(dc, code, ggo, &gm, 0, nullptr, &matrix);
        if (need != GDI_ERROR && need > 0 && need < (1u << 24)) {
            // Sixteen marked bytes follow the reported size; a changed one shows that the glyph
            // was written past it.
            buffer.assign(need + 16, 0xA5);
            Check(GetGlyphOutlineW(dc, code, ggo, &gm, need, buffer.data(), &matrix) == need);
            for (size_t i = need; i < buffer.size(); ++i) Check(buffer[i] == 0xA5);
            // The size must split into whole rows of a multiple of four bytes: 144 bytes for 12
            // rows make 12 a row.
            Check(gm.gmBlackBoxY > 0 && need % gm.gmBlackBoxY == 0 && (need / gm.gmBlackBoxY) % 4 == 0);
        }
        // Raw 16-bit units, so lone surrogates and zeros can occur in the text.
        const WCHAR text[3] = {static_cast<WCHAR>(code), static_cast<WCHAR>(code >> 16), static_cast<WCHAR>(format)};
        SIZE extent{};
        Check(GetTextExtentPoint32W(dc, text, 3, &extent) == TRUE);
        TextOutW(dc, static_cast<int8_t>(format), static_cast<int8_t>(code >> 8), text, 3);
        WCHAR glyphs[2];
        GCP_RESULTSW results{};
        results.lStructSize = sizeof results;
        results.lpGlyphs = glyphs;
        // nGlyphs goes in as the room in glyphs and comes back as the number used, so it must not
        // grow.
        results.nGlyphs = 2;
        GetCharacterPlacementW(dc, text, 2, 0, &results, GCP_GLYPHSHAPE);
        Check(results.nGlyphs <= 2);
    }
    // The old objects go back in first, because GDI objects should not be deleted while selected
    // into a device context.
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    DeleteObject(dib);
    DeleteObject(font);
    DeleteDC(dc);
    return 0;
}
