// The plain and the scaled blit: checks, clipping, addressing, the run-table path, 16.16 stepping
// with mirroring, and one loop per combination of source kind, operation and modifiers, the
// dispatch tables built at compile time.
#include "graphics/soft/VqMemImgBlit.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#include "graphics/soft/VqMemImgPixel.h"
#include "math/VqMath.h"
#include "memory/VqHelpers.h"
#include "system/VqSystemInfoWin.h"

namespace ViRez {

uint32_t MemImg_PaletteCopy[256];
uint32_t MemImg_StretchPaletteCopy[256];

// The MMX flag the blits read when 0 or 1; -1 reads the flag the system information set. Set by
// the test hooks (graphics/VqGraphicsTestHooks.h).
std::atomic<int> g_MemImgMmxOverride{-1};

namespace {

int MmxFlag()
{
    const int forced = g_MemImgMmxOverride.load(std::memory_order_relaxed);
    return forced >= 0 ? forced : System_IsMmxUsable();
}

// Everything a loop needs, prepared once per call.
struct BLIT_CALL {
    uint8_t* Dst;
    const uint8_t* Src;
    const uint8_t* Graph;
    ptrdiff_t DstPitch, SrcPitch, GraphPitch;
    int Width, Height;  // drawn pixels per row, rows
    int SrcBytes;
    uint32_t Key;
    const uint8_t* Palette;
    const uint8_t* Runs;
    const uint8_t* RunsEnd;
    // Scaled blit only.
    int DstBytes;  // the destination's bytes per pixel: 4 for a 16-bit image with alpha
    ptrdiff_t SrcColStep;
    int ColDir, RowDir;            // the source's steps: 1, or -1 mirrored
    int64_t GraphCol0, GraphRow0;  // the blend-graph column and row of the first sampled pixel
    int64_t GraphCols, GraphRows;  // the blend graph's width and height
    int64_t XStep, YStep, Ex0, Ey0;
    int64_t ColsLeft, RowsLeft;  // source advances that stay inside the source
    bool RepeatRows;             // source and destination pixels apart: a repeated row may be copied
    MEMIMG_PIXEL_CONTEXT Ctx;
};

enum PIXEL_CLASS { CLASS_SKIP, CLASS_PLAIN, CLASS_ALPHA };

// Reads the source pixel: its colour (a palette entry for a palette source) and alpha.
template <class V>
[[gnu::always_inline]] inline uint32_t FetchColor(const uint8_t* sp, const BLIT_CALL& b, uint32_t* raw, uint32_t* alpha)
{
    if constexpr (V::Kind == MEMIMG_SOURCE_PALETTE) {
        *raw = *sp;
        if constexpr (V::Format == 1) return MemImg_Load32(b.Palette + *sp * 4);
        else return MemImg_Load16(b.Palette + *sp * 2);
    } else if constexpr (V::Kind == MEMIMG_SOURCE_ALPHA) {
        const uint32_t v = MemImg_Load32(sp);
        *raw = v;
        if constexpr (V::Format == 1) {
            *alpha = v >> 24;
            return v;
        } else {
            *alpha = (v >> 16) & 255;
            return v & 0xFFFF;
        }
    } else {
        *raw = V::Format == 1 ? MemImg_Load32(sp) : MemImg_Load16(sp);
        return *raw;
    }
}

// Whether a pixel is drawn, and with its alpha, under the transparency flag.
template <class V, bool Trans>
[[gnu::always_inline]] inline PIXEL_CLASS Classify(uint32_t raw, uint32_t a, const BLIT_CALL& b)
{
    if constexpr (V::Kind == MEMIMG_SOURCE_ALPHA) {
        if constexpr (Trans) {
            if (a == 0) return V::Op == MEMIMG_OP_MUL && V::Path == MEMIMG_PATH_GENERAL ? CLASS_ALPHA : CLASS_SKIP;
            return a == 255 ? CLASS_PLAIN : CLASS_ALPHA;
        } else {
            // The plain copy ignores the alpha; the scaled blit weighs every pixel by it.
            if constexpr (V::Op == MEMIMG_OP_COPY && !V::Graph && !V::Bright && V::Path == MEMIMG_PATH_GENERAL)
                return CLASS_PLAIN;
            return CLASS_ALPHA;
        }
    } else {
        if constexpr (Trans) return raw == b.Key ? CLASS_SKIP : CLASS_PLAIN;
        return CLASS_PLAIN;
    }
}

template <class V, bool UseAlpha>
[[gnu::always_inline]] inline void Apply(uint8_t* dp, uint32_t s, uint32_t a, uint32_t g, const MEMIMG_PIXEL_CONTEXT& c)
{
    if constexpr (V::Format == 1) MemImg_Pixel32<V, UseAlpha>(dp, s, a, g, c);
    else MemImg_Pixel16<V, UseAlpha>(dp, s, a, g, c);
}

template <class V>
inline void ApplyClass(PIXEL_CLASS k, uint8_t* dp, uint32_t s, uint32_t a, uint32_t g, const MEMIMG_PIXEL_CONTEXT& c)
{
    if (k == CLASS_PLAIN) Apply<V, false>(dp, s, a, g, c);
    else if constexpr (V::Kind == MEMIMG_SOURCE_ALPHA)
        if (k == CLASS_ALPHA) Apply<V, true>(dp, s, a, g, c);
}

// The blend-graph weight of pixel i from gp. A variant without a blend graph has a null gp, which
// is then neither read nor moved.
template <class V> inline uint32_t Weight(const uint8_t* gp, const BLIT_CALL& b, int i = 0)
{
    if constexpr (V::Graph) return b.Ctx.Weights[gp[i]];
    else return 0;
}

// The keyed copy of one row: eight RGB565 or four 32-bit pixels per step, each pixel equal to the
// whole transparent colour kept.
template <int Format> void KeyedCopyRow(uint8_t* d, const uint8_t* s, int width, uint32_t key)
{
    constexpr int bytes = Format == 1 ? 4 : 2, step = 16 / bytes;
    if (Format == 0 && key > 0xFFFF) {  // no 16-bit pixel equals it
        Memory_Copy(d, s, static_cast<uint32_t>(width) * bytes);
        return;
    }
    const __m128i k = Format == 1 ? _mm_set1_epi32(static_cast<int>(key)) : _mm_set1_epi16(static_cast<short>(key));
    int x = 0;
    for (; x + step <= width; x += step) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * bytes));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x * bytes));
        const __m128i m = Format == 1 ? _mm_cmpeq_epi32(sv, k) : _mm_cmpeq_epi16(sv, k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * bytes),
                         _mm_or_si128(_mm_and_si128(m, dv), _mm_andnot_si128(m, sv)));
    }
    for (; x < width; ++x) {
        const uint32_t v = Format == 1 ? MemImg_Load32(s + x * 4) : MemImg_Load16(s + x * 2);
        if (v == key) continue;
        if constexpr (Format == 1) MemImg_Store32(d + x * 4, v);
        else MemImg_Store16(d + x * 2, v);
    }
}

