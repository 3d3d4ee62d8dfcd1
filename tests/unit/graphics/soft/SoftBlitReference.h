// A straightforward model of the plain and scaled blits for the tests: every rule written out per
// channel with runtime branches and exact integer arithmetic, sharing nothing with the kernels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/image/VqMemImg.h"

namespace SoftRef {

using namespace ViRez;

// Works out, one pixel at a time, what a blit must leave in the destination, so that a test can
// run it on a copy and compare the bytes. Plain and Scaled check the images, clip, settle the
// effective mode and walk the destination in order; each pixel is read through Source::Pixel,
// classed as skipped, plain or alpha, and passed to Put, which gathers the modifiers in a Draw and
// calls Op32 or Op16. Scaled hands an unmirrored draw of the source's own size to Plain. The draw
// settings come in through State, and the destination's pixels are all that is written.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Both factors are zero or more, so the division rounds down; at p = 255 the value comes out
// unchanged.
inline int PM(int p, int x) { return x * p / 255; }
inline int SM(int p, int x) { return x * p / 255; }  // C++ division truncates toward zero
// Moves from y toward x by the product of the weights, each out of 256, with one division at the
// end that rounds down. Weight 255 therefore stops short going up (0 toward 31 gives 30) but
// arrives going down (255 toward 0 gives 0).
inline int Lerp(int x, int y, const std::vector<int>& w)
{
    int64_t prod = 1, den = 1;
    for (int v : w) prod *= v, den *= 256;
    return static_cast<int>(y + FloorDiv((x - y) * prod, den));
}
// 1 for an empty list, so unweighted formulas can use it as well.
inline int64_t Prod(const std::vector<int>& w)
{
    int64_t p = 1;
    for (int v : w) p *= v;
    return p;
}
// The divisor that belongs to Prod over n weights: 256 to the power n, and 1 for none.
inline int64_t Den(size_t n)
{
    int64_t d = 1;
    for (size_t i = 0; i < n; ++i) d *= 256;
    return d;
}

// bytes is at most 4; the bytes not read stay zero, so a 16-bit pixel comes back without stray
// upper bits.
inline uint32_t Read(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}
// Stores only the low bytes of v; what follows them in memory is left alone.
inline void Write(uint8_t* p, int bytes, uint32_t v) { std::memcpy(p, &v, bytes); }

// 32-bit packed add (withOr false: the full-strength form) and subtract, channel by channel.
inline uint32_t Add32(uint32_t d, uint32_t t, bool withOr)
{
    // Blue is added in full. Its carry is not lost when it saturates but becomes the low bit of
    // green.
    int b = (d & 255) + (t & 255), cb = b > 255;
    if (cb) b = 255;
    // Green and red are added without their low bits, as in packed arithmetic. The low bit of the
    // result is the carry from the channel below, joined with both operands' low bits in the
    // withOr form.
    auto upper = [&](int dc, int tc, int carryIn, int* carryOut) {
        const int sum = (dc >> 1) + (tc >> 1);
        *carryOut = sum >= 128;
        // Half sums of 128 or more saturate to 255 and carry on into the next channel.
        if (*carryOut) return 255;
        return sum << 1 | (carryIn | (withOr ? (dc & 1) | (tc & 1) : 0));
    };
    int cg, cr;
    const int g = upper((d >> 8) & 255, (t >> 8) & 255, cb, &cg);
    const int r = upper((d >> 16) & 255, (t >> 16) & 255, cg, &cr);
    // Red's carry ends up in the fourth byte and d's own fourth byte is lost: 0x00404040 plus
    // 0x00C08040 gives 0x01FFC080.
    return static_cast<uint32_t>(b | g << 8 | r << 16 | cr << 24);
}
// Subtracts t from d with the borrow passed upward. Green and red start with the low bit of d set
// and that of t clear, so even a zero amount changes them: 0x12345678 less 0 gives 0x00355778,
// with the fourth byte cleared.
inline uint32_t Sub32(uint32_t d, uint32_t t)
{
    const int d0 = d & 255, t0 = t & 255;
    const int b = d0 > t0 ? d0 - t0 : 0, bb = d0 < t0;
    // The set low bit absorbs a borrow from blue, so green goes below zero only when its upper
    // seven bits are smaller than those of t. A borrow never runs through green into red by
    // itself.
    const int gd = (((d >> 8) & 255) | 1) - (((t >> 8) & 255) & 0xFE) - bb;
    const int g = gd > 0 ? gd : 0, bg = gd < 0;
    const int rd = (((d >> 16) & 255) | 1) - (((t >> 16) & 255) & 0xFE) - bg;
    const int r = rd > 0 ? rd : 0;
    return static_cast<uint32_t>(b | g << 8 | r << 16);
}
// The form used when the MMX flag is set: all four bytes saturate on their own, the fourth
// included, and nothing passes between them.
inline uint32_t Bytes32(uint32_t d, uint32_t s, bool add)
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        int v = add ? int((d >> 8 * i) & 255) + int((s >> 8 * i) & 255) : int((d >> 8 * i) & 255) - int((s >> 8 * i) & 255);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        out |= uint32_t(v) << 8 * i;
    }
    return out;
}

