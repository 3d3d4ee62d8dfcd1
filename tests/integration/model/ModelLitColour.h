// What a model mesh lit by directional lights shows, from what the device was given: global
// ambient, then each enabled directional light's ambient and its diffuse times the facing term of
// the normal (0, 0, -1); shared by the Direct3D 11 and Direct3D 9 draw tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "DrawTargetPicture.h"
#include "model/VqModelRecords.h"

// Checks the pixel (0xRRGGBB) against the colour the cache's first `slots` light slots give the
// material with the diffuse colour `diffuse`, within `tolerance` per channel.
template <class Cache>
void ExpectDirectionalLitColour(const Cache& c, int slots, const ViRez::MODEL_MATERIAL& material, const float* diffuse,
                                uint32_t pixel, int tolerance)
{
    double expected[3] = {c.Ambient[0] * material.Ambient[0], c.Ambient[1] * material.Ambient[1],
                          c.Ambient[2] * material.Ambient[2]};
    int lights = 0;
    for (int n = 0; n < slots; ++n) {
        if (c.LightEnabled[n] == 0) continue;
        ASSERT_EQ(c.Lights[n].Type, 3);
        ++lights;
        const double facing = std::fmax(0.0, c.Lights[n].Direction[2]);
        for (int i = 0; i < 3; ++i)
            expected[i] += c.Lights[n].Ambient[i] * material.Ambient[i] + c.Lights[n].Diffuse[i] * diffuse[i] * facing;
    }
    ASSERT_GE(lights, 1);
    for (int i = 0; i < 3; ++i) {
        const int want = static_cast<int>(std::lround(std::fmin(expected[i], 1.0) * 255.0));
        EXPECT_NEAR(static_cast<int>((pixel >> (16 - 8 * i)) & 0xFF), want, tolerance) << "channel " << i;
    }
}

// A red lit quad turned on the screen: its centre is lit, and with `samples` (0: none) its edges show
// pixels between the lit red and the cleared screen (none without samples).
inline void ExpectLitQuadEdges(const DrawTargetPicture& picture, int samples)
{
    const int lit = picture.Channel(320, 240, 16);
    EXPECT_GT(lit, 100);
    int between = 0;
    for (int y = 40; y < 440; ++y)
        for (int x = 100; x < 540; ++x) {
            const int red = picture.Channel(x, y, 16);
            between += red > 8 && red < lit - 8 ? 1 : 0;
        }
    if (samples == 0) EXPECT_EQ(between, 0);
    else EXPECT_GE(between, 200) << "anti-aliased edges";
}
