// GDI fonts: cell and em heights, glyph bitmaps in their three formats, the Japanese default
// faces and fallback faces, glyph indexes of characters beyond the basic plane, the family list,
// a bitmap-only face drawn with TextOutW into an 8-bit DIB, synthesised styles, and hostile calls.
#include <gtest/gtest.h>

#include "TestPrecondition.h"
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "BitmapFontSupport.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"

namespace {

// Fonts are asked for by face name, and what GDI returns is checked against a second request,
// FreeType's own answer or pixels read back from a DIB. Most tests make a font with MakeFont, hand
// it to a FontDc and fetch bitmaps with GetGlyph; the drawing tests select a DIB and use TextOutW.
// The fixture compares the number of live GDI objects before and after each test, so whatever a
// test creates must be deleted by its end. A render counter shows which calls really rasterise.
// The Japanese faces are expected to draw from the font file named here.
const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// A positive height asks for the cell and a negative one for the em. The zero width leaves the
// proportions to the face. The caller owns the font; null means the request was refused, which the
// hostile calls rely on.
HFONT MakeFont(int height, const char16_t* face, int charSet = SHIFTJIS_CHARSET, int weight = FW_NORMAL, int italic = 0)
{
    return CreateFontW(height, 0, 0, 0, weight, italic, 0, 0, charSet, 0, 0, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// A memory DC with one font selected; deselects and deletes both at the end.
class FontDc {
public:
    // Takes over the font. With a null font the DC keeps its stock font, and nothing is put back
    // or deleted at the end.
    explicit FontDc(HFONT font) : dc_(CreateCompatibleDC(nullptr)), font_(font)
    {
        if (font_ != nullptr) old_ = SelectObject(dc_, font_);
    }
    ~FontDc()
    {
        // The old font goes back first because DeleteObject refuses a font that is still selected.
        // It would then stay alive and upset the fixture's object count.
        if (old_ != nullptr) SelectObject(dc_, old_);
        DeleteDC(dc_);
        if (font_ != nullptr) DeleteObject(font_);
    }
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_ = nullptr;
};

// A size of GDI_ERROR means the call failed, while 0 is a success without a bitmap, as for a
// space, and the metrics still count. Otherwise bits holds exactly size bytes.
struct Glyph {
    DWORD size = GDI_ERROR;
    GLYPHMETRICS metrics{};
    std::vector<uint8_t> bits;
};

// Each FIXED is written fraction first, so {0, 1} is 1.0. The order is eM11, eM12, eM21, eM22,
// which puts the ones on the diagonal.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Works in GDI's two steps: a call without a buffer returns the size, and a second one fills a
// buffer of just that size. Code is a character, or a glyph index if format includes
// GGO_GLYPH_INDEX.
Glyph GetGlyph(HDC dc, UINT code, UINT format)
{
    Glyph g;
    g.size = GetGlyphOutlineW(dc, code, format, &g.metrics, 0, nullptr, &kIdentity);
    if (g.size == GDI_ERROR || g.size == 0) return g;
    // The filler is not zero, so padding that the renderer fails to clear shows up in the checks
    // that expect zeros there.
    g.bits.assign(g.size, 0xCD);
    const DWORD written = GetGlyphOutlineW(dc, code, format, &g.metrics, g.size, g.bits.data(), &kIdentity);
    // A second call that disagrees with the first is turned into GDI_ERROR, so callers have a
    // single failure value to test.
    if (written != g.size) g.size = GDI_ERROR;
    return g;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VQ_REQUIRE_PRECONDITION(std::filesystem::exists(kIpaGothic), "IPA Gothic is not installed (scripts/setup)");
        objectsBefore_ = PlatformTest::LiveGdiObjectCount();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test before its clean-up lines, so objects left then say
        // nothing new. A skipped test has no count worth comparing.
        if (!HasFatalFailure() && !IsSkipped()) {
            EXPECT_EQ(PlatformTest::LiveGdiObjectCount(), objectsBefore_) << "a GDI object was left";
        }
    }
    long objectsBefore_ = 0;
};

TEST_F(FontTest, PositiveHeightIsTheCellNegativeTheEm)
{
    // With 24 the whole cell is 24 high. With -24 the cell less its internal leading is 24, and
    // the cell itself may be higher.
    for (int height : {24, -24, 13, -40}) {
        FontDc f(MakeFont(height, u"ＭＳ ゴシック"));
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(f.dc(), &tm)) << height;
        if (height > 0) {
            EXPECT_EQ(tm.tmHeight, height);
        } else {
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -height) << "em";
        }
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        EXPECT_GE(tm.tmInternalLeading, 0);
        EXPECT_GE(tm.tmExternalLeading, 0);
        EXPECT_GT(tm.tmMaxCharWidth, 0);
        EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
        // The same request gives the same metrics every time.
        FontDc again(MakeFont(height, u"ＭＳ ゴシック"));
        TEXTMETRICA tm2{};
        ASSERT_TRUE(GetTextMetricsA(again.dc(), &tm2));
        EXPECT_EQ(std::memcmp(&tm, &tm2, sizeof tm), 0);
    }
}

