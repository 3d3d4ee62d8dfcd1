// The maximum-brightness lookup volume the device back ends upload: every texel holds the colour
// rule of its (doubled) coordinates.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/VqGraphicsBackEndShared.h"

namespace ViRez {
namespace {

TEST(BrightnessVolumeTest, EveryTexelHoldsTheColourRuleOfItsCoordinates)
{
    std::vector<uint8_t> texels(128 * 128 * 128 * 4, 0x5A);
    Graphics_FillRgbToMaxBrightnessVolume(texels.data());
    int wrong = 0;
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                uint8_t r = 255, g = 255, b = 255;
                if (x >= 8 || y >= 8 || z >= 8) Graphics_RgbToMaxBrightnessRgb(2 * x, 2 * y, 2 * z, &r, &g, &b);
                const uint8_t* t = &texels[((static_cast<size_t>(z) * 128 + y) * 128 + x) * 4];
                if (t[0] != b || t[1] != g || t[2] != r || t[3] != 255) {
                    if (++wrong <= 5)
                        ADD_FAILURE() << x << "," << y << "," << z << ": " << int(t[2]) << "," << int(t[1]) << "," << int(t[0])
                                      << "," << int(t[3]) << " instead of " << int(r) << "," << int(g) << "," << int(b);
                }
            }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace ViRez
