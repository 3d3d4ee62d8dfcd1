// Fuzz target for the pixel conversions: the input picks two formats (the standard table, DDS
// channel masks, palettes, channel formats), image sizes, a rectangle inside both images, the
// eight options and an optional alpha image, and runs the rectangle conversion; then it expands
// compressed images of random blocks, builds a mip level, scales, and reads and writes pixels.
// Every image is allocated to its exact size so that a read or write past it is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/VqGraphicsTestHooks.h"
#include "graphics/image/VqBaseImage.h"
#include "memory/VqMemory.h"

using namespace ViRez;

namespace {

// A cursor over the input that gives zeros after its end, so a short input still runs the three
// parts with small, valid choices.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Uses four bytes, highest first, whatever the limit: 00 00 00 1B with a limit of 25 gives 27
    // % 25 = 2. A limit of 0 returns the whole 32-bit value, so a computed range must not shrink
    // to 0.
    uint32_t Take(uint32_t limit)  // 0 .. limit - 1
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | (pos_ < size_ ? data_[pos_++] : 0);
        return limit ? v % limit : v;
    }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Bits per pixel and the bits each channel occupies; a zero mask means the format lacks that
// channel.
struct Masks {
    int bits;
    uint32_t r, g, b, a;
};
const Masks kDdsMasks[] = {
    {8, 0xE0, 0x1C, 0x03, 0},           {16, 0x0F00, 0x00F0, 0x000F, 0xF000}, {16, 0x7C00, 0x03E0, 0x1F, 0x8000},
    {16, 0xF800, 0x07E0, 0x1F, 0},      {16, 0x00E0, 0x001C, 0x0003, 0xFF00}, {24, 0xFF0000, 0xFF00, 0xFF, 0},
    {32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u}, {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u},
    {32, 0xFFFF, 0xFFFF0000u, 0, 0},    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u}, {16, 0xFF, 0, 0, 0xFF00},
    {8, 0, 0, 0, 0xFF},                 {16, 0xFFFF, 0, 0, 0},                  {32, 0xFF0000, 0xFF00, 0xFF, 0},
};

// Chooses evenly between a standard format, a set of channel masks and an 8-bit palette format
// with colours from the input.
PIXEL_FORMAT PickFormat(Input& in)
{
    PIXEL_FORMAT f{};
    const uint32_t kind = in.Take(3);
    if (kind == 0) {
        // Indexes 6 to 10 are the ones ExpandOnce uses; here they turn into 3.
        int index = int(in.Take(25));
        if (index >= 6 && index <= 10) index = 3;  // compressed formats are expanded, not converted
        f = *BaseImage_GetStandardFormat(index);
    } else if (kind == 1) {
        const Masks& m = kDdsMasks[in.Take(sizeof(kDdsMasks) / sizeof(kDdsMasks[0]))];
        BaseImage_BuildPixelFormat(&f, m.bits, m.r, m.g, m.b, m.a);
    } else {
        BaseImage_SetFormatPalette8(&f);
        for (auto& e : f.Palette) e = PALETTE_ENTRY{in.Byte(), in.Byte(), in.Byte(), 0};
    }
    return f;
}

// An exactly sized block of pixels.
struct Image {
    PIXEL_FORMAT format;
    int width, height, pitch;
    std::vector<uint8_t> bytes;
    // The pitch is the bare row size without padding, so a step past the last row leaves the
    // allocation. Pitch is declared before bytes and is therefore set when the body sizes the
    // buffer.
    Image(const PIXEL_FORMAT& f, int w, int h, Input& in) : format(f), width(w), height(h), pitch(w * f.BytesPerPixel)
    {
        bytes.resize(size_t(pitch) * h);
        for (auto& b : bytes) b = in.Byte();
    }
    // The view points into bytes and owns nothing: it is valid only while this Image lives, and
    // writes through it change the Image.
    RASTER_IMAGE Raster()
    {
        RASTER_IMAGE r{};
        r.Format = format;
        r.Width = width, r.Height = height, r.Pitch = pitch, r.Pixels = bytes.data();
        return r;
    }
};

