// Conversion of a pixel rectangle between any two pixel formats: option settling, the dispatch to
// palette, same-layout, keyed and fixed fast paths, and the general per-channel path with
// dithering.
#include <algorithm>
#include <cstring>

#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqBaseImageInternal.h"
#include "memory/VqHelpers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ViRez {

#if defined(__SSE2__)
// Turns a pixel rectangle into another format by trying the narrowest conversion first and falling
// back to more general ones. BaseImage_ConvertPixelRect resolves contradictory options into a
// Settled, then walks its numbered steps; the first step whose conditions hold writes the rows and
// returns. MakeLayout reduces a format to widths, masks and shifts, which feed the tables, the
// palette search and GeneralConverter. GeneralConverter works pixel by pixel and also fills the
// lookup table for palette sources. Its dither error carries from pixel to pixel, so one converter
// must run the rows from top to bottom. The flag below switches the vector loops, and the scalar
// loop behind each finishes the row.
int g_BaseImageSimd = 1;
#else
// Without SSE2 the vector loops are not compiled at all, so setting this flag has no effect there.
int g_BaseImageSimd = 0;
#endif

// Ordered-dither thresholds in sixteenths, a 4 x 4 tile indexed by (x & 3) + 4 * (y & 3). Each
// value from 0 to 15 occurs once, so over a flat area the share of raised pixels follows the size
// of the lost part: a lost part of 4 out of 8 raises 8 of the 16 pixels.
const int BaseImage_DitherMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

namespace {

// The values index every per-channel array here. They are also the storage order of channel and
// float formats, where channel c starts c * bits / 8 bytes into the pixel.
enum Channel { RED, GREEN, BLUE, ALPHA };

// ---- Reading any format into channel values ------------------------------------------------

// The channel layout of a format as the general path reads and writes it.
struct Layout {
    enum Kind { MASK, PALETTE, CHANNELS, FLOATS } kind;
    int bytes;     // per pixel
    int width[4];  // channel widths (0 = absent); float formats: 8 for present channels
    // Mask and shift are filled for MASK layouts; the other kinds leave them 0 and find their
    // values by byte position or palette.
    uint32_t mask[4];
    int shift[4];
    int channelCount;  // channel formats
    int channelBits;
    const PIXEL_FORMAT* format;
};

// Reduces a format record to one of four kinds. A channel count marks a channel or float format
// and is tested first, then the palette, and whatever remains is read through bit masks.
Layout MakeLayout(const PIXEL_FORMAT* f)
{
    // Zero-filled, so a channel that no branch below sets has width 0, which the readers and
    // writers take as absent.
    Layout l{};
    l.format = f;
    l.bytes = f->BytesPerPixel;
    if (f->ChannelCount != 0) {
        l.kind = f->IsFloat ? Layout::FLOATS : Layout::CHANNELS;
        const int bits = f->ChannelBits;
        // An unsupported channel size gives a count of 0: reading then yields zeros and writing
        // stores nothing. The count also shrinks to what the pixel holds, so four 16-bit channels
        // in a 6-byte pixel (8 > 6) become three.
        const bool valid = f->IsFloat ? (bits == 16 || bits == 32) : (bits == 8 || bits == 16 || bits == 32);
        // Channels that do not fit the pixel are absent: nothing is read or written past it.
        int count = valid ? std::min<int>(f->ChannelCount, 4) : 0;
        while (count > 0 && count * bits / 8 > l.bytes) --count;
        l.channelCount = count;
        l.channelBits = bits;
        // Floats count as 8 bits wide because FloatTo8 gives the integer writers values from 0 to
        // 255.
        for (int c = 0; c < count; ++c) l.width[c] = f->IsFloat ? 8 : bits;
        return l;
    }
    if (BaseImage_IsPaletteFormat(f)) {
        l.kind = Layout::PALETTE;
        // Alpha keeps width 0, so a palette source counts as having no alpha, whatever its entries
        // hold.
        l.width[RED] = l.width[GREEN] = l.width[BLUE] = 8;
        return l;
    }
    l.kind = Layout::MASK;
    const uint32_t masks[4] = {f->RedMask, f->GreenMask, f->BlueMask, f->AlphaMask};
    const int shifts[4] = {f->RedShift, f->GreenShift, f->BlueShift, f->AlphaShift};
    const int widths[4] = {f->RedWidth, f->GreenWidth, f->BlueWidth, f->AlphaWidth};
    for (int c = 0; c < 4; ++c) {
        // Shift and width as the record says, kept inside 32 bits; the mask never reaches past
        // the width, so a channel value always fits its width.
        const int shift = std::min(shifts[c], 31);
        const int width = std::min(widths[c], 32 - shift);
        l.shift[c] = shift;
        l.width[c] = masks[c] != 0 ? width : 0;
        // Trimming the mask to the width bounds every extracted value, and TryTablePath relies on
        // that when it indexes its tables. Red of a 5-6-5 pixel, with shift 11 and width 5, allows
        // 31 << 11 = 0xF800.
        l.mask[c] = masks[c] & static_cast<uint32_t>(static_cast<uint64_t>(ChannelMax(width)) << shift);
    }
    return l;
}

// Bits is 8, 16 or 32 here, since MakeLayout drops channels of other sizes.
uint32_t ReadUnsigned(const uint8_t* p, int bits) { return bits == 8 ? p[0] : LoadPixel(p, bits / 8); }

// A float channel as an 8-bit value: 255 above 1, truncated f x 255 above 0, else 0.
uint32_t FloatTo8(float f)
{
    // A NaN fails both comparisons and becomes 0. Exactly 1.0 falls to the second test and still
    // gives 255, while 0.5 gives 127.5, cut to 127.
    if (f > 1.0f) return 255;
    if (f > 0.0f) return static_cast<uint32_t>(f * 255.0f);
    return 0;
}

struct Pixel {
    // Used for the skip and key comparisons; it is 0 for float pixels and for channel pixels of
    // more than 4 bytes.
    uint32_t raw;   // the pixel value (formats of up to 4 bytes)
    uint32_t v[4];  // channel values of the layout's widths
    float f[4];     // float formats: the channels
};

// Fills the values of one pixel at the widths given by its layout. Absent channels come out as 0,
// so callers must look at the width to tell an absent channel from a black one.
void ReadPixel(const Layout& l, const uint8_t* p, Pixel& out)
{
    switch (l.kind) {
    case Layout::MASK:
        out.raw = LoadPixel(p, l.bytes);
        // For red in a 5-6-5 pixel of 0xF81F, (0xF81F & 0xF800) >> 11 gives 31.
        for (int c = 0; c < 4; ++c) out.v[c] = (out.raw & l.mask[c]) >> l.shift[c];
        break;
    case Layout::PALETTE: {
        out.raw = p[0];
        const PALETTE_ENTRY& e = l.format->Palette[p[0]];
        out.v[RED] = e.Red, out.v[GREEN] = e.Green, out.v[BLUE] = e.Blue, out.v[ALPHA] = 0;
        break;
    }
    case Layout::CHANNELS:
        out.raw = l.bytes <= 4 ? LoadPixel(p, l.bytes) : 0;
        for (int c = 0; c < 4; ++c)
            out.v[c] = c < l.channelCount ? ReadUnsigned(p + c * l.channelBits / 8, l.channelBits) : 0;
        break;
    case Layout::FLOATS:
        out.raw = 0;
        for (int c = 0; c < 4; ++c) {
            // Both forms are kept: WriteFloats takes the float unchanged, while WriteInts and the
            // key test take the 8-bit value.
            out.f[c] = c < l.channelCount ? LoadChannelFloat(p + c * l.channelBits / 8, l.channelBits) : 0.0f;
            out.v[c] = FloatTo8(out.f[c]);
        }
        break;
    }
}

// ---- The general path -------------------------------------------------------------------------

struct Settled {
    // The options after contradictions are removed; every path reads these and not the caller's
    // copy.
    CONVERT_OPTIONS o;
    // True when the destination has alpha, the source has none and a usable alpha image was given.
    bool useAlphaImage;
};

// Per call: everything the general path needs to turn one source pixel into one destination pixel.
class GeneralConverter {
public:
    // Works out once per call what would otherwise be decided for each pixel. The alpha format is
    // read only when the alpha image is in use, so the palette table builder can pass null for it.
    GeneralConverter(const PIXEL_FORMAT* dst, const PIXEL_FORMAT* src, const PIXEL_FORMAT* alphaFormat,
                     const Settled& settled)
        : d_(MakeLayout(dst)), s_(MakeLayout(src)), o_(settled.o), useAlphaImage_(settled.useAlphaImage)
    {
        if (useAlphaImage_) a_ = MakeLayout(alphaFormat);
        dstIsPalette_ = d_.kind == Layout::PALETTE;
        // Where the destination alpha comes from: 0 full, 1 source alpha, 2 alpha image, 3 red.
        if (o_.AlphaFromRed) alphaSource_ = 3;
        else if (s_.width[ALPHA] != 0) alphaSource_ = 1;
        else if (useAlphaImage_) alphaSource_ = 2;
        // The key arrives as 0x00RRGGBB and is stored in the form that Keyed compares for this
        // kind of source.
        if (o_.KeyToAlpha) {
            const int kr = static_cast<int>(o_.KeyColor >> 16 & 0xFF), kg = static_cast<int>(o_.KeyColor >> 8 & 0xFF),
                      kb = static_cast<int>(o_.KeyColor & 0xFF);
            if (s_.kind == Layout::MASK) {
                // Comparing on colour bits alone keeps alpha and unused bits from hiding a match.
                colorMask_ = src->RedMask | src->GreenMask | src->BlueMask;
                keyValue_ = BaseImage_PackColor(src, kr, kg, kb, 0) & colorMask_;
            } else if (s_.kind == Layout::PALETTE) {
                // The key is matched to a palette index and then turned back into that entry's
                // colour, so duplicate entries of the same colour are all keyed, not just the
                // index that was found.
                keyValue_ = PaletteRGB(src, BaseImage_PackColor(src, kr, kg, kb, 0));
            } else {
                keyValue_ = o_.KeyColor & 0xFFFFFF;
            }
        }
        // Skipping compares raw source pixels, alpha bits included, so here the key must be a
        // packed source value and not 0x00RRGGBB. A key with bits outside this mask matches no
        // pixel.
        if (s_.kind == Layout::MASK) skipMask_ = src->RedMask | src->GreenMask | src->BlueMask | src->AlphaMask;
        else if (s_.kind == Layout::PALETTE) skipMask_ = 0xFF;
        else skipMask_ = s_.bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * s_.bytes)) - 1u;
        // A palette source's key is an index: only its low byte counts.
        skipKey_ = s_.kind == Layout::PALETTE ? (o_.KeyColor & 0xFF) : o_.KeyColor;
        // Destination widths; a palette destination is searched with 8-bit channels.
        for (int c = 0; c < 4; ++c) dw_[c] = dstIsPalette_ ? (c == ALPHA ? 8 : 8) : d_.width[c];
        // Unused destination bits are written as ones for 2-byte and 4-byte pixels. TryTablePath
        // builds its constant by the same rule, so both paths give equal pixels.
        fill_ = 0;
        if (d_.kind == Layout::MASK && (d_.bytes == 2 || d_.bytes == 4)) fill_ = dst->UnusedMask;
    }

    // Converts one row of n pixels; x0, y are the row's place in the rectangle (for dithering).
    void Row(uint8_t* dst, int dstStep, const uint8_t* src, const uint8_t* alpha, int n, int y)
    {
        // Kept outside the loop; the alpha pixel stays zero when no alpha row is given.
        Pixel p{}, ap{};
        // The destination step may be negative for mirroring, while x keeps counting source
        // pixels, so the dither pattern follows the source column.
        for (int x = 0; x < n; ++x, src += s_.bytes, dst += dstStep) {
            ReadPixel(s_, src, p);
            // A skipped pixel leaves the destination as it was and adds nothing to the dither
            // error. The alpha pointer must still move on, or every later pixel would take its
            // neighbour's alpha.
            if (o_.SkipKeyed && s_.kind != Layout::FLOATS && (p.raw & skipMask_) == skipKey_) {
                if (alpha) alpha += a_.bytes;
                continue;
            }
            if (alpha) {
                ReadPixel(a_, alpha, ap);
                alpha += a_.bytes;
            }
            // Float destinations have their own writer, so float sources reach them without being
            // cut to 8 bits.
            if (d_.kind == Layout::FLOATS) WriteFloats(dst, p, ap);
            else WriteInts(dst, p, ap, x, y);
        }
    }

