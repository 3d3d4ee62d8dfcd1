// Faces behind GDI fonts: the layer's fontconfig configuration (system font folders and the
// Japanese default faces as names of IPA Gothic), FreeType faces shared between fonts, the
// metrics a font reports, glyph images with synthesised bold and italic, fallback faces, and
// the families EnumFontFamiliesExW lists.
#include "gdi32/Gdi32Font.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "PlatformTest.h"
#include "core/PlatformText.h"

using namespace platform;

namespace {

// One alias rule: a font asking for name is offered family. Both are UTF-8 and go into the
// configuration text unescaped, so neither may contain characters with a meaning in XML.
struct FaceAlias {
    const char* name;
    const char* family;
};

// The faces programs written for a Japanese system ask for by default.
const FaceAlias kAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"}, {"MS Gothic", "IPAGothic"},     {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},   {"MS UI Gothic", "IPAPGothic"},
};

// Windows charset -> fontconfig language.
struct CharsetLanguage {
    int charSet;
    const char* language;
    const char16_t* script;
};
// The order here is the order in which InstalledFamilies tries the charsets. A charset without a
// row gets no language in LanguageOf and an empty script name.
const CharsetLanguage kLanguages[] = {
    {ANSI_CHARSET, "en", u"Western"},
    {SHIFTJIS_CHARSET, "ja", u"Japanese"},
    {HANGEUL_CHARSET, "ko", u"Hangul"},
    {GB2312_CHARSET, "zh-cn", u"CHINESE_GB2312"},
    {CHINESEBIG5_CHARSET, "zh-tw", u"CHINESE_BIG5"},
};

// The em in pixels when a request gives a height of 0.
constexpr int kDefaultEm = 16;
// Glyph bitmaps beyond this (a huge font, or any font through a huge matrix) are refused, not
// rendered: 4096 x 4096, or 16384 pixels on a side.
constexpr long kMaxGlyphPixels = 1L << 24;

// Set once by Start and kept even if building the configuration fails afterwards, so a later
// attempt reuses it.
FT_Library g_library = nullptr;
FcConfig* g_config = nullptr;
// Keyed by file path and face index. Fonts share these faces, so a face's current size may be
// another font's: activate the wanted FT_Size before loading a glyph.
std::map<std::pair<std::string, int>, FT_Face> g_faces;  // open for the process
// Atomic because GlyphRenderCount reads it without taking UserMutex.
std::atomic<long> g_glyphRenders{0};

// Faces a test installed for the process, found by family name before fontconfig is asked.
struct AppFace {
    std::u16string family;
    FT_Face face;
};
std::vector<AppFace> g_appFaces;

// The second family, IPAGothic, catches the case where IPAPGothic is not installed. With binding
// "same" the substituted names match as strongly as the name that was asked for.
std::string ConfigText()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                      "<dir>/usr/share/fonts</dir>\n<dir>/usr/local/share/fonts</dir>\n"
                      "<cachedir>/var/cache/fontconfig</cachedir>\n<cachedir prefix=\"xdg\">fontconfig</cachedir>\n";
    for (const FaceAlias& alias : kAliases) {
        xml += "<alias binding=\"same\"><family>";
        xml += alias.name;
        xml += "</family><prefer><family>";
        xml += alias.family;
        xml += "</family><family>IPAGothic</family></prefer></alias>\n";
    }
    xml += "</fontconfig>\n";
    return xml;
}

// The layer's own configuration, so that a user's settings change no face and no metric.
bool Start()
{
    // Must succeed before g_library or g_config is used. g_config is set only once the font list
    // is built, so a failure leaves it null and the next call tries again.
    if (g_config != nullptr) return true;
    if (g_library == nullptr && FT_Init_FreeType(&g_library) != 0) return false;
    FcConfig* config = FcConfigCreate();
    if (config == nullptr) return false;
    const std::string xml = ConfigText();
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return false;
    }
    g_config = config;
    return true;
}