// Mode 1 of a direct RGB565 source without modifiers, eight pixels per step: the 6-bit blend
// floor((s x k + d x (63 - k)) / 63) per channel (the division as a multiply by 33289 / 2^21, exact
// for every value up to 63 x 63), or at 128 the halves added. Keyed pixels keep the destination.
template <class V, bool Trans> void Blend16Row(uint8_t* d, const uint8_t* s, int width, const BLIT_CALL& b)
{
    const int k = b.Ctx.Param >> 2;
    const __m128i kv = _mm_set1_epi16(static_cast<short>(k)), ik = _mm_set1_epi16(static_cast<short>(63 - k));
    const __m128i magic = _mm_set1_epi16(static_cast<short>(33289)), m6 = _mm_set1_epi16(63), m5 = _mm_set1_epi16(31),
                  half = _mm_set1_epi16(0x7BEF);
    const bool keyFits = b.Key <= 0xFFFF;
    const __m128i key = _mm_set1_epi16(static_cast<short>(b.Key));
    auto lerp = [&](__m128i x, __m128i y) {
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(x, kv), _mm_mullo_epi16(y, ik));
        return _mm_srli_epi16(_mm_mulhi_epu16(v, magic), 5);
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 2));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x * 2));
        __m128i out;
        if constexpr (V::Op == MEMIMG_OP_AVERAGE) {
            out = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(sv, 1), half), _mm_and_si128(_mm_srli_epi16(dv, 1), half));
        } else {
            const __m128i r = lerp(_mm_srli_epi16(sv, 11), _mm_srli_epi16(dv, 11));
            const __m128i g = lerp(_mm_and_si128(_mm_srli_epi16(sv, 5), m6), _mm_and_si128(_mm_srli_epi16(dv, 5), m6));
            const __m128i bl = lerp(_mm_and_si128(sv, m5), _mm_and_si128(dv, m5));
            out = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), bl);
        }
        if (Trans && keyFits) {
            const __m128i m = _mm_cmpeq_epi16(sv, key);
            out = _mm_or_si128(_mm_and_si128(m, dv), _mm_andnot_si128(m, out));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), out);
    }
    for (; x < width; ++x) {
        const uint32_t v = MemImg_Load16(s + x * 2);
        if (Trans && v == b.Key) continue;
        MemImg_Pixel16<V, false>(d + x * 2, v, 255, 0, b.Ctx);
    }
}

// The RGB565 full-strength add or subtract of four pixel pairs (MemImg_PairAdd16, MemImg_PairSub16),
// one pair in each 32-bit lane; the carry (borrow) out of a lane's top bit found from its operands.
template <bool Add> [[gnu::always_inline]] inline __m128i Pairs16(__m128i t, __m128i d)
{
    const __m128i mask = _mm_set1_epi32(static_cast<int>(0xF7DEF7DFu)), guard = _mm_set1_epi32(0x08210820);
    if constexpr (Add) {
        const __m128i a = _mm_and_si128(t, mask), b = _mm_and_si128(d, mask);
        const __m128i u = _mm_add_epi32(a, b);
        const __m128i carry = _mm_or_si128(_mm_and_si128(a, b), _mm_andnot_si128(u, _mm_or_si128(a, b)));
        const __m128i k = _mm_and_si128(u, guard);
        const __m128i top = _mm_slli_epi32(_mm_srli_epi32(carry, 31), 27);
        return _mm_or_si128(u, _mm_sub_epi32(k, _mm_or_si128(_mm_srli_epi32(k, 5), top)));
    } else {
        const __m128i a = _mm_or_si128(d, guard), b = _mm_and_si128(t, mask);
        const __m128i u = _mm_sub_epi32(a, b);
        const __m128i borrow = _mm_or_si128(_mm_andnot_si128(a, b), _mm_andnot_si128(_mm_xor_si128(a, b), u));
        const __m128i top = _mm_andnot_si128(_mm_srai_epi32(borrow, 31), _mm_set1_epi32(static_cast<int>(0xF8000000u)));
        const __m128i k = _mm_and_si128(u, guard);
        return _mm_and_si128(u, _mm_or_si128(_mm_sub_epi32(k, _mm_srli_epi32(k, 5)), top));
    }
}

// n pixels of a row of the RGB565 full-strength add or subtract, in pairs from the first: a pair of
// drawn pixels takes the pair form, a drawn pixel whose partner is transparent (and the last pixel
// of an odd count) the one-pixel form, a pair of transparent pixels nothing.
template <class V, bool Trans> void PairsOfRow16(uint8_t* d, const uint8_t* s, int n, const BLIT_CALL& b)
{
    for (int i = 0; i < n; i += 2, d += 4, s += 2 * b.SrcBytes) {
        uint32_t raw, a = 255;
        const uint32_t left = FetchColor<V>(s, b, &raw, &a);
        const bool drawLeft = Classify<V, Trans>(raw, a, b) != CLASS_SKIP;
        if (i + 1 == n) {
            if (drawLeft) Apply<V, false>(d, left, a, 0, b.Ctx);
            break;
        }
        const uint32_t right = FetchColor<V>(s + b.SrcBytes, b, &raw, &a);
        const bool drawRight = Classify<V, Trans>(raw, a, b) != CLASS_SKIP;
        if (drawLeft && drawRight) {
            const uint32_t t = left | right << 16, dv = MemImg_Load32(d);
            MemImg_Store32(d, V::Op == MEMIMG_OP_FULLADD ? MemImg_PairAdd16(t, dv) : MemImg_PairSub16(t, dv));
        } else if (drawLeft) {
            Apply<V, false>(d, left, a, 0, b.Ctx);
        } else if (drawRight) {
            Apply<V, false>(d + 2, right, a, 0, b.Ctx);
        }
    }
}

