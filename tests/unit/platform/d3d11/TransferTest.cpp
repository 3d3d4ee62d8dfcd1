// Uploads, copies and read-backs: boxes, pitches, subresources, block-compressed rows.
#include <epoxy/gl.h>

#include "D3D11TestSupport.h"

namespace d3d11test {
namespace {

class D3D11TransferTest : public D3D11Fixture {};

// Uploads a 3x2 box into an 8x4 texture, reads the whole texture back and compares each channel:
// texels in the box must match the source, and the rest must still be zero, the content a new
// texture is expected to have here.
TEST_F(D3D11TransferTest, SubBoxWithRowPitchRoundTripsThroughCopyAndMap)
{
    ID3D11Texture2D* texture = Texture(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    // 3x2 texels, rows 16 bytes apart (4 bytes of padding after each row).
    uint8_t source[32];
    // The bytes run from 0x10 to 0x2F, so none is zero and no two are equal; a shifted row or a
    // padding byte that slips in shows up as a wrong value.
    for (int i = 0; i < 32; ++i) source[i] = static_cast<uint8_t>(0x10 + i);
    const D3D11_BOX box{2, 1, 0, 5, 3, 1};
    // The box's right, bottom and back edges are exclusive, so it covers x 2 to 4 and y 1 to 2.
    // The source pointer stands for the box's corner, not the texture's.
    context->UpdateSubresource(texture, 0, &box, source, 16, 0);
    const std::vector<uint8_t> bytes = ReadBack(texture);
    ASSERT_EQ(bytes.size(), 8u * 4u * 4u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c) {
                const uint8_t got = bytes[(static_cast<size_t>(y) * 8 + x) * 4 + c];
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                // Texel (4, 2), channel 3, comes from source[16 + 8 + 3] = source[27], which is
                // 0x2B. Bytes 12-15 and 28-31 are padding and are never expected.
                const uint8_t want = inside ? source[(y - 1) * 16 + (x - 2) * 4 + c] : 0;
                EXPECT_EQ(got, want) << x << "," << y << " channel " << c;
            }
}

TEST_F(D3D11TransferTest, APitchShorterThanARowReadsOnlyWhereThePitchPutsRows)
{
    ID3D11Texture2D* texture = Texture(4, 3, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    // One row's bytes exactly (a read past them is caught by the address sanitizer); a pitch
    // of 0 gives every row the same bytes.
    std::vector<uint8_t> one(16);
    for (size_t i = 0; i < one.size(); ++i) one[i] = static_cast<uint8_t>(i + 1);
    // Row y is read at y * 0, so 16 source bytes serve all three rows. An upload that took the
    // rows as tightly packed would need 48 bytes and run past the vector.
    context->UpdateSubresource(texture, 0, nullptr, one.data(), 0, 0);
    const std::vector<uint8_t> bytes = ReadBack(texture);
    for (size_t y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(bytes.data() + y * 16, one.data(), 16), 0) << y;
}

// Each bad call must leave the resource as it was, so one read-back after all of them is enough;
// the buffer half then mixes a valid range with an invalid one.
TEST_F(D3D11TransferTest, InvalidBoxesDoNothing)
{
    ID3D11Texture2D* texture = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    const std::vector<uint8_t> ones(256, 0xff);
    // In order: right edge 5 past the width of 4, left equal to right, top below bottom, front
    // equal to back, and back edge 2 past the single depth slice of a 2D texture.
    const D3D11_BOX boxes[] = {{0, 0, 0, 5, 1, 1}, {2, 0, 0, 2, 1, 1}, {0, 3, 0, 1, 1, 1}, {0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 2}};
    for (const D3D11_BOX& box : boxes) context->UpdateSubresource(texture, 0, &box, ones.data(), 16, 0);
    context->UpdateSubresource(texture, 1, nullptr, ones.data(), 16, 0);  // no such subresource
    for (uint8_t b : ReadBack(texture)) EXPECT_EQ(b, 0);
    // Buffers take a byte range.
    D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    Keep(buffer);
    // The first range is bytes 4 to 7. The second ends at 17, one byte past the 16-byte buffer,
    // and must be refused as a whole: clipping it would set bytes 12 to 15, which the loop below
    // expects to be zero.
    const D3D11_BOX range{4, 0, 0, 8, 1, 1}, tooFar{12, 0, 0, 17, 1, 1};
    context->UpdateSubresource(buffer, 0, &range, ones.data(), 0, 0);
    context->UpdateSubresource(buffer, 0, &tooFar, ones.data(), 0, 0);
    // The buffer under test has default usage and cannot be mapped, so its bytes are read through
    // a staging copy of the same size.
    D3D11_BUFFER_DESC stagingDesc{16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ID3D11Buffer* staging = nullptr;
    ASSERT_EQ(device->CreateBuffer(&stagingDesc, nullptr, &staging), S_OK);
    Keep(staging);
    context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto* got = static_cast<const uint8_t*>(mapped.pData);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], i >= 4 && i < 8 ? 0xff : 0) << i;
    context->Unmap(staging, 0);
    EXPECT_EQ(context->Map(buffer, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);  // default usage cannot be mapped
}

TEST_F(D3D11TransferTest, SubresourcesAreMipPlusFaceTimesMips)
{
    D3D11_TEXTURE2D_DESC desc{4, 4, 3, 6, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE};
    ID3D11Texture2D* cube = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &cube), S_OK);
    Keep(cube);
    const uint32_t texel = 0xA1B2C3D4u;
    // Index 13 is level 1 of face 4. Taken the other way round, as face + level * 6, it would name
    // face 1 of the 1x1 level, which holds only 4 bytes. The pitch of 8 is two texels, and the
    // temporary vector lives until the call returns.
    context->UpdateSubresource(cube, 1 + 4 * 3, nullptr, std::vector<uint32_t>(4, texel).data(), 8, 0);  // face 4, level 1 (2x2)
    const std::vector<uint8_t> level = ReadBack(cube, 1 + 4 * 3);
    ASSERT_EQ(level.size(), 16u);
    uint32_t first = 0;
    std::memcpy(&first, level.data(), 4);
    EXPECT_EQ(first, texel);
    for (uint8_t b : ReadBack(cube, 1 + 3 * 3)) EXPECT_EQ(b, 0);  // face 3 untouched
}

// A read-back of the BC1 texture would give the compressed block, so the test draws it texel for
// pixel into an RGBA target and checks the decoded colours there.
TEST_F(D3D11TransferTest, OneBc1BlockDecodesExactly)
{
    // Colours 0xF800 (red) and 0x001F (blue); c0 > c1: four-colour block. Rows of indices:
    // 0 (c0), 1 (c1), 2 (2/3 c0 + 1/3 c1), 3 (1/3 c0 + 2/3 c1).
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    ID3D11Texture2D* texture = Texture(4, 4, DXGI_FORMAT_BC1_UNORM, D3D11_BIND_SHADER_RESOURCE);
    // For a compressed format the pitch counts bytes per row of blocks: one BC1 block is 8 bytes
    // and covers four texel rows.
    context->UpdateSubresource(texture, 0, nullptr, block, 8, 0);
    ID3D11Texture2D* target = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    // Sample each texel's centre with point filtering into a render target.
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    Keep(view);
    D3D11_SAMPLER_DESC s{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                         0, 1, D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0}, 0, D3D11_FLOAT32_MAX};
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&s, &sampler), S_OK);
    Keep(sampler);
    ID3D11RenderTargetView* rtv = Target(target);
    context->OMSetRenderTargets(1, &rtv, nullptr);
    UseTexturePipeline();
    context->PSSetShaderResources(0, 1, &view);
    context->PSSetSamplers(0, 1, &sampler);
    Viewport(4, 4);
    // Clip y = 1 carries v = 0, so texture row 0 lands on the target's top row. With a 4x4
    // viewport, pixel 0 samples u = 0.5 / 4 = 0.125, the centre of texel 0.
    DrawVertices<TexturedVertex>({{-1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 0}, {-1, -1, 0, 1, 0, 1}, {1, -1, 0, 1, 1, 1}}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    const std::vector<uint8_t> bytes = ReadBack(target);
    // Row y uses index y; red 255 -> 0 and blue 0 -> 255 in thirds (5- and 6-bit expansion).
    const uint32_t expected[4] = {0xFF0000FFu, 0x0000FFFFu, 0xAA0055FFu, 0x5500AAFFu};
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) {
            const uint32_t got = Texel(bytes, 4, x, y);
            // The shift starts at 8 to leave out alpha in the low byte. Index 2 gives red 255 * 2
            // / 3 = 170 (0xAA) and blue 85 (0x55); the tolerance of 1 allows for rounding in the
            // decoder.
            for (int shift = 8; shift < 32; shift += 8)
                EXPECT_NEAR(static_cast<int>((got >> shift) & 0xff), static_cast<int>((expected[y] >> shift) & 0xff), 1) << x << "," << y;
        }
}

