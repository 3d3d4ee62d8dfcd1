// The back screen read through the draw target's lock (on Direct3D 11 a staging copy at the mapped
// pitch, on the software path the screen image), as 0xRRGGBB pixels. ReadBackScreen fails the test
// whose lock fails; Read (used outside tests too) says so.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/image/VqBaseImage.h"

struct DrawTargetPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    int Channel(int x, int y, int shift) const { return static_cast<int>((At(x, y) >> shift) & 0xFF); }

    // The top-left width x height of the back screen; false (and no pixels) when it cannot be locked.
    static bool Read(DrawTargetPicture& p, int width, int height)
    {
        p = DrawTargetPicture{};
        ViRez::RASTER_IMAGE image{};
        const RECT all{0, 0, width, height};
        if (ViRez::Graphics_LockDrawTargetRect(&all, &image, ViRez::SCREEN_BACK, 0, 1, 0) != 0) return false;
        if (image.Pixels == nullptr) return false;
        p.width = image.Width;
        p.height = image.Height;
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x) {
                const uint8_t* row = static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch;
                const uint32_t raw = image.Format.ColorBits == 16 ? reinterpret_cast<const uint16_t*>(row)[x]
                                                                  : reinterpret_cast<const uint32_t*>(row)[x];
                int r, g, b, a;
                ViRez::BaseImage_UnpackColor(&image.Format, raw, &r, &g, &b, &a);
                p.pixels.push_back(static_cast<uint32_t>(r << 16 | g << 8 | b));
            }
        ViRez::Graphics_UnlockDrawTarget();
        return true;
    }

    static DrawTargetPicture ReadBackScreen(int width = 640, int height = 480)
    {
        DrawTargetPicture p;
        EXPECT_TRUE(Read(p, width, height)) << "the back screen could not be locked";
        return p;
    }
};