// Returns the shared face for a file and index, opening it on first use. A failure is not
// remembered, so the same file can be tried again later. Callers must not close the result.
FT_Face OpenFace(const std::string& file, int index)
{
    auto key = std::make_pair(file, index);
    auto it = g_faces.find(key);
    if (it != g_faces.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(g_library, file.c_str(), index, &face) != 0) return nullptr;
    g_faces[key] = face;
    return face;
}

FT_Face FaceOfPattern(FcPattern* pattern)
{
    // The string belongs to the pattern. OpenFace takes its own copy, so the pattern may be
    // destroyed as soon as this returns.
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    // A pattern without an index leaves 0, the first face of the file.
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    return OpenFace(reinterpret_cast<const char*>(file), index);
}

// Null means that the request names no language. ANSI_CHARSET gives null although it has a row, so
// a plain Western request does not favour fonts by language; DEFAULT_CHARSET gives null because it
// has none.
const char* LanguageOf(int charSet)
{
    for (const CharsetLanguage& l : kLanguages)
        if (l.charSet == charSet && charSet != ANSI_CHARSET) return l.language;
    return nullptr;
}

bool Covers(FcLangSet* languages, const char* language)
{
    // The answer has three grades: equal, same language with another territory, and different. A
    // font listing just zh-tw gives the middle grade for zh-cn; that is refused for Chinese and
    // accepted for other languages.
    const FcLangResult r = FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language));
    // Simplified and traditional Chinese are different charsets.
    if (std::strncmp(language, "zh", 2) == 0) return r == FcLangEqual;
    return r != FcLangDifferentLang;
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int Round(double value) { return static_cast<int>(std::floor(value + 0.5)); }

uint8_t MonoBit(const FT_Bitmap& bitmap, int x, int y)
{
    // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right by 5.
    // Needs a positive pitch, with the top row first in the buffer.
    return (bitmap.buffer[y * bitmap.pitch + x / 8] >> (7 - (x & 7))) & 1;
}

}  // namespace

namespace platform {

// Releases the sizes this font made on shared faces, not the faces, which stay in g_faces for
// other fonts.
RealFont::~RealFont()
{
    if (primary_.size != nullptr) FT_Done_Size(primary_.size);
    for (auto& f : fallbacks_)
        if (f->size != nullptr) FT_Done_Size(f->size);
    if (fallbackSet_ != nullptr) FcFontSetDestroy(fallbackSet_);
}

// The caller destroys the result. It serves both the first match in Create and the sorted fallback
// list in FaceFor, so fallbacks are ranked by the same family, language, weight and slant.
FcPattern* RealFont::RequestPattern() const
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family_.c_str()));
    if (language_ != nullptr) {
        FcLangSet* languages = FcLangSetCreate();
        FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(language_));
        FcPatternAddLangSet(pattern, FC_LANG, languages);
        // The pattern holds its own copy of the set by now.
        FcLangSetDestroy(languages);
    }
    // Windows weights use the OpenType scale and fontconfig has its own: 400 becomes 80 and 700
    // becomes 200. The clamp keeps odd requests inside the scale.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight_, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, wantItalic_ ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The aliases are applied first, then the defaults fill what is still unset. Fontconfig
    // expects both steps, in this order, before matching or sorting.
    FcConfigSubstitute(g_config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// Gives a shared face a size of this font's own and leaves it active. em_ must be set before the
// call, and xPixels_ too for a scalable face. On failure sized.size may already be set, and
// whoever owns sized must release it.
bool RealFont::OpenSized(FT_Face face, SizedFace& sized) const
{
    if (FT_New_Size(face, &sized.size) != 0) return false;
    FT_Activate_Size(sized.size);
    sized.face = face;
    if (FT_IS_SCALABLE(face)) {
        if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(xPixels_), static_cast<FT_UInt>(em_)) != 0) return false;
        // Bold and italic are synthesised only when the face lacks the style itself; otherwise a
        // bold face would be thickened twice.
        sized.bold = weight_ >= FW_SEMIBOLD && (face->style_flags & FT_STYLE_FLAG_BOLD) == 0;
        sized.italic = wantItalic_ && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
        return true;
    }
    if (face->num_fixed_sizes <= 0) return false;
    // Takes the fixed size nearest in height. On a tie the earlier one stays: for an em of 14 with
    // sizes 12 and 16, in that order, 12 is chosen.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
        if (std::abs(face->available_sizes[i].height - em_) < std::abs(face->available_sizes[best].height - em_))
            best = i;
    return FT_Select_Size(face, best) == 0;
}

