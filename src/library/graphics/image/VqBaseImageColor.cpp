// Colour packing and unpacking, the screen colour, single-pixel access and half floats.
#include <bit>
#include <cstring>

#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqBaseImageInternal.h"
#include "graphics/image/VqMemImg.h"
#include "memory/VqHelpers.h"

namespace ViRez {

namespace {

// A byte value placed into a channel of the given width: truncated for narrow channels, widened
// in proportion for wide ones (255 fills the channel), as the conversion widens.
uint32_t ByteToWidth(int value, int width)
{
    const uint32_t v = static_cast<uint32_t>(value) & 0xFF;
    if (width <= 0 || width > 32) return 0;
    if (width <= 8) return v >> (8 - width);
    return static_cast<uint32_t>(v * ((uint64_t{1} << width) - 1) / 255);
}

// A channel value of the given width as 0-255: value x 255 / (2^width - 1), truncated, for every
// width (a 10-bit 1022 is 254); 0 for an absent channel.
int WidthToByte(uint32_t value, int width)
{
    if (width <= 0 || width > 32) return 0;
    const uint64_t byte = static_cast<uint64_t>(value) * 255 / ((uint64_t{1} << width) - 1);
    return static_cast<int>(byte < 255 ? byte : 255);
}

// Places a channel value at the top of an 8-bit field ending at bit `top`.
uint32_t AtTopOfByte(uint32_t value, int width, int top)
{
    if (width <= 0 || width >= 40) return 0;
    const uint32_t v8 = width > 8 ? value >> (width - 8) : value << (8 - width);
    return (v8 & 0xFF) << (top - 8);
}

uint32_t Channel(uint32_t value, uint32_t mask, int shift) { return shift < 32 ? (value & mask) >> shift : 0; }

uint32_t Shl(uint32_t value, int shift) { return shift < 32 ? value << shift : 0; }

void Put(int* out, int value)
{
    if (out != nullptr) *out = value;
}

}  // namespace

uint32_t BaseImage_PackColor(const PIXEL_FORMAT* f, int r, int g, int b, int a)
{
    if (BaseImage_IsPaletteFormat(f)) {
        uint32_t best = 0xFFFFFF;
        uint32_t index = 0;
        const int r8 = r & 0xFF, g8 = g & 0xFF, b8 = b & 0xFF;
        for (int i = 0; i < 256; ++i) {
            const PALETTE_ENTRY& e = f->Palette[i];
            const int db = e.Blue - b8, dg = e.Green - g8, dr = e.Red - r8;
            const auto d = static_cast<uint32_t>(db * db + dg * dg + dr * dr);
            if (d < best) {
                best = d;
                index = static_cast<uint32_t>(i);
            }
        }
        return index;
    }
    uint32_t value = (Shl(ByteToWidth(b, f->BlueWidth), f->BlueShift) & f->BlueMask) |
                     (Shl(ByteToWidth(g, f->GreenWidth), f->GreenShift) & f->GreenMask) |
                     (Shl(ByteToWidth(r, f->RedWidth), f->RedShift) & f->RedMask) | f->UnusedMask;
    if (f->AlphaWidth != 0) value |= Shl(ByteToWidth(a, f->AlphaWidth), f->AlphaShift) & f->AlphaMask;
    return value;
}

void BaseImage_UnpackColor(const PIXEL_FORMAT* f, uint32_t value, int* r, int* g, int* b, int* a)
{
    const uint32_t rv = Channel(value, f->RedMask, f->RedShift), gv = Channel(value, f->GreenMask, f->GreenShift),
                   bv = Channel(value, f->BlueMask, f->BlueShift), av = Channel(value, f->AlphaMask, f->AlphaShift);
    if (f->RedWidth == 8 && f->GreenWidth == 8 && f->BlueWidth == 8) {
        Put(r, static_cast<int>(rv));
        Put(g, static_cast<int>(gv));
        Put(b, static_cast<int>(bv));
        if (f->AlphaWidth != 0) Put(a, WidthToByte(av, f->AlphaWidth));
        return;
    }
    Put(r, WidthToByte(rv, f->RedWidth));
    Put(g, WidthToByte(gv, f->GreenWidth));
    Put(b, WidthToByte(bv, f->BlueWidth));
    Put(a, WidthToByte(av, f->AlphaWidth));
}

uint32_t BaseImage_MakeARGB8Color(int r, int g, int b, int a)
{
    return static_cast<uint32_t>(a) << 24 | (static_cast<uint32_t>(r) << 16 & 0xFFFFFF) |
           (static_cast<uint32_t>(g) << 8 & 0xFFFF) | (static_cast<uint32_t>(b) & 0xFF);
}

uint32_t BaseImage_ReadPixelXRGB(const RASTER_IMAGE* image, int x, int y)
{
    if (image->Pixels == nullptr) return 0;
    const PIXEL_FORMAT* f = &image->Format;
    const int size = f->BytesPerPixel;
    if (size < 2 || size > 4 || f->ChannelCount != 0) return 0;
    const auto* p = static_cast<const uint8_t*>(image->Pixels) + static_cast<int64_t>(y) * image->Pitch +
                    static_cast<int64_t>(x) * size;
    const uint32_t v = LoadPixel(p, size);
    uint32_t out = AtTopOfByte(Channel(v, f->BlueMask, f->BlueShift), f->BlueWidth, 8) |
                   AtTopOfByte(Channel(v, f->GreenMask, f->GreenShift), f->GreenWidth, 16) |
                   AtTopOfByte(Channel(v, f->RedMask, f->RedShift), f->RedWidth, 24);
    if (f->AlphaWidth != 0) out |= AtTopOfByte(Channel(v, f->AlphaMask, f->AlphaShift), f->AlphaWidth, 32);
    return out;
}

int BaseImage_ReadPixel(RASTER_IMAGE* image, int x, int y, int* r, int* g, int* b, int* a)
{
    if (image->Format.CompressedKind != 0 && BaseImage_ExpandCompressed(image) != 0) return -1;
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->Width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(image->Height) || image->Pixels == nullptr)
        return -1;
    const PIXEL_FORMAT* f = &image->Format;
    const auto* p = static_cast<const uint8_t*>(image->Pixels) + static_cast<int64_t>(y) * image->Pitch +
                    static_cast<int64_t>(x) * f->BytesPerPixel;
    int* out[4] = {r, g, b, a};
    if (f->ChannelCount != 0) {
        const int bits = f->ChannelBits;
        if (f->IsFloat && bits != 16 && bits != 32) return -1;
        if (!f->IsFloat && bits != 8 && bits != 16 && bits != 32) return -1;
        // Only the channels the format has are written.
        for (int c = 0; c < f->ChannelCount && c < 4; ++c) {
            const uint8_t* at = p + c * bits / 8;
            Put(out[c], f->IsFloat ? Math_FloatToInt(LoadChannelFloat(at, bits) * 255.0f)
                                   : WidthToByte(LoadPixel(at, bits / 8), bits));
        }
        return 0;
    }
    if (BaseImage_IsPaletteFormat(f)) {
        const PALETTE_ENTRY& e = f->Palette[p[0]];
        Put(r, e.Red);
        Put(g, e.Green);
        Put(b, e.Blue);
        Put(a, e.Reserved);
        return 0;
    }
    if (f->BytesPerPixel < 1 || f->BytesPerPixel > 4) return -1;
    BaseImage_UnpackColor(f, LoadPixel(p, f->BytesPerPixel), r, g, b, a);
    return 0;
}