TEST_F(FontTest, CellGrownByTheLeadingHasTheRequestedEm)
{
    // A caller that wants characters of size H without leading asks again for a taller cell.
    for (int size : {12, 16, 24, 40}) {
        TEXTMETRICA first{}, second{};
        {
            FontDc f(MakeFont(size, u"ＭＳ ゴシック"));
            ASSERT_TRUE(GetTextMetricsA(f.dc(), &first));
        }
        const int lead = first.tmExternalLeading + first.tmInternalLeading;
        // Without leading the extra height below would be 0, and the second request would only
        // repeat the first.
        ASSERT_GT(lead, 0) << size;
        // Scales the cell so that what remains after the leading is the wanted size. With size 16,
        // a cell of 16 and leading of 2, 16 / (1 - 2/16) is 18.28, cut to 18, so extra is 2. The
        // cut and the rounding of the metrics are why the check below allows a difference of 1.
        const int extra = static_cast<int>(size / (1.0f - static_cast<float>(lead) / first.tmHeight)) - size;
        FontDc g(MakeFont(size + extra, u"ＭＳ ゴシック"));
        ASSERT_TRUE(GetTextMetricsA(g.dc(), &second));
        EXPECT_EQ(second.tmHeight, size + extra);
        EXPECT_NEAR(second.tmHeight - second.tmInternalLeading - second.tmExternalLeading, size, 1) << size;
    }
}

TEST_F(FontTest, GlyphBitmapFormats)
{
    FontDc f(MakeFont(24, u"ＭＳ ゴシック"));
    struct Case {
        UINT format;
        // The highest value of a pixel in the grey formats, which both use one byte per pixel. It
        // is 64 and 16, not 63 and 15, because 0 counts as a level too.
        int maxLevel;
    };
    for (Case c : {Case{GGO_GRAY8_BITMAP, 64}, Case{GGO_GRAY4_BITMAP, 16}, Case{GGO_BITMAP, 1}}) {
        const long rendersBefore = PlatformTest::GlyphRenderCount();
        Glyph g = GetGlyph(f.dc(), 'A', c.format);
        ASSERT_NE(g.size, GDI_ERROR) << c.format;
        ASSERT_GT(g.size, 0u);
        EXPECT_EQ(PlatformTest::GlyphRenderCount(), rendersBefore + 1) << "the size query renders nothing";
        // The division drops any remainder, so the next line multiplies back: 50 bytes in 12 rows
        // would give a pitch of 4 and only 48 bytes.
        const UINT pitch = g.size / g.metrics.gmBlackBoxY;
        EXPECT_EQ(g.size, pitch * g.metrics.gmBlackBoxY);
        EXPECT_EQ(pitch % 4, 0u);
        EXPECT_GT(g.metrics.gmCellIncX, 0);
        EXPECT_GT(g.metrics.gmptGlyphOrigin.y, 0) << "the top is above the baseline";
        if (c.format == GGO_BITMAP) {
            // One bit per pixel, with rows filled up to whole 32-bit words: a box 11 wide takes 4
            // bytes a row, one 33 wide takes 8.
            EXPECT_EQ(pitch, (g.metrics.gmBlackBoxX + 31) / 32 * 4);
            // Bits right of the box stay clear; the top row has ink (the box is tight).
            bool topInk = false;
            // The leftmost pixel is the highest bit of its byte, so x = 9 is read from byte 1
            // after a shift by 6.
            for (UINT x = 0; x < g.metrics.gmBlackBoxX; ++x) topInk |= (g.bits[x / 8] >> (7 - x % 8)) & 1;
            EXPECT_TRUE(topInk);
            for (UINT y = 0; y < g.metrics.gmBlackBoxY; ++y)
                for (UINT x = g.metrics.gmBlackBoxX; x < pitch * 8; ++x)
                    ASSERT_EQ((g.bits[y * pitch + x / 8] >> (7 - x % 8)) & 1, 0) << x << "," << y;
        } else {
            // One byte per pixel, rounded up to a multiple of four: a box 13 wide has a pitch of
            // 16.
            EXPECT_EQ(pitch, (g.metrics.gmBlackBoxX + 3) & ~3u);
            const int top = *std::max_element(g.bits.begin(), g.bits.end());
            EXPECT_EQ(top, c.maxLevel) << "full coverage reaches the top level";
            for (UINT y = 0; y < g.metrics.gmBlackBoxY; ++y)
                for (UINT x = g.metrics.gmBlackBoxX; x < pitch; ++x) ASSERT_EQ(g.bits[y * pitch + x], 0);
        }
    }
    // A space: nothing to draw, but an advance.
    for (UINT format : {UINT{GGO_BITMAP}, UINT{GGO_GRAY8_BITMAP}}) {
        Glyph space = GetGlyph(f.dc(), ' ', format);
        // A size of 0 differs from GDI_ERROR: the call succeeds, and the metrics give a 1 x 1 box
        // instead of an empty one.
        EXPECT_EQ(space.size, 0u);
        EXPECT_GT(space.metrics.gmCellIncX, 0);
        EXPECT_EQ(space.metrics.gmBlackBoxX, 1u);
        EXPECT_EQ(space.metrics.gmBlackBoxY, 1u);
    }
}

