// Software images. Not built yet: stand-ins (see VqMemImg.h).
#include "graphics/image/VqMemImg.h"

namespace ViRez {

namespace {
int g_defaultFormatType = 0;
}  // namespace

int SoftImage_Startup() { return 0; }
int SoftImage_Shutdown() { return 0; }
int SoftImage_DeleteAll() { return 0; }

void MemImg_SetDefaultFormatType(int type) { g_defaultFormatType = type; }
int MemImg_GetDefaultFormatType() { return g_defaultFormatType; }

// ---- Pixel formats of the four types --------------------------------------------------------------

namespace {

struct MemImgFormats {
    PIXEL_FORMAT Color[2][2][2];  // [type][alpha][palette]
    PIXEL_FORMAT Channel8, Channel16;
    MemImgFormats()
    {
        static const uint32_t masks[2][3] = {{0xF800, 0x07E0, 0x001F}, {0xFF0000, 0xFF00, 0xFF}};
        static const uint32_t alphaMasks[2] = {0xFF0000, 0xFF000000u};
        for (int type = 0; type < 2; ++type)
            for (int alpha = 0; alpha < 2; ++alpha)
                for (int palette = 0; palette < 2; ++palette) {
                    const int bits = palette ? 8 : (type == 0 && !alpha ? 16 : 32);
                    BaseImage_BuildPixelFormat(&Color[type][alpha][palette], bits, masks[type][0], masks[type][1],
                                               masks[type][2], alpha ? alphaMasks[type] : 0);
                }
        BuildChannel(&Channel8, 8);
        BuildChannel(&Channel16, 16);
    }
    // One channel whose every mask is the whole pixel.
    static void BuildChannel(PIXEL_FORMAT* f, int bits)
    {
        BaseImage_BuildPixelFormat(f, 0, 0, 0, 0, 0, 1, bits, 0);
        const uint32_t mask = bits == 8 ? 0xFF : 0xFFFF;
        f->RedMask = f->GreenMask = f->BlueMask = f->AlphaMask = mask;
        f->RedWidth = f->GreenWidth = f->BlueWidth = f->AlphaWidth = static_cast<uint8_t>(bits);
    }
};

}  // namespace

const PIXEL_FORMAT* MemImg_GetPixelFormat(int type, int alpha, int palette)
{
    static const MemImgFormats formats;  // built on first use, once
    switch (type) {
    case 0:
    case 1: return &formats.Color[type][alpha ? 1 : 0][palette ? 1 : 0];
    case 2: return &formats.Channel8;
    case 3: return &formats.Channel16;
    default: return nullptr;
    }
}

}  // namespace ViRez