private:
    // Tells whether the pixel has the key colour, in the form the constructor chose: masked raw
    // bits, the palette entry's colour, or channels brought to 8 bits and packed as 0xRRGGBB.
    bool Keyed(const Pixel& p) const
    {
        switch (s_.kind) {
        case Layout::MASK: return (p.raw & colorMask_) == keyValue_;
        case Layout::PALETTE: return PaletteRGB(s_.format, p.raw) == keyValue_;
        default: {
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) rgb = rgb << 8 | ScaleChannel(p.v[c], s_.width[c], 8);
            return rgb == keyValue_;
        }
        }
    }

    // Integer channels are divided by their maximum, so a 5-bit 31 becomes 1.0 and 16 becomes
    // about 0.516. The alpha choice, the key and the clearing of colour then follow in that order.
    void WriteFloats(uint8_t* dst, const Pixel& p, const Pixel& ap)
    {
        float out[4];
        for (int c = 0; c < 4; ++c) {
            // A float source without alpha gives 1.0 there and 0.0 for a missing colour; for the
            // other kinds a missing channel gives 1.0.
            if (s_.kind == Layout::FLOATS) out[c] = s_.width[c] != 0 ? p.f[c] : (c == ALPHA ? 1.0f : 0.0f);
            else
                out[c] =
                    s_.width[c] != 0 ? static_cast<float>(p.v[c] / static_cast<double>(ChannelMax(s_.width[c]))) : 1.0f;
        }
        // Sources 0 and 1 need no case: the loop above has already left full alpha or the source's
        // own alpha in place.
        switch (alphaSource_) {
        case 2:
            out[ALPHA] = a_.kind == Layout::FLOATS
                             ? ap.f[RED]
                             : static_cast<float>(ap.v[RED] / static_cast<double>(ChannelMax(a_.width[RED])));
            break;
        case 3: out[ALPHA] = out[RED]; break;
        default: break;
        }
        // The key replaces whatever alpha was chosen above: 0 for the key colour and full for the
        // rest.
        if (o_.KeyToAlpha) out[ALPHA] = Keyed(p) ? 0.0f : 1.0f;
        // Must come after the alpha switch, which may still read red.
        if (o_.AlphaOnly) out[RED] = out[GREEN] = out[BLUE] = 0.0f;
        // Only 16 or 32 can matter here, because MakeLayout leaves a channel count of 0 for other
        // float sizes and the loop then stores nothing.
        const int bits = d_.channelBits;
        for (int c = 0; c < d_.channelCount && c < 4; ++c) {
            uint8_t* at = dst + c * bits / 8;
            if (bits == 16) {
                const uint16_t h = BaseImage_FloatToHalf(out[c]);
                std::memcpy(at, &h, 2);
            } else {
                std::memcpy(at, &out[c], 4);
            }
        }
    }

    // Cuts a channel from s to d bits, with s greater than d, and lets dithering raise the result
    // by one. For 172 going from 8 to 5 bits, 3 bits are lost, the result is 21 and the lost part
    // is 4 out of a span of 8.
    uint32_t Narrow(uint32_t v, int s, int d, int c, int x, int y)
    {
        const int lost = s - d;
        uint32_t out = v >> lost;
        if (o_.DitherMode == 0) return out;
        const uint64_t span = uint64_t{1} << lost;
        const uint64_t low = v & (span - 1);
        bool raise = false;
        if (o_.DitherMode == 1) {
            // With a lost part of 4 and a span of 8, matrix value 0 gives threshold 0 and raises
            // 21 to 22, while value 8 gives threshold 4 and leaves 21, as 4 is not greater than 4.
            const int m = BaseImage_DitherMatrix[(x & 3) + 4 * (y & 3)];
            raise = low > span * static_cast<uint64_t>(m) / 16;
        } else if (o_.DitherMode == 2) {
            // Each channel saves up its lost parts and pays them out as one step when a full span
            // is reached. A steady lost part of 4 with span 8 sums to 4, then 8, so every second
            // pixel is raised and the remainder returns to 0.
            error_[c] += low;
            if (error_[c] > span - 1) {
                raise = true;
                error_[c] &= span - 1;
            }
        }
        // The top value stays put: raising 31 in a 5-bit field would overflow into a neighbour's
        // bits or wrap to 0.
        if (raise && out < ChannelMax(d)) ++out;
        return out;
    }

    // Picks a value and a width for each channel, fits them to the destination widths, applies the
    // key and AlphaOnly, then packs by destination kind.
    void WriteInts(uint8_t* dst, const Pixel& p, const Pixel& ap, int x, int y)
    {
        uint32_t value[4];
        int width[4];
        // Copied because the alpha slot may be pointed at red or at the alpha image without
        // touching the source pixel.
        for (int c = 0; c < 4; ++c) value[c] = p.v[c], width[c] = s_.width[c];
        switch (alphaSource_) {
        case 0: width[ALPHA] = 0; break;
        // The alpha image contributes its first colour channel, red, at that channel's own width.
        case 2: value[ALPHA] = ap.v[RED], width[ALPHA] = a_.width[RED]; break;
        case 3: value[ALPHA] = p.v[RED], width[ALPHA] = s_.width[RED]; break;
        default: break;
        }
        uint32_t out[4];
        for (int c = 0; c < 4; ++c) {
            const int d = dw_[c];
            if (d == 0) {
                out[c] = 0;
            } else if (width[c] == 0) {
                // With no source channel, alpha becomes full and a colour becomes 0. TryTablePath
                // follows the same rule.
                out[c] = c == ALPHA ? ChannelMax(d) : 0;
            } else if (d < width[c]) {
                // Dithering acts only where bits are lost; equal or wider destinations go through
                // ScaleChannel.
                out[c] = Narrow(value[c], width[c], d, c, x, y);
            } else {
                out[c] = ScaleChannel(value[c], width[c], d);
            }
        }
        // Runs after narrowing, so keyed alpha is exactly 0 or the maximum and is not dithered.
        if (o_.KeyToAlpha && dw_[ALPHA] != 0) out[ALPHA] = Keyed(p) ? 0 : ChannelMax(dw_[ALPHA]);
        if (o_.AlphaOnly) out[RED] = out[GREEN] = out[BLUE] = 0;
        switch (d_.kind) {
        case Layout::PALETTE:
            // The packed value of a palette format is an index, so this searches the destination
            // palette for each pixel.
            dst[0] = static_cast<uint8_t>(BaseImage_PackColor(
                d_.format, static_cast<int>(out[RED]), static_cast<int>(out[GREEN]), static_cast<int>(out[BLUE]), 0));
            break;
        case Layout::CHANNELS:
            for (int c = 0; c < d_.channelCount && c < 4; ++c)
                StorePixel(dst + c * d_.channelBits / 8, d_.channelBits / 8, out[c]);
            break;
        default: {
            // Starts from the unused bits; each channel is then shifted into place and cut by its
            // mask, so it cannot spill into another field.
            uint32_t packed = fill_;
            for (int c = 0; c < 4; ++c)
                if (d_.width[c] != 0) packed |= (out[c] & ChannelMax(d_.width[c])) << d_.shift[c] & d_.mask[c];
            StorePixel(dst, d_.bytes, packed);
            break;
        }
        }
    }

    // The alpha layout stays zeroed unless the alpha image is in use.
    Layout d_, s_, a_{};
    CONVERT_OPTIONS o_;
    bool useAlphaImage_;
    bool dstIsPalette_ = false;
    int alphaSource_ = 0;
    // Destination widths as used for scaling. They differ from the layout's for a palette, whose
    // alpha counts as 8 bits here.
    int dw_[4] = {};
    uint32_t colorMask_ = 0, keyValue_ = 0, skipMask_ = 0, skipKey_ = 0, fill_ = 0;
    // Dither error per channel. It starts at 0 with each converter and is not reset between rows.
    uint64_t error_[4] = {};
};