TEST_F(FontTest, JapaneseDefaultFacesAndFallbacksDrawIpaGothic)
{
    FontDc ipa(MakeFont(-24, u"IPAGothic"));
    Glyph reference = GetGlyph(ipa.dc(), u'あ', GGO_GRAY8_BITMAP);
    ASSERT_GT(reference.size, 0u);
    // Glyph 0 is the one a font draws for characters it lacks. If the reference were that glyph,
    // the comparisons below could all pass without a single kana being drawn.
    Glyph notdef = GetGlyph(ipa.dc(), 0, GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX);
    EXPECT_TRUE(notdef.bits != reference.bits);
    struct Case {
        const char16_t* face;
        int charSet;
    };
    // The default faces by both names, no face at all, and a face without kana (DejaVu Sans)
    // whose 'あ' comes from the fallback at the same size.
    for (Case c :
         {Case{u"ＭＳ ゴシック", SHIFTJIS_CHARSET}, Case{u"MS Gothic", DEFAULT_CHARSET}, Case{u"", SHIFTJIS_CHARSET},
          Case{u"", DEFAULT_CHARSET}, Case{u"DejaVu Sans", ANSI_CHARSET}, Case{u"No Such Face", SHIFTJIS_CHARSET}}) {
        FontDc f(MakeFont(-24, c.face, c.charSet));
        Glyph g = GetGlyph(f.dc(), u'あ', GGO_GRAY8_BITMAP);
        EXPECT_EQ(g.bits, reference.bits) << std::string(reinterpret_cast<const char*>(c.face));
        EXPECT_EQ(g.metrics.gmCellIncX, reference.metrics.gmCellIncX);
    }
}

// UTF-16 of code points, and the glyph indexes GetCharacterPlacementW gives for them (room for
// two); the extent it returns.
std::u16string Utf16(std::initializer_list<uint32_t> codes)
{
    std::u16string out;
    for (uint32_t code : codes) {
        if (code < 0x10000) {
            out.push_back(static_cast<char16_t>(code));
        } else {
            // Splits the code into two groups of ten bits. For 0x2A6B2, less 0x10000 is 0x1A6B2,
            // whose upper part 0x69 gives 0xD869; the lower ten bits, 0x2B2, give 0xDEB2. The low
            // half needs no subtraction because 0x10000 has those bits clear.
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
    }
    return out;
}

// The array reference fixes the room at two, the same number that nGlyphs passes in. The call
// overwrites nGlyphs with the number of glyphs it filled. The extent holds the width in its low
// word and the height in its high word; 0 means failure.
DWORD PlaceGlyphs(HDC dc, const std::u16string& text, WCHAR (&glyphs)[2], UINT* count = nullptr)
{
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    results.nGlyphs = 2;
    const DWORD extent = GetCharacterPlacementW(dc, text.data(), static_cast<int>(text.size()), 0, &results,
                                                GCP_GLYPHSHAPE);
    if (count != nullptr) *count = results.nGlyphs;
    return extent;
}

TEST_F(FontTest, SurrogatePairGivesFreeTypesGlyphIndex)
{
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kIpaGothic, 0, &face), 0);
    const uint32_t code = 0x2A6B2;
    // Asks FreeType directly, so the expected index does not come from the code under test.
    const FT_UInt expected = FT_Get_Char_Index(face, code);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // FreeType answers 0 for a character the font lacks, and comparing with that would prove
    // nothing.
    ASSERT_NE(expected, 0u);

    FontDc f(MakeFont(24, u"ＭＳ ゴシック"));
    WCHAR glyphs[2] = {0xFFFF, 0xFFFF};
    UINT count = 0;
    const DWORD extent = PlaceGlyphs(f.dc(), Utf16({code}), glyphs, &count);
    ASSERT_NE(extent, 0u);
    // The text is two UTF-16 units long but stands for one character, so it gives one glyph.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(glyphs[0], expected);
    EXPECT_EQ(extent >> 16, 24u);
    // Asked for by that index, the glyph has ink.
    Glyph g = GetGlyph(f.dc(), glyphs[0], GGO_GRAY4_BITMAP | GGO_GLYPH_INDEX);
    EXPECT_GT(g.size, 0u);
    // The width reported for the text must be the advance of its only glyph, here fetched by
    // index.
    EXPECT_EQ(static_cast<DWORD>(g.metrics.gmCellIncX), extent & 0xFFFF);
}

TEST_F(FontTest, SurrogatePairOnlyAFallbackFaceHasGetsAnIndexThatDrawsIt)
{
    // DejaVu Sans lacks the CJK character; IPA Gothic, a fallback face, has it.
    const uint32_t code = 0x2A6B2;
    FontDc f(MakeFont(24, u"DejaVu Sans", ANSI_CHARSET));
    WCHAR glyphs[2] = {0, 0};
    ASSERT_NE(PlaceGlyphs(f.dc(), Utf16({code}), glyphs), 0u);
    // An index of 0 would be the missing glyph, so the fallback has to supply another number even
    // though the selected face has no glyph for this character.
    ASSERT_NE(glyphs[0], 0);
    const Glyph byIndex = GetGlyph(f.dc(), glyphs[0], GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX);
    // The code point goes in whole here, as a UINT, not as a surrogate pair. Both routes must end
    // at the same bitmap.
    const Glyph byCode = GetGlyph(f.dc(), code, GGO_GRAY8_BITMAP);
    EXPECT_GT(byIndex.size, 0u);
    EXPECT_EQ(byIndex.bits, byCode.bits);
    // The same character gets the same index again; a second one gets the next.
    WCHAR again[2] = {0, 0};
    // Four units make two characters, which just fit the array.
    ASSERT_NE(PlaceGlyphs(f.dc(), Utf16({code, 0x20B9F}), again), 0u);
    EXPECT_EQ(again[0], glyphs[0]);
    EXPECT_EQ(again[1], glyphs[0] + 1);
}

