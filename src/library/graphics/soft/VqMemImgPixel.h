// The pixel operations every software kernel shares: blend modes 0-4, 10 and 11 on 32-bit and
// RGB565 pixels under brightness, alpha, blend-graph weight and the special parameter forms.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "graphics/image/VqMemImg.h"
#include "math/VqMath.h"

namespace ViRez {

// Source kinds.
enum MEMIMG_SOURCE_KIND : int { MEMIMG_SOURCE_DIRECT = 0, MEMIMG_SOURCE_ALPHA = 1, MEMIMG_SOURCE_PALETTE = 2 };

// Operations: the blend modes by number, then the special forms.
enum MEMIMG_PIXEL_OP : int {
    MEMIMG_OP_COPY = 0,
    MEMIMG_OP_ALPHA = 1,
    MEMIMG_OP_ADD = 2,
    MEMIMG_OP_SUB = 3,
    MEMIMG_OP_MUL = 4,
    MEMIMG_OP_INVALPHA = 10,
    MEMIMG_OP_MULALPHA = 11,
    MEMIMG_OP_AVERAGE = 12,      // mode 1 at 128: halves added
    MEMIMG_OP_FULLADD = 13,      // mode 2 at 255: saturating add without the low-bit OR (RGB565: by pairs)
    MEMIMG_OP_FULLADD_MMX = 14,  // 32-bit: every byte saturates
    MEMIMG_OP_FULLSUB = 15,      // mode 3 at 255: packed subtract of the whole source (RGB565: by pairs)
    MEMIMG_OP_FULLSUB_MMX = 16,  // 32-bit: every byte saturates
};

// Where an operation runs: the plain blit's general or run-table path, the scaled blit, or the
// primitives (triangles, rotated blit, box, lines), which weigh every pixel without special forms.
enum MEMIMG_BLIT_PATH : int {
    MEMIMG_PATH_GENERAL = 0,
    MEMIMG_PATH_RUNS = 1,
    MEMIMG_PATH_SCALED = 2,
    MEMIMG_PATH_PRIMITIVE = 3
};

// The per-call rows of the blend tables.
struct MEMIMG_PIXEL_CONTEXT {
    const int* ParamMul;     // row P of MemImg_ParamMulTable
    const int* SignedMul;    // row P of MemImg_SignedMulTable, entry 255 is 0
    const uint8_t* Lerp6;    // plane P / 4 of MemImg_Lerp6Table
    const int* Bright[3];    // rows of the brightness bytes: blue, green, red
    const uint8_t* Weights;  // MemImg_BlendGraphTable
    int Param;
};

// A rectangle in 64 bits: edges of hostile input never overflow.
struct MEMIMG_RECT64 {
    int64_t left, top, right, bottom;
};

// The draw area cut to the destination view. Mend: the kernels do not trust the draw area to lie
// inside the destination; one reaching past it would have them write outside its pixels.
inline MEMIMG_RECT64 MemImg_DrawClip(const MEMIMG* destination)
{
    const RECT& a = g_MemImgDrawState.DrawArea;
    MEMIMG_RECT64 clip{a.left, a.top, a.right, a.bottom};
    const MEMIMG_RECT64 bounds{0, 0, destination->Width, destination->Height};
    Math_ClipRect(&clip, &bounds);
    return clip;
}

inline int MemImg_SourceKind(const MEMIMG_STORAGE* s)
{
    if (s->PaletteFlag == 1) return MEMIMG_SOURCE_PALETTE;
    return s->AlphaFlag == 1 ? MEMIMG_SOURCE_ALPHA : MEMIMG_SOURCE_DIRECT;
}

// The rows of the blend tables for the current parameter and brightness.
inline void MemImg_FillPixelContext(MEMIMG_PIXEL_CONTEXT* c)
{
    int p = g_MemImgDrawState.BlendParam;
    // Mend: a parameter outside 0-255 (the graphics core clamps it before setting it) would address
    // rows past the tables' ends; it is held to that range.
    p = p < 0 ? 0 : p > 255 ? 255 : p;
    const uint32_t bright = g_MemImgDrawState.Brightness;
    c->Param = p;
    c->ParamMul = MemImg_ParamMulTable[p];
    c->SignedMul = MemImg_SignedMulTable[p];
    c->Lerp6 = &MemImg_Lerp6Table[p >> 2][0][0];
    for (int i = 0; i < 3; ++i) c->Bright[i] = MemImg_ParamMulTable[(bright >> (8 * i)) & 255];
    c->Weights = MemImg_BlendGraphTable;
}

inline bool MemImg_BrightnessActive() { return (g_MemImgDrawState.Brightness & 0xFFFFFF) != 0xFFFFFF; }

// A blend graph, when given, must be a valid view.
inline bool MemImg_GraphUsable(const MEMIMG* graph) { return graph == nullptr || MemImg_IsValid(graph); }

// The columns (rows) of the source that a draw takes: all of them, or with a blend graph those the
// graph has a byte for. Mend: a blend graph narrower or lower than the source is read only where
// it lies; the source pixels beyond its right or bottom edge have no weight in it and are left
// undrawn, where their weights would be read from outside the graph. Every pixel it does cover
// is drawn as with a graph of the source's size (text drawn from the screen-sized work image
// with a small blend graph among them).
struct MEMIMG_SIZE {
    int Width, Height;
};
inline MEMIMG_SIZE MemImg_WeighedSize(const MEMIMG* source, const MEMIMG* graph)
{
    MEMIMG_SIZE size{source->Width, source->Height};
    if (graph != nullptr) {
        size.Width = std::min(size.Width, std::max(graph->Width, 0));
        size.Height = std::min(size.Height, std::max(graph->Height, 0));
    }
    return size;
}

inline uint32_t MemImg_Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t MemImg_Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void MemImg_Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void MemImg_Store16(uint8_t* p, uint32_t v)
{
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
}

// 32-bit packed add and subtract of amount t to / from d.
inline uint32_t MemImg_PackedAdd32(uint32_t d, uint32_t t)
{
    const uint32_t u = (d & 0x00FEFEFF) + (t & 0x00FEFEFF);
    const uint32_t k = u & 0x01010100;
    return (k - (k >> 8)) | u | ((d | t) & 0x00010100);
}
inline uint32_t MemImg_PackedSub32(uint32_t d, uint32_t t)
{
    const uint32_t u = (d | 0x01010100) - (t & 0xFEFEFEFF);
    const uint32_t k = u & 0x01010100;
    return u & (k - (k >> 8));
}
// RGB565 packed add and subtract.
inline uint32_t MemImg_PackedAdd16(uint32_t t, uint32_t d)
{
    const uint32_t u = (t & 0xF7DF) + (d & 0xF7DF);
    const uint32_t k = u & 0x10820;
    return (u | (k - (k >> 5)) | ((t | d) & 0x0820)) & 0xFFFF;
}
inline uint32_t MemImg_PackedSub16(uint32_t t, uint32_t d)
{
    const uint32_t u = (d | 0x10820) - (t & 0xF7DF);
    const uint32_t k = u & 0x10820;
    return u & (k - (k >> 5)) & 0xFFFF;
}

// RGB565 full-strength add and subtract of two pixels at once: t and d hold the left pixel in
// their low half, the right one in the high half. Bit 16, the right pixel's lowest blue bit, is the
// carry (guard) bit of the left pixel's red: the add drops the right blue's lowest bit and puts the
// left red's carry there; the subtract takes the right blue from its destination with the lowest
// bit set and its source with that bit clear, less the left red's borrow.
inline uint32_t MemImg_PairAdd16(uint32_t t, uint32_t d)
{
    const uint64_t sum = static_cast<uint64_t>(t & 0xF7DEF7DF) + (d & 0xF7DEF7DF);
    const uint32_t u = static_cast<uint32_t>(sum), carry = static_cast<uint32_t>(sum >> 32);
    const uint32_t k = u & 0x08210820;
    return u | (k - ((k >> 5) | (carry << 27)));
}
inline uint32_t MemImg_PairSub16(uint32_t t, uint32_t d)
{
    const uint32_t from = d | 0x08210820, amount = t & 0xF7DEF7DF;
    const uint32_t u = from - amount;
    const uint32_t k = u & 0x08210820;
    return u & ((k - (k >> 5)) | (from >= amount ? 0xF8000000u : 0));
}

// One variant's compile-time choices.
template <int FormatT, int KindT, int OpT, bool GraphT, bool BrightT, int PathT> struct MEMIMG_VARIANT {
    static constexpr int Format = FormatT;  // 0 RGB565, 1 32-bit
    static constexpr int Kind = KindT;
    static constexpr int Op = OpT;
    static constexpr bool Graph = GraphT;
    static constexpr bool Bright = BrightT;
    static constexpr int Path = PathT;
};

// 32-bit: draws source colour s (fourth byte included) onto the pixel at dp. UseAlpha: weigh by a.
template <class V, bool UseAlpha>
[[gnu::always_inline]] inline void MemImg_Pixel32(uint8_t* dp, uint32_t s, uint32_t a, uint32_t g,
                                                  const MEMIMG_PIXEL_CONTEXT& c)
{
    constexpr int op = V::Op;
    const uint32_t d = MemImg_Load32(dp);
    if constexpr (op == MEMIMG_OP_AVERAGE) {
        MemImg_Store32(dp, ((s >> 1) & 0x007F7F7F) + ((d >> 1) & 0x007F7F7F));
    } else if constexpr (op == MEMIMG_OP_FULLADD) {
        const uint32_t u = (d & 0x00FEFEFF) + (s & 0x00FEFEFF);
        const uint32_t k = u & 0x01010100;
        MemImg_Store32(dp, (k - (k >> 8)) | u);
    } else if constexpr (op == MEMIMG_OP_FULLADD_MMX || op == MEMIMG_OP_FULLSUB_MMX) {
        uint32_t out = 0;
        for (int i = 0; i < 32; i += 8) {
            const int dc = (d >> i) & 255, sc = (s >> i) & 255;
            int v = op == MEMIMG_OP_FULLADD_MMX ? dc + sc : dc - sc;
            v = v > 255 ? 255 : v < 0 ? 0 : v;
            out |= static_cast<uint32_t>(v) << i;
        }
        MemImg_Store32(dp, out);
    } else if constexpr (op == MEMIMG_OP_FULLSUB) {
        MemImg_Store32(dp, MemImg_PackedSub32(d, s));
    } else if constexpr (op == MEMIMG_OP_COPY && !V::Graph && !UseAlpha && !V::Bright) {
        MemImg_Store32(dp, s);
    } else {
        constexpr int n = (V::Graph ? 1 : 0) + (UseAlpha ? 1 : 0);
        // One weight (and the parameter) fits 32 bits; two need 64.
        std::conditional_t<(n <= 1), int32_t, int64_t> w = 1;
        if constexpr (V::Graph) w *= g;
        if constexpr (UseAlpha) w *= a;
        uint32_t out = d & 0xFF000000u, amount = 0;
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ++ch) {
            const int sh = ch * 8;
            const int dc = (d >> sh) & 255;
            int sc = (s >> sh) & 255;
            if constexpr (op == MEMIMG_OP_INVALPHA) sc = 255 - sc;
            if constexpr (V::Bright) sc = c.Bright[ch][sc];
            int v;
            if constexpr (op == MEMIMG_OP_COPY) {
                v = n == 0 ? sc : dc + static_cast<int>(((sc - dc) * w) >> (8 * n));
            } else if constexpr (op == MEMIMG_OP_ALPHA || op == MEMIMG_OP_INVALPHA || op == MEMIMG_OP_MULALPHA) {
                const int x = op == MEMIMG_OP_MULALPHA ? (sc * dc) >> 8 : sc;
                v = dc + static_cast<int>(((x - dc) * w * c.Param) >> (8 * (n + 1)));
            } else if constexpr (op == MEMIMG_OP_ADD || op == MEMIMG_OP_SUB) {
                amount |= static_cast<uint32_t>(n == 0 ? c.ParamMul[sc]
                                                       : static_cast<int>((sc * w * c.Param) >> (8 * (n + 1))))
                          << sh;
                continue;
            } else {  // multiply
                v = static_cast<int>((sc * dc * w) >> (8 * (n + 1)));
            }
            out |= static_cast<uint32_t>(v) << sh;
        }
        if constexpr (op == MEMIMG_OP_ADD) out = MemImg_PackedAdd32(d, amount);
        if constexpr (op == MEMIMG_OP_SUB) out = MemImg_PackedSub32(d, amount);
        MemImg_Store32(dp, out);
    }
}