// ---- Table path: mask formats without per-pixel options ------------------------------------

struct TablePlan {
    // Says how to take a table index from a source pixel for each destination channel. Alpha may
    // be set to red's mask and shift.
    uint32_t mask[4];
    int shift[4];
    // A channel with nothing to look up points to a single zero entry and has mask 0, so the row
    // loop needs no branch for it.
    const uint32_t* table[4];
    // Bits set in every output pixel: unused bits, and full alpha when the source has none.
    uint32_t constant;
};

// The pixel sizes are template arguments, so the inner loop has no size to decide at run time. The
// step may be negative for mirrored rows.
template <int SrcBytes, int DstBytes>
void TableRows(uint8_t* dst, int dstPitch, int dstStep, const uint8_t* src, int srcPitch, int w, int h,
               const TablePlan& t)
{
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        const uint8_t* s = src;
        uint8_t* d = dst;
        for (int x = 0; x < w; ++x, s += SrcBytes, d += dstStep) {
            // The channels do not depend on each other, so one output pixel is the OR of four
            // lookups and the constant.
            const uint32_t p = LoadPixel(s, SrcBytes);
            const uint32_t out = t.constant | t.table[0][(p & t.mask[0]) >> t.shift[0]] |
                                 t.table[1][(p & t.mask[1]) >> t.shift[1]] | t.table[2][(p & t.mask[2]) >> t.shift[2]] |
                                 t.table[3][(p & t.mask[3]) >> t.shift[3]];
            StorePixel(d, DstBytes, out);
        }
    }
}