// The three vectors run in parallel: entry i of each comes from the same callback. The default of
// -1 never equals a size, so the listing runs to its end.
struct Listing {
    std::vector<std::u16string> names;
    std::vector<int> charSets;
    std::vector<DWORD> types;
    int stopAfter = -1;
};

// The Listing arrives through param. The enumeration passes a pointer to the LOGFONTW at the start
// of a larger ENUMLOGFONTEXW, which is why the cast can reach the full name.
int CALLBACK Collect(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param)
{
    auto* listing = reinterpret_cast<Listing*>(param);
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    listing->names.emplace_back(full->elfFullName);
    listing->charSets.push_back(font->lfCharSet);
    listing->types.push_back(type);
    // Returning 0 ends the enumeration. The name has been added by now, so a stopAfter of 1 stops
    // at the first family.
    return static_cast<int>(listing->names.size()) == listing->stopAfter ? 0 : 1;
}

TEST_F(FontTest, FamilyListing)
{
    LOGFONTW request{};
    request.lfCharSet = SHIFTJIS_CHARSET;
    Listing japanese;
    // The result is the last value Collect returned, so 1 means that no callback stopped the
    // listing.
    EXPECT_EQ(EnumFontFamiliesExW(nullptr, &request, Collect, reinterpret_cast<LPARAM>(&japanese), 0), 1);
    for (const char16_t* name : {u"ＭＳ ゴシック", u"MS Gothic", u"IPAGothic"})
        EXPECT_NE(std::find(japanese.names.begin(), japanese.names.end(), name), japanese.names.end());
    for (int charSet : japanese.charSets) EXPECT_EQ(charSet, SHIFTJIS_CHARSET);

    request.lfCharSet = DEFAULT_CHARSET;
    Listing all;
    EnumFontFamiliesExW(nullptr, &request, Collect, reinterpret_cast<LPARAM>(&all), 0);
    EXPECT_GT(all.names.size(), japanese.names.size());
    for (const std::u16string& name : all.names) {
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name[0], u'@') << "no vertical-writing names";
    }

    // The seven units are the face name in small full-width letters. The rest of the array is
    // still zero from the initialiser and ends the string.
    std::copy_n(u"ｍｓ ゴシック", 7, request.lfFaceName);  // names compare without case
    Listing one;
    EnumFontFamiliesExW(nullptr, &request, Collect, reinterpret_cast<LPARAM>(&one), 0);
    // The names come back in the face's own spelling, not the one asked for, and the family is
    // listed twice.
    EXPECT_EQ(one.names, (std::vector<std::u16string>{u"ＭＳ ゴシック", u"ＭＳ ゴシック"}));

    Listing stopped;
    stopped.stopAfter = 1;
    // With the name cleared all families match again, so it is the callback that ends the listing
    // after one entry.
    std::fill(std::begin(request.lfFaceName), std::end(request.lfFaceName), u'\0');
    EXPECT_EQ(EnumFontFamiliesExW(nullptr, &request, Collect, reinterpret_cast<LPARAM>(&stopped), 0), 0);
    EXPECT_EQ(stopped.names.size(), 1u);
}