// RGB565: draws source colour s (16 bits) onto the pixel at dp. UseAlpha: weigh by a.
template <class V, bool UseAlpha>
[[gnu::always_inline]] inline void MemImg_Pixel16(uint8_t* dp, uint32_t s, uint32_t a, uint32_t g,
                                                  const MEMIMG_PIXEL_CONTEXT& c)
{
    constexpr int op = V::Op;
    const uint32_t d = MemImg_Load16(dp);
    if constexpr (op == MEMIMG_OP_AVERAGE) {
        MemImg_Store16(dp, ((s >> 1) & 0x7BEF) + ((d >> 1) & 0x7BEF));
    } else if constexpr (op == MEMIMG_OP_FULLADD) {
        const uint32_t u = (s & 0xF7DF) + (d & 0xF7DF);
        const uint32_t k = u & 0x10820;
        MemImg_Store16(dp, u | (k - (k >> 5)));
    } else if constexpr (op == MEMIMG_OP_FULLSUB) {
        MemImg_Store16(dp, MemImg_PackedSub16(s, d));
    } else if constexpr (op == MEMIMG_OP_COPY && !V::Graph && !UseAlpha && !V::Bright) {
        MemImg_Store16(dp, s);
    } else {
        constexpr int n = (V::Graph ? 1 : 0) + (UseAlpha ? 1 : 0);
        constexpr int shifts[3] = {0, 5, 11}, widths[3] = {5, 6, 5};
        // One weight (and the parameter) fits 32 bits; two need 64.
        std::conditional_t<(n <= 1), int32_t, int64_t> w = 1;
        if constexpr (V::Graph) w *= g;
        if constexpr (UseAlpha) w *= a;
        // The plain blit's general path blends direct and palette sources through the 6-bit table.
        constexpr bool lerp6 = op == MEMIMG_OP_ALPHA && V::Path == MEMIMG_PATH_GENERAL && !V::Bright &&
                               V::Kind != MEMIMG_SOURCE_ALPHA && n == 0;
        uint32_t out = 0, amount = 0;
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ++ch) {
            const int sh = shifts[ch], wd = widths[ch], mask = (1 << wd) - 1;
            const int dc = (d >> sh) & mask;
            const int s0 = (s >> sh) & mask;
            int sc = op == MEMIMG_OP_INVALPHA ? mask - s0 : s0;
            if constexpr (V::Bright) sc = c.Bright[ch][sc];
            int v;
            if constexpr (op == MEMIMG_OP_COPY) {
                v = n == 0 ? sc : dc + static_cast<int>(((sc - dc) * w) >> (8 * n));
            } else if constexpr (lerp6) {
                v = c.Lerp6[sc * 64 + dc];
            } else if constexpr (op == MEMIMG_OP_ALPHA || op == MEMIMG_OP_INVALPHA || op == MEMIMG_OP_MULALPHA) {
                const int x = op == MEMIMG_OP_MULALPHA ? (sc * dc) >> wd : sc;
                if (n == 0) {
                    v = dc + c.SignedMul[x - dc + 255];
                } else if (op == MEMIMG_OP_MULALPHA && ch == 1 && UseAlpha && !V::Graph && !V::Bright) {
                    // Green keeps the product with five more fraction bits.
                    v = static_cast<int>(
                        ((static_cast<int64_t>(dc) << 21) + (((s0 * dc) >> 1) - 32 * dc) * w * c.Param) >> 21);
                } else {
                    v = dc + static_cast<int>(((x - dc) * w * c.Param) >> (8 * (n + 1)));
                }
            } else if constexpr (op == MEMIMG_OP_ADD || op == MEMIMG_OP_SUB) {
                int t;
                if (n == 0) t = c.ParamMul[sc];
                else if (V::Kind == MEMIMG_SOURCE_ALPHA && UseAlpha && !V::Graph && V::Bright)
                    t = c.ParamMul[c.Bright[ch][(s0 * a) >> 8]];  // the alpha before the brightness
                else t = c.ParamMul[(sc * w) >> (8 * n)];
                amount |= static_cast<uint32_t>(t) << sh;
                continue;
            } else {  // multiply
                v = static_cast<int>((sc * dc * w) >> (wd + 8 * n));
            }
            out |= static_cast<uint32_t>(v) << sh;
        }
        if constexpr (op == MEMIMG_OP_ADD) out = MemImg_PackedAdd16(amount, d);
        if constexpr (op == MEMIMG_OP_SUB) out = MemImg_PackedSub16(amount, d);
        MemImg_Store16(dp, out);
    }
}

}  // namespace ViRez
