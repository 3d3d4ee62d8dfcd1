// GDI32 fonts: logical fonts over FreeType faces that fontconfig finds, their metrics, glyph
// bitmaps and outlines' metrics, text extents, text drawn into DCs and the list of installed
// families.
//
// Metrics are the layer's own and follow from the face alone: a positive height asks for the
// cell height (tmHeight), a negative one for the em; tmInternalLeading = cell - em,
// tmExternalLeading comes from the face's line gap. Weights from 600 and italic are
// synthesised where the family has no such face. The Japanese faces programs ask for by
// default ("ＭＳ ゴシック", "MS Gothic", "ＭＳ Ｐゴシック", "MS PGothic", "MS UI Gothic") are
// IPA Gothic under those names. A character the font's face lacks is taken from the first
// installed face, in fontconfig's order for the font, that has it, at the same size.
#pragma once

#include "PlatformTypes.h"

// ---- Records --------------------------------------------------------------------------------
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;

typedef struct tagLOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];  // code page 932
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;

typedef struct tagTEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;

typedef struct tagTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;

// The TEXTMETRICW fields, then the outline facts (same layout as one record).
typedef struct tagNEWTEXTMETRICW : TEXTMETRICW {
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
} NEWTEXTMETRICW, *PNEWTEXTMETRICW, *LPNEWTEXTMETRICW;

typedef struct tagFONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
} FONTSIGNATURE;

typedef struct tagNEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;

typedef struct tagENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;

typedef struct _FIXED {
    WORD fract;
    short value;
} FIXED;

typedef struct _MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
} MAT2, *LPMAT2;

typedef struct _GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;  // left of the box and its top, from the pen position upwards
    short gmCellIncX;
    short gmCellIncY;
} GLYPHMETRICS, *LPGLYPHMETRICS;

// Every output array may be null; lStructSize is sizeof(GCP_RESULTSW) in this layer.
typedef struct tagGCP_RESULTSW {
    DWORD lStructSize;
    LPWSTR lpOutString;
    UINT* lpOrder;
    int* lpDx;
    int* lpCaretPos;
    LPSTR lpClass;
    LPWSTR lpGlyphs;
    UINT nGlyphs;
    int nMaxFit;
} GCP_RESULTSW, *LPGCP_RESULTSW;

// ---- Constants ------------------------------------------------------------------------------
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

// tmPitchAndFamily bits (TMPF_FIXED_PITCH set means a variable pitch, as on the platform).
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

#define GGO_METRICS 0
#define GGO_BITMAP 1
#define GGO_NATIVE 2
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6
#define GGO_GLYPH_INDEX 0x0080

#define GCP_GLYPHSHAPE 0x0010u

// ---- Functions ------------------------------------------------------------------------------
// A logical font; the face is chosen now (an unknown face gets the installed face that fits the
// charset best). Null only for a height or width beyond 16384 or when no face is installed.
// Fonts are GDI objects: SelectObject into a DC, DeleteObject (refused while selected).
// GetObjectA/W give the LOGFONTA/W as made (the face name cut to 31 units). TextOutW draws the
// underline and the strike-out and turns the text by the escapement (glyphs and baseline
// together); the orientation is kept and not used.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face);
HFONT CreateFontIndirectW(const LOGFONTW* font);

// The metrics of the DC's font (a stock font: the layer's 16-pixel default face).
BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);

// One glyph of the DC's font: its metrics and, for the bitmap formats, its bitmap, top row
// first: GGO_BITMAP 1 bit per pixel, most significant bit first; GGO_GRAY4_BITMAP and
// GGO_GRAY8_BITMAP one byte per pixel of coverage 0-16 and 0-64. Rows are padded to 4 bytes;
// the size is pitch x gmBlackBoxY. With size 0 or a null buffer the size needed is returned. A
// glyph without ink (a space) has size 0, a 1 x 1 box and its advance. GGO_GLYPH_INDEX: the
// character is a glyph index of the font's own face. The matrix (may be null) transforms the
// outline. GDI_ERROR for a face without outlines (bitmap fonts), a buffer too small, an
// unknown format, a glyph index the face lacks, a bitmap beyond 2^24 pixels or 16384 on a side,
// or a DC without a font; GGO_METRICS returns 0.
DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix);

// Glyph indexes of the font's own face (a surrogate pair gives one glyph; a character only a
// fallback face has gives 0) and advances of a string in the DC's font.
// Returns the extent, width in the low word and height in the high word; 0 on failure.
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results, DWORD flags);
// The sum of the advances, and the cell height.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// Draws the text with its cell's top-left corner at (x, y) in the text colour, monochrome; in
// OPAQUE mode the text's cell rectangle is first filled with the background colour. The font's
// escapement turns the cell about (x, y), counterclockwise. On an
// 8-bit DIB the ink is index 255 and the background index 0, whatever the colour table.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

// Calls back once per installed family name and Windows charset that match the LOGFONTW
// (lfCharSet DEFAULT_CHARSET: every charset; lfFaceName empty: every family), with an
// ENUMLOGFONTEXW and a NEWTEXTMETRICEXW behind the two pointers. A callback returning 0 stops
// the listing. Returns the last callback's value (1 when nothing was listed).
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM param);
int EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM param, DWORD flags);