using TableRowsFn = void (*)(uint8_t*, int, int, const uint8_t*, int, int, int, const TablePlan&);

template <int SrcBytes> TableRowsFn PickTableRows(int dstBytes)
{
    switch (dstBytes) {
    case 1: return TableRows<SrcBytes, 1>;
    case 2: return TableRows<SrcBytes, 2>;
    case 3: return TableRows<SrcBytes, 3>;
    default: return TableRows<SrcBytes, 4>;
    }
}

// Mask format to mask format with every source channel at most 8 bits wide: per channel a table
// of the destination bits. False when the shape does not fit.
bool TryTablePath(uint8_t* dst, int dstPitch, int dstStep, const PIXEL_FORMAT* df, const uint8_t* src, int srcPitch,
                  const PIXEL_FORMAT* sf, int w, int h, const Settled& st)
{
    if (!IsMaskFormat(sf) || !IsMaskFormat(df)) return false;
    const CONVERT_OPTIONS& o = st.o;
    // Dithering depends on position, keying on all colour channels together, skipping on the old
    // destination and the alpha image on a second source. A table per channel can express none of
    // these.
    if (o.DitherMode != 0 || o.KeyToAlpha || o.SkipKeyed || st.useAlphaImage) return false;
    const Layout s = MakeLayout(sf), d = MakeLayout(df);
    for (int c = 0; c < 4; ++c)
        if (s.width[c] > 8) return false;
    static const uint32_t zero[1] = {0};
    // Left uninitialised: only the first 1 << width entries are filled, and the trimmed masks keep
    // every index below that.
    uint32_t tables[4][256];
    TablePlan plan{};
    plan.constant = (d.bytes == 2 || d.bytes == 4) ? df->UnusedMask : 0;
    for (int c = 0; c < 4; ++c) {
        plan.table[c] = zero;
        plan.mask[c] = 0;
        plan.shift[c] = 0;
        const int dWidth = d.width[c];
        if (dWidth == 0) continue;
        int from = c;
        // Alpha then uses red's width, mask and shift, so its table is indexed by the source's red
        // bits.
        if (c == ALPHA && o.AlphaFromRed) from = RED;
        // The channel keeps the zero table set above, so colour comes out as 0.
        if (c != ALPHA && o.AlphaOnly) continue;
        const int sWidth = s.width[from];
        if (sWidth == 0) {
            if (c == ALPHA) plan.constant |= df->AlphaMask;
            continue;
        }
        // A 5-bit source field fills 32 entries, each already scaled and moved to its destination
        // bits. This costs at most 4 x 256 steps, whatever the size of the rectangle.
        for (uint32_t v = 0; v < (1u << sWidth); ++v)
            tables[c][v] = (ScaleChannel(v, sWidth, dWidth) & ChannelMax(dWidth)) << d.shift[c] & d.mask[c];
        plan.table[c] = tables[c];
        plan.mask[c] = s.mask[from];
        plan.shift[c] = s.shift[from];
    }
    TableRowsFn fn = nullptr;
    switch (s.bytes) {
    case 1: fn = PickTableRows<1>(d.bytes); break;
    case 2: fn = PickTableRows<2>(d.bytes); break;
    case 3: fn = PickTableRows<3>(d.bytes); break;
    default: fn = PickTableRows<4>(d.bytes); break;
    }
    // For mirroring, dst is the last pixel of the first row and dstStep is negative.
    fn(dst, dstPitch, dstStep, src, srcPitch, w, h, plan);
    return true;
}

// Palette source into a mask format without dithering, skipping or alpha image: every index
// converted once through the general rules, then looked up.
bool TryPaletteTablePath(uint8_t* dst, int dstPitch, int dstStep, const PIXEL_FORMAT* df, const uint8_t* src,
                         int srcPitch, const PIXEL_FORMAT* sf, int w, int h, const Settled& st)
{
    if (!BaseImage_IsPaletteFormat(sf) || !IsMaskFormat(df)) return false;
    // These three depend on more than the index. KeyToAlpha and AlphaOnly are allowed, as they
    // give one fixed result per index.
    if (st.o.DitherMode != 0 || st.o.SkipKeyed || st.useAlphaImage) return false;
    uint8_t indices[256];
    // A row of the indices 0 to 255 is run through the general converter as if it were an image,
    // so the table agrees with the general path by construction.
    for (int i = 0; i < 256; ++i) indices[i] = static_cast<uint8_t>(i);
    uint32_t lut[256];
    Settled plain = st;
    // The table itself is built from left to right; mirroring takes effect in the copy loop,
    // through dstStep.
    plain.o.Mirror = 0;
    GeneralConverter g(df, sf, nullptr, plain);
    // Room for 256 pixels of up to 4 bytes, written closely packed and read back at the same
    // spacing.
    uint8_t out[256 * 4];
    g.Row(out, df->BytesPerPixel, indices, nullptr, 256, 0);
    for (int i = 0; i < 256; ++i) lut[i] = LoadPixel(out + i * df->BytesPerPixel, df->BytesPerPixel);
    const int bytes = df->BytesPerPixel;
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        uint8_t* d = dst;
        for (int x = 0; x < w; ++x, d += dstStep) StorePixel(d, bytes, lut[src[x]]);
    }
    return true;
}

// ---- Fixed fast paths ---------------------------------------------------------------------------

using FastRow = void (*)(uint8_t* dst, const uint8_t* src, int n, const uint32_t* lut, uint32_t key);

// Built byte by byte, low byte first, so neither alignment nor the processor's byte order matters.
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Store16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// The copy allows unaligned rows, which a cast pointer would not.
uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void LutRow16(uint8_t* dst, const uint8_t* src, int n, const uint32_t* lut, uint32_t)
{
    // Only the low 16 bits of each table entry are stored.
    for (int x = 0; x < n; ++x) Store16(dst + 2 * x, lut[src[x]]);
}
void LutRow32(uint8_t* dst, const uint8_t* src, int n, const uint32_t* lut, uint32_t)
{
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        uint32_t indices;
        std::memcpy(&indices, src + x, 4);
        // Two output pixels share one 64-bit word with the first in the low half, which relies on
        // little-endian order, as does taking the first index from the low byte.
        const uint64_t w0 = lut[indices & 0xFF] | uint64_t{lut[indices >> 8 & 0xFF]} << 32;
        const uint64_t w1 = lut[indices >> 16 & 0xFF] | uint64_t{lut[indices >> 24]} << 32;
        std::memcpy(dst + 4 * x, &w0, 8);
        std::memcpy(dst + 4 * x + 8, &w1, 8);
    }
    for (; x < n; ++x) Store32(dst + 4 * x, lut[src[x]]);
}

// Exchanges bytes 0 and 2 and keeps the other two: 0x11223344 becomes 0x11443322. Applying it
// twice gives back the input.
uint32_t Swap02(uint32_t p) { return (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16; }

void ARGB8ToABGR8(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    int x = 0;
#if defined(__SSE2__)
    // Does the work of Swap02 on four pixels at once. It advances x, so the scalar loop takes the
    // last 0 to 3 pixels, or the whole row when the flag is 0.
    if (g_BaseImageSimd) {
        const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
        for (; x + 4 <= n; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
            const __m128i r =
                _mm_or_si128(_mm_and_si128(p, keep), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low),
                                                                  _mm_slli_epi32(_mm_and_si128(p, low), 16)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), r);
        }
    }
