// Graph loading from DIB sections: an image record over a section's pixels.
#include "PlatformWin32.h"
#include "graphics/VqGraphicsLoad.h"

namespace ViRez {

int Graphics_ImageFromDibSection(const PIXEL_FORMAT* formatTemplate, HBITMAP dib, RASTER_IMAGE* out)
{
    if (formatTemplate == nullptr || dib == nullptr || out == nullptr) return -1;
    if (GetObjectType(dib) != OBJ_BITMAP) return -1;
    BITMAP bitmap{};
    if (GetObjectW(dib, sizeof bitmap, &bitmap) == 0 || bitmap.bmBits == nullptr) return -1;
    // Mend: the pixels are read with the template's layout, so its pixel size must be the section's
    // (a larger one would read past the section's pixels), and a section of no pixels gives no
    // image.
    if (bitmap.bmWidth <= 0 || bitmap.bmHeight <= 0 || formatTemplate->CompressedKind != 0 ||
        formatTemplate->BytesPerPixel * 8 != bitmap.bmBitsPixel)
        return -1;
    *out = RASTER_IMAGE{};
    out->Format = *formatTemplate;
    out->Width = bitmap.bmWidth;
    out->Height = bitmap.bmHeight;
    out->Pitch = (bitmap.bmWidthBytes + 3) & ~3;
    out->Pixels = bitmap.bmBits;
    return 0;
}

}  // namespace ViRez