TEST_F(D3D11TransferTest, VolumeUploadWithDepthPitch)
{
    D3D11_TEXTURE3D_DESC desc{4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture3D* volume = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, &volume), S_OK);
    Keep(volume);
    std::vector<uint32_t> source(2 * 2 * 2 * 2);  // rows of 4 texels (2 used), slices of 2 rows... with padding
    // Each texel repeats its index plus one in all four bytes, so every value is distinct and none
    // looks like an unwritten texel.
    for (size_t i = 0; i < source.size(); ++i) source[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
    const D3D11_BOX box{1, 1, 2, 3, 3, 4};
    // The pitches are two texels per row and two rows per slice, so texel (x, y, z) of the box
    // comes from source[x + 2y + 4z]; the last eight elements are not used.
    context->UpdateSubresource(volume, 0, &box, source.data(), 8, 16);
    // CopyResource needs matching dimensions, format and mip count, so the staging description
    // starts as a copy; staging usage allows no bind flags.
    D3D11_TEXTURE3D_DESC sd = desc;
    sd.Usage = D3D11_USAGE_STAGING;
    sd.BindFlags = 0;
    sd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture3D* staging = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&sd, nullptr, &staging), S_OK);
    Keep(staging);
    context->CopyResource(staging, volume);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(mapped.RowPitch, 16u);
    EXPECT_EQ(mapped.DepthPitch, 64u);
    // Reads through the mapped pointer, so it may be called only between Map and Unmap.
    auto at = [&](int x, int y, int z) {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(mapped.pData) + z * mapped.DepthPitch + y * mapped.RowPitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(at(1, 1, 2), source[0]);
    EXPECT_EQ(at(2, 2, 2), source[3]);
    EXPECT_EQ(at(1, 1, 3), source[4]);
    EXPECT_EQ(at(2, 2, 3), source[7]);
    EXPECT_EQ(at(0, 0, 0), 0u);
    context->Unmap(staging, 0);
}

} // namespace
} // namespace d3d11test