// RGB565 channels: 0 blue, 1 green, 2 red.
inline int Ch16(uint32_t v, int c) { return c == 0 ? v & 31 : c == 1 ? (v >> 5) & 63 : (v >> 11) & 31; }
// Does not mask: each value must already fit its field.
inline uint32_t Pack16(int b, int g, int r) { return static_cast<uint32_t>(r << 11 | g << 5 | b); }
// The RGB565 form of the packed add. Blue on blue, 0x1F + 0x1F, saturates and carries into green,
// giving 0x003F.
inline uint32_t Add16(uint32_t t, uint32_t d, bool withOr)
{
    int b = Ch16(t, 0) + Ch16(d, 0), cb = b > 31;
    if (cb) b = 31;
    const int gs = (Ch16(t, 1) >> 1) + (Ch16(d, 1) >> 1), cg = gs >= 32;
    const int glow = cb | (withOr ? (Ch16(t, 1) & 1) | (Ch16(d, 1) & 1) : 0);
    // A saturated green is 62 plus its low bit, so it reaches 63 only with a carry from blue or,
    // in the withOr form, a set low bit.
    const int g = cg ? 62 | glow : gs << 1 | glow;
    const int rs = (Ch16(t, 2) >> 1) + (Ch16(d, 2) >> 1);
    // A saturated red is 31 and its carry is dropped, as nothing lies above it.
    const int r = rs >= 16 ? 31 : rs << 1 | cg | (withOr ? (Ch16(t, 2) & 1) | (Ch16(d, 2) & 1) : 0);
    return Pack16(b, g, r);
}
// Subtracts t from d; t comes first, unlike in Sub32. Blue's borrow is dropped, green's low bit
// always ends clear and red's is set unless green borrowed. 0x1234 less 0 thus becomes 0x1A14.
inline uint32_t Sub16(uint32_t t, uint32_t d)
{
    const int b = Ch16(d, 0) > Ch16(t, 0) ? Ch16(d, 0) - Ch16(t, 0) : 0;
    const int gb = (Ch16(d, 1) >> 1) < (Ch16(t, 1) >> 1);
    const int g = gb ? 0 : ((Ch16(d, 1) >> 1) - (Ch16(t, 1) >> 1)) << 1;
    const int r = (Ch16(d, 2) >> 1) < (Ch16(t, 2) >> 1) ? 0 : ((Ch16(d, 2) >> 1) - (Ch16(t, 2) >> 1)) << 1 | !gb;
    return Pack16(b, g, r);
}