int BaseImage_WritePixel(RASTER_IMAGE* image, int x, int y, int r, int g, int b, int a)
{
    if (image->Format.CompressedKind != 0 && BaseImage_ExpandCompressed(image) != 0) return -1;
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->Width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(image->Height) || image->Pixels == nullptr)
        return -1;
    const PIXEL_FORMAT* f = &image->Format;
    auto* p = static_cast<uint8_t*>(image->Pixels) + static_cast<int64_t>(y) * image->Pitch +
              static_cast<int64_t>(x) * f->BytesPerPixel;
    const int in[4] = {r, g, b, a};
    if (f->ChannelCount != 0) {
        const int bits = f->ChannelBits;
        if (f->IsFloat && bits != 16 && bits != 32) return -1;
        if (!f->IsFloat && bits != 8 && bits != 16 && bits != 32) return -1;
        for (int c = 0; c < f->ChannelCount && c < 4; ++c) {
            uint8_t* at = p + c * bits / 8;
            if (f->IsFloat && bits == 16) {
                const uint16_t h = BaseImage_FloatToHalf(static_cast<float>(in[c] / 255.0));
                std::memcpy(at, &h, 2);
            } else if (f->IsFloat) {
                const float v = static_cast<float>(in[c] / 255.0);
                std::memcpy(at, &v, 4);
            } else {
                StorePixel(at, bits / 8, ByteToWidth(in[c], bits));
            }
        }
        return 0;
    }
    if (f->BytesPerPixel < 1 || f->BytesPerPixel > 4) return -1;
    StorePixel(p, f->BytesPerPixel, BaseImage_PackColor(f, r, g, b, a));
    return 0;
}