#endif
    for (; x < n; ++x) Store32(dst + 4 * x, Swap02(Load32(src + 4 * x)));
}

// Keeps the top 5, 6 and 5 bits without rounding: 0xFF8040 gives 0xF800 | 0x0400 | 0x0008 =
// 0xFC08.
uint32_t XRGB8To565(uint32_t p) { return (p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F); }

void XRGB8ToRGB565(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    int x = 0;
#if defined(__SSE2__)
    if (g_BaseImageSimd) {
        const __m128i mr = _mm_set1_epi32(0xF800), mg = _mm_set1_epi32(0x07E0), mb = _mm_set1_epi32(0x001F);
        for (; x + 8 <= n; x += 8) {
            __m128i v[2];
            for (int k = 0; k < 2; ++k) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 16 * k));
                __m128i r = _mm_or_si128(
                    _mm_and_si128(_mm_srli_epi32(p, 8), mr),
                    _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 5), mg), _mm_and_si128(_mm_srli_epi32(p, 3), mb)));
                // The pack saturates signed values. Without the sign extension a pure red of
                // 0xF800, which is 63488, would be stored as 0x7FFF.
                v[k] = _mm_srai_epi32(_mm_slli_epi32(r, 16), 16);  // sign-extended: packs keeps the bits
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_packs_epi32(v[0], v[1]));
        }
    }
#endif
    for (; x < n; ++x) Store16(dst + 2 * x, XRGB8To565(Load32(src + 4 * x)));
}

void ARGB1555ToABGR8(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    for (int x = 0; x < n; ++x) {
        const uint32_t p = Load16(src + 2 * x);
        // Five bits are moved up by three with zeros below, so 31 becomes 248 and not 255.
        const uint32_t r = (p >> 10 & 0x1F) << 3, g = (p >> 5 & 0x1F) << 3, b = (p & 0x1F) << 3;
        // Bit 15 becomes an alpha of 255 or 0, and red goes to the lowest byte.
        Store32(dst + 4 * x, (p & 0x8000 ? 0xFF000000u : 0) | b << 16 | g << 8 | r);
    }
}

// Fills the low bits with zeros, so 0xFFFF becomes 0xF8FCF8. The top byte stays 0, also when the
// result is stored as four bytes.
uint32_t RGB565To888(uint32_t p) { return (p & 0xF800) << 8 | (p & 0x07E0) << 5 | (p & 0x001F) << 3; }

void RGB565ToRGB8(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    for (int x = 0; x < n; ++x) StorePixel(dst + 3 * x, 3, RGB565To888(Load16(src + 2 * x)));
}

void RGB565ToXRGB8(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    int x = 0;
#if defined(__SSE2__)
    if (g_BaseImageSimd) {
        const __m128i m8 = _mm_set1_epi16(static_cast<short>(0xF8)), m6 = _mm_set1_epi16(static_cast<short>(0xFC));
        for (; x + 8 <= n; x += 8) {
            // Each 16-bit lane yields one colour byte. Green and blue share a lane and red has its
            // own, and interleaving them gives 0x00RRGGBB, the same as RGB565To888.
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
            const __m128i r = _mm_and_si128(_mm_srli_epi16(p, 8), m8);
            const __m128i g = _mm_and_si128(_mm_srli_epi16(p, 3), m6);
            const __m128i b = _mm_and_si128(_mm_slli_epi16(p, 3), m8);
            const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_unpacklo_epi16(bg, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x + 16), _mm_unpackhi_epi16(bg, r));
        }
    }
#endif
    for (; x < n; ++x) Store32(dst + 4 * x, RGB565To888(Load16(src + 2 * x)));
}

void RGB565ToX1R5G5B5(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    for (int x = 0; x < n; ++x) {
        const uint32_t p = Load16(src + 2 * x);
        // One shift moves red and green together and the mask drops green's lowest bit, so 63
        // becomes 31. Bit 15 is left at 0.
        Store16(dst + 2 * x, (p >> 1 & 0x7FE0) | (p & 0x1F));
    }
}

void X1R5G5B5ToRGB565(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    for (int x = 0; x < n; ++x) {
        const uint32_t p = Load16(src + 2 * x);
        const uint32_t g = p >> 5 & 0x1F;
        // Green grows to six bits by repeating its lowest bit: 31 becomes 63, so full green stays
        // full, 16 becomes 32 and 1 becomes 3.
        Store16(dst + 2 * x, (p & 0x7C00) << 1 | (g * 2 + (g & 1)) << 5 | (p & 0x1F));
    }
}

void RGB8ToRGB565(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    for (int x = 0; x < n; ++x) Store16(dst + 2 * x, XRGB8To565(LoadPixel(src + 3 * x, 3)));
}

// Keeps the top five bits of each colour and leaves bit 15 clear for the caller to set.
uint32_t RGB8To555(uint32_t p) { return (p >> 9 & 0x7C00) | (p >> 6 & 0x03E0) | (p >> 3 & 0x001F); }

void RGB8ToX1R5G5B5(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    // The unused top bit is written as 1.
    for (int x = 0; x < n; ++x) Store16(dst + 2 * x, 0x8000 | RGB8To555(LoadPixel(src + 3 * x, 3)));
}

void RGB8ToXRGB8(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    int x = 0;
    // Four pixels from twelve bytes, written as two eight-byte words.
    for (; x + 4 <= n; x += 4) {
        uint64_t a;
        uint32_t b;
        std::memcpy(&a, src + 3 * x, 8);
        std::memcpy(&b, src + 3 * x + 8, 4);
        // The third pixel straddles the two loads: its low two bytes are the top of the first
        // word, and its high byte is the bottom of the second. Loading 8 + 4 bytes reads exactly
        // the twelve needed and nothing past the row.
        const uint64_t p0 = a & 0xFFFFFF, p1 = a >> 24 & 0xFFFFFF, p2 = (a >> 48 | uint64_t{b} << 16) & 0xFFFFFF,
                       p3 = b >> 8;
        const uint64_t w0 = p0 | p1 << 32 | 0xFF000000FF000000ull, w1 = p2 | p3 << 32 | 0xFF000000FF000000ull;
        std::memcpy(dst + 4 * x, &w0, 8);
        std::memcpy(dst + 4 * x + 8, &w1, 8);
    }
    // Takes the last 0 to 3 pixels one by one.
    for (; x < n; ++x) Store32(dst + 4 * x, LoadPixel(src + 3 * x, 3) | 0xFF000000u);
}

void RGB8ToABGR8(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t)
{
    // The 24-bit value is swapped first and the full alpha added afterwards.
    for (int x = 0; x < n; ++x) Store32(dst + 4 * x, Swap02(LoadPixel(src + 3 * x, 3)) | 0xFF000000u);
}

// Keyed: alpha set except where the colour (0x00RRGGBB) equals the key.
void RGB8ToARGB1555Keyed(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t key)
{
    for (int x = 0; x < n; ++x) {
        const uint32_t p = LoadPixel(src + 3 * x, 3);
        // The comparison uses all 24 bits, before the cut to 5-5-5, so a colour that merely
        // shortens to the same value as the key stays opaque. A keyed pixel keeps its colour.
        Store16(dst + 2 * x, (p == key ? 0 : 0x8000) | RGB8To555(p));
    }
}
void RGB8ToARGB8Keyed(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t key)
{
    for (int x = 0; x < n; ++x) {
        const uint32_t p = LoadPixel(src + 3 * x, 3);
        Store32(dst + 4 * x, (p == key ? 0 : 0xFF000000u) | p);
    }
}
void RGB8ToABGR8Keyed(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t key)
{
    for (int x = 0; x < n; ++x) {
        const uint32_t p = LoadPixel(src + 3 * x, 3);
        // The key is compared before the swap because it is in RRGGBB order.
        Store32(dst + 4 * x, (p == key ? 0 : 0xFF000000u) | Swap02(p));
    }
}