// Picks a face, by installed test face first and then by fontconfig, works out the metrics from
// the request and the face, and opens the face at the resulting size. Null when no face can be
// opened or sized.
std::unique_ptr<RealFont> RealFont::Create(const LOGFONTW& request)
{
    if (!Start()) return nullptr;
    std::unique_ptr<RealFont> font(new RealFont());
    // A name may fill the whole array without a terminator, so the search stops at LF_FACESIZE.
    std::u16string face(request.lfFaceName, std::find(request.lfFaceName, request.lfFaceName + LF_FACESIZE, u'\0'));
    // No face: the system's default face, as programs for a Japanese system expect it.
    font->family_ = face.empty() ? std::string("MS Gothic") : Utf16ToUtf8(face);
    font->language_ = LanguageOf(request.lfCharSet);
    font->weight_ = request.lfWeight == 0 ? FW_NORMAL : static_cast<int>(request.lfWeight);
    font->wantItalic_ = request.lfItalic != 0;
    FT_Face ftFace = nullptr;
    // Learnt from the fontconfig match only. With a test face it stays false, so DEFAULT_CHARSET
    // is then reported as ANSI_CHARSET.
    bool japanese = false;
    for (const AppFace& app : g_appFaces)
        if (ftFace == nullptr && !face.empty() && EqualNoCase(app.family, face)) ftFace = app.face;
    if (ftFace == nullptr) {
        FcPattern* pattern = font->RequestPattern();
        if (pattern == nullptr) return nullptr;
        FcResult result = FcResultNoMatch;
        // This is a nearest match, so an unknown family name still yields some face.
        FcPattern* match = FcFontMatch(g_config, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr) return nullptr;
        ftFace = FaceOfPattern(match);
        FcLangSet* matchLanguages = nullptr;
        if (FcPatternGetLangSet(match, FC_LANG, 0, &matchLanguages) == FcResultMatch)
            japanese = Covers(matchLanguages, "ja");
        // matchLanguages and the file name belong to match, so both have to be used before this.
        FcPatternDestroy(match);
        if (ftFace == nullptr) return nullptr;
    }

    TEXTMETRICW& tm = font->metrics;
    font->scalable = FT_IS_SCALABLE(ftFace);
    const int height = std::abs(static_cast<int>(request.lfHeight));
    if (font->scalable) {
        const int upem = ftFace->units_per_EM > 0 ? ftFace->units_per_EM : 1000;
        // FreeType marks an absent OS/2 table with version 0xFFFF, hence that test wherever os2 is
        // read.
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2));
        int ascender = ftFace->ascender, descender = -ftFace->descender;
        if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
            ascender = os2->usWinAscent, descender = os2->usWinDescent;
        if (ascender + descender <= 0) ascender = upem * 4 / 5, descender = upem / 5;
        const int units = ascender + descender;
        int em, cell;
        // A positive height is the cell (ascent plus descent), a negative one the em. With 1000
        // units per em, ascent 900 and descent 300, a height of 24 gives cell 24 and em 24 * 1000
        // / 1200 = 20; a height of -20 gives em 20 and cell 24.
        if (request.lfHeight > 0) {
            cell = height;
            em = std::max(1, Round(static_cast<double>(height) * upem / units));
        } else {
            em = request.lfHeight < 0 ? height : kDefaultEm;
            cell = std::max(1, Round(static_cast<double>(em) * units / upem));
        }
        // Line spacing the face asks for beyond ascent and descent, in font units; a face with
        // tighter spacing gives 0.
        const int gap = std::max(0, static_cast<int>(ftFace->height) - units);
        const double scale = static_cast<double>(em) / upem;
        const int average = os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                                ? std::max(1, Round(os2->xAvgCharWidth * scale))
                                : std::max(1, em / 2);
        font->em_ = em;
        // A requested width stretches the face horizontally in proportion to its natural average:
        // with em 20, average 10 and lfWidth 5, glyphs are made 10 pixels per em across and 20
        // down.
        font->xPixels_ =
            request.lfWidth != 0
                ? std::clamp(Round(static_cast<double>(em) * std::abs(request.lfWidth) / average), 1, FONT_MAX_PIXELS)
                : em;
        const double xScale = static_cast<double>(font->xPixels_) / em;
        tm.tmHeight = cell;
        tm.tmAscent = Round(static_cast<double>(cell) * ascender / units);
        // Taken as the remainder rather than rounded by itself, so that ascent and descent add up
        // to tmHeight exactly.
        tm.tmDescent = cell - tm.tmAscent;
        tm.tmInternalLeading = cell - em;
        tm.tmExternalLeading = Round(gap * scale);
        tm.tmAveCharWidth = request.lfWidth != 0 ? std::abs(request.lfWidth) : average;
        tm.tmMaxCharWidth = std::max(1, Round(ftFace->max_advance_width * scale * xScale));
        if (font->weight_ >= FW_SEMIBOLD && (ftFace->style_flags & FT_STYLE_FLAG_BOLD) == 0)
            tm.tmMaxCharWidth += (em + 23) / 24;  // what emboldening adds to an advance
        // In Windows TMPF_FIXED_PITCH means the opposite of its name: the bit is set for variable
        // pitch.
        tm.tmPitchAndFamily = TMPF_VECTOR | TMPF_TRUETYPE | (FT_IS_FIXED_WIDTH(ftFace) ? 0 : TMPF_FIXED_PITCH);
        // Underline from the face's post table, strike-out from OS/2 (a third of the ascent when missing).
        font->underlineSize = std::max(1, Round(ftFace->underline_thickness * scale));
        // FreeType gives the centre of the stroke, negative below the baseline. The sign is turned
        // and half the thickness taken off to reach the upper edge: centre 4 and thickness 2 give
        // 3 pixels below the baseline.
        font->underlinePosition = std::max(1, Round(-ftFace->underline_position * scale) - font->underlineSize / 2);
        const bool hasStrikeout = os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0;
        font->strikeoutSize = hasStrikeout ? std::max(1, Round(os2->yStrikeoutSize * scale)) : font->underlineSize;
        font->strikeoutPosition = hasStrikeout ? Round(os2->yStrikeoutPosition * scale) : tm.tmAscent / 3;
    } else {
        // A bitmap face works the other way round: the request only selects a fixed size, and the
        // metrics are read from the size selected. So OpenSized comes before them here, while a
        // scalable face needs em_ and xPixels_ first and is opened after the branch.
        font->em_ = request.lfHeight != 0 ? height : kDefaultEm;
        font->xPixels_ = font->em_;
        if (!font->OpenSized(ftFace, font->primary_)) return nullptr;
        const FT_Size_Metrics& m = ftFace->size->metrics;
        // FreeType size metrics are in 1/64 pixel, hence the shifts by 6.
        int cell = static_cast<int>((m.ascender - m.descender) >> 6);
        if (cell <= 0) cell = static_cast<int>(m.height >> 6);
        tm.tmHeight = std::max(1, cell);
        tm.tmAscent = m.ascender > 0 ? static_cast<int>(m.ascender >> 6) : tm.tmHeight * 4 / 5;
        tm.tmDescent = tm.tmHeight - tm.tmAscent;
        tm.tmMaxCharWidth = std::max(1, static_cast<int>(m.max_advance >> 6));
        tm.tmAveCharWidth = tm.tmMaxCharWidth;
        // From here on em_ is the height of the bitmaps found, not the height asked for.
        font->em_ = tm.tmHeight;
        tm.tmPitchAndFamily = FT_IS_FIXED_WIDTH(ftFace) ? 0 : TMPF_FIXED_PITCH;
        font->underlinePosition = std::max(1, tm.tmDescent / 2);
        font->strikeoutPosition = tm.tmAscent / 3;
    }
    if (font->scalable && !font->OpenSized(ftFace, font->primary_)) return nullptr;
    tm.tmWeight = font->weight_;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = request.lfItalic != 0;
    tm.tmUnderlined = request.lfUnderline != 0;
    tm.tmStruckOut = request.lfStrikeOut != 0;
    tm.tmCharSet = request.lfCharSet != DEFAULT_CHARSET ? request.lfCharSet
                   : japanese                           ? SHIFTJIS_CHARSET
                                                        : ANSI_CHARSET;
    return font;
}

