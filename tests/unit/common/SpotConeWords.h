// The spot-cone words both device back ends write into their light constants: cos(phi / 2), and
// 1 / (cos(theta / 2) - cos(phi / 2)), which is +infinity for equal cones (a hard edge).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "graphics/VqGraphicsDrawState.h"

// Sets spot lights 0-3 with `set` (light, record; 0 on success): cones that differ, equal ones (the
// default light's 2.0 and 2.0 among them) and reversed ones; `words` (light) gives each place the
// back end wrote the light's two words to, as (cos(phi / 2), spot word) pairs.
template <class Set, class Words>
void ExpectSpotConeWords(Set set, Words words)
{
    const struct {
        float theta, phi;
    } cases[] = {{0.5f, 1.2f}, {2.0f, 2.0f}, {0.6f, 0.6f}, {1.2f, 0.5f}};
    for (int n = 0; n < 4; ++n) {
        ViRez::LIGHT_PARAM light{};
        light.Type = 2;
        light.Direction[2] = 1.0f;
        light.Theta = cases[n].theta;
        light.Phi = cases[n].phi;
        ASSERT_EQ(set(n, light), 0) << n;
        const float cosPhi = std::cos(light.Phi / 2.0f), cosTheta = std::cos(light.Theta / 2.0f);
        const std::vector<std::pair<float, float>> written = words(n);
        ASSERT_FALSE(written.empty());
        for (const auto& [cosHalfPhi, spotWord] : written) {
            EXPECT_EQ(cosHalfPhi, cosPhi) << n;
            // Compared exactly: the largest finite float is one step from infinity.
            if (cosTheta == cosPhi) EXPECT_EQ(spotWord, std::numeric_limits<float>::infinity()) << n;
            else EXPECT_FLOAT_EQ(spotWord, 1.0f / (cosTheta - cosPhi)) << n;
        }
    }
}