// RGB565 compared with the key at 5-5-5.
uint32_t Reduce565To555(uint32_t p) { return (p >> 1 & 0x7FE0) | (p & 0x1F); }
void RGB565ToARGB1555Keyed(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t key555)
{
    for (int x = 0; x < n; ++x) {
        // Green's lowest bit is gone on both sides of the comparison, so 6-bit greens 32 and 33
        // match the same key.
        const uint32_t c = Reduce565To555(Load16(src + 2 * x));
        Store16(dst + 2 * x, (c == key555 ? 0 : 0x8000) | c);
    }
}
void RGB565ToARGB8Keyed(uint8_t* dst, const uint8_t* src, int n, const uint32_t*, uint32_t key555)
{
    for (int x = 0; x < n; ++x) {
        const uint32_t p = Load16(src + 2 * x);
        // The key test uses the reduced colour, but the stored colour keeps all six green bits.
        Store32(dst + 4 * x, (Reduce565To555(p) == key555 ? 0 : 0xFF000000u) | RGB565To888(p));
    }
}

struct FastPath {
    FastRow row;
    int dstBytes;
    int srcBytes;
    // Holds 0x00RRGGBB, or a 5-5-5 value when the chosen row compares reduced RGB565 pixels.
    uint32_t key;
    // Filled only for palette sources; for other rows it may hold the table of an earlier call.
    uint32_t lut[256];
};

// The palette tables of the fixed paths. keyed: alpha except where the entry is the key.
void PaletteLut(const PIXEL_FORMAT* sf, const PIXEL_FORMAT* df, bool keyed, uint32_t key, uint32_t* lut)
{
    for (int i = 0; i < 256; ++i) {
        const uint32_t rgb = PaletteRGB(sf, static_cast<uint32_t>(i));
        // Has an effect in the three formats with alpha only; the other branches ignore it.
        const bool opaque = !keyed || rgb != key;
        // The last branch takes whatever the others do not, so callers must pass one of these six
        // formats.
        if (IsRGB565(df)) lut[i] = XRGB8To565(rgb);
        else if (IsX1R5G5B5(df)) lut[i] = 0x8000 | RGB8To555(rgb);
        else if (IsXRGB8(df)) lut[i] = 0xFF000000u | rgb;
        else if (IsARGB1555(df)) lut[i] = (opaque ? 0x8000 : 0) | RGB8To555(rgb);
        else if (IsARGB8(df)) lut[i] = (opaque ? 0xFF000000u : 0) | rgb;
        else lut[i] = (opaque ? 0xFF000000u : 0) | Swap02(rgb);  // ABGR8
    }
}

// Picks the fixed fast path for the pair, or returns false.
bool PickFastPath(const PIXEL_FORMAT* df, const PIXEL_FORMAT* sf, const Settled& st, FastPath& fp)
{
    const CONVERT_OPTIONS& o = st.o;
    // Skipping keyed pixels goes to the general path: the fixed rows would write them.
    if (o.DitherMode || o.AlphaOnly || o.AlphaFromRed || o.Mirror || o.SkipKeyed || st.useAlphaImage) return false;
    // The top byte is dropped because the rows compare with 24-bit colours, which have nothing
    // there.
    const uint32_t key = o.KeyColor & 0xFFFFFF;
    fp.key = key;
    fp.dstBytes = df->BytesPerPixel;
    fp.srcBytes = sf->BytesPerPixel;
    fp.row = nullptr;
    const bool palette = BaseImage_IsPaletteFormat(sf) != 0;
    if (!o.KeyToAlpha) {
        if (palette && (IsRGB565(df) || IsX1R5G5B5(df) || IsXRGB8(df))) {
            PaletteLut(sf, df, false, 0, fp.lut);
            // The table entries are already in destination format, so only the pixel size decides
            // the row function.
            fp.row = fp.dstBytes == 2 ? LutRow16 : LutRow32;
        } else if (IsARGB8(sf) && IsABGR8(df)) fp.row = ARGB8ToABGR8;
        else if (IsXRGB8(sf) && IsRGB565(df)) fp.row = XRGB8ToRGB565;
        else if (IsARGB1555(sf) && IsABGR8(df)) fp.row = ARGB1555ToABGR8;
        else if (IsRGB565(sf) && IsRGB8(df)) fp.row = RGB565ToRGB8;
        else if (IsRGB565(sf) && IsXRGB8(df)) fp.row = RGB565ToXRGB8;
        else if (IsRGB565(sf) && IsX1R5G5B5(df)) fp.row = RGB565ToX1R5G5B5;
        else if (IsX1R5G5B5(sf) && IsRGB565(df)) fp.row = X1R5G5B5ToRGB565;
        else if (IsRGB8(sf) && IsRGB565(df)) fp.row = RGB8ToRGB565;
        else if (IsRGB8(sf) && IsX1R5G5B5(df)) fp.row = RGB8ToX1R5G5B5;
        else if (IsRGB8(sf) && IsXRGB8(df)) fp.row = RGB8ToXRGB8;
        else if (IsRGB8(sf) && IsABGR8(df)) fp.row = RGB8ToABGR8;
        // Returns here so that an unkeyed conversion cannot reach the keyed rows below.
        return fp.row != nullptr;
    }
    if (palette && (IsARGB1555(df) || IsARGB8(df) || IsABGR8(df))) {
        PaletteLut(sf, df, true, key, fp.lut);
        fp.row = fp.dstBytes == 2 ? LutRow16 : LutRow32;
    } else if (IsRGB8(sf) && IsARGB1555(df)) fp.row = RGB8ToARGB1555Keyed;
    else if (IsRGB8(sf) && IsARGB8(df)) fp.row = RGB8ToARGB8Keyed;
    else if (IsRGB8(sf) && IsABGR8(df)) fp.row = RGB8ToABGR8Keyed;
    else if (IsRGB565(sf) && (IsARGB1555(df) || IsARGB8(df))) {
        // The rows compare at 5-5-5, so the key is reduced once here to the same precision as the
        // pixels.
        fp.key = RGB8To555(key);
        fp.row = IsARGB1555(df) ? RGB565ToARGB1555Keyed : RGB565ToARGB8Keyed;
    }
    return fp.row != nullptr;
}

// ---- Same-layout and keyed paths ------------------------------------------------------------------