// Gives glyphs from several faces one range of 16-bit indexes. The primary face keeps its own
// numbers and borrowed glyphs follow in the order they are first asked for: with 1000 own glyphs
// the first borrowed one is 1000, the next 1001. Asking again returns the same number. 0 means no
// glyph.
unsigned RealFont::GlyphIndex(uint32_t code)
{
    unsigned index = 0;
    SizedFace* face = FaceFor(code, index);
    if (face == &primary_ || index == 0) return index;
    const unsigned own = static_cast<unsigned>(primary_.face->num_glyphs);
    for (size_t k = 0; k < borrowed_.size(); ++k) {
        if (borrowed_[k].first == face && borrowed_[k].second == index) return own + static_cast<unsigned>(k);
    }
    // The next index would not fit in 16 bits, so the character counts as missing.
    if (own + borrowed_.size() > 0xFFFF) return 0;
    borrowed_.emplace_back(face, index);
    return own + static_cast<unsigned>(borrowed_.size() - 1);
}

// The reverse of GlyphIndex: changes index to the number inside the returned face. An index that
// was never handed out is left as it is, with the primary face.
SizedFace* RealFont::FaceOfIndex(unsigned& index)
{
    const unsigned own = static_cast<unsigned>(primary_.face->num_glyphs);
    if (index < own || index - own >= borrowed_.size()) return &primary_;
    const auto& borrowed = borrowed_[index - own];
    index = borrowed.second;
    return borrowed.first;
}

