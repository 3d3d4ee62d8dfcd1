// Vertex input: the FVF codes the library uses and others from the same bits, impossible codes,
// declarations with and without their end, and draw counts.
#include <gtest/gtest.h>

#include <vector>

#include "d3d9/D3D9VertexInput.h"

namespace {

using namespace platform::d3d9;

// An expected layout. An empty usages list means that only the stride is compared.
struct FvfCase {
    uint32_t fvf;
    uint32_t stride;
    std::vector<std::pair<uint8_t, uint8_t>> usages;  // (usage, type) in order
};

// Checks the stride, the order and types of the elements, and that they are packed without gaps.
TEST(D3D9VertexInput, FvfCodesGiveDirect3DLayouts)
{
    // Strides are sums of the element sizes. 0x2C4 is a transformed position (16), two colours (4
    // + 4) and two sets of texture coordinates (8 + 8), 40 in all. Bits 8 to 11 count the sets,
    // and from bit 16 up each set has two bits for its size: 0 means two floats, 1 three, 2 four
    // and 3 one. 0x842 therefore has eight two-float sets: 12 + 4 + 64 = 80.
    const FvfCase cases[] = {
        {0x44, 20, {{USAGE_POSITIONT, DECLTYPE_FLOAT4}, {USAGE_COLOR, DECLTYPE_D3DCOLOR}}},
        {0x144,
         28,
         {{USAGE_POSITIONT, DECLTYPE_FLOAT4}, {USAGE_COLOR, DECLTYPE_D3DCOLOR}, {USAGE_TEXCOORD, DECLTYPE_FLOAT2}}},
        {0x2C4,
         40,
         {{USAGE_POSITIONT, DECLTYPE_FLOAT4},
          {USAGE_COLOR, DECLTYPE_D3DCOLOR},
          {USAGE_COLOR, DECLTYPE_D3DCOLOR},
          {USAGE_TEXCOORD, DECLTYPE_FLOAT2},
          {USAGE_TEXCOORD, DECLTYPE_FLOAT2}}},
        {0x42, 16, {{USAGE_POSITION, DECLTYPE_FLOAT3}, {USAGE_COLOR, DECLTYPE_D3DCOLOR}}},
        {0x142,
         24,
         {{USAGE_POSITION, DECLTYPE_FLOAT3}, {USAGE_COLOR, DECLTYPE_D3DCOLOR}, {USAGE_TEXCOORD, DECLTYPE_FLOAT2}}},
        {0x2D2,
         48,
         {{USAGE_POSITION, DECLTYPE_FLOAT3},
          {USAGE_NORMAL, DECLTYPE_FLOAT3},
          {USAGE_COLOR, DECLTYPE_D3DCOLOR},
          {USAGE_COLOR, DECLTYPE_D3DCOLOR},
          {USAGE_TEXCOORD, DECLTYPE_FLOAT2},
          {USAGE_TEXCOORD, DECLTYPE_FLOAT2}}},
        {0xD2,
         32,
         {{USAGE_POSITION, DECLTYPE_FLOAT3},
          {USAGE_NORMAL, DECLTYPE_FLOAT3},
          {USAGE_COLOR, DECLTYPE_D3DCOLOR},
          {USAGE_COLOR, DECLTYPE_D3DCOLOR}}},
        // TEXCOORDSIZE4 on set 0 and SIZE1 on set 1, SIZE3 on set 2.
        {0x342 | (2u << 16) | (3u << 18) | (1u << 20),
         48,
         {{USAGE_POSITION, DECLTYPE_FLOAT3},
          {USAGE_COLOR, DECLTYPE_D3DCOLOR},
          {USAGE_TEXCOORD, DECLTYPE_FLOAT4},
          {USAGE_TEXCOORD, DECLTYPE_FLOAT1},
          {USAGE_TEXCOORD, DECLTYPE_FLOAT3}}},
        {0x4002 | 0x20, 20, {{USAGE_POSITION, DECLTYPE_FLOAT4}, {USAGE_PSIZE, DECLTYPE_FLOAT1}}},
        {0x8 | 0x1000 | 0x10,
         32,
         {{USAGE_POSITION, DECLTYPE_FLOAT3},
          {USAGE_BLENDWEIGHT, DECLTYPE_FLOAT1},
          {USAGE_BLENDINDICES, DECLTYPE_UBYTE4},
          {USAGE_NORMAL, DECLTYPE_FLOAT3}}},
        {0x842, 80, {}},
    };
    for (const FvfCase& c : cases) {
        SCOPED_TRACE(c.fvf);
        std::vector<VERTEX_ELEMENT> elements;
        uint32_t stride = 0;
        ASSERT_TRUE(ElementsFromFvf(c.fvf, elements, &stride));
        EXPECT_EQ(stride, c.stride);
        if (c.usages.empty()) continue;
        ASSERT_EQ(elements.size(), c.usages.size());
        // The running sum is the offset each element must have. For 0x144 that is 0, 16 and 20,
        // and the sum ends at the stride of 28.
        uint32_t offset = 0;
        for (size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(elements[i].Usage, c.usages[i].first) << i;
            EXPECT_EQ(elements[i].Type, c.usages[i].second) << i;
            EXPECT_EQ(elements[i].Offset, offset) << i;
            offset += DeclTypeSize(elements[i].Type);
        }
    }
    std::vector<VERTEX_ELEMENT> e;
    // The comma operator fills e first and then passes it on, so the call and its result fit in
    // one expression. The null stride pointer also shows that this output is optional.
    EXPECT_TRUE(IsPretransformed((ElementsFromFvf(0x144, e, nullptr), e)));
    EXPECT_FALSE(IsPretransformed((ElementsFromFvf(0x142, e, nullptr), e)));
}

TEST(D3D9VertexInput, ImpossibleFvfCodesAreRefused)
{
    // In order: a reserved bit, point size without a position, a transformed position with the
    // XYZW bit, nine texture coordinate sets where eight are the limit, packed blend indices
    // without blend weights, a size for set 1 when only set 0 exists, a normal without a position,
    // and two rival packings of the last weight.
    for (uint32_t fvf : {0x1u, 0x2000u, 0x4004u, 0x900u | 0x42u, 0x42u | 0x1000u, 0x142u | (1u << 18), 0x10u,
                         0x0Eu | 0x1000u | 0x8000u}) {
        std::vector<VERTEX_ELEMENT> e;
        EXPECT_FALSE(ElementsFromFvf(fvf, e, nullptr)) << std::hex << fvf;
    }
}

TEST(D3D9VertexInput, DeclarationsNeedTheirEndWithin64Elements)
{
    // Stream 0xFF with the unused type closes a declaration. It is not copied to the output, so
    // the four entries below give three elements.
    const VERTEX_ELEMENT end = {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0};
    std::vector<VERTEX_ELEMENT> decl = {{0, 0, DECLTYPE_FLOAT3, 0, USAGE_POSITION, 0},
                                        {0, 12, DECLTYPE_UBYTE4, 0, USAGE_BLENDINDICES, 0},
                                        {1, 0, DECLTYPE_D3DCOLOR, 0, USAGE_COLOR, 0},
                                        end};
    std::vector<VERTEX_ELEMENT> out;
    ASSERT_TRUE(ReadDeclaration(decl.data(), out));
    EXPECT_EQ(out.size(), 3u);

    // 64 elements and the end are read; 65 without an end are refused, reading exactly 65.
    std::vector<VERTEX_ELEMENT> many;
    // Offsets run from 0 to 252 in steps of 4, and the usage index repeats every 16 elements.
    for (int i = 0; i < 64; ++i)
        many.push_back(
            {0, static_cast<uint16_t>(4 * i), DECLTYPE_FLOAT1, 0, USAGE_TEXCOORD, static_cast<uint8_t>(i % 16)});
    // Each run of 16 gets a usage of its own, because a repeated pair of usage and index is
    // refused. Element 17, for example, becomes colour 1 where it would otherwise clash with
    // texture coordinate 1.
    for (int i = 0; i < 64; ++i)
        many[i].Usage = static_cast<uint8_t>(i / 16 == 0   ? USAGE_TEXCOORD
                                             : i / 16 == 1 ? USAGE_COLOR
                                             : i / 16 == 2 ? USAGE_TANGENT
                                                           : USAGE_BINORMAL);
    std::vector<VERTEX_ELEMENT> withEnd = many;
    withEnd.push_back(end);
    EXPECT_TRUE(ReadDeclaration(withEnd.data(), out));
    EXPECT_EQ(out.size(), 64u);
    // The 65th element is valid in itself and its usage is new, so the missing end is the only
    // ground for refusal. The vector holds exactly 65 entries; reading a 66th would run past it.
    std::vector<VERTEX_ELEMENT> noEnd = many;
    noEnd.push_back({0, 0, DECLTYPE_FLOAT1, 0, USAGE_FOG, 0});
    EXPECT_FALSE(ReadDeclaration(noEnd.data(), out));

    // Each entry breaks one rule: stream 16 where 15 is the last, type 18 beyond the unused type
    // 17, an offset that is not a multiple of 4, usage 14 beyond the last one, 13, and method 7
    // beyond the last one, 6.
    const VERTEX_ELEMENT bad[][2] = {
        {{16, 0, DECLTYPE_FLOAT3, 0, USAGE_POSITION, 0}, end}, {{0, 0, 18, 0, USAGE_POSITION, 0}, end},
        {{0, 2, DECLTYPE_FLOAT3, 0, USAGE_POSITION, 0}, end},  {{0, 0, DECLTYPE_FLOAT3, 0, 14, 0}, end},
        {{0, 0, DECLTYPE_FLOAT3, 7, USAGE_POSITION, 0}, end},
    };
    for (const auto& b : bad) EXPECT_FALSE(ReadDeclaration(b, out));
    // Two elements at different offsets that both claim position 0.
    const VERTEX_ELEMENT twice[] = {
        {0, 0, DECLTYPE_FLOAT3, 0, USAGE_POSITION, 0}, {0, 12, DECLTYPE_FLOAT3, 0, USAGE_POSITION, 0}, end};
    EXPECT_FALSE(ReadDeclaration(twice, out));
    EXPECT_FALSE(ReadDeclaration(nullptr, out));
}

TEST(D3D9VertexInput, DrawCountsAndModes)
{
    // For n primitives: points take n vertices, a line list 2n, a line strip n + 1, a triangle
    // list 3n, a triangle strip or fan n + 2. Types 0 and 7 lie outside the enumeration and give
    // 0.
    EXPECT_EQ(VertexCountOf(1, 5), 5u);
    EXPECT_EQ(VertexCountOf(2, 5), 10u);
    EXPECT_EQ(VertexCountOf(3, 5), 6u);
    EXPECT_EQ(VertexCountOf(4, 778), 2334u);
    EXPECT_EQ(VertexCountOf(5, 2), 4u);
    EXPECT_EQ(VertexCountOf(6, 2), 4u);
    EXPECT_EQ(VertexCountOf(0, 2), 0u);
    EXPECT_EQ(VertexCountOf(7, 2), 0u);
    EXPECT_EQ(VertexCountOf(4, 0), 0u);
    // The product, 12884901885, needs more than 32 bits. A count that wrapped round would look
    // small and slip past a bounds check.
    EXPECT_EQ(VertexCountOf(4, 0xFFFFFFFFu), 3ull * 0xFFFFFFFFull);
    EXPECT_EQ(PrimitiveMode(6), static_cast<GLenum>(GL_TRIANGLE_FAN));
    EXPECT_EQ(PrimitiveMode(0), static_cast<GLenum>(GL_INVALID_ENUM));
    // D3DCOLOR lies in memory as blue, green, red, alpha; OpenGL swaps red and blue when GL_BGRA
    // stands in for the component count. UBYTE4 is not normalized, so a shader sees 0 to 255 and
    // not 0 to 1.
    EXPECT_EQ(AttributeFormatOf(DECLTYPE_D3DCOLOR).size, GL_BGRA);
    EXPECT_EQ(AttributeFormatOf(DECLTYPE_UBYTE4).normalized, GL_FALSE);
    // -1 marks a usage for which the fixed-function pipeline has no input.
    EXPECT_EQ(FixedFunctionLocation(USAGE_TEXCOORD, 7), 14);
    EXPECT_EQ(FixedFunctionLocation(USAGE_TANGENT, 0), -1);
}

}  // namespace
