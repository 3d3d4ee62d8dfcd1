// The linear fog words both device back ends write into their constants: end / (end - start) and
// -1 / (end - start), read by the shaders as the fog factor word0 + word1 x distance, clamped to
// 0-1 (1 no fog).
#pragma once

#include <gtest/gtest.h>

#include <cmath>

// Sets the fog range with `set` (start, end) and reads the two words back with `words` (float[2]):
// an ordinary range gives the quotients, and equal start and end give finite words whose factor is
// 1 before the start and 0 from it on (infinite ones would give no number past distance 0).
template <class Set, class Words>
void ExpectFogWords(Set set, Words words)
{
    float w[2] = {};
    set(100.0f, 300.0f);
    words(w);
    EXPECT_FLOAT_EQ(w[0], 1.5f);
    EXPECT_FLOAT_EQ(w[1], -1.0f / 200.0f);
    set(200.0f, 200.0f);
    words(w);
    ASSERT_TRUE(std::isfinite(w[0]) && std::isfinite(w[1]));
    const auto factor = [&](float d) { return std::fmin(1.0f, std::fmax(0.0f, w[0] + w[1] * d)); };
    EXPECT_EQ(factor(0.0f), 1.0f);
    EXPECT_EQ(factor(199.0f), 1.0f);
    EXPECT_EQ(factor(200.0f), 0.0f);
    EXPECT_EQ(factor(5000.0f), 0.0f);
}