// The RGB565 full-strength add and subtract of a pair of drawn pixels (the plain blit's general
// path): the left pixel as alone; the right pixel's blue loses its lowest bit to the left red's
// carry (add), or starts from its destination with that bit set and its source with it clear, less
// the left red's borrow (subtract).
inline void AddPair16(uint32_t tl, uint32_t tr, uint32_t* dl, uint32_t* dr)
{
    // Taken before the left pixel is overwritten, since it needs the left destination's old red.
    const int leftRedCarry = (Ch16(tl, 2) >> 1) + (Ch16(*dl, 2) >> 1) >= 16;
    const int half = (Ch16(tr, 0) >> 1) + (Ch16(*dr, 0) >> 1);
    *dl = Add16(tl, *dl, false);
    // With both low bits cleared the blue sum is even, which leaves its lowest bit free for the
    // left red's carry. A blue that saturated is already 31 and needs no bit added.
    const uint32_t right = Add16(tr & ~1u, *dr & ~1u, false);
    *dr = half >= 16 ? right : right | leftRedCarry;
}
inline void SubPair16(uint32_t tl, uint32_t tr, uint32_t* dl, uint32_t* dr)
{
    // Also needs the old left destination, so it comes before the writes.
    const int leftRedBorrow = (Ch16(*dl, 2) >> 1) < (Ch16(tl, 2) >> 1);
    // Black less black leaves 1 here, so the right pixel becomes 0x0801 while the left one becomes
    // 0x0800.
    const int blue = (Ch16(*dr, 0) | 1) - (Ch16(tr, 0) & 30) - leftRedBorrow;
    *dl = Sub16(tl, *dl);
    *dr = (Sub16(tr, *dr) & ~31u) | static_cast<uint32_t>(blue > 0 ? blue : 0);
}

// All that decides how one pixel is combined; Put fills it in anew for each pixel.
struct Draw {
    int mode, p;
    bool bright;
    uint32_t brightness;
    bool graph;
    int g;
    // Belongs to the pixel, while alphaKind belongs to the source's format. An opaque pixel of an
    // alpha source has alphaKind without useAlpha, and that alone keeps it out of the special
    // forms.
    bool useAlpha;
    int a;
    bool alphaKind;
    int path;  // 0 plain general, 1 run table, 2 scaled, 3 primitives (no special forms)
    int mmx;
};

// Combines the 32-bit source colour s with the destination d and returns the whole new pixel.
inline uint32_t Op32(const Draw& k, uint32_t s, uint32_t d)
{
    // The shortcuts below round differently from the general formulas, so they may apply only
    // where the blits use them: no modifier, no alpha source and no run table.
    const bool special = !k.graph && !k.bright && !k.alphaKind && k.path != 1 && k.path != 3;
    // Each side is halved on its own, so white on white gives 127 + 127 = 254. The fourth byte
    // becomes zero.
    if (special && k.path == 0 && k.mode == 1 && k.p == 128) {
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) out |= uint32_t(((s >> 8 * c) & 255) / 2 + ((d >> 8 * c) & 255) / 2) << 8 * c;
        return out;
    }
    if (special && k.path == 0 && k.mode == 2 && k.p == 255) return k.mmx ? Bytes32(d, s, true) : Add32(d, s, false);
    // Not limited to path 0 as the two above: a scaled draw subtracts this way too.
    if (special && k.mode == 3 && k.p == 255) return k.mmx ? Bytes32(d, s, false) : Sub32(d, s);
    std::vector<int> w;
    if (k.graph) w.push_back(k.g);
    if (k.useAlpha) w.push_back(k.a);
    // A pure copy takes the source's fourth byte along; the blends further down keep the
    // destination's.
    if (k.mode == 0 && w.empty() && !k.bright) return s;
    uint32_t out = d & 0xFF000000u, amount = 0;
    for (int c = 0; c < 3; ++c) {
        int sc = (s >> 8 * c) & 255;
        const int dc = (d >> 8 * c) & 255;
        // Mode 10 inverts the source before the brightness is applied, not after.
        if (k.mode == 10) sc = 255 - sc;
        if (k.bright) sc = PM((k.brightness >> 8 * c) & 255, sc);
        // Graph weight, alpha and parameter go into one product with one division, so no rounding
        // builds up between them.
        std::vector<int> wp = w;
        wp.push_back(k.p);
        int v = 0;
        switch (k.mode) {
        case 0: v = w.empty() ? sc : Lerp(sc, dc, w); break;
        case 1:
        case 10: v = Lerp(sc, dc, wp); break;
        case 11: v = Lerp(sc * dc / 256, dc, wp); break;
        // Mode 4 leaves the parameter out and divides by 256, so white times white gives 254.
        case 4: v = static_cast<int>(sc * dc * Prod(w) / Den(w.size() + 1)); break;
        // Only modes 2 and 3 get here. They collect the weighted amount first, because the packed
        // add and subtract need all channels at once. Without weights p is out of 255; with them
        // every factor is out of 256, so 255 at alpha 255 and p 255 comes to 253.
        default:
            amount |= uint32_t(w.empty() ? PM(k.p, sc) : static_cast<int>(sc * Prod(wp) / Den(wp.size()))) << 8 * c;
            continue;
        }
        out |= uint32_t(v) << 8 * c;
    }
    if (k.mode == 2) return Add32(d, amount, true);
    if (k.mode == 3) return Sub32(d, amount);
    return out;
}