TEST_F(FontTest, BitmapFaceHasNoOutlinesAndDrawsIntoAnEightBitDib)
{
    const std::string path = WriteBitmapFontFile();
    ASSERT_TRUE(PlatformTest::AddFontFile(path));
    // The checks below still list and draw the face, so they also show that it no longer needs its
    // path.
    std::filesystem::remove(path);  // the face is open already
    EXPECT_FALSE(PlatformTest::AddFontFile(path + ".missing"));
    const std::string notAFont = path + ".txt";
    // Starts with the keyword of a bitmap font file but has nothing behind it, so the loader has
    // to reject the content and not just the path.
    std::ofstream(notAFont) << "STARTFONT but nothing else";
    EXPECT_FALSE(PlatformTest::AddFontFile(notAFont));
    std::filesystem::remove(notAFont);

    LOGFONTW request{};
    request.lfCharSet = DEFAULT_CHARSET;
    std::copy_n(u"VqTestBitmap", 12, request.lfFaceName);
    Listing listed;
    EnumFontFamiliesExW(nullptr, &request, Collect, reinterpret_cast<LPARAM>(&listed), 0);
    ASSERT_FALSE(listed.names.empty());
    EXPECT_EQ(listed.types[0], static_cast<DWORD>(RASTER_FONTTYPE));

    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = MakeFont(16, u"VqTestBitmap", DEFAULT_CHARSET);
    ASSERT_NE(font, nullptr);
    HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_EQ(tm.tmAscent, 12);
    GLYPHMETRICS gm{};
    // Even a space fails here, whereas an outline face answers 0 for it: this face has no outlines
    // to ask for at all.
    EXPECT_EQ(GetGlyphOutlineW(dc, ' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(dc, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"A", 1, &extent));
    EXPECT_EQ(extent.cx, 8);
    EXPECT_EQ(extent.cy, 16);

    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    // The negative height makes the DIB top-down, so row 0 in memory is the top row and the pixel
    // loop needs no flipping.
    info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 20, -20, 1, 8, BI_RGB, 400, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i) info->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(i), 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, info, DIB_PAL_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(dib, sizeof bm, &bm), static_cast<int>(sizeof bm));
    // Any value other than the background's 0 would do: it tells pixels that the text never
    // touched from those that the opaque background painted. The row width is read from the bitmap
    // because DIB rows may carry padding.
    std::memset(bits, 0x33, static_cast<size_t>(bm.bmWidthBytes) * 20);
    HGDIOBJ oldBitmap = SelectObject(dc, dib);
    SetTextColor(dc, 0xFFFFFF);
    SetBkColor(dc, 0);
    SetBkMode(dc, OPAQUE);
    const long rendersBefore = PlatformTest::GlyphRenderCount();
    // The cells are 8 x 16, so from (2, 1) the space covers x 2 to 9 and the A covers x 10 to 17,
    // both in rows 1 to 16.
    EXPECT_TRUE(TextOutW(dc, 2, 1, u" A", 2));
    // One render for each character: the space is a bitmap in this face and counts like the A.
    EXPECT_EQ(PlatformTest::GlyphRenderCount(), rendersBefore + 2);
    const auto* pixels = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint8_t p = pixels[y * bm.bmWidthBytes + x];
            const bool inCell = x >= 2 && x < 18 && y >= 1 && y < 17;
            const bool inA = x >= 10 && x < 18 && y >= 1 && y < 17;
            // The whole cell has to be inked, so the A of the test font is a solid block and a
            // shift by one pixel is noticed.
            if (inA) ASSERT_NE(p, 0) << x << "," << y;
            else if (inCell) ASSERT_EQ(p, 0) << x << "," << y;
            else ASSERT_EQ(p, 0x33) << "outside the text " << x << "," << y;
        }
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    DeleteObject(dib);
    DeleteObject(font);
    DeleteDC(dc);
}

// Text drawn by TextOutW into a 128 x 128 8-bit DIB with a font of the given escapement,
// underline and strike-out; the ink bounding box and the ink per row.
struct TextOutInk {
    // The box starts inside out, so the first inked pixel sets all four edges through min and max.
    // Right and bottom lie one past the ink. If nothing is drawn the box stays inverted.
    RECT box{128, 128, 0, 0};
    std::vector<int> rowInk = std::vector<int>(128, 0);
};

TextOutInk DrawWithStyle(const char16_t* text, int x, int y, int escapement, DWORD underline, DWORD strikeOut)
{
    TextOutInk ink;
    HDC dc = CreateCompatibleDC(nullptr);
    // Escapement counts in tenths of a degree and is passed as the orientation too, so the
    // characters turn together with the line.
    HFONT font = CreateFontW(20, 0, escapement, escapement, FW_NORMAL, 0, underline, strikeOut, SHIFTJIS_CHARSET, 0, 0,
                             NONANTIALIASED_QUALITY, FIXED_PITCH, u"ＭＳ ゴシック");
    HGDIOBJ oldFont = SelectObject(dc, font);
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* header = reinterpret_cast<BITMAPINFO*>(info.data());
    // At 128 pixels of one byte a row is already a multiple of four, so there is no padding and py
    // * 128 + px finds the pixel.
    header->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 128, -128, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, header, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, dib);
    std::memset(bits, 0, 128 * 128);
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, x, y, text, static_cast<int>(std::char_traits<char16_t>::length(text)));
    const auto* pixels = static_cast<const uint8_t*>(bits);
    for (int py = 0; py < 128; ++py) {
        for (int px = 0; px < 128; ++px) {
            if (pixels[py * 128 + px] == 0) continue;
            ++ink.rowInk[static_cast<size_t>(py)];
            ink.box.left = std::min<LONG>(ink.box.left, px);
            ink.box.top = std::min<LONG>(ink.box.top, py);
            ink.box.right = std::max<LONG>(ink.box.right, px + 1);
            ink.box.bottom = std::max<LONG>(ink.box.bottom, py + 1);
        }
    }
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    DeleteObject(dib);
    DeleteObject(font);
    DeleteDC(dc);
    return ink;
}