// One row of the RGB565 full-strength add or subtract: a direct source eight pixels per step, a
// step with keyed pixels pair by pair.
template <class V, bool Trans> void PairRow16(uint8_t* d, const uint8_t* s, int width, const BLIT_CALL& b)
{
    int x = 0;
    if constexpr (V::Kind == MEMIMG_SOURCE_DIRECT) {
        const bool keyed = Trans && b.Key <= 0xFFFF;  // no RGB565 pixel equals a wider key
        const __m128i key = _mm_set1_epi16(static_cast<short>(b.Key));
        for (; x + 8 <= width; x += 8) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 2));
            if (keyed) {
                const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(sv, key));
                if (hits == 0xFFFF) continue;
                if (hits != 0) {
                    PairsOfRow16<V, Trans>(d + x * 2, s + x * 2, 8, b);
                    continue;
                }
            }
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x * 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), Pairs16<V::Op == MEMIMG_OP_FULLADD>(sv, dv));
        }
    }
    PairsOfRow16<V, Trans>(d + x * 2, s + x * b.SrcBytes, width - x, b);
}

// Copies an opaque run of bytes (2 or more, even) with overlapping wide moves that stay inside it.
inline void CopyRun(uint8_t* d, const uint8_t* s, int bytes)
{
    if (bytes >= 16) {
        for (int i = 0; i + 16 < bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + bytes - 16)));
    } else if (bytes >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + bytes - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + bytes - 8, &b, 8);
    } else if (bytes >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + bytes - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + bytes - 4, &b, 4);
    } else {
        std::memcpy(d, s, 2);
    }
}

// Mode 0 of a 32-bit alpha run without modifiers, two pixels per step: each colour byte becomes
// floor((s x a + d x (256 - a)) / 256) = d + floor((s - d) x a / 256); the fourth byte stays.
inline void AlphaRun32(uint8_t* d, const uint8_t* s, int n)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    const __m128i keep2 = _mm_set_epi32(0, 0, static_cast<int>(0xFF000000u), static_cast<int>(0xFF000000u));
    // Pixels packed in the low half of sv8 / draw: the blended pixels there.
    auto blend = [&](__m128i sv8, __m128i draw) {
        const __m128i sv = _mm_unpacklo_epi8(sv8, zero), dv = _mm_unpacklo_epi8(draw, zero);
        // The alpha (lane 3 of each pixel) in all four lanes of its pixel.
        const __m128i av = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, 0xFF), 0xFF);
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(sv, av), _mm_mullo_epi16(dv, _mm_sub_epi16(full, av)));
        const __m128i out = _mm_packus_epi16(_mm_srli_epi16(v, 8), zero);
        return _mm_or_si128(_mm_andnot_si128(keep2, out), _mm_and_si128(keep2, draw));
    };
    int i = 0;
    for (; i + 2 <= n; i += 2)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i * 4),
                         blend(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i * 4)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i * 4))));
    if (i < n) {
        const __m128i out = blend(_mm_cvtsi32_si128(static_cast<int>(MemImg_Load32(s + i * 4))),
                                  _mm_cvtsi32_si128(static_cast<int>(MemImg_Load32(d + i * 4))));
        MemImg_Store32(d + i * 4, static_cast<uint32_t>(_mm_cvtsi128_si32(out)));
    }
}

// ---- Alpha sources in mode 0 without modifiers, whole rows at a time ---------------------------
// Each pixel of a row has a class: 0 transparent (the destination stays), 1 opaque (the colour is
// copied), 2 partial (blended by its alpha). On the run-table path the runs give the classes (they
// decide, even when the pixels changed since the table was made); on the general path the alpha
// does (0 transparent, 255 opaque). Rows are blended eight 16-bit or four 32-bit pixels per step.

constexpr int c_classRowMax = 4096;  // widest row the run-table path decodes at once

// The classes of one row from its runs (the cursor moves past the row's end code); pixels the runs
// do not reach stay transparent. cls holds the row plus 16 bytes.
inline void RunClasses(const uint8_t*& run, const uint8_t* runsEnd, int width, uint8_t* cls)
{
    int x = 0;
    while (run < runsEnd) {
        const unsigned code = *run++;
        if (code >= MEMIMG_RUN_ROW_END) break;
        int n = static_cast<int>(code & 63) + 1;
        if (n > width - x) n = width - x;  // Mend: a run past the row's end is cut there (see RunLoop)
        const __m128i k = _mm_set1_epi8(static_cast<char>(code >> 6));
        for (int i = 0; i < n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(cls + x + i), k);
        x += n;
    }
    if (x < width) std::memset(cls + x, 0, static_cast<size_t>(width - x));
}

// 16-bit lanes: all ones where the class (FromAlpha: the alpha) says opaque or partial.
template <bool FromAlpha>
[[gnu::always_inline]] inline void ClassMasks16(const uint8_t* cls, __m128i alpha, __m128i* opaque, __m128i* partial)
{
    if constexpr (FromAlpha) {
        const __m128i full = _mm_cmpeq_epi16(alpha, _mm_set1_epi16(255));
        const __m128i none = _mm_cmpeq_epi16(alpha, _mm_setzero_si128());
        *opaque = full;
        *partial = _mm_andnot_si128(_mm_or_si128(full, none), _mm_set1_epi16(-1));
    } else {
        const __m128i k =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cls)), _mm_setzero_si128());
        *opaque = _mm_cmpeq_epi16(k, _mm_set1_epi16(1));
        *partial = _mm_cmpeq_epi16(k, _mm_set1_epi16(2));
    }
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// One row of a 16-bit alpha source (RGB565 in the low half of each 32-bit word, the alpha in bits
// 16-23): a partial pixel's channels become d + floor((s - d) x a / 256), as the scalar blend does.
template <class V, bool FromAlpha>
void Alpha16Row(uint8_t* d, const uint8_t* s, const uint8_t* cls, int width, const BLIT_CALL& b)
{
    const __m128i m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63), byte = _mm_set1_epi32(255);
    auto lerp = [](__m128i sc, __m128i dc, __m128i a) {
        return _mm_add_epi16(dc, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(sc, dc), a), 8));
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4 + 16));
        // The low halves sign-extended, so that the signed pack keeps them exactly.
        const __m128i colour =
            _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(s0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(s1, 16), 16));
        const __m128i a =
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(s0, 16), byte), _mm_and_si128(_mm_srli_epi32(s1, 16), byte));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x * 2));
        __m128i opaque, partial;
        ClassMasks16<FromAlpha>(cls + x, a, &opaque, &partial);
        const __m128i r = lerp(_mm_srli_epi16(colour, 11), _mm_srli_epi16(dv, 11), a);
        const __m128i g =
            lerp(_mm_and_si128(_mm_srli_epi16(colour, 5), m6), _mm_and_si128(_mm_srli_epi16(dv, 5), m6), a);
        const __m128i bl = lerp(_mm_and_si128(colour, m5), _mm_and_si128(dv, m5), a);
        const __m128i blended = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), bl);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), Select(partial, blended, Select(opaque, colour, dv)));
    }
    for (; x < width; ++x) {
        const uint32_t v = MemImg_Load32(s + x * 4), a = (v >> 16) & 255;
        const int k = FromAlpha ? (a == 0 ? 0 : a == 255 ? 1 : 2) : cls[x];
        if (k == 1) Apply<V, false>(d + x * 2, v & 0xFFFF, a, 0, b.Ctx);
        else if (k == 2) Apply<V, true>(d + x * 2, v & 0xFFFF, a, 0, b.Ctx);
    }
}