void SameLayoutRows(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int w, int h, int bytes,
                    const CONVERT_OPTIONS& o)
{
    // Shifting a 32-bit one by 32 is undefined, so sizes of 4 bytes and up take the full mask
    // directly.
    const uint32_t keyMask = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
    const uint32_t key = o.KeyColor & keyMask;
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        // Mirrors pixel by pixel to keep the bytes inside each pixel in order. It expects the
        // plain left edge of the destination, not the mirrored row start.
        if (o.Mirror) {
            for (int x = 0; x < w; ++x)
                std::memcpy(dst + static_cast<int64_t>(w - 1 - x) * bytes, src + static_cast<int64_t>(x) * bytes,
                            bytes);
        } else if (o.SkipKeyed && bytes <= 4) {
            // Compares the raw pixel with the key, alpha and unused bits included. Pixels of more
            // than 4 bytes do not fit the comparison and are copied whole below.
            for (int x = 0; x < w; ++x)
                if (LoadPixel(src + x * bytes, bytes) != key) std::memcpy(dst + x * bytes, src + x * bytes, bytes);
        } else {
            Memory_Copy(dst, src, static_cast<uint32_t>(static_cast<int64_t>(w) * bytes));
        }
    }
}

bool SameLayout(const PIXEL_FORMAT* a, const PIXEL_FORMAT* b)
{
    // Says whether raw bytes may be copied across. Two palette formats can match even if their
    // palettes differ, because the entries are not compared.
    return a->ColorBits == b->ColorBits && a->BytesPerPixel == b->BytesPerPixel && a->ChannelCount == b->ChannelCount &&
           a->ChannelBits == b->ChannelBits && a->IsFloat == b->IsFloat && a->RedMask == b->RedMask &&
           a->GreenMask == b->GreenMask && a->BlueMask == b->BlueMask && a->AlphaMask == b->AlphaMask &&
           BaseImage_IsPaletteFormat(a) == BaseImage_IsPaletteFormat(b);
}

}  // namespace