TEST_F(FontTest, TextOutDrawsUnderlineStrikeOutAndEscapement)
{
    // "i i": no row of the plain text is inked across its width; the underline and the strike-out
    // are whole rows below and inside the text.
    SIZE extent{};
    {
        FontDc f(MakeFont(20, u"ＭＳ ゴシック"));
        ASSERT_TRUE(GetTextExtentPoint32W(f.dc(), u"i i", 3, &extent));
    }
    const TextOutInk plain = DrawWithStyle(u"i i", 4, 4, 0, 0, 0);
    const int full = static_cast<int>(extent.cx);
    // The plain text must have no row inked over its full width, or fullRows would take its own
    // strokes for a line.
    EXPECT_LT(*std::max_element(plain.rowInk.begin(), plain.rowInk.end()), full);
    const TextOutInk under = DrawWithStyle(u"i i", 4, 4, 0, 1, 0);
    const TextOutInk struck = DrawWithStyle(u"i i", 4, 4, 0, 0, 1);
    // A row counts only if its ink equals the text's extent exactly, so a line that is too short
    // or too long is not found.
    auto fullRows = [&](const TextOutInk& ink) {
        std::vector<int> rows;
        for (int y = 0; y < 128; ++y)
            if (ink.rowInk[static_cast<size_t>(y)] == full) rows.push_back(y);
        return rows;
    };
    const std::vector<int> underRows = fullRows(under), struckRows = fullRows(struck);
    ASSERT_FALSE(underRows.empty());
    ASSERT_FALSE(struckRows.empty());
    EXPECT_GE(underRows.front(), plain.box.bottom - 4);  // below the baseline
    EXPECT_GT(struckRows.front(), plain.box.top);
    // The strike-out has to end above the place where the underline begins, which tells the two
    // styles apart.
    EXPECT_LT(struckRows.back(), underRows.front());

    // Escapement 90 degrees: the line runs upward from (x, y), one cell wide.
    const TextOutInk level = DrawWithStyle(u"WWW", 10, 100, 0, 0, 0);
    const TextOutInk up = DrawWithStyle(u"WWW", 10, 100, 900, 0, 0);
    const int levelWidth = level.box.right - level.box.left, levelHeight = level.box.bottom - level.box.top;
    // After a quarter turn the width of the level text becomes the height and its height the
    // width. The 2 pixels leave room for rasterising the turned outlines.
    EXPECT_NEAR(up.box.bottom - up.box.top, levelWidth, 2);
    EXPECT_NEAR(up.box.right - up.box.left, levelHeight, 2);
    // The bottom edge is exclusive, so 101 means that no ink lies below row 100, where the line
    // starts.
    EXPECT_LE(up.box.bottom, 101);
    EXPECT_GE(up.box.left, 10);
}

TEST_F(FontTest, TextOutDrawsTheMonochromeGlyphsInTheTextColour)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = MakeFont(24, u"ＭＳ ゴシック");
    HGDIOBJ oldFont = SelectObject(dc, font);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 64, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits);
    // A background that is neither black nor the text colour makes any pixel wrongly touched in
    // transparent mode stand out.
    std::fill(pixels, pixels + 64 * 32, 0x00123456u);
    HGDIOBJ oldBitmap = SelectObject(dc, dib);
    // A COLORREF keeps red in its lowest byte, while a 32-bit DIB pixel keeps it in bits 16 to 23.
    // The text therefore has to appear as 0x00FF0000.
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    ASSERT_TRUE(TextOutW(dc, 5, 3, u"Aあ", 2));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // Expected: each glyph's GGO_BITMAP placed at its origin on the baseline, pen moving by
    // the advances.
    std::vector<uint32_t> expected(64 * 32, 0x00123456u);
    int pen = 5;
    for (UINT code : {UINT{'A'}, UINT{u'あ'}}) {
        Glyph g = GetGlyph(dc, code, GGO_BITMAP);
        ASSERT_GT(g.size, 0u);
        const UINT pitch = g.size / g.metrics.gmBlackBoxY;
        for (UINT y = 0; y < g.metrics.gmBlackBoxY; ++y)
            for (UINT x = 0; x < g.metrics.gmBlackBoxX; ++x)
                if ((g.bits[y * pitch + x / 8] >> (7 - x % 8)) & 1) {
                    const int px = pen + g.metrics.gmptGlyphOrigin.x + static_cast<int>(x);
                    // TextOutW's y is the top of the cell, so the baseline lies at 3 plus the
                    // ascent, and the glyph's box starts its origin height above that. With an
                    // ascent of 21 and an origin of 16 the first row would be 3 + 21 - 16 = 8.
                    const int py = 3 + tm.tmAscent - g.metrics.gmptGlyphOrigin.y + static_cast<int>(y);
                    // Parts of a glyph outside the 64 x 32 bitmap are left out, as drawing into
                    // the DIB clips them too.
                    if (px >= 0 && px < 64 && py >= 0 && py < 32)
                        expected[static_cast<size_t>(py * 64 + px)] = 0x00FF0000u;
                }
        // The next glyph starts after the advance, not after the black box, which may be narrower
        // or wider.
        pen += g.metrics.gmCellIncX;
    }
    for (int i = 0; i < 64 * 32; ++i) ASSERT_EQ(pixels[i], expected[static_cast<size_t>(i)]) << i % 64 << "," << i / 64;
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    DeleteObject(dib);
    DeleteObject(font);
    DeleteDC(dc);
}