// Two 32-bit pixels (in the low half of sv8 and dv8, as 16-bit lanes) blended as AlphaRun32 does.
inline __m128i Blend32Pair(__m128i sv, __m128i dv)
{
    const __m128i full = _mm_set1_epi16(256);
    const __m128i av = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, 0xFF), 0xFF);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(sv, av), _mm_mullo_epi16(dv, _mm_sub_epi16(full, av))), 8);
}

// One row of a 32-bit alpha source: a partial pixel's colour bytes become
// floor((s x a + d x (256 - a)) / 256) and its fourth byte stays; an opaque one is copied whole.
template <bool FromAlpha> void Alpha32Row(uint8_t* d, const uint8_t* s, const uint8_t* cls, int width)
{
    const __m128i zero = _mm_setzero_si128(), alphaByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x * 4));
        __m128i opaque, partial;
        if constexpr (FromAlpha) {
            const __m128i a = _mm_srli_epi32(sv, 24);
            opaque = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
            partial = _mm_andnot_si128(_mm_or_si128(opaque, _mm_cmpeq_epi32(a, zero)), _mm_set1_epi32(-1));
        } else {
            uint32_t four;
            std::memcpy(&four, cls + x, 4);
            const __m128i k =
                _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), zero);
            opaque = _mm_cmpeq_epi32(k, _mm_set1_epi32(1));
            partial = _mm_cmpeq_epi32(k, _mm_set1_epi32(2));
        }
        const __m128i lo = Blend32Pair(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = Blend32Pair(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        const __m128i blended = Select(alphaByte, dv, _mm_packus_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), Select(partial, blended, Select(opaque, sv, dv)));
    }
    for (; x < width; ++x) {
        const uint32_t a = s[x * 4 + 3];
        const int k = FromAlpha ? (a == 0 ? 0 : a == 255 ? 1 : 2) : cls[x];
        if (k == 1) std::memcpy(d + x * 4, s + x * 4, 4);
        else if (k == 2) AlphaRun32(d + x * 4, s + x * 4, 1);
    }
}

// The plain blit of an alpha source in mode 0 without modifiers, by whole rows; false when a row is
// too wide for the run-table path's classes (the caller then draws run by run).
template <class V, bool Runs> bool AlphaRowsLoop(const BLIT_CALL& b)
{
    if (Runs && b.Width > c_classRowMax) return false;
    alignas(16) uint8_t cls[Runs ? c_classRowMax + 16 : 1];
    const uint8_t* run = b.Runs;
    uint8_t* dp = b.Dst;
    const uint8_t* sp = b.Src;
    for (int y = 0; y < b.Height; ++y, dp += b.DstPitch, sp += b.SrcPitch) {
        if constexpr (Runs) RunClasses(run, b.RunsEnd, b.Width, cls);
        if constexpr (V::Format == 1) Alpha32Row<!Runs>(dp, sp, cls, b.Width);
        else Alpha16Row<V, !Runs>(dp, sp, cls, b.Width, b);
    }
    return true;
}

template <class V>
constexpr bool c_alphaRows = V::Kind == MEMIMG_SOURCE_ALPHA&& V::Op == MEMIMG_OP_COPY && !V::Graph && !V::Bright;

// The plain blit's general path.
template <class V, bool Trans> void GeneralLoop(const BLIT_CALL& b)
{
    if constexpr (c_alphaRows<V> && Trans) {
        AlphaRowsLoop<V, false>(b);
        return;
    }
    constexpr int dstBytes = V::Format == 1 ? 4 : 2;
    uint8_t* dp = b.Dst;
    const uint8_t* sp = b.Src;
    const uint8_t* gp = b.Graph;
    for (int y = 0; y < b.Height; ++y) {
        if constexpr (V::Op == MEMIMG_OP_COPY && V::Kind == MEMIMG_SOURCE_DIRECT && !Trans && !V::Graph && !V::Bright) {
            Memory_Copy(dp, sp, static_cast<uint32_t>(b.Width) * dstBytes);
        } else if constexpr (V::Op == MEMIMG_OP_COPY && V::Kind == MEMIMG_SOURCE_DIRECT && Trans && !V::Graph &&
                             !V::Bright) {
            KeyedCopyRow<V::Format>(dp, sp, b.Width, b.Key);
        } else if constexpr (V::Format == 0 && V::Kind == MEMIMG_SOURCE_DIRECT && !V::Graph && !V::Bright &&
                             (V::Op == MEMIMG_OP_ALPHA || V::Op == MEMIMG_OP_AVERAGE)) {
            Blend16Row<V, Trans>(dp, sp, b.Width, b);
        } else if constexpr (V::Format == 0 && (V::Op == MEMIMG_OP_FULLADD || V::Op == MEMIMG_OP_FULLSUB)) {
            PairRow16<V, Trans>(dp, sp, b.Width, b);
        } else {
            uint8_t* d = dp;
            const uint8_t* s = sp;
            const uint8_t* g = gp;
            for (int x = 0; x < b.Width; ++x) {
                uint32_t raw, a = 255;
                const uint32_t colour = FetchColor<V>(s, b, &raw, &a);
                const PIXEL_CLASS k = Classify<V, Trans>(raw, a, b);
                if (k != CLASS_SKIP) ApplyClass<V>(k, d, colour, a, Weight<V>(g, b), b.Ctx);
                d += dstBytes;
                s += b.SrcBytes;
                if constexpr (V::Graph) ++g;
            }
        }
        dp += b.DstPitch;
        sp += b.SrcPitch;
        if constexpr (V::Graph) gp += b.GraphPitch;
    }
}

