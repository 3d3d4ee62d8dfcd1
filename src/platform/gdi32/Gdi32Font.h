// The font side of GDI32: realised fonts (a FreeType face chosen by fontconfig at one size, with
// the faces that stand in for characters it lacks), their metrics and glyph images, and the
// list of installed families. Everything here runs with UserMutex() held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "PlatformWin32.h"
#include "gdi32/Gdi32Internal.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_SizeRec_* FT_Size;
typedef struct _FcFontSet FcFontSet;
typedef struct _FcPattern FcPattern;

namespace platform {

// The largest height and width a font may ask for, in pixels.
constexpr int FONT_MAX_PIXELS = 16384;

// One glyph as drawn: coverage 0-255 per pixel, rows top first, width bytes per row. left is the
// box's x from the pen position, top its top row above the baseline.
struct GlyphImage {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int advance = 0;
    std::vector<uint8_t> pixels;
    bool Empty() const { return width == 0 || height == 0; }
};

// A face opened at the font's size, with what is synthesised on it.
struct SizedFace {
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    bool bold = false;    // emboldened outlines
    bool italic = false;  // slanted outlines
};

class RealFont {
public:
    ~RealFont();
    // Chooses and opens the face for the request; null when no face can be had.
    static std::unique_ptr<RealFont> Create(const LOGFONTW& request);

    // The glyph of a character (a glyph index of the font's own face when byIndex), through the
    // matrix (null: none). Pixels are filled only when wanted; mono draws 0 or 255 only. False
    // when the face has no outlines and outline is asked, or FreeType fails. The last glyph with
    // pixels is kept and given again for the same request.
    bool Glyph(uint32_t code, bool byIndex, bool outline, bool mono, const MAT2* matrix, bool wantPixels,
               GlyphImage& out);
    // The advance of a character, 0 when it cannot be loaded.
    int Advance(uint32_t code);
    // Glyph index of a character: of the font's own face, or, for a character only a fallback
    // face has, an index past the own face's glyphs that stands for the fallback's glyph (0 when
    // no face has it or the 16-bit indexes run out).
    unsigned GlyphIndex(uint32_t code);

    TEXTMETRICW metrics{};
    bool scalable = true;
    // The underline's top below the baseline and the strike-out's top above it, with their
    // thicknesses, in pixels (at least 1).
    int underlinePosition = 1, underlineSize = 1;
    int strikeoutPosition = 1, strikeoutSize = 1;

private:
    RealFont() = default;
    bool GlyphImageOf(uint32_t code, bool byIndex, bool mono, const MAT2* matrix, bool wantPixels, GlyphImage& out);
    SizedFace* FaceFor(uint32_t code, unsigned& index);
    // The request as a fontconfig pattern with the configuration's and the default substitutions
    // (the caller destroys it); null when fontconfig has no memory.
    FcPattern* RequestPattern() const;
    bool OpenSized(FT_Face face, SizedFace& sized) const;

    SizedFace primary_;
    std::vector<std::unique_ptr<SizedFace>> fallbacks_;
    std::unordered_map<uint32_t, std::pair<SizedFace*, unsigned>> choices_;
    // Fallback glyphs handed out by index: index own-face glyph count + k is borrowed_[k].
    std::vector<std::pair<SizedFace*, unsigned>> borrowed_;
    // The face and glyph behind an index of GlyphIndex.
    SizedFace* FaceOfIndex(unsigned& index);
    std::unordered_map<uint32_t, int> advances_;
    struct LastGlyph {
        bool valid = false;
        uint32_t code = 0;
        bool byIndex = false;
        bool mono = false;
        GlyphImage image;
    } last_;
    // The request as fontconfig is asked it (a pattern is made for each question and destroyed
    // after it: a pattern's elements hang off an offset, not a pointer, so the leak checker
    // would take a kept pattern's contents for lost).
    std::string family_;
    const char* language_ = nullptr;    // fontconfig's language of the charset, or null
    FcFontSet* fallbackSet_ = nullptr;  // faces in fontconfig's order, made at the first miss
    int em_ = 0;
    int xPixels_ = 0;
    int weight_ = FW_NORMAL;
    bool wantItalic_ = false;
};

class Font : public GdiObject {
public:
    Font() : GdiObject(GdiKind::Font) {}
    int ObjectData(int size, void* buffer, bool wide) const override;

    LOGFONTW logFont{};
    std::unique_ptr<RealFont> real;
};

// The realised font selected into a DC (a stock font: the layer's default font), or null.
RealFont* FontOfDc(HDC dc);

// One family name under one Windows charset, as EnumFontFamiliesExW lists it.
struct FamilyEntry {
    std::u16string name;
    int charSet = ANSI_CHARSET;
    bool scalable = true;
};
// Every installed family name per charset it covers, the Japanese default faces among them,
// sorted by name then charset.
std::vector<FamilyEntry> InstalledFamilies();
// The script name EnumFontFamiliesExW gives a charset ("Japanese" ...).
const char16_t* ScriptName(int charSet);
// Counts one glyph bitmap handed out (PlatformTest::GlyphRenderCount).
void CountGlyphRender();

}  // namespace platform