inline uint32_t Op16(const Draw& k, uint32_t s, uint32_t d)
{
    // Narrower than in Op32: in RGB565 the special forms belong to the plain path alone.
    const bool special = k.path == 0 && !k.graph && !k.bright && !k.alphaKind;
    if (special && k.mode == 1 && k.p == 128)
        return Pack16(Ch16(s, 0) / 2 + Ch16(d, 0) / 2, Ch16(s, 1) / 2 + Ch16(d, 1) / 2, Ch16(s, 2) / 2 + Ch16(d, 2) / 2);
    // White onto black gives 0xF7DF here, as the low bits of green and red are lost. A scaled draw
    // goes on to the withOr form at the end and gives 0xFFFF.
    if (special && k.mode == 2 && k.p == 255) return Add16(s, d, false);
    std::vector<int> w;
    if (k.graph) w.push_back(k.g);
    if (k.useAlpha) w.push_back(k.a);
    const int bytes[3] = {int(k.brightness & 255), int((k.brightness >> 8) & 255), int((k.brightness >> 16) & 255)};
    int out[3] = {}, t[3] = {};
    for (int c = 0; c < 3; ++c) {
        const int width = c == 1 ? 6 : 5, full = (1 << width) - 1;
        const int s0 = Ch16(s, c), dc = Ch16(d, c);
        int sc = k.mode == 10 ? full - s0 : s0;
        // The brightness stays a byte out of 255 even though the channel has only 5 or 6 bits.
        if (k.bright) sc = PM(bytes[c], sc);
        std::vector<int> wp = w;
        wp.push_back(k.p);
        switch (k.mode) {
        case 0: out[c] = w.empty() ? sc : Lerp(sc, dc, w); break;
        case 1:
            if (w.empty() && special) {
                // The plain blit's weight has just 6 bits: parameter 100 becomes 25, and 31 onto 0
                // gives 31 x 25 / 63 = 12.
                const int q = k.p >> 2;
                out[c] = (sc * q + dc * (63 - q)) / 63;
            } else {
                // The signed form cuts toward zero: 0 onto 31 at 128 moves by -15, not -16, and
                // gives 16. With weights, Lerp rounds down instead.
                out[c] = w.empty() ? dc + SM(k.p, sc - dc) : Lerp(sc, dc, wp);
            }
            break;
        case 10: out[c] = w.empty() ? dc + SM(k.p, sc - dc) : Lerp(sc, dc, wp); break;
        case 11: {
            const int m = (sc * dc) >> width;
            // Mode 11 has three roundings. In the middle one, green weighed by alpha alone, the
            // product keeps one more bit: 32 x 63 is 2016, which the shift by 6 cuts to 31, while
            // half of it, 1008, is weighed against 32 x dc and so stands for 31.5.
            if (w.empty()) out[c] = dc + SM(k.p, m - dc);
            else if (c == 1 && k.useAlpha && !k.graph && !k.bright)
                out[c] = static_cast<int>(
                    FloorDiv(int64_t(dc) * (1 << 21) + int64_t((s0 * dc) / 2 - 32 * dc) * k.a * k.p, int64_t(1) << 21));
            else out[c] = Lerp(m, dc, wp);
            break;
        }
        // The divisor follows the channel's width: 31 x 31 / 32 = 30 and 63 x 63 / 64 = 62, so
        // white on white gives 0xF7DE.
        case 4: out[c] = static_cast<int>(sc * dc * Prod(w) / ((int64_t(1) << width) * Den(w.size()))); break;
        default:
            // The order matters because every step cuts. For an alpha pixel with brightness but no
            // graph the alpha comes first: 31 at alpha 255 is 30, and brightness 128 makes it 15;
            // the other way round it would be 14.
            if (w.empty()) t[c] = PM(k.p, sc);
            else if (k.alphaKind && k.useAlpha && !k.graph && k.bright) t[c] = PM(k.p, PM(bytes[c], s0 * k.a / 256));
            else t[c] = PM(k.p, static_cast<int>(sc * Prod(w) / Den(w.size())));
        }
    }
    if (k.mode == 2) return Add16(Pack16(t[0], t[1], t[2]), d, true);
    if (k.mode == 3) return Sub16(Pack16(t[0], t[1], t[2]), d);
    return Pack16(out[0], out[1], out[2]);
}