// Halves are read as the devices write them: 0x8000 is -0, exponent 31 infinity or NaN, exponent
// 0 a denormal. (Rebasing the exponent of every non-zero half by 112 would read -0 as -2^-15 and
// infinity as 65536, so that a float texture's zeros and infinities came back as numbers.)
float BaseImage_HalfToFloat(uint16_t h)
{
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    const uint32_t exponent = h >> 10 & 0x1F, mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A denormal: normalise it.
            const int lead = std::countl_zero(mantissa) - 21;  // shifts that bring the top bit to bit 10
            const uint32_t m = (mantissa << lead) & 0x3FF;
            bits = sign | static_cast<uint32_t>(113 - lead) << 23 | m << 13;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | mantissa << 13;
    } else {
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t BaseImage_FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const int exponent = static_cast<int>(bits >> 23 & 0xFF);
    // Zero and every float below 2^-15 become 0.
    if (bits == 0 || exponent <= 111) return 0;
    const auto sign = static_cast<uint16_t>(bits >> 16 & 0x8000);
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 255) {
        // Infinity stays infinity; a NaN keeps a non-zero mantissa.
        const uint32_t m = mantissa >> 13;
        return static_cast<uint16_t>(sign | 0x7C00 | (mantissa != 0 ? (m != 0 ? m : 0x200) : 0));
    }
    // A finite float too large for a half becomes infinity, not a NaN: its mantissa bits would
    // otherwise land under the all-ones exponent.
    if (exponent >= 143) return static_cast<uint16_t>(sign | 0x7C00);
    // 2^-15 up to 2^-14: exponent field 0 holds denormals, whose mantissa carries the float's
    // leading bit (the float's own mantissa there would read as half the value or less).
    if (exponent == 112) return static_cast<uint16_t>(sign | (mantissa | 0x800000) >> 14);
    return static_cast<uint16_t>(sign | (exponent - 112) << 10 | mantissa >> 13);
}

const PIXEL_FORMAT* BaseImage_GetScreenColorFormat()
{
    if (g_GraphicsSettings.HardwarePath) return Graphics_Hardware_GetScreenColorFormat();
    const int bits = g_GraphicsSettings.ColorBits;
    return MemImg_GetPixelFormat(bits == 16 ? 0 : 1, 0, 0);
}

unsigned int PackScreenColor(int r, int g, int b)
{
    const PIXEL_FORMAT* f = BaseImage_GetScreenColorFormat();
    if (f == nullptr) return 0;
    return (BaseImage_PackColor(f, r, g, b, 0) & ~f->AlphaMask) | f->UnusedMask;
}

int UnpackScreenColor(unsigned int value, int* r, int* g, int* b)
{
    const PIXEL_FORMAT* f = BaseImage_GetScreenColorFormat();
    if (f == nullptr) return -1;
    Put(r, WidthToByte(Channel(value, f->RedMask, f->RedShift), f->RedWidth));
    Put(g, WidthToByte(Channel(value, f->GreenMask, f->GreenShift), f->GreenWidth));
    Put(b, WidthToByte(Channel(value, f->BlueMask, f->BlueShift), f->BlueWidth));
    return 0;
}

}  // namespace ViRez