TEST_F(FontTest, FontsAreMadeAndUsedOnSeveralThreads)
{
    // Fonts are created on loading threads while the main thread renders glyphs.
    auto work = [](int seed, bool* ok) {
        for (int i = 0; i < 20; ++i) {
            // The heights run from 17 to 36 for seed 1, 24 to 39 and 10 to 13 for seed 2, and 31
            // to 39 and 10 to 20 for seed 3. The threads thus meet at some sizes and not at
            // others. Every second font is DejaVu Sans, which brings the fallback faces into play
            // as well.
            FontDc f(MakeFont(10 + (seed * 7 + i) % 30, i % 2 ? u"MS Gothic" : u"DejaVu Sans"));
            TEXTMETRICA tm{};
            Glyph g = GetGlyph(f.dc(), u'字', GGO_GRAY8_BITMAP);
            if (!GetTextMetricsA(f.dc(), &tm) || g.size == GDI_ERROR || g.size == 0) *ok = false;
        }
    };
    // Each thread has a flag of its own, and they are read only after both joins, so the flags
    // need no lock.
    bool ok[3] = {true, true, true};
    std::thread a(work, 1, &ok[0]), b(work, 2, &ok[1]);
    work(3, &ok[2]);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0] && ok[1] && ok[2]);
}

// Adds up the coverage bytes, which makes sense only for the formats with one byte per pixel.
// Cleared padding adds nothing.
int InkOf(const Glyph& g)
{
    int ink = 0;
    for (uint8_t v : g.bits) ink += v;
    return ink;
}

TEST_F(FontTest, BoldAndItalicAreSynthesised)
{
    FontDc regular(MakeFont(-32, u"ＭＳ ゴシック"));
    FontDc bold(MakeFont(-32, u"ＭＳ ゴシック", SHIFTJIS_CHARSET, FW_BOLD));
    FontDc italic(MakeFont(-32, u"ＭＳ ゴシック", SHIFTJIS_CHARSET, FW_NORMAL, 1));
    const Glyph r = GetGlyph(regular.dc(), 'l', GGO_GRAY8_BITMAP);
    const Glyph b = GetGlyph(bold.dc(), 'l', GGO_GRAY8_BITMAP);
    const Glyph i = GetGlyph(italic.dc(), '|', GGO_GRAY8_BITMAP);
    const Glyph upright = GetGlyph(regular.dc(), '|', GGO_GRAY8_BITMAP);
    // Bold must add more than a quarter: with 400 for the regular stroke the bold one needs over
    // 500.
    EXPECT_GT(InkOf(b), InkOf(r) * 5 / 4);
    EXPECT_GT(b.metrics.gmCellIncX, r.metrics.gmCellIncX);
    // The bar is one straight upright stroke, so any extra width of its box comes from the slant.
    EXPECT_GT(i.metrics.gmBlackBoxX, upright.metrics.gmBlackBoxX + 3) << "the upright stroke leans";
    // Slanting moves the rows sideways only, so the height and the advance must stay those of the
    // upright face.
    EXPECT_EQ(i.metrics.gmBlackBoxY, upright.metrics.gmBlackBoxY);
    EXPECT_EQ(i.metrics.gmCellIncX, upright.metrics.gmCellIncX);
    TEXTMETRICA tr{}, tb{};
    GetTextMetricsA(regular.dc(), &tr);
    GetTextMetricsA(bold.dc(), &tb);
    EXPECT_EQ(tb.tmWeight, FW_BOLD);
    EXPECT_EQ(tb.tmHeight, tr.tmHeight);
    EXPECT_GT(tb.tmMaxCharWidth, tr.tmMaxCharWidth);
}

TEST_F(FontTest, RecordsExtentsAndObjectRules)
{
    HFONT font = MakeFont(20, u"ＭＳ ゴシック");
    ASSERT_NE(font, nullptr);
    LOGFONTA narrow{};
    ASSERT_EQ(GetObjectA(font, sizeof narrow, &narrow), static_cast<int>(sizeof narrow));
    EXPECT_EQ(narrow.lfHeight, 20);
    EXPECT_EQ(narrow.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_STREQ(narrow.lfFaceName, "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e");  // code page 932
    // Without a buffer the call returns the size needed, in the same way as the size query for
    // glyphs.
    EXPECT_EQ(GetObjectA(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTA)));
    LOGFONTW wide{};
    ASSERT_EQ(GetObjectW(font, sizeof wide, &wide), static_cast<int>(sizeof wide));
    EXPECT_EQ(std::u16string(wide.lfFaceName), u"ＭＳ ゴシック");
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));

    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    // The refusal must leave the font usable, since the measurements below still need it.
    EXPECT_FALSE(DeleteObject(font)) << "selected";
    GLYPHMETRICS gm{};
    GetGlyphOutlineW(dc, 'A', GGO_METRICS, &gm, 0, nullptr, &kIdentity);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"AAあ", 3, &size));
    GLYPHMETRICS kana{};
    GetGlyphOutlineW(dc, u'あ', GGO_METRICS, &kana, 0, nullptr, &kIdentity);
    // The extent is the plain sum of the advances, two of the A and one of the kana, with nothing
    // added between characters.
    EXPECT_EQ(size.cx, 2 * gm.gmCellIncX + kana.gmCellIncX);
    EXPECT_EQ(size.cy, 20);
    // Empty text is a success of width 0, not an error.
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"", 0, &size));
    EXPECT_EQ(size.cx, 0);
    // SelectObject returns the object it displaces. From here on no DC holds the font, so the same
    // DeleteObject call now succeeds.
    EXPECT_EQ(SelectObject(dc, old), font);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(GetObjectA(font, sizeof narrow, &narrow), 0) << "deleted";
    // A DC with its stock font still has metrics.
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_GT(tm.tmHeight, 0);
    DeleteDC(dc);
}