// Returns 0 when the call was handled and -1 when it was refused. The rectangle is in source
// coordinates and also picks the region of the alpha image; dstX and dstY place its top left
// corner. Nothing is clipped, so the rectangle must lie inside each image.
int BaseImage_ConvertPixelRect(void* dstPixels, int dstPitch, const PIXEL_FORMAT* df, const void* srcPixels,
                               int srcPitch, const PIXEL_FORMAT* sf, const void* alphaPixels, int alphaPitch,
                               const PIXEL_FORMAT* alphaFormat, int dstX, int dstY, const RECT* rect,
                               const CONVERT_OPTIONS& options)
{
    // Widened first, because the difference of two ints can overflow an int.
    const int64_t w64 = static_cast<int64_t>(rect->right) - rect->left,
                  h64 = static_cast<int64_t>(rect->bottom) - rect->top;
    // A rectangle wider or taller than an int (its sides are ints) cannot be walked by int steps.
    if (w64 <= 0 || h64 <= 0 || w64 > 0x7FFFFFFF || h64 > 0x7FFFFFFF) return -1;
    // Mend: block-compressed data holds half a byte or one byte a pixel; walked as pixels of its
    // four bytes it would be read far past its end. A format of no bytes a pixel is no format.
    if (df->CompressedKind != 0 || sf->CompressedKind != 0 || df->BytesPerPixel == 0 || sf->BytesPerPixel == 0)
        return -1;
    const int w = static_cast<int>(w64), h = static_cast<int>(h64);

    // Settle the options.
    Settled st{options, false};
    CONVERT_OPTIONS& o = st.o;
    const bool dstAlpha = BaseImage_HasAlpha(df) != 0, srcAlpha = BaseImage_HasAlpha(sf) != 0;
    const bool alphaGiven = alphaPixels != nullptr && alphaFormat != nullptr && alphaFormat->CompressedKind == 0 &&
                            alphaFormat->BytesPerPixel != 0;
    // The key may set alpha only if the destination has alpha and nothing else supplies it: no
    // source alpha, alpha image or red.
    if (!dstAlpha || srcAlpha || alphaGiven || o.AlphaFromRed) o.KeyToAlpha = 0;
    // Mirroring wins over skipping, so later steps can rely on the two not being set together.
    if (o.Mirror) o.SkipKeyed = 0;
    // The source's own alpha takes precedence over a separate alpha image.
    st.useAlphaImage = dstAlpha && alphaGiven && !srcAlpha;

    const int sBytes = sf->BytesPerPixel, dBytes = df->BytesPerPixel;
    // Offsets are worked out in 64 bits, since a row number times a pitch can pass the range of an
    // int.
    const auto* src = static_cast<const uint8_t*>(srcPixels) + static_cast<int64_t>(rect->top) * srcPitch +
                      static_cast<int64_t>(rect->left) * sBytes;
    auto* dst =
        static_cast<uint8_t*>(dstPixels) + static_cast<int64_t>(dstY) * dstPitch + static_cast<int64_t>(dstX) * dBytes;
    const uint8_t* alpha = nullptr;
    if (st.useAlphaImage)
        alpha = static_cast<const uint8_t*>(alphaPixels) + static_cast<int64_t>(rect->top) * alphaPitch +
                static_cast<int64_t>(rect->left) * alphaFormat->BytesPerPixel;
    // Mirrored rows start at their last pixel and step backwards.
    uint8_t* rowStart = o.Mirror ? dst + static_cast<int64_t>(w - 1) * dBytes : dst;
    const int dstStep = o.Mirror ? -dBytes : dBytes;

    // Guards the raw copies in steps 1 and 4, which could not change alpha on the way.
    const bool noAlphaWork = !o.KeyToAlpha && !st.useAlphaImage && !o.AlphaOnly && !o.AlphaFromRed;
    const bool srcPalette = BaseImage_IsPaletteFormat(sf) != 0, dstPalette = BaseImage_IsPaletteFormat(df) != 0;

    // One converter serves all rows so that error diffusion runs on from the end of one row to the
    // start of the next.
    auto general = [&]() {
        GeneralConverter g(df, sf, alphaFormat, st);
        for (int y = 0; y < h; ++y) {
            g.Row(rowStart + static_cast<int64_t>(y) * dstPitch, dstStep, src + static_cast<int64_t>(y) * srcPitch,
                  alpha != nullptr ? alpha + static_cast<int64_t>(y) * alphaPitch : nullptr, w, y);
        }
        return 0;
    };

    // 1. Float formats. The row copy honours mirroring as every other copy does.
    if (sf->IsFloat || df->IsFloat) {
        if (SameLayout(sf, df) && noAlphaWork) {
            CONVERT_OPTIONS copy = o;
            // Row does not skip float pixels either, so the copy must not compare their raw bits
            // with the key.
            copy.SkipKeyed = 0;
            SameLayoutRows(dst, dstPitch, src, srcPitch, w, h, sBytes, copy);
            return 0;
        }
        return general();
    }

    // 2. Palette to palette with different palettes: nearest colour.
    if (o.RemapPalette && srcPalette && dstPalette && !o.Mirror &&
        std::memcmp(sf->Palette, df->Palette, sizeof(sf->Palette)) != 0) {
        // The nearest colour is searched once per entry, 256 times in all, and not once per pixel.
        uint8_t map[256];
        for (int i = 0; i < 256; ++i) {
            const PALETTE_ENTRY& e = sf->Palette[i];
            map[i] = static_cast<uint8_t>(BaseImage_PackColor(df, e.Red, e.Green, e.Blue, 0));
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                dst[static_cast<int64_t>(y) * dstPitch + x] = map[src[static_cast<int64_t>(y) * srcPitch + x]];
        return 0;
    }

    // 3. Palette destinations. Pixels of 16, 24 or 32 bits are matched to the nearest entry; an
    // 8-bit colour source and the channel formats are not, and write nothing.
    if (dstPalette && !srcPalette && !o.AlphaFromRed && !o.Mirror) {
        if (!IsMaskFormat(sf) || sBytes < 2) return 0;
        // Mend: each field is brought to 8 bits before the search. A field wider than 8 bits,
        // compared as it is with the palette's 8-bit entries, would find the wrong entry (a 10-bit
        // mid grey of 512 lies nearest to white).
        const Layout s = MakeLayout(sf);
        // Remembers the last pixel so that a run of equal pixels costs one search. The separate
        // flag is needed because the first pixel may itself be 0, the starting value.
        uint32_t lastValue = 0;
        uint8_t lastIndex = 0;
        bool haveLast = false;
        for (int y = 0; y < h; ++y) {
            const uint8_t* sp = src + static_cast<int64_t>(y) * srcPitch;
            uint8_t* dp = dst + static_cast<int64_t>(y) * dstPitch;
            for (int x = 0; x < w; ++x, sp += sBytes) {
                const uint32_t p = LoadPixel(sp, sBytes);
                if (!haveLast || p != lastValue) {
                    int c8[4];
                    for (int c = 0; c < 4; ++c)
                        c8[c] = static_cast<int>(ScaleChannel((p & s.mask[c]) >> s.shift[c], s.width[c], 8));
                    lastIndex = static_cast<uint8_t>(BaseImage_PackColor(df, c8[RED], c8[GREEN], c8[BLUE], c8[ALPHA]));
                    lastValue = p;
                    haveLast = true;
                }
                dp[x] = lastIndex;
            }
        }
        return 0;
    }
    if (dstPalette && srcPalette && !o.AlphaOnly && !o.SkipKeyed && !o.AlphaFromRed && !o.Mirror) {
        // Indices are copied as they are. Mirrored or skipping palette copies pass on to the steps
        // below.
        SameLayoutRows(dst, dstPitch, src, srcPitch, w, h, 1, o);
        return 0;
    }
    // Refused before anything is written.
    if (dstPalette && !srcPalette && (o.Mirror || o.AlphaFromRed) && !o.AlphaOnly && !o.SkipKeyed) return -1;

    // 4. Same layout.
    if (SameLayout(sf, df) && noAlphaWork) {
        SameLayoutRows(dst, dstPitch, src, srcPitch, w, h, sBytes, o);
        return 0;
    }

    // 5. Keyed XRGB8 into ARGB8: keyed pixels skipped, the others opaque.
    if (o.SkipKeyed && IsXRGB8(sf) && IsARGB8(df) && !o.KeyToAlpha && !o.DitherMode && !o.AlphaOnly &&
        !o.AlphaFromRed && !st.useAlphaImage) {
        const uint32_t key = o.KeyColor & 0xFFFFFF;
        // Rows start from the plain left edge, because settling the options cleared SkipKeyed for
        // mirrored calls.
        for (int y = 0; y < h; ++y) {
            const uint8_t* sp = src + static_cast<int64_t>(y) * srcPitch;
            uint8_t* dp = dst + static_cast<int64_t>(y) * dstPitch;
            for (int x = 0; x < w; ++x) {
                const uint32_t p = Load32(sp + 4 * x) & 0xFFFFFF;
                if (p != key) Store32(dp + 4 * x, p | 0xFF000000u);
            }
        }
        return 0;
    }

    // 6. Colour key to alpha between formats of the same colour layout. Skipping keyed pixels goes
    // to the general path: this loop would write them.
    // Mend: the pixel is compared with the key on its colour bits only, at every size. A file
    // fills its unused bits as it likes (16-bit pictures mostly with 0, while the packed key has
    // them set), so a raw comparison would leave an X1R5G5B5 or X4R4G4B4 pixel of the key colour
    // opaque when those bits are 0 and keyed when they are 1.
    if (o.KeyToAlpha && !o.AlphaOnly && !o.AlphaFromRed && !o.SkipKeyed && IsMaskFormat(sf) && IsMaskFormat(df) &&
        sf->ColorBits == df->ColorBits && sBytes == dBytes && sf->RedMask == df->RedMask &&
        sf->GreenMask == df->GreenMask && sf->BlueMask == df->BlueMask) {
        const uint32_t colorMask = df->RedMask | df->GreenMask | df->BlueMask;
        // Packed once in the destination format; this also fits source pixels, as the three colour
        // masks are equal. The alpha of 255 is removed again by the colour mask.
        const uint32_t key =
            BaseImage_PackColor(df, static_cast<int>(o.KeyColor >> 16 & 0xFF), static_cast<int>(o.KeyColor >> 8 & 0xFF),
                                static_cast<int>(o.KeyColor & 0xFF), 255) &
            colorMask;
        for (int y = 0; y < h; ++y) {
            const uint8_t* sp = src + static_cast<int64_t>(y) * srcPitch;
            uint8_t* dp = rowStart + static_cast<int64_t>(y) * dstPitch;
            for (int x = 0; x < w; ++x, sp += sBytes, dp += dstStep) {
                // The other bits of a 32-bit pixel are set first; the alpha bits then say keyed or not.
                uint32_t p = LoadPixel(sp, sBytes);
                if (sBytes == 4) p |= ~colorMask;
                // Only the alpha bits change, so keyed pixels keep their colour.
                StorePixel(dp, dBytes, (p & colorMask) == key ? p & ~df->AlphaMask : p | df->AlphaMask);
            }
        }
        return 0;
    }

    // 7. Fixed fast paths.
    {
        // Thread-local, so conversions running on different threads do not overwrite each other's
        // palette table, and the 1 KB table stays off the stack.
        static thread_local FastPath fp;
        if (PickFastPath(df, sf, st, fp)) {
            // Rows may start at the plain left edge because PickFastPath refuses mirrored calls.
            for (int y = 0; y < h; ++y)
                fp.row(dst + static_cast<int64_t>(y) * dstPitch, src + static_cast<int64_t>(y) * srcPitch, w, fp.lut,
                       fp.key);
            return 0;
        }
    }

    // 8. The general path, by tables where it can.
    if (TryTablePath(rowStart, dstPitch, dstStep, df, src, srcPitch, sf, w, h, st)) return 0;
    if (TryPaletteTablePath(rowStart, dstPitch, dstStep, df, src, srcPitch, sf, w, h, st)) return 0;
    // Reached when position, neighbouring pixels, a second image or wide channels rule out a
    // table.
    return general();
}

int BaseImage_ConvertPixelRect(void* dstPixels, int dstPitch, const PIXEL_FORMAT* dstFormat, const void* srcPixels,
                               int srcPitch, const PIXEL_FORMAT* srcFormat, const void* alphaPixels, int alphaPitch,
                               const PIXEL_FORMAT* alphaFormat, int dstX, int dstY, const RECT* srcRect, int mirror,
                               int keyToAlpha, uint32_t keyColor, int ditherMode, int alphaOnly, int alphaFromRed,
                               int skipKeyed, int remapPalette)
{
    // Filled by position, so the order here must follow the order of the members in
    // CONVERT_OPTIONS.
    const CONVERT_OPTIONS options{mirror,    keyToAlpha,   keyColor,  ditherMode,
                                  alphaOnly, alphaFromRed, skipKeyed, remapPalette};
    return BaseImage_ConvertPixelRect(dstPixels, dstPitch, dstFormat, srcPixels, srcPitch, srcFormat, alphaPixels,
                                      alphaPitch, alphaFormat, dstX, dstY, srcRect, options);
}

}  // namespace ViRez