namespace d3d11test {
namespace {

TEST_F(D3D11TransferTest, BlockCompressedBoxesAreWholeBlockRows)
{
    ID3D11Texture2D* texture = Texture(8, 8, DXGI_FORMAT_BC1_UNORM, D3D11_BIND_SHADER_RESOURCE);
    const uint8_t white[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // Half a block: refused, nothing written.
    const D3D11_BOX half{4, 4, 0, 6, 8, 1};
    // The right edge, 6, is not a multiple of the block size 4, and it is not the texture's edge
    // either.
    context->UpdateSubresource(texture, 0, &half, white, 8, 0);
    // The lower right block, one block row of 8 bytes.
    const D3D11_BOX block{4, 4, 0, 8, 8, 1};
    context->UpdateSubresource(texture, 0, &block, white, 8, 0);
    D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, DXGI_FORMAT_BC1_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    Keep(staging);
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    ASSERT_EQ(mapped.RowPitch, 16u);  // a row of two blocks
    const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
    // The 8x8 texture is 2x2 blocks of 8 bytes. The lower right block starts at 16 + 8 = 24, so
    // bytes 0 to 23 are the other three blocks and must stay zero.
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(std::memcmp(bytes + 24, white, 8), 0);
    context->Unmap(staging, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));  // the refusals left no GL error
}

TEST_F(D3D11TransferTest, DepthReadsBackInDirect3DsLayout)
{
    D3D11_TEXTURE2D_DESC desc{2, 2, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
    ID3D11Texture2D* depth = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &depth), S_OK);
    Keep(depth);
    ID3D11DepthStencilView* view = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &view), S_OK);
    Keep(view);
    context->ClearDepthStencilView(view, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x5A);
    const std::vector<uint8_t> bytes = ReadBack(depth);
    uint32_t texel = 0;
    std::memcpy(&texel, bytes.data(), 4);
    EXPECT_EQ(texel, 0x5AFFFFFFu);  // depth in bits 0-23, stencil in 24-31
    // Clears of the depth alone and of the stencil alone each keep the other part's last value,
    // however many come before the texture is next used.
    struct Clear {
        UINT flags;
        float depth;
        UINT8 stencil;
    };
    // The cases run in order on one texture, and some rely on what the case before left: the first
    // keeps stencil 0x5A from the clear above, and the last keeps 0x33 from the third. Values
    // whose flag is not set, such as depth 0.5 or stencil 0x77 in the second case, must be
    // ignored, and flags of 0 must change nothing.
    const struct {
        std::vector<Clear> clears;
        uint32_t texel;
    } cases[] = {
        {{{D3D11_CLEAR_DEPTH, 0.0f, 0}}, 0x5A000000u},
        {{{D3D11_CLEAR_STENCIL, 0.5f, 0x21}, {D3D11_CLEAR_DEPTH, 1.0f, 0x77}}, 0x21FFFFFFu},
        {{{D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.0f, 0x10}, {D3D11_CLEAR_STENCIL, 1.0f, 0x33}}, 0x33000000u},
        {{{D3D11_CLEAR_DEPTH, 1.0f, 0}, {D3D11_CLEAR_DEPTH, 0.0f, 0}, {0, 1.0f, 0x44}}, 0x33000000u},
    };
    for (const auto& c : cases) {
        for (const Clear& clear : c.clears)
            context->ClearDepthStencilView(view, clear.flags, clear.depth, clear.stencil);
        // The read-back comes only after all of a case's clears, so that they pile up with no use
        // of the texture between them.
        std::memcpy(&texel, ReadBack(depth).data(), 4);
        EXPECT_EQ(texel, c.texel) << c.clears.size() << " clears";
    }
}

} // namespace
} // namespace d3d11test