// The run-table path of the plain copy of a direct source, or of a 32-bit alpha source (Blend):
// per row one tight loop over its runs, a transparent run skipped by moving the pointers, an
// opaque one copied whole, a partly transparent one blended (copied for a direct source).
template <int Format, bool Blend> void RunCopyLoop(const BLIT_CALL& b)
{
    constexpr ptrdiff_t bytes = Format == 1 ? 4 : 2;
    const ptrdiff_t rowBytes = b.Width * bytes, dstPitch = b.DstPitch, srcPitch = b.SrcPitch;
    const uint8_t* run = b.Runs;
    const uint8_t* const runsEnd = b.RunsEnd;
    uint8_t* dp = b.Dst;
    const uint8_t* sp = b.Src;
    for (int y = b.Height; y > 0; --y, dp += dstPitch, sp += srcPitch) {
        uint8_t* d = dp;
        const uint8_t* s = sp;
        ptrdiff_t left = rowBytes;
        while (run < runsEnd) {
            const unsigned code = *run++;
            if (code >= MEMIMG_RUN_ROW_END) break;
            ptrdiff_t n = static_cast<ptrdiff_t>((code & 63) + 1) * bytes;
            if (n > left) n = left;  // Mend: a run past the row's end is cut there (see RunLoop)
            if (Blend && code >= MEMIMG_RUN_PARTIAL) AlphaRun32(d, s, static_cast<int>(n / bytes));
            else if (code >= MEMIMG_RUN_OPAQUE && n > 0) CopyRun(d, s, static_cast<int>(n));
            d += n;
            s += n;
            left -= n;
        }
    }
}

// The plain blit's run-table path: the runs decide what is drawn.
template <class V> void RunLoop(const BLIT_CALL& b)
{
    if constexpr (c_alphaRows<V>) {
        if (AlphaRowsLoop<V, true>(b)) return;
    }
    if constexpr (V::Op == MEMIMG_OP_COPY && !V::Graph && !V::Bright &&
                  (V::Kind == MEMIMG_SOURCE_DIRECT || (V::Kind == MEMIMG_SOURCE_ALPHA && V::Format == 1))) {
        RunCopyLoop<V::Format, V::Kind == MEMIMG_SOURCE_ALPHA>(b);
        return;
    }
    constexpr int dstBytes = V::Format == 1 ? 4 : 2;
    uint8_t* dp = b.Dst;
    const uint8_t* sp = b.Src;
    const uint8_t* gp = b.Graph;
    const uint8_t* run = b.Runs;
    for (int y = 0; y < b.Height; ++y) {
        uint8_t* d = dp;
        const uint8_t* s = sp;
        const uint8_t* g = gp;
        int x = 0;
        while (run < b.RunsEnd) {
            const uint8_t code = *run++;
            if ((code & 0xC0) == MEMIMG_RUN_ROW_END) break;
            int n = (code & 63) + 1;
            // Mend: a run past the row's end (a table that does not match the image) is cut there;
            // drawn whole it would write past the row, at the last row past the destination.
            if (n > b.Width - x) n = b.Width - x;
            x += n;
            constexpr bool wholeCopy = V::Op == MEMIMG_OP_COPY && !V::Graph && !V::Bright &&
                                       V::Kind != MEMIMG_SOURCE_PALETTE &&
                                       (V::Kind == MEMIMG_SOURCE_DIRECT || V::Format == 1);
            if (wholeCopy && ((code & 0xC0) == MEMIMG_RUN_OPAQUE || V::Kind == MEMIMG_SOURCE_DIRECT) &&
                (code & 0xC0) != MEMIMG_RUN_TRANSPARENT) {
                CopyRun(d, s, n * dstBytes);
            } else if (V::Op == MEMIMG_OP_COPY && !V::Graph && !V::Bright && V::Kind == MEMIMG_SOURCE_ALPHA &&
                       V::Format == 1 && (code & 0xC0) == MEMIMG_RUN_PARTIAL) {
                AlphaRun32(d, s, n);
            } else if ((code & 0xC0) != MEMIMG_RUN_TRANSPARENT) {
                const bool partial = (code & 0xC0) == MEMIMG_RUN_PARTIAL && V::Kind == MEMIMG_SOURCE_ALPHA;
                for (int i = 0; i < n; ++i) {
                    uint32_t raw, a = 255;
                    const uint32_t colour = FetchColor<V>(s + i * b.SrcBytes, b, &raw, &a);
                    const uint32_t w = Weight<V>(g, b, i);
                    if constexpr (V::Kind == MEMIMG_SOURCE_ALPHA) {
                        if (partial) {
                            Apply<V, true>(d + i * dstBytes, colour, a, w, b.Ctx);
                            continue;
                        }
                    }
                    Apply<V, false>(d + i * dstBytes, colour, a, w, b.Ctx);
                }
            }
            d += n * dstBytes;
            s += n * b.SrcBytes;
            if constexpr (V::Graph) g += n;
        }
        dp += b.DstPitch;
        sp += b.SrcPitch;
        if constexpr (V::Graph) gp += b.GraphPitch;
    }
}

// One destination step of the 16.16 stepping: e falls by a pixel and, at or below zero, rises by
// step until above zero (at zero under the strict rule), the source advancing each time while
// left allows. False when e stayed above zero; *advances counts the source advances.
template <bool Strict>
[[gnu::always_inline]] inline bool StepSource(int64_t* e, int64_t step, int64_t* left, int64_t* advances)
{
    *e -= 0x10000;
    if (*e > 0) return false;
    int64_t n = 0;
    do {
        *e += step;
        if (*left > 0) {
            ++n;
            --*left;
        }
    } while (Strict ? *e < 0 : *e <= 0);
    *advances = n;
    return true;
}

// The scaled blit's copy of a direct source without transparency or modifiers: the source column
// of every destination column found once (the stepping is the same on every row), and a row that
// samples the same source row as the one before copied from it, unless source and destination
// share memory.
constexpr int c_scaledCopyColumns = 4096;