// The draw state the model reads.
struct State {
    // Right and bottom are exclusive. The area may reach past the image, as Clip cuts to both.
    RECT area;
    int mode, p;
    uint32_t brightness;
    const uint8_t* table;  // blend-graph weights
    int mmx;
};

// What becomes of a pixel: left alone, drawn without its alpha, or weighed by it.
enum { SKIP, PLAIN, ALPHA };

// The effective mode (1 at 255 is 0), or -1 when nothing is drawn.
inline int EffectiveMode(const State& st, bool palette)
{
    int m = st.mode;
    if (m == 1 && st.p == 255) m = 0;
    if (!(m >= 0 && m <= 4) && m != 10 && m != 11) return -1;
    // Blending or adding nothing leaves the destination as it is, so the draw is dropped whole.
    if ((m == 1 || m == 2) && st.p == 0) return -1;
    // A palette source still goes on at parameter 0, and this shows: the packed subtract of
    // nothing alters low bits.
    if (m == 3 && st.p == 0 && !palette) return -1;
    return m;
}

struct Source {
    const MEMIMG* img;
    int type, bytes;
    bool palette, alpha;
    // Returns the colour and also hands back the stored value, which transparency is tested
    // against, and the alpha, 255 where the format has none.
    uint32_t Pixel(int u, int v, uint32_t* raw, int* a) const
    {
        const MEMIMG_STORAGE* s = img->Storage;
        const uint8_t* p = img->Pixels + v * s->Pitch + u * bytes;
        *raw = Read(p, bytes);
        *a = 255;
        // raw stays the index, so two entries of the same colour can still differ in transparency.
        if (palette) {
            const uint8_t* pal = static_cast<const uint8_t*>(s->PaletteTable);
            return Read(pal + *raw * (type == 1 ? 4 : 2), type == 1 ? 4 : 2);
        }
        // The alpha is the top byte in a 32-bit pixel and bits 16 to 23 in a 16-bit one, whose
        // colour fills the low half.
        if (alpha) {
            *a = type == 1 ? int(*raw >> 24) : int((*raw >> 16) & 255);
            return type == 1 ? *raw : *raw & 0xFFFF;
        }
        return *raw;
    }
};

// A palette takes precedence over the alpha flag and means one byte per pixel; a 16-bit format
// with alpha takes four bytes, not two.
inline Source Describe(const MEMIMG* img)
{
    const MEMIMG_STORAGE* s = img->Storage;
    Source src{img, s->FormatType, 0, s->PaletteFlag == 1, s->PaletteFlag != 1 && s->AlphaFlag == 1};
    src.bytes = src.palette ? 1 : src.type == 1 ? 4 : src.alpha ? 4 : 2;
    return src;
}