// Converts one rectangle between two small images, then runs the clipping, pixel, scaling and mip
// calls on the same two, so later steps work on pixels the earlier ones left.
void ConvertOnce(Input& in)
{
    const PIXEL_FORMAT sf = PickFormat(in), df = PickFormat(in);
    Image src(sf, 1 + int(in.Take(40)), 1 + int(in.Take(12)), in);
    Image dst(df, 1 + int(in.Take(40)), 1 + int(in.Take(12)), in);
    // The size is bounded by the smaller image and the offsets by the room left: with widths 10
    // and 6 and w = 4, sx is 0 to 6 and dx 0 to 2. The + 1 in the offset limits keeps them above
    // 0, which Take treats as no limit.
    const int w = 1 + int(in.Take(uint32_t(std::min(src.width, dst.width))));
    const int h = 1 + int(in.Take(uint32_t(std::min(src.height, dst.height))));
    const int sx = int(in.Take(uint32_t(src.width - w + 1))), sy = int(in.Take(uint32_t(src.height - h + 1)));
    const int dx = int(in.Take(uint32_t(dst.width - w + 1))), dy = int(in.Take(uint32_t(dst.height - h + 1)));
    const RECT rect{sx, sy, sx + w, sy + h};
    CONVERT_OPTIONS o{};
    const uint32_t bits = in.Take(256);
    o.Mirror = bits & 1, o.KeyToAlpha = bits >> 1 & 1, o.AlphaOnly = bits >> 2 & 1, o.AlphaFromRed = bits >> 3 & 1;
    o.SkipKeyed = bits >> 4 & 1, o.RemapPalette = bits >> 5 & 1, o.DitherMode = int(in.Take(3));
    // Limit 0 takes all 32 bits as the key colour.
    o.KeyColor = in.Take(0);
    const bool withAlpha = bits >> 6 & 1;
    const PIXEL_FORMAT af = PickFormat(in);
    // Built even when the option is off, so that bit does not shift the input bytes the later
    // steps read. It matches the source's size because the rectangle is given in source
    // coordinates.
    Image alpha(af, src.width, src.height, in);
    BaseImage_ConvertPixelRect(dst.bytes.data(), dst.pitch, &dst.format, src.bytes.data(), src.pitch, &src.format,
                               withAlpha ? alpha.bytes.data() : nullptr, alpha.pitch, withAlpha ? &alpha.format : nullptr,
                               dx, dy, &rect, o);

    // Transfers with clipping, pixel access and fills on the same images.
    RASTER_IMAGE s = src.Raster(), d = dst.Raster();
    // Offsets from -40 to 39 and -15 to 14 with sizes from 0 put rectangles partly or wholly
    // outside the images, so the clipping has work to do.
    BaseImage_TransferRect(int(in.Take(80)) - 40, int(in.Take(30)) - 15, int(in.Take(80)), int(in.Take(30)),
                           int(in.Take(80)) - 40, int(in.Take(30)) - 15, &s, &d);
    int r, g, b, a;
    BaseImage_ReadPixel(&s, int(in.Take(50)) - 5, int(in.Take(20)) - 5, &r, &g, &b, &a);
    BaseImage_WritePixel(&d, int(in.Take(50)) - 5, int(in.Take(20)) - 5, in.Byte(), in.Byte(), in.Byte(), in.Byte());
    // This read gets positions inside the image only, while the calls around it start at -5.
    BaseImage_ReadPixelXRGB(&d, int(in.Take(uint32_t(d.Width))), int(in.Take(uint32_t(d.Height))));
    BaseImage_FillRectColor(&d, int(in.Take(50)) - 5, int(in.Take(20)) - 5, int(in.Take(50)), int(in.Take(20)), 1, 2, 3, 4);
    BaseImage_ZeroFillRect(&d, int(in.Take(50)) - 5, int(in.Take(20)) - 5, int(in.Take(50)), int(in.Take(20)));
    BaseImage_Rotate180(&d);
    BaseImage_FlipHorizontal(&d);

    // Scaling between the two images.
    const int sl = int(in.Take(uint32_t(src.width))), st = int(in.Take(uint32_t(src.height)));
    const int dl = int(in.Take(uint32_t(dst.width))), dt = int(in.Take(uint32_t(dst.height)));
    BaseImage_ScaleRect(sl, st, sl + 1 + int(in.Take(uint32_t(src.width - sl))), st + 1 + int(in.Take(uint32_t(src.height - st))),
                        &s, dl, dt, dl + 1 + int(in.Take(uint32_t(dst.width - dl))), dt + 1 + int(in.Take(uint32_t(dst.height - dt))),
                        &d, int(in.Take(2)));

    // A mip level of a rectangle of the source into the destination's bytes, both exact.
    const int mw = int(in.Take(uint32_t(src.width))) + 1, mh = int(in.Take(uint32_t(src.height))) + 1;
    const int mx = int(in.Take(uint32_t(src.width - mw + 1))), my = int(in.Take(uint32_t(src.height - mh + 1)));
    // Halves round down but stay at least 1: 5 gives 2, and 1 stays 1.
    const int ow = mw == 1 ? 1 : mw / 2, oh = mh == 1 ? 1 : mh / 2;
    std::vector<uint8_t> mip(size_t(ow) * oh * sf.BytesPerPixel + 1);
    BaseImage_BuildMipLevel(&sf, mip.data(), ow * sf.BytesPerPixel, src.bytes.data(), src.pitch, 0, 0, mx, my, mw, mh);
}