// Chooses the face for a character: the primary face if it has the glyph, else the first usable
// one in fontconfig's order. The choice is remembered per character, including a miss (primary
// face, index 0), so the search is not repeated.
SizedFace* RealFont::FaceFor(uint32_t code, unsigned& index)
{
    auto it = choices_.find(code);
    if (it != choices_.end()) {
        index = it->second.second;
        return it->second.first;
    }
    SizedFace* chosen = &primary_;
    index = FT_Get_Char_Index(primary_.face, code);
    if (index == 0 && scalable) {
        // Sorting all fonts is costly, so it waits for the first character the primary face lacks;
        // the list then lasts as long as the font.
        if (fallbackSet_ == nullptr) {
            if (FcPattern* pattern = RequestPattern()) {
                FcResult result;
                fallbackSet_ = FcFontSort(g_config, pattern, FcFalse, nullptr, &result);
                FcPatternDestroy(pattern);
            }
        }
        for (int i = 0; fallbackSet_ != nullptr && i < fallbackSet_->nfont; ++i) {
            FcCharSet* chars = nullptr;
            // The pattern's character set is checked first, so font files without the character
            // need not be opened.
            if (FcPatternGetCharSet(fallbackSet_->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch ||
                !FcCharSetHasChar(chars, code))
                continue;
            FT_Face face = FaceOfPattern(fallbackSet_->fonts[i]);
            if (face == nullptr || !FT_IS_SCALABLE(face)) continue;
            const unsigned found = FT_Get_Char_Index(face, code);
            if (found == 0) continue;
            SizedFace* sized = nullptr;
            for (auto& f : fallbacks_)
                if (f->face == face) sized = f.get();
            if (sized == nullptr) {
                auto made = std::make_unique<SizedFace>();
                if (!OpenSized(face, *made)) {
                    // made is not in fallbacks_ yet, so the destructor would not release this
                    // size.
                    if (made->size != nullptr) FT_Done_Size(made->size);
                    continue;
                }
                sized = made.get();
                // Held by pointer, so a SizedFace stays in place when the vector grows. choices_
                // and borrowed_ keep its address.
                fallbacks_.push_back(std::move(made));
            }
            chosen = sized;
            index = found;
            break;
        }
    }
    choices_[code] = {chosen, index};
    return chosen;
}

bool RealFont::Glyph(uint32_t code, bool byIndex, bool outline, bool mono, const MAT2* matrix, bool wantPixels,
                     GlyphImage& out)
{
    // Cleared first, so a refused glyph leaves no earlier image behind.
    out = GlyphImage{};
    if (outline && !scalable) return false;
    // A matrix that is exactly the identity counts as none, so such calls can use the kept image
    // as well.
    const bool plain =
        matrix == nullptr ||
        (matrix->eM11.value == 1 && matrix->eM11.fract == 0 && matrix->eM22.value == 1 && matrix->eM22.fract == 0 &&
         matrix->eM12.value == 0 && matrix->eM12.fract == 0 && matrix->eM21.value == 0 && matrix->eM21.fract == 0);
    // A glyph cache asks for the size and then for the bitmap: the second call reuses the first.
    if (plain && wantPixels && last_.valid && last_.code == code && last_.byIndex == byIndex && last_.mono == mono) {
        out = last_.image;
        return true;
    }
    // Any call that gets this far drops the kept image, even one asking for the size alone. What
    // replaces it always has its pixels and no matrix, so a hit can be copied whole.
    last_.valid = false;
    const bool kept = GlyphImageOf(code, byIndex, mono, plain ? nullptr : matrix, wantPixels, out);
    if (kept && plain && wantPixels) last_ = LastGlyph{true, code, byIndex, mono, out};
    return kept;
}

// Loads one glyph at this font's size and turns it into metrics and, if wanted, one byte per
// pixel: 0 to 255 for grey, 0 or 255 for mono. A glyph without ink succeeds with its advance and
// an empty box.
bool RealFont::GlyphImageOf(uint32_t code, bool byIndex, bool mono, const MAT2* matrix, bool wantPixels,
                            GlyphImage& out)
{
    unsigned index = code;
    SizedFace* sized = byIndex ? FaceOfIndex(index) : FaceFor(code, index);
    // Another font may have left its own size active on this shared face; without this the glyph
    // would come out at that font's size.
    FT_Activate_Size(sized->size);
    FT_Face face = sized->face;
    if (!FT_IS_SCALABLE(face)) {
        // Bitmap faces are rendered as they are: matrix is not applied, and the pixels are 0 or
        // 255 whatever mono says.
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // Rounds 1/64 pixels to whole ones: 8.5 pixels are 544, and 576 >> 6 gives 9.
        out.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        out.left = slot->bitmap_left;
        out.top = slot->bitmap_top;
        out.width = static_cast<int>(bm.width);
        out.height = static_cast<int>(bm.rows);
        if (wantPixels && !out.Empty()) {
            out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    const bool ink = bm.pixel_mode == FT_PIXEL_MODE_MONO ? MonoBit(bm, x, y) != 0
                                                                         : bm.buffer[y * bm.pitch + x] >= 128;
                    out.pixels[static_cast<size_t>(y * out.width + x)] = ink ? 255 : 0;
                }
        }
        return true;
    }
    // Embedded bitmaps are skipped because the styling, the matrix and the bounding box below all
    // need an outline.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return false;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (sized->italic) FT_GlyphSlot_Oblique(slot);
    if (sized->bold) FT_GlyphSlot_Embolden(slot);
    FT_Outline& shape = slot->outline;
    // Copied after the styling, since emboldening also widens the slot's advance.
    FT_Vector advance = slot->advance;
    if (matrix != nullptr) {
        // fract is an unsigned part added to a signed value, so -0.5 arrives as value -1 and fract
        // 0x8000: -65536 + 32768 = -32768.
        auto fixed = [](FIXED f) { return static_cast<FT_Fixed>(f.value) * 65536 + f.fract; };
        // FT_Matrix lists xx, xy, yx, yy. eM21 is what y adds to x, so it comes second, ahead of
        // eM12.
        FT_Matrix m{fixed(matrix->eM11), fixed(matrix->eM21), fixed(matrix->eM12), fixed(matrix->eM22)};
        if (m.xx != 0x10000 || m.xy != 0 || m.yx != 0 || m.yy != 0x10000) {
            FT_Outline_Transform(&shape, &m);
            FT_Vector_Transform(&advance, &m);
        }
    }
    out.advance = static_cast<int>((advance.x + 32) >> 6);
    if (shape.n_points == 0) return true;
    FT_BBox box;
    FT_Outline_Get_CBox(&shape, &box);
    // Widens the box to whole pixels: the low edges round down and the high edges up, also below
    // zero. From -10 to 70 becomes -64 to 128, which is 3 pixels wide with left = -1.
    const FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63, x1 = (box.xMax + 63) & ~63, y1 = (box.yMax + 63) & ~63;
    if (x1 <= x0 || y1 <= y0) return true;
    const long boxWidth = (x1 - x0) >> 6, boxHeight = (y1 - y0) >> 6;
    // Checked before the pixels are asked about, so a size query and a render refuse the same
    // glyphs. The sides are tested before their product, which keeps the multiplication small.
    if (boxWidth > FONT_MAX_PIXELS || boxHeight > FONT_MAX_PIXELS || boxWidth * boxHeight > kMaxGlyphPixels ||
        std::abs(out.advance) > 0x7FFF)
        return false;
    out.width = static_cast<int>((x1 - x0) >> 6);
    out.height = static_cast<int>((y1 - y0) >> 6);
    out.left = static_cast<int>(x0 >> 6);
    out.top = static_cast<int>(y1 >> 6);
    if (!wantPixels) return true;
    FT_Bitmap bm;
    FT_Bitmap_Init(&bm);
    bm.width = static_cast<unsigned>(out.width);
    bm.rows = static_cast<unsigned>(out.height);
    std::vector<uint8_t> buffer;
    if (mono) {
        // Rows are padded to 4 bytes: 33 mono pixels take 8 bytes, and 5 grey pixels also take 8.
        bm.pitch = ((out.width + 31) / 32) * 4;
        bm.pixel_mode = FT_PIXEL_MODE_MONO;
        bm.num_grays = 2;
    } else {
        bm.pitch = (out.width + 3) & ~3;
        bm.pixel_mode = FT_PIXEL_MODE_GRAY;
        bm.num_grays = 256;
    }
    // Must start at zero, because FreeType draws into the bitmap without clearing it.
    buffer.assign(static_cast<size_t>(bm.pitch) * bm.rows, 0);
    bm.buffer = buffer.data();
    // Puts the lower left corner of the box at the bitmap's origin. This moves the outline in the
    // shared glyph slot itself, so the box has to be read beforehand.
    FT_Outline_Translate(&shape, -x0, -y0);
    if (FT_Outline_Get_Bitmap(g_library, &shape, &bm) != 0) return false;
    // The result drops the row padding: rows are exactly out.width bytes, top row first.
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<size_t>(y * out.width + x)] =
                mono ? (MonoBit(bm, x, y) ? 255 : 0) : bm.buffer[y * bm.pitch + x];
    return true;
}

