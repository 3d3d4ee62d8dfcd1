// The Direct3D 11 model vertex layout: sizes, the vertex writer's byte layout and the grow-only
// work buffer (no device needed).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "graphics/d3d11/VqModelD3D11.h"

using namespace ViRez;

// A normal map adds 24 bytes (tangent and binormal, three floats each), and each set of blend
// indices and weights adds 20 (4 index bytes and four floats), so kind 2 with a normal map is 64 +
// 24 + 2 * 20 = 128. Kind 3 has the size of kind 0.
TEST(ModelD3D11VertexTest, SizesOfTheLayoutFamily)
{
    const int expected[2][4] = {{64, 84, 104, 64}, {88, 108, 128, 88}};
    for (int normalMap = 0; normalMap < 2; ++normalMap)
        for (int kind = 0; kind < 4; ++kind)
            EXPECT_EQ(Model_D3D11_GetVertexSize(normalMap, kind), expected[normalMap][kind]) << normalMap << kind;
}

TEST(ModelD3D11VertexTest, WriterLaysOutEveryFieldInOrder)
{
    const float position[3] = {1, 2, 3}, normal[3] = {4, 5, 6}, tangent[3] = {7, 8, 9}, binormal[3] = {10, 11, 12};
    const uint8_t diffuse[4] = {0x10, 0x20, 0x30, 0x40}, specular[4] = {1, 2, 3, 4};
    const float uv0[2] = {0.25f, 0.75f}, weights0[4] = {0.5f, 0.25f, 0.125f, 0.125f}, weights1[4] = {1, 0, 0, 0};
    const uint8_t indices0[4] = {0, 1, 2, 90}, indices1[4] = {3, 4, 5, 85};
    // The 0xCD fill makes a write past the end of the vertex show up in the check of byte 128.
    std::vector<unsigned char> buffer(256, 0xCD);
    unsigned char* out = buffer.data();
    // The writer moves the caller's pointer past what it wrote, so the distance from the start of
    // the buffer is the vertex size.
    Model_D3D11_WriteVertex(&out, position, normal, diffuse, specular, uv0, nullptr, tangent, binormal, indices0,
                            weights0, indices1, weights1);
    ASSERT_EQ(out - buffer.data(), 128);  // kind 2 with a normal map
    auto f = [&](int offset) {
        float v;
        std::memcpy(&v, buffer.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(f(0), 1.0f);
    // The normal starts at byte 12, after the three position floats, so byte 20 holds its z.
    EXPECT_EQ(f(20), 6.0f);
    const uint8_t rgba[8] = {0x30, 0x20, 0x10, 0x40, 3, 2, 1, 4};  // reordered to red, green, blue, alpha
    EXPECT_EQ(std::memcmp(buffer.data() + 24, rgba, 8), 0);
    const float set0[4] = {0.25f, 0.75f, 1, 1}, set1[4] = {0, 0, 1, 1};  // a null set is (0, 0, 1, 1)
    EXPECT_EQ(std::memcmp(buffer.data() + 32, set0, 16), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 48, set1, 16), 0);
    EXPECT_EQ(f(64), 7.0f);
    EXPECT_EQ(f(76), 10.0f);
    // 85 is the largest index whose triple still fits a byte (255).
    const uint8_t tripled0[4] = {0, 3, 6, 14}, tripled1[4] = {9, 12, 15, 255};  // 270 kept in 8 bits is 14
    EXPECT_EQ(std::memcmp(buffer.data() + 88, tripled0, 4), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 92, weights0, 16), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 108, tripled1, 4), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 112, weights1, 16), 0);
    EXPECT_EQ(buffer[128], 0xCD);  // nothing past the vertex

    // The rigid layout: 64 bytes, no tangent frame, no blend fields.
    out = buffer.data();
    // Null texture coordinates still take their 16 bytes per set, while a null tangent frame or
    // blend set takes none: 12 + 12 + 4 + 4 + 16 + 16 = 64.
    Model_D3D11_WriteVertex(&out, position, normal, diffuse, specular, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
    EXPECT_EQ(out - buffer.data(), 64);
}

TEST(ModelD3D11VertexTest, WorkBufferOnlyGrowsByTheRequestPlus16384RoundedTo16)
{
    // The work buffer outlives a single test, so it is emptied first; the sizes below count from
    // 0.
    Model_D3D11_Terminate();
    EXPECT_EQ(Model_D3D11_GetWorkBufferSize(), 0);
    struct Step {
        int Request, Size;
    };
    // The order matters, as each step starts from the size the one before left. 100 + 16384 =
    // 16484 rounds up to 16496; a request of exactly 16496 still fits, and one byte more gives
    // 32881, rounded to 32896.
    const Step steps[] = {{100, 16496}, {16000, 16496}, {16496, 16496}, {16497, 32896}, {0, 32896}};
    for (const Step& s : steps) {
        EXPECT_EQ(Model_D3D11_ReserveWorkBuffer(s.Request), 0) << s.Request;
        EXPECT_EQ(Model_D3D11_GetWorkBufferSize(), s.Size) << s.Request;
        EXPECT_NE(Model_D3D11_GetWorkBuffer(), nullptr);
    }
    // A size the rounding cannot hold fails and leaves the buffer empty.
    EXPECT_EQ(Model_D3D11_ReserveWorkBuffer(INT_MAX), -1);
    // The 32896 bytes held before the failed request are gone too.
    EXPECT_EQ(Model_D3D11_GetWorkBufferSize(), 0);
    EXPECT_EQ(Model_D3D11_GetWorkBuffer(), nullptr);
    EXPECT_EQ(Model_D3D11_Terminate(), 0);
    EXPECT_EQ(Model_D3D11_GetWorkBufferSize(), 0);
}