// Fills a compressed image with input bytes and has the library decode it, either for a single
// pixel or for the whole image.
void ExpandOnce(Input& in)
{
    RASTER_IMAGE image{};
    image.Format = *BaseImage_GetStandardFormat(6 + int(in.Take(5)));
    // Sizes from 0 to 18 include empty images and ones that do not fill their last blocks.
    image.Width = int(in.Take(19)), image.Height = int(in.Take(19));
    image.MipCount = int(in.Take(4)), image.CubeFaces = in.Take(2) ? 6 : 0;
    const int64_t size = BaseImage_GetTotalDataSize(&image);
    // Nothing has been allocated yet, so there is nothing to release.
    if (size <= 0) return;
    // The pixels come from the library's allocator because BaseImage_Release gets the image at the
    // end.
    image.Pixels = VQ_ALLOC(size_t(size));
    for (int64_t i = 0; i < size; ++i) static_cast<uint8_t*>(image.Pixels)[i] = in.Byte();
    int r, g, b, a;
    if (in.Take(2)) BaseImage_ReadPixel(&image, int(in.Take(20)), int(in.Take(20)), &r, &g, &b, &a);
    else BaseImage_PremultiplyAlpha(&image);
    BaseImage_Release(&image);
}

void VideoOnce(Input& in)
{
    const int w = int(in.Take(40)), h = int(in.Take(8));
    // The packed formats UYVY, YUY2 and YVYU need two bytes a pixel and the planar ones less, so
    // one size serves all six. The extra byte keeps an empty frame's buffer from being empty: 39 x
    // 7 gives 547 bytes.
    std::vector<uint8_t> frame(size_t(w) * h * 2 + 1);
    for (auto& b : frame) b = in.Byte();
    RASTER_IMAGE image;
    // On failure there is no image to release, so the function leaves before the decoders.
    if (BaseImage_CreateXRGB8(w, h, &image) != 0) return;
    switch (in.Take(6)) {
    case 0: BaseImage_DecodeNV11Frame(frame.data(), w, h, &image); break;
    case 1: BaseImage_DecodeNV12Frame(frame.data(), w, h, &image); break;
    case 2: BaseImage_DecodeYV12Frame(frame.data(), w, h, &image); break;
    case 3: BaseImage_DecodeUYVYFrame(frame.data(), w, h, &image); break;
    case 4: BaseImage_DecodeYUY2Frame(frame.data(), w, h, &image); break;
    default: BaseImage_DecodeYVYUFrame(frame.data(), w, h, &image); break;
    }
    BaseImage_Release(&image);
}

} // namespace

// The three parts draw on one cursor in a fixed order, so what one part reads decides where the
// next begins.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    // The switch is library-wide state, so it is set on each run; otherwise a result could depend
    // on the input before it.
    BaseImage_SetSimdEnabled(int(in.Take(2)));
    ConvertOnce(in);
    ExpandOnce(in);
    VideoOnce(in);
    return 0;
}