// Measures through Glyph without pixels and remembers the answer per character. A glyph that
// cannot be measured counts as 0 wide, and that is remembered too.
int RealFont::Advance(uint32_t code)
{
    auto it = advances_.find(code);
    if (it != advances_.end()) return it->second;
    GlyphImage glyph;
    const int advance = Glyph(code, false, false, true, nullptr, false, glyph) ? glyph.advance : 0;
    advances_[code] = advance;
    return advance;
}

// Lists one entry per family name and charset, sorted by name and then charset. Empty when
// fontconfig cannot be started.
std::vector<FamilyEntry> InstalledFamilies()
{
    std::vector<FamilyEntry> entries;
    if (!Start()) return entries;
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_LANG, FC_SCALABLE, nullptr);
    FcFontSet* set = FcFontList(g_config, all, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
    // Merges the styles of a family into one entry; when they differ in being scalable, the last
    // one read decides.
    std::map<std::pair<std::u16string, int>, bool> seen;
    // Family names as fontconfig spells them, to test below whether the target of an alias is
    // installed.
    std::map<std::string, bool> families;
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FcLangSet* languages = nullptr;
        FcBool scalable = FcTrue;
        FcPatternGetBool(p, FC_SCALABLE, 0, &scalable);
        const bool hasLanguages = FcPatternGetLangSet(p, FC_LANG, 0, &languages) == FcResultMatch;
        FcChar8* name = nullptr;
        // A font can carry several family names, such as a Japanese and an English one, and is
        // listed under each.
        for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
            families[reinterpret_cast<const char*>(name)] = true;
            const std::u16string wide = Utf8ToUtf16(reinterpret_cast<const char*>(name));
            bool any = false;
            for (const CharsetLanguage& l : kLanguages)
                if (hasLanguages && Covers(languages, l.language)) {
                    seen[{wide, l.charSet}] = scalable != FcFalse;
                    any = true;
                }
            // A font that covers none of the languages in the table is still listed, as Western.
            if (!any) seen[{wide, ANSI_CHARSET}] = scalable != FcFalse;
        }
    }
    if (set != nullptr) FcFontSetDestroy(set);
    for (const AppFace& app : g_appFaces) seen[{app.family, ANSI_CHARSET}] = FT_IS_SCALABLE(app.face) != 0;
    // An alias is listed only if the family it stands for is installed, and then under both the
    // Western and the Japanese charset.
    for (const FaceAlias& alias : kAliases)
        if (families.count(alias.family) != 0)
            for (int charSet : {ANSI_CHARSET, SHIFTJIS_CHARSET}) seen[{Utf8ToUtf16(alias.name), charSet}] = true;
    for (auto& [key, scalable] : seen) entries.push_back(FamilyEntry{key.first, key.second, scalable});
    return entries;
}