template <int Format> void ScaledCopyLoop(const BLIT_CALL& b)
{
    constexpr int bytes = Format == 1 ? 4 : 2;
    int32_t cols[c_scaledCopyColumns];
    const int width = b.Width;
    ptrdiff_t off = 0;
    int64_t ex = b.Ex0, colsLeft = b.ColsLeft;
    for (int x = 0; x < width; ++x) {
        cols[x] = static_cast<int32_t>(off);
        int64_t n;
        if (StepSource<true>(&ex, b.XStep, &colsLeft, &n)) off += n * b.SrcColStep;
    }
    const size_t rowBytes = static_cast<size_t>(width) * bytes;
    uint8_t* dp = b.Dst;
    const uint8_t* rowSrc = b.Src;
    const uint8_t* lastSrc = nullptr;
    const uint8_t* lastDst = nullptr;
    int64_t ey = b.Ey0, rowsLeft = b.RowsLeft;
    for (int y = 0; y < b.Height; ++y) {
        if (rowSrc == lastSrc) {
            Memory_Copy(dp, lastDst, static_cast<uint32_t>(rowBytes));
        } else {
            for (int x = 0; x < width; ++x) {
                if constexpr (Format == 1) MemImg_Store32(dp + x * 4, MemImg_Load32(rowSrc + cols[x]));
                else MemImg_Store16(dp + x * 2, MemImg_Load16(rowSrc + cols[x]));
            }
            if (b.RepeatRows) {
                lastSrc = rowSrc;
                lastDst = dp;
            }
        }
        dp += b.DstPitch;
        int64_t n;
        if (StepSource<true>(&ey, b.YStep, &rowsLeft, &n)) rowSrc += n * b.SrcPitch;
    }
}

// The scaled blit's weight of the sampled source pixel: column gx of blend-graph row g (null where
// the row lies below the graph). A column or row the graph does not reach leaves the pixel undrawn.
template <class V> inline uint32_t ScaledWeight(const uint8_t* g, int64_t gx, const BLIT_CALL& b, PIXEL_CLASS* k)
{
    if constexpr (V::Graph) {
        if (g != nullptr && gx < b.GraphCols) return b.Ctx.Weights[g[gx]];
        *k = CLASS_SKIP;
    }
    return 0;
}

// The scaled blit's loop: the strict advance rule for the copy and full-strength subtract loops.
template <class V, bool Trans> void ScaledLoop(const BLIT_CALL& b)
{
    // A 16-bit destination with alpha keeps its alphas: no whole rows are copied into it.
    if constexpr (V::Op == MEMIMG_OP_COPY && V::Kind == MEMIMG_SOURCE_DIRECT && !V::Graph && !V::Bright && !Trans) {
        if (b.Width <= c_scaledCopyColumns && b.ColsLeft < INT32_MAX / 4 && (V::Format == 1 || b.DstBytes == 2)) {
            ScaledCopyLoop<V::Format>(b);
            return;
        }
    }
    const ptrdiff_t dstBytes = V::Format == 1 ? 4 : b.DstBytes;
    constexpr bool strict = (V::Op == MEMIMG_OP_COPY && !V::Graph && !V::Bright && V::Kind != MEMIMG_SOURCE_ALPHA) ||
                            V::Op == MEMIMG_OP_FULLSUB || V::Op == MEMIMG_OP_FULLSUB_MMX;
    uint8_t* dp = b.Dst;
    const uint8_t* rowSrc = b.Src;
    int64_t gy = b.GraphRow0;
    int64_t ey = b.Ey0, rowsLeft = b.RowsLeft;
    for (int y = 0; y < b.Height; ++y) {
        const uint8_t* s = rowSrc;
        const uint8_t* g = V::Graph && gy < b.GraphRows ? b.Graph + gy * b.GraphPitch : nullptr;
        int64_t gx = b.GraphCol0;
        int64_t ex = b.Ex0, colsLeft = b.ColsLeft;
        uint8_t* d = dp;
        uint32_t raw, a = 255;
        uint32_t colour = FetchColor<V>(s, b, &raw, &a);
        PIXEL_CLASS k = Classify<V, Trans>(raw, a, b);
        uint32_t w = ScaledWeight<V>(g, gx, b, &k);
        for (int x = 0;;) {
            if (k != CLASS_SKIP) ApplyClass<V>(k, d, colour, a, w, b.Ctx);
            if (++x == b.Width) break;
            d += dstBytes;
            int64_t n;
            if (StepSource<strict>(&ex, b.XStep, &colsLeft, &n)) {
                s += n * b.SrcColStep;
                if constexpr (V::Graph) gx += n * b.ColDir;
                colour = FetchColor<V>(s, b, &raw, &a);
                k = Classify<V, Trans>(raw, a, b);
                w = ScaledWeight<V>(g, gx, b, &k);
            }
        }
        dp += b.DstPitch;
        int64_t n;
        if (StepSource<strict>(&ey, b.YStep, &rowsLeft, &n)) {
            rowSrc += n * b.SrcPitch;
            if constexpr (V::Graph) gy += n * b.RowDir;
        }
    }
}

// ---- Dispatch tables ----------------------------------------------------------------------------

using LOOP = void (*)(const BLIT_CALL&);

constexpr int c_ops[] = {MEMIMG_OP_COPY,    MEMIMG_OP_ALPHA,       MEMIMG_OP_ADD,      MEMIMG_OP_SUB,
                         MEMIMG_OP_MUL,     MEMIMG_OP_INVALPHA,    MEMIMG_OP_MULALPHA, MEMIMG_OP_AVERAGE,
                         MEMIMG_OP_FULLADD, MEMIMG_OP_FULLADD_MMX, MEMIMG_OP_FULLSUB,  MEMIMG_OP_FULLSUB_MMX};
constexpr int c_opCount = 12;
constexpr int OpIndex(int op)
{
    for (int i = 0; i < c_opCount; ++i)
        if (c_ops[i] == op) return i;
    return -1;
}
// Table index: format, kind, operation, graph, brightness, transparency.
constexpr int c_loopCount = 2 * 3 * c_opCount * 2 * 2 * 2;
constexpr int LoopIndex(int format, int kind, int op, bool graph, bool bright, bool trans)
{
    return ((((format * 3 + kind) * c_opCount + OpIndex(op)) * 2 + graph) * 2 + bright) * 2 + trans;
}

