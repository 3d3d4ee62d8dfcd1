// The maximum-brightness lookup volume the device back ends upload: every texel holds the colour
// rule of its (doubled) coordinates, at the rows and slices of the pitches it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/VqGraphicsBackEndShared.h"

namespace ViRez {
namespace {

TEST(BrightnessVolumeTest, EveryTexelHoldsTheColourRuleOfItsCoordinatesAtTheGivenPitches)
{
    struct Case {
        int64_t rowPitch, slicePitch;
    };
    // Packed rows and slices (the Direct3D 11 upload), and the wider pitches a locked box may have:
    // the bytes between rows and between slices stay as they were.
    for (const Case c : {Case{512, 65536}, Case{528, 528 * 128 + 96}}) {
        SCOPED_TRACE(testing::Message() << c.rowPitch << " / " << c.slicePitch);
        std::vector<uint8_t> texels(static_cast<size_t>(c.slicePitch) * 128, 0x5A);
        Graphics_FillRgbToMaxBrightnessVolume(texels.data(), c.rowPitch, c.slicePitch);
        int wrong = 0;
        for (int z = 0; z < 128; ++z)
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x) {
                    uint8_t r = 255, g = 255, b = 255;
                    if (x >= 8 || y >= 8 || z >= 8) Graphics_RgbToMaxBrightnessRgb(2 * x, 2 * y, 2 * z, &r, &g, &b);
                    const uint8_t* t = &texels[static_cast<size_t>(z * c.slicePitch + y * c.rowPitch + x * 4)];
                    if (t[0] != b || t[1] != g || t[2] != r || t[3] != 255) {
                        if (++wrong <= 5)
                            ADD_FAILURE() << x << "," << y << "," << z << ": " << int(t[2]) << "," << int(t[1]) << ","
                                          << int(t[0]) << "," << int(t[3]) << " instead of " << int(r) << "," << int(g)
                                          << "," << int(b);
                    }
                }
        EXPECT_EQ(wrong, 0);
        int touched = 0;
        for (int z = 0; z < 128; ++z) {
            for (int y = 0; y < 128; ++y)
                for (int64_t i = 512; i < c.rowPitch; ++i)
                    touched += texels[static_cast<size_t>(z * c.slicePitch + y * c.rowPitch + i)] != 0x5A;
            for (int64_t i = 128 * c.rowPitch; i < c.slicePitch; ++i)
                touched += texels[static_cast<size_t>(z * c.slicePitch + i)] != 0x5A;
        }
        EXPECT_EQ(touched, 0);
    }
}

}  // namespace
}  // namespace ViRez