const char16_t* ScriptName(int charSet)
{
    for (const CharsetLanguage& l : kLanguages)
        if (l.charSet == charSet) return l.script;
    return u"";
}

void CountGlyphRender() { ++g_glyphRenders; }

}  // namespace platform

// ---- Test interface -------------------------------------------------------------------------

bool PlatformTest::AddFontFile(const std::string& linuxPath)
{
    // g_faces, g_appFaces and the start-up state have no lock of their own; this one guards them.
    UserLock lock(UserMutex());
    if (!Start()) return false;
    // The faces are opened now, so that they stay usable whatever becomes of the file.
    FT_Face first = OpenFace(linuxPath, 0);
    if (first == nullptr) return false;
    // A font collection holds several faces, and each named one becomes findable by family. Adding
    // the same path again yields the same shared faces, so the pointer comparison keeps them from
    // being listed twice.
    for (long i = 0; i < first->num_faces; ++i)
        if (FT_Face face = OpenFace(linuxPath, static_cast<int>(i));
            face != nullptr && face->family_name != nullptr &&
            std::none_of(g_appFaces.begin(), g_appFaces.end(), [&](const AppFace& app) { return app.face == face; }))
            g_appFaces.push_back(AppFace{Utf8ToUtf16(face->family_name), face});
    return true;
}

long PlatformTest::GlyphRenderCount() { return g_glyphRenders.load(); }