template <int Path, int I> constexpr LOOP MakeLoop()
{
    constexpr bool trans = I % 2, bright = I / 2 % 2, graph = I / 4 % 2;
    constexpr int op = c_ops[I / 8 % c_opCount], kind = I / (8 * c_opCount) % 3, format = I / (24 * c_opCount);
    constexpr bool special = op >= MEMIMG_OP_AVERAGE;
    constexpr bool mmxOnly = op == MEMIMG_OP_FULLADD_MMX || op == MEMIMG_OP_FULLSUB_MMX;
    constexpr bool valid = (!special || (!graph && !bright && kind != MEMIMG_SOURCE_ALPHA)) &&
                           !(mmxOnly && format == 0) && (Path != MEMIMG_PATH_RUNS || (!special && trans)) &&
                           (Path != MEMIMG_PATH_SCALED ||
                            !(op == MEMIMG_OP_AVERAGE || op == MEMIMG_OP_FULLADD || op == MEMIMG_OP_FULLADD_MMX));
    using V = MEMIMG_VARIANT<format, kind, op, graph, bright, Path>;
    if constexpr (!valid) return nullptr;
    else if constexpr (Path == MEMIMG_PATH_GENERAL) return &GeneralLoop<V, trans>;
    else if constexpr (Path == MEMIMG_PATH_RUNS) return &RunLoop<V>;
    else return &ScaledLoop<V, trans>;
}

template <int Path, size_t... I> constexpr std::array<LOOP, c_loopCount> MakeTable(std::index_sequence<I...>)
{
    return {MakeLoop<Path, static_cast<int>(I)>()...};
}

constexpr auto c_generalLoops = MakeTable<MEMIMG_PATH_GENERAL>(std::make_index_sequence<c_loopCount>());
constexpr auto c_runLoops = MakeTable<MEMIMG_PATH_RUNS>(std::make_index_sequence<c_loopCount>());
constexpr auto c_scaledLoops = MakeTable<MEMIMG_PATH_SCALED>(std::make_index_sequence<c_loopCount>());

// ---- Per-call decisions -------------------------------------------------------------------------

// Copies all 256 palette entries of a palette source into table. False when it has no table.
bool CopyPalette(const MEMIMG_STORAGE* s, uint32_t* table)
{
    if (s->PaletteFlag != 1) return true;
    if (s->PaletteTable == nullptr) return false;
    Memory_Copy(table, s->PaletteTable, s->FormatType == MEMIMG_FORMAT_32BIT ? 1024 : 512);
    return true;
}

// The operation for the mode and parameter, -1 when nothing is drawn. Special forms apply when
// no modifier but transparency is active.
int ChooseOp(int format, int kind, int path, bool special)
{
    const unsigned mode = static_cast<unsigned>(g_MemImgDrawState.BlendMode);
    const int p = g_MemImgDrawState.BlendParam;
    const bool plain = special && path == MEMIMG_PATH_GENERAL;
    special = special && path != MEMIMG_PATH_RUNS;
    switch (mode) {
    case 0: return MEMIMG_OP_COPY;
    case 1:
        if (p == 255) return MEMIMG_OP_COPY;
        if (p == 0) return -1;
        return plain && p == 128 ? MEMIMG_OP_AVERAGE : MEMIMG_OP_ALPHA;
    case 2:
        if (p == 0) return -1;
        if (plain && p == 255) return format == 1 && MmxFlag() ? MEMIMG_OP_FULLADD_MMX : MEMIMG_OP_FULLADD;
        return MEMIMG_OP_ADD;
    case 3:
        if (p == 0 && kind != MEMIMG_SOURCE_PALETTE) return -1;
        if (special && p == 255) return format == 1 && MmxFlag() ? MEMIMG_OP_FULLSUB_MMX : MEMIMG_OP_FULLSUB;
        return MEMIMG_OP_SUB;
    case 4: return MEMIMG_OP_MUL;
    case 10: return MEMIMG_OP_INVALPHA;
    case 11: return MEMIMG_OP_MULALPHA;
    default: return -1;
    }
}

}  // namespace

void MemImg_DrawImage(MEMIMG* destination, const MEMIMG* source, int x, int y, int transparent,
                      const MEMIMG* blendGraph)
{
    if (!MemImg_IsValid(destination) || !MemImg_IsValid(source)) return;
    const MEMIMG_STORAGE* ds = destination->Storage;
    const MEMIMG_STORAGE* ss = source->Storage;
    if (ss->FormatType != ds->FormatType || ds->PaletteFlag == 1 || ds->AlphaFlag == 1) return;
    if (!MemImg_GraphUsable(blendGraph)) return;

    const MEMIMG_SIZE drawn = MemImg_WeighedSize(source, blendGraph);
    MEMIMG_RECT64 r{x, y, static_cast<int64_t>(x) + drawn.Width, static_cast<int64_t>(y) + drawn.Height};
    const MEMIMG_RECT64 clip = MemImg_DrawClip(destination);
    Math_ClipRect(&r, &clip);
    const int w = static_cast<int>(r.right - r.left), h = static_cast<int>(r.bottom - r.top);
    if (w <= 0 || h <= 0) return;
    const int64_t sx = r.left - x, sy = r.top - y;

    // The run table describes the whole image: only a whole-image view drawn unclipped uses it.
    // Mend: a view of part of the image (a derived graph) shares the storage's table; its rows of
    // runs belong to the whole image's rows and columns, so such a view takes the general path.
    const bool runs = transparent == 1 && ss->RunTableValid == 1 && ss->RunTable != nullptr && w == source->Width &&
                      h == source->Height && source->Pixels == ss->Pixels && source->Width == ss->Width &&
                      source->Height == ss->Height;

    BLIT_CALL b{};
    const int srcBytes = MemImg_BytesPerPixel(ss);
    const int dstBytes = MemImg_BytesPerPixel(ds);
    b.Width = w;
    b.Height = h;
    b.SrcBytes = srcBytes;
    b.Src = source->Pixels + sy * ss->Pitch + sx * srcBytes;
    b.SrcPitch = ss->Pitch;
    b.Dst = destination->Pixels + r.top * ds->Pitch + r.left * dstBytes;
    b.DstPitch = ds->Pitch;
    if (blendGraph != nullptr) {
        b.Graph = blendGraph->Pixels + sy * blendGraph->Storage->Pitch + sx;
        b.GraphPitch = blendGraph->Storage->Pitch;
    }
    if (runs) {
        b.Runs = ss->RunTable;
        b.RunsEnd = ss->RunTable + static_cast<size_t>(ss->Width + 5) * ss->Height;
    }
    MemImg_FillPixelContext(&b.Ctx);

    const int kind = MemImg_SourceKind(ss);
    if (kind == MEMIMG_SOURCE_PALETTE) {
        b.Key = ss->TransparentColor & 0xFF;
        if (!CopyPalette(ss, MemImg_PaletteCopy)) return;
        b.Palette = reinterpret_cast<const uint8_t*>(MemImg_PaletteCopy);
    } else {
        b.Key = ss->TransparentColor;
    }
    const int format = ss->FormatType;
    if (format != MEMIMG_FORMAT_16BIT && format != MEMIMG_FORMAT_32BIT) return;

    const bool graph = blendGraph != nullptr, bright = MemImg_BrightnessActive();
    const bool special = !graph && !bright && kind != MEMIMG_SOURCE_ALPHA;
    const int op = ChooseOp(format, kind, runs ? MEMIMG_PATH_RUNS : MEMIMG_PATH_GENERAL, special);
    if (op < 0) return;
    const bool trans = transparent != 0;
    const LOOP loop = (runs ? c_runLoops : c_generalLoops)[LoopIndex(format, kind, op, graph, bright, trans)];
    if (loop != nullptr) loop(b);
}