TEST_F(FontTest, HostileCallsFailCleanly)
{
    EXPECT_EQ(MakeFont(100000, u"MS Gothic"), nullptr);
    EXPECT_EQ(MakeFont(-100000, u"MS Gothic"), nullptr);
    // The smallest int has no positive counterpart, so it has to be turned away before its sign is
    // changed.
    EXPECT_EQ(MakeFont(INT32_MIN, u"MS Gothic"), nullptr);
    EXPECT_EQ(CreateFontW(12, INT32_MIN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), nullptr);
    // A face name without terminator within 32 units is cut to 31.
    std::u16string longName(300, u'x');
    HFONT cut = MakeFont(12, longName.c_str());
    ASSERT_NE(cut, nullptr);
    LOGFONTW wide{};
    GetObjectW(cut, sizeof wide, &wide);
    // The name field has 32 units and one is taken by the terminator.
    EXPECT_EQ(std::u16string(wide.lfFaceName).size(), 31u);
    DeleteObject(cut);

    GLYPHMETRICS gm{};
    uint8_t small[4] = {};
    HDC stale = CreateCompatibleDC(nullptr);
    // The handle keeps its value but names no DC any more, and each call below must notice that by
    // itself.
    DeleteDC(stale);
    EXPECT_EQ(GetGlyphOutlineW(stale, 'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_FALSE(TextOutW(stale, 0, 0, u"A", 1));
    EXPECT_FALSE(GetTextMetricsA(stale, nullptr));
    EXPECT_EQ(GetCharacterPlacementW(stale, u"A", 1, 0, nullptr, 0), 0u);

    FontDc f(MakeFont(48, u"MS Gothic"));
    // Four bytes are far too few for a glyph of this size. The call has to fail and not write part
    // of the bitmap.
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), u'あ', GGO_GRAY8_BITMAP, &gm, sizeof small, small, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), 'A', GGO_NATIVE, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), 'A', 77, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    // With the index flag 0xFFFF is a glyph number, here one the font does not have, and not a
    // character to look up in fallback faces.
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), 0xFFFF, GGO_BITMAP | GGO_GLYPH_INDEX, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    // A scale of 30000 both ways would turn a 48 pixel glyph into one about 1.4 million pixels on
    // a side.
    const MAT2 huge{{0, 30000}, {0, 0}, {0, 0}, {0, 30000}};
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), u'漢', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &huge), GDI_ERROR);
    EXPECT_FALSE(TextOutW(f.dc(), 0, 0, nullptr, 3));
    EXPECT_FALSE(TextOutW(f.dc(), 0, 0, u"A", -1));
    EXPECT_TRUE(TextOutW(f.dc(), 0, 0, u"A", 1)) << "the 1 x 1 monochrome bitmap";
    SIZE size{};
    EXPECT_FALSE(GetTextExtentPoint32W(f.dc(), nullptr, 2, &size));
    // An unpaired surrogate is one character of its own.
    const WCHAR lone[2] = {0xD800, u'A'};
    // The lone high half is followed by an A, not a low half, so the pair must not be joined into
    // one character.
    EXPECT_TRUE(GetTextExtentPoint32W(f.dc(), lone, 2, &size));
    // Output arrays smaller than the text are not overrun.
    WCHAR glyphs[1] = {};
    int dx[1] = {};
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    results.lpDx = dx;
    results.nGlyphs = 1;
    // Four characters meet room for one. The call still succeeds, and nGlyphs reports the single
    // entry that was filled.
    EXPECT_NE(GetCharacterPlacementW(f.dc(), u"ABCD", 4, 0, &results, GCP_GLYPHSHAPE), 0u);
    EXPECT_EQ(results.nGlyphs, 1u);
    EXPECT_GT(dx[0], 0);
}

TEST_F(FontTest, LargeGlyphsAndRenderCounting)
{
    FontDc f(MakeFont(-192, u"MS Gothic"));
    const long before = PlatformTest::GlyphRenderCount();
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineW(f.dc(), u'漢', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity);
    ASSERT_NE(size, GDI_ERROR);
    EXPECT_EQ(PlatformTest::GlyphRenderCount(), before);
    // The 64 extra bytes are a guard area. They also show that the result is the size of the
    // bitmap and not that of the buffer.
    std::vector<uint8_t> buffer(size + 64, 0xEE);
    // A null matrix is accepted here and must give the same size as the identity matrix in the
    // query above.
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), u'漢', GGO_GRAY8_BITMAP, &gm, static_cast<DWORD>(buffer.size()), buffer.data(),
                               nullptr),
              size);
    EXPECT_EQ(PlatformTest::GlyphRenderCount(), before + 1);
    for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "past the bitmap";
    // The character fills most of its em of 192, so a box of 150 rows or fewer would mean it was
    // drawn at a smaller size.
    EXPECT_GT(gm.gmBlackBoxY, 150u);
}

}  // namespace