// One drawn pixel: source (u, v) onto destination (X, Y) under class cls.
inline void Put(const State& st, MEMIMG* dst, const Source& src, const MEMIMG* graph, int mode, int path, int u, int v,
                int X, int Y, int cls, uint32_t colour, int a)
{
    if (cls == SKIP) return;
    // A blend graph weighs only the source pixels it covers; the others are not drawn.
    if (graph && (u >= graph->Width || v >= graph->Height)) return;
    Draw k{};
    k.mode = mode;
    k.p = st.p;
    // The brightness's top byte is ignored: white in the low 24 bits means no change.
    k.bright = (st.brightness & 0xFFFFFF) != 0xFFFFFF;
    k.brightness = st.brightness;
    k.graph = graph != nullptr;
    // The graph is looked up at the source position, so it moves, scales and mirrors together with
    // the picture.
    if (graph) k.g = st.table[graph->Pixels[v * graph->Storage->Pitch + u]];
    k.useAlpha = cls == ALPHA;
    k.a = a;
    k.alphaKind = src.alpha;
    k.path = path;
    k.mmx = st.mmx;
    // Each pixel at its own place (a 16-bit image with alpha has 4-byte pixels); the colour written
    // is 16 or 32 bits wide.
    const int db = src.type == 1 ? 4 : 2;
    uint8_t* dp = dst->Pixels + Y * dst->Storage->Pitch + X * MemImg_BytesPerPixel(dst->Storage);
    const uint32_t d = Read(dp, db);
    Write(dp, db, src.type == 1 ? Op32(k, colour, d) : Op16(k, colour, d));
}

// 64 bits wide, so that an offset near the end of the int range plus a width cannot overflow.
struct Box {
    int64_t l, t, r, b;
};
// Intersects the box with the draw area and the image. The result may be turned inside out, so the
// callers test for r <= l and b <= t.
inline Box Clip(Box x, const State& st, const MEMIMG* dst)
{
    auto mx = [](int64_t a, int64_t b) { return a > b ? a : b; };
    auto mn = [](int64_t a, int64_t b) { return a < b ? a : b; };
    const int64_t L = mx(st.area.left, 0), T = mx(st.area.top, 0), R = mn(st.area.right, dst->Width),
                  B = mn(st.area.bottom, dst->Height);
    x.l = mx(x.l, L), x.t = mx(x.t, T), x.r = mn(x.r, R), x.b = mn(x.b, B);
    return x;
}

inline bool GraphOk(const MEMIMG* graph) { return graph == nullptr || ViRez::MemImg_IsValid(graph); }