int MemImg_DrawStretched(MEMIMG* destination, const MEMIMG* source, const RECT* rect, int transparent,
                         const MEMIMG* blendGraph)
{
    if (rect == nullptr || !MemImg_IsValid(destination) || !MemImg_IsValid(source)) return 0;
    MEMIMG_RECT64 r{rect->left, rect->top, rect->right, rect->bottom};
    const bool mirrorX = r.left > r.right, mirrorY = r.top > r.bottom;
    if (mirrorX) std::swap(r.left, r.right);
    if (mirrorY) std::swap(r.top, r.bottom);
    const int64_t dw = r.right - r.left, dh = r.bottom - r.top;
    if (dw == 0 || dh == 0) return 0;
    const int srcW = source->Width, srcH = source->Height;
    if (dw == srcW && dh == srcH && !mirrorX && !mirrorY) {
        MemImg_DrawImage(destination, source, static_cast<int>(r.left), static_cast<int>(r.top), transparent,
                         blendGraph);
        return 0;
    }
    if (srcW < 1 || srcH < 1) return 0;
    // Steps in 64 bits: no overflow, and a zero step draws nothing.
    const int64_t xstep = (dw << 16) / srcW, ystep = (dh << 16) / srcH;
    if (xstep == 0 || ystep == 0) return 0;
    const int64_t l0 = r.left, t0 = r.top;
    const MEMIMG_RECT64 clip = MemImg_DrawClip(destination);
    Math_ClipRect(&r, &clip);
    const int64_t cw = r.right - r.left, ch = r.bottom - r.top;
    const int64_t nx = (r.left - l0) << 16, ny = (r.top - t0) << 16;
    int64_t skipx = nx / xstep, skipy = ny / ystep;
    const int64_t ex0 = xstep - (nx - skipx * xstep), ey0 = ystep - (ny - skipy * ystep);
    if (cw <= 0 || ch <= 0) return 0;
    // Mend: with a rectangle beyond the stepping's limits (32768 pixels or more) the columns and
    // rows skipped, and those stepped over, could pass the source's last; they stop there (see
    // ColsLeft), so that no pixel outside the source is read.
    if (skipx > srcW - 1) skipx = srcW - 1;
    if (skipy > srcH - 1) skipy = srcH - 1;

    const MEMIMG_STORAGE* ds = destination->Storage;
    const MEMIMG_STORAGE* ss = source->Storage;
    const int kind = MemImg_SourceKind(ss);
    if (kind == MEMIMG_SOURCE_PALETTE && !CopyPalette(ss, MemImg_StretchPaletteCopy)) return 0;
    if (ds->FormatType != ss->FormatType || ds->PaletteFlag == 1) return 0;
    const int format = ss->FormatType;
    if (format != MEMIMG_FORMAT_16BIT && format != MEMIMG_FORMAT_32BIT) return 0;
    if (!MemImg_GraphUsable(blendGraph)) return 0;

    const int srcBytes = MemImg_BytesPerPixel(ss);
    // The destination's own pixel size: a 16-bit image with alpha has 4-byte pixels (the colour in
    // the low 16 bits). Mend: the pixels are stepped by it too, each written in its own place with
    // its alpha kept; stepped 2 bytes apart, the colours would fall into their neighbours' alphas
    // and the drawn row would shrink to half its width.
    const int dstBytes = MemImg_BytesPerPixel(ds);
    const int64_t sx0 = mirrorX ? srcW - 1 - skipx : skipx, sy0 = mirrorY ? srcH - 1 - skipy : skipy;
    BLIT_CALL b{};
    b.Width = static_cast<int>(cw);
    b.Height = static_cast<int>(ch);
    b.SrcBytes = srcBytes;
    b.Src = source->Pixels + sy0 * ss->Pitch + sx0 * srcBytes;
    b.SrcColStep = mirrorX ? -srcBytes : srcBytes;
    b.SrcPitch = mirrorY ? -static_cast<ptrdiff_t>(ss->Pitch) : ss->Pitch;
    b.ColDir = mirrorX ? -1 : 1;
    b.RowDir = mirrorY ? -1 : 1;
    if (blendGraph != nullptr) {
        b.Graph = blendGraph->Pixels;
        b.GraphPitch = blendGraph->Storage->Pitch;
        b.GraphCol0 = sx0;
        b.GraphRow0 = sy0;
        b.GraphCols = blendGraph->Width;
        b.GraphRows = blendGraph->Height;
    }
    b.Dst = destination->Pixels + r.top * ds->Pitch + r.left * dstBytes;
    b.DstPitch = ds->Pitch;
    b.DstBytes = dstBytes;
    b.XStep = xstep;
    b.YStep = ystep;
    b.Ex0 = ex0;
    b.Ey0 = ey0;
    b.ColsLeft = srcW - 1 - skipx;
    b.RowsLeft = srcH - 1 - skipy;
    b.Key = ss->TransparentColor;
    b.Palette = reinterpret_cast<const uint8_t*>(MemImg_StretchPaletteCopy);
    const uint8_t* srcEnd = ss->Pixels + static_cast<size_t>(ss->Pitch) * ss->Height;
    const uint8_t* dstEnd = ds->Pixels + static_cast<size_t>(ds->Pitch) * ds->Height;
    b.RepeatRows = srcEnd <= ds->Pixels || dstEnd <= ss->Pixels;
    MemImg_FillPixelContext(&b.Ctx);

    const bool graph = blendGraph != nullptr, bright = MemImg_BrightnessActive();
    const int op = ChooseOp(format, kind, MEMIMG_PATH_SCALED, !graph && !bright && kind != MEMIMG_SOURCE_ALPHA);
    if (op < 0) return 0;
    const LOOP loop = c_scaledLoops[LoopIndex(format, kind, op, graph, bright, transparent != 0)];
    if (loop != nullptr) loop(b);
    return 0;
}

}  // namespace ViRez