// Models the unscaled blit with the source's corner at (x, y). T is 0 for no transparency, 1 to
// use the run table where possible, and another value to decide by the pixels. A draw that is
// refused returns without touching dst.
inline void Plain(const State& st, MEMIMG* dst, const MEMIMG* srcImg, int x, int y, int T, const MEMIMG* graph)
{
    const Source src = Describe(srcImg);
    const MEMIMG_STORAGE* ss = srcImg->Storage;
    // A destination with alpha is refused here, while Scaled accepts one.
    if (src.type != dst->Storage->FormatType || dst->Storage->PaletteFlag || dst->Storage->AlphaFlag) return;
    if (src.type > 1 || !GraphOk(graph)) return;
    // With a blend graph, the part of the source it covers.
    const int64_t w = graph ? std::min(srcImg->Width, graph->Width) : srcImg->Width;
    const int64_t h = graph ? std::min(srcImg->Height, graph->Height) : srcImg->Height;
    const Box c = Clip({x, y, x + w, y + h}, st, dst);
    if (c.r <= c.l || c.b <= c.t) return;
    const int mode = EffectiveMode(st, src.palette);
    if (mode < 0) return;
    // The run table covers the full storage, so a view of only a part cannot use it.
    const bool whole = srcImg->Pixels == ss->Pixels && srcImg->Width == ss->Width && srcImg->Height == ss->Height;
    // The runs can only be read from the first pixel of the first row on, so any clipping rules
    // them out as well.
    const bool runs = T == 1 && ss->RunTableValid == 1 && whole && c.r - c.l == srcImg->Width &&
                      c.b - c.t == srcImg->Height;
    // RGB565 add and subtract at full strength without modifiers go by pixel pairs from the row's
    // first drawn pixel.
    const bool pairs = src.type == 0 && !runs && !src.alpha && !graph && (st.brightness & 0xFFFFFF) == 0xFFFFFF &&
                       (mode == 2 || mode == 3) && st.p == 255;
    // Moves on through the table from row to row; that works because the run path starts at row 0
    // and leaves none out.
    const uint8_t* run = ss->RunTable;
    for (int Y = int(c.t); Y < c.b && pairs; ++Y) {
        const uint32_t key = src.palette ? (ss->TransparentColor & 255) : ss->TransparentColor;
        // Pairs are counted from the clipped edge, so cutting one column off the left changes
        // which pixels are partners.
        for (int X = int(c.l); X < c.r; X += 2) {
            uint32_t raw, colour[2], drawn[2] = {0, 0};
            int a, count = X + 1 < c.r ? 2 : 1;
            for (int i = 0; i < count; ++i) {
                colour[i] = src.Pixel(X + i - x, Y - y, &raw, &a);
                drawn[i] = !T || raw != key;
            }
            uint8_t* dp = dst->Pixels + Y * dst->Storage->Pitch + X * 2;
            if (count == 2 && drawn[0] && drawn[1]) {
                // Both old values are read before either is written, since the right result
                // depends on the left destination.
                uint32_t dl = Read(dp, 2), dr = Read(dp + 2, 2);
                (mode == 2 ? AddPair16 : SubPair16)(colour[0], colour[1], &dl, &dr);
                Write(dp, 2, dl);
                Write(dp + 2, 2, dr);
                continue;
            }
            // A pixel with a skipped partner, or the last of an odd row, is drawn by the
            // single-pixel rule.
            for (int i = 0; i < count; ++i)
                Put(st, dst, src, graph, mode, 0, X + i - x, Y - y, X + i, Y, drawn[i] ? PLAIN : SKIP, colour[i], a);
        }
    }
    for (int Y = int(c.t); Y < c.b && !pairs; ++Y) {
        std::vector<int> kinds;
        if (runs) {
            // Unpacks one row up to its end mark, where a code stands for its low six bits plus
            // one pixels. A run that is too long only adds entries past the width, which are never
            // looked up.
            for (uint8_t code = *run++; (code & 0xC0) != 0xC0; code = *run++)
                for (int i = 0; i <= (code & 63); ++i) kinds.push_back(code >> 6);
        }
        for (int X = int(c.l); X < c.r; ++X) {
            const int u = X - x, v = Y - y;
            uint32_t raw;
            int a;
            const uint32_t colour = src.Pixel(u, v, &raw, &a);
            int cls = PLAIN;
            if (runs) {
                const int kind = kinds[u];
                // The run's kind decides even if the pixels have changed since the table was
                // built. Kind 2 counts as plain when the source has no alpha.
                cls = kind == 0 ? SKIP : kind == 2 && src.alpha ? ALPHA : PLAIN;
            } else if (src.alpha) {
                // In mode 4 a pixel of alpha 0 is still drawn, and its zero weight turns the
                // destination black. With T = 0 the alpha counts too, except in an unmodified mode
                // 0, which copies.
                if (T) cls = a == 0 ? (mode == 4 ? ALPHA : SKIP) : a == 255 ? PLAIN : ALPHA;
                else cls = mode == 0 && !graph && (st.brightness & 0xFFFFFF) == 0xFFFFFF ? PLAIN : ALPHA;
            } else if (T) {
                // A palette key is compared by its low byte, as the index is only one byte.
                cls = raw == (src.palette ? (ss->TransparentColor & 255) : ss->TransparentColor) ? SKIP : PLAIN;
            }
            Put(st, dst, src, graph, mode, runs ? 1 : 0, u, v, X, Y, cls, colour, a);
        }
    }
}

// The source columns (rows) a scaled draw samples for destination positions from the clipped edge.
inline std::vector<int> Samples(int64_t step, int64_t skip, int64_t e0, int64_t count, bool strict)
{
    // e is what is left of the current source column in 1/65536 of a destination pixel. Every
    // destination pixel uses up 0x10000, and columns are passed until enough is left; step must be
    // above 0 or the loop would not end.
    std::vector<int> out;
    int64_t col = skip, e = e0;
    for (int64_t i = 0; i < count; ++i) {
        out.push_back(static_cast<int>(col));
        e -= 0x10000;
        // The strict rule stops at exactly 0, the other goes one column further. For 8 columns
        // onto 4 the step is 0x8000: strict gives 0, 1, 3, 5 and the inclusive rule 0, 2, 4, 6.
        if (e <= 0) {
            e += step, ++col;
            while (strict ? e < 0 : e <= 0) e += step, ++col;
        }
    }
    return out;
}

// Models the scaled blit into rect, where left > right or top > bottom mirrors the picture. The
// source must have a width and a height, as both are divided by.
inline void Scaled(const State& st, MEMIMG* dst, const MEMIMG* srcImg, RECT rect, int T, const MEMIMG* graph)
{
    int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const bool mx = l > r, my = t > b;
    if (mx) std::swap(l, r);
    if (my) std::swap(t, b);
    if (r == l || b == t) return;
    const int W = srcImg->Width, H = srcImg->Height;
    // The plain blit's own rules then hold, including run tables, pairs and its refusal of alpha
    // destinations.
    if (r - l == W && b - t == H && !mx && !my) return Plain(st, dst, srcImg, int(l), int(t), T, graph);
    // Destination pixels per source pixel in 16.16 fixed point; 8 columns onto 4 give 0x8000.
    const int64_t xs = ((r - l) << 16) / W, ys = ((b - t) << 16) / H;
    // A step of 0, from a source over 65536 times the size of the target, would divide by zero
    // below.
    if (xs == 0 || ys == 0) return;
    const Source src = Describe(srcImg);
    if (src.type != dst->Storage->FormatType || dst->Storage->PaletteFlag || src.type > 1) return;
    if (!GraphOk(graph)) return;
    const Box c = Clip({l, t, r, b}, st, dst);
    if (c.r <= c.l || c.b <= c.t) return;
    const int mode = EffectiveMode(st, src.palette);
    if (mode < 0) return;
    const bool plainState = !graph && (st.brightness & 0xFFFFFF) == 0xFFFFFF && !src.alpha;
    // Only the plain copy and the unmodified full-strength subtract sample by the strict rule.
    const bool strict = plainState && (mode == 0 || (mode == 3 && st.p == 255));
    const int64_t nx = (c.l - l) << 16, ny = (c.t - t) << 16;
    // Starts at the column under the clipped edge with what is left of it. With step 0x8000 and
    // one column cut, two source columns are passed and 0x8000 is left, so sampling goes 2, 3, 5
    // when strict and 2, 4, 6 when not.
    const std::vector<int> cols = Samples(xs, nx / xs, xs - nx % xs, c.r - c.l, strict);
    const std::vector<int> rows = Samples(ys, ny / ys, ys - ny % ys, c.b - c.t, strict);
    // Top to bottom and left to right: when source and destination are the same image, later
    // pixels read what earlier ones wrote, so the order is part of the result.
    for (int j = 0; j < c.b - c.t; ++j) {
        for (int i = 0; i < c.r - c.l; ++i) {
            // Mirroring turns the sampled index round rather than the walk, so five columns drawn
            // from 5 to 0 show 4, 3, 2, 1, 0.
            const int u = mx ? W - 1 - cols[i] : cols[i], v = my ? H - 1 - rows[j] : rows[j];
            uint32_t raw;
            int a;
            const uint32_t colour = src.Pixel(u, v, &raw, &a);
            int cls = PLAIN;
            // Without transparency even alpha 255 is weighed, so white onto black gives 0xF7DE;
            // with it such a pixel is copied. Alpha 0 is skipped in every mode, mode 4 included,
            // unlike in Plain.
            if (src.alpha) cls = !T ? ALPHA : a == 0 ? SKIP : a == 255 ? PLAIN : ALPHA;
            else if (T) cls = raw == srcImg->Storage->TransparentColor ? SKIP : PLAIN;
            Put(st, dst, src, graph, mode, 2, u, v, int(c.l) + i, int(c.t) + j, cls, colour, a);
        }
    }
}

}  // namespace SoftRef
