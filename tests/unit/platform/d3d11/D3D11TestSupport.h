// A fixture for the Direct3D 11 layer's tests: a device and its context, shaders made from GLSL
// in the layer's container, render targets read back through staging textures.
#pragma once

#include <gtest/gtest.h>

#include "TestPrecondition.h"

#include <cstring>
#include <string>
#include <vector>

#include "PlatformD3D11.h"
#include "PlatformD3D11Test.h"
#include "PlatformTest.h"
#include "d3d11/ShaderContainer.h"

namespace d3d11test {

using platform::d3d11::ComponentType;
using platform::d3d11::ShaderContainer;
using platform::d3d11::ShaderInput;
using platform::d3d11::ShaderStage;
using platform::d3d11::TextureKind;

// Sets only the vertex fields; the others keep the ShaderContainer defaults. UsePipeline hands
// these bytes to both CreateVertexShader and CreateInputLayout, so the inputs have to agree with
// the GLSL attributes: semantic POSITION with index 0 goes with in_POSITION0.
inline std::vector<uint8_t> VertexContainer(const std::string& source, const std::vector<ShaderInput>& inputs, uint16_t constants = 0)
{
    ShaderContainer c;
    c.stage = ShaderStage::Vertex;
    c.inputs = inputs;
    c.constantSlots = constants;
    c.source = source;
    return platform::d3d11::WriteShaderContainer(c);
}

// The textures argument is a bit mask over slots: 5 (binary 101) marks slots 0 and 2 as 2D
// textures. The default of 0 suits a shader that samples nothing.
inline std::vector<uint8_t> PixelContainer(const std::string& source, uint16_t textures = 0, uint16_t constants = 0, uint32_t targets = 1)
{
    ShaderContainer c;
    c.stage = ShaderStage::Pixel;
    c.textureSlots = textures;
    // Covers the 16 bits of the mask. Slots whose bit is clear keep their default kind.
    for (int i = 0; i < 16; ++i)
        if ((textures >> i) & 1) c.textureKinds[i] = TextureKind::Texture2D;
    c.constantSlots = constants;
    c.targets = targets;
    c.source = source;
    return platform::d3d11::WriteShaderContainer(c);
}

// The defaults describe a vec4 of floats at semantic index 0, which fits in_POSITION0 and
// in_COLOR0. A vec2 attribute needs components set to 2.
inline ShaderInput Input(const char* semantic, uint32_t index = 0, uint32_t components = 4, ComponentType type = ComponentType::Float)
{
    ShaderInput input;
    input.semantic = semantic;
    input.index = index;
    input.components = components;
    input.type = type;
    return input;
}

// Position (x, y, z, w) and colour (r, g, b, a) per vertex.
inline const char* kColorVertexSource = R"(#version 330 core
in vec4 in_POSITION0;
in vec4 in_COLOR0;
out vec4 color;
void main()
{
    gl_Position = in_POSITION0;
    color = in_COLOR0;
}
)";

// The input named color is matched by name with the output of kColorVertexSource, so the two
// sources have to change together.
inline const char* kColorPixelSource = R"(#version 330 core
in vec4 color;
out vec4 Target0;
void main()
{
    Target0 = color;
}
)";

// Takes a two-component in_TEXCOORD0, so its container input is declared with 2 components, unlike
// the position.
inline const char* kTextureVertexSource = R"(#version 330 core
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main()
{
    gl_Position = in_POSITION0;
    uv = in_TEXCOORD0;
}
)";

// Texture0 goes with bit 0 of the textures mask given to PixelContainer, and uv has to keep the
// name used by kTextureVertexSource.
inline const char* kTexturePixelSource = R"(#version 330 core
uniform sampler2D Texture0;
in vec2 uv;
out vec4 Target0;
void main()
{
    Target0 = texture(Texture0, uv);
}
)";

// Eight floats, 32 bytes. The colour starts at byte 16, the offset written into the input layout
// of UseColorPipeline, so the field order has to stay.
struct ColorVertex {
    float x, y, z, w;
    float r, g, b, a;
};

// Six floats, 24 bytes, with u and v straight after the 16-byte position, where an appended layout
// element lands.
struct TexturedVertex {
    float x, y, z, w;
    float u, v;
};

// A white triangle with two slanted edges over the whole target (for edges drawn with samples).
inline std::vector<ColorVertex> SlantedTriangle()
{
    // With w at 1 these are final normalized coordinates. The order bottom left, top, right is
    // clockwise, which is front-facing by the Direct3D default.
    return {
        {-0.8f, -0.9f, 0.5f, 1, 1, 1, 1, 1}, {-0.3f, 0.85f, 0.5f, 1, 1, 1, 1, 1}, {0.9f, -0.2f, 0.5f, 1, 1, 1, 1, 1}};
}

// Gives up one reference and clears the caller's pointer, so a second call does nothing. The
// object itself lives on while something else holds it.
template <class T>
void SafeRelease(T*& object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Gives each test its own device and immediate context and a list of objects to release at the
// end. The helpers add what they create to that list through Keep; objects a test creates directly
// are the test's own to release.
class D3D11Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformTest::SetNonInteractive(true);
        D3D11Test::Reset();
        D3D_FEATURE_LEVEL level{};
        // A null level list with count 0 asks for the default feature levels, and a null adapter
        // goes with the HARDWARE driver type.
        const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, &level, &context);
        VQ_REQUIRE_PRECONDITION(hr == S_OK, "no GL 3.3 context here");
    }

    void TearDown() override
    {
        // Unbinds everything first, so the context no longer holds references to the shaders,
        // views and buffers released next. The context is null when SetUp could not create one.
        if (context != nullptr) context->ClearState();
        for (IUnknown* object : owned) object->Release();
        owned.clear();
        SafeRelease(context);
        SafeRelease(device);
        D3D11Test::Reset();
    }

    // Takes over the caller's reference without adding one, so a kept object must not also be
    // released by the test. Null is passed through but not stored, which lets TearDown release the
    // list without checks.
    template <class T>
    T* Keep(T* object)
    {
        if (object != nullptr) owned.push_back(object);
        return object;
    }

    // Without data the contents start out undefined. Only one D3D11_SUBRESOURCE_DATA is supplied,
    // so initial data goes with a single level; pitch is the byte length of one source row.
    ID3D11Texture2D* Texture(UINT width, UINT height, DXGI_FORMAT format, UINT bind, const void* data = nullptr, UINT pitch = 0, UINT levels = 1)
    {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = levels;
        desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = bind;
        D3D11_SUBRESOURCE_DATA init{data, pitch, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, data != nullptr ? &init : nullptr, &texture), S_OK);
        return Keep(texture);
    }

    // The null description makes a view of the texture's own format on its first level; the
    // texture must have been created with D3D11_BIND_RENDER_TARGET.
    ID3D11RenderTargetView* Target(ID3D11Texture2D* texture)
    {
        ID3D11RenderTargetView* view = nullptr;
        EXPECT_EQ(device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
        return Keep(view);
    }

    // Reads a subresource through a staging copy: rows of width x bytes per texel, top first.
    std::vector<uint8_t> ReadBack(ID3D11Texture2D* texture, UINT subresource = 0)
    {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        // CopyResource needs matching size, format and level count, so only usage and flags
        // change. A staging texture may have no bind flags and needs CPU read access to be mapped.
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        // Keeps the cube flag alone; flags such as mipmap generation depend on the bind flags just
        // removed.
        desc.MiscFlags &= D3D11_RESOURCE_MISC_TEXTURECUBE;
        ID3D11Texture2D* staging = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
        // EXPECT_EQ does not stop the function, so a failed creation leaves here with an empty
        // result.
        if (staging == nullptr) return {};
        context->CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, subresource, D3D11_MAP_READ, 0, &mapped), S_OK);
        // Subresources are numbered level first, then slice: with 3 levels, subresource 4 is level
        // 1 of slice 1.
        const UINT level = subresource % desc.MipLevels;
        // Each level halves the size but never below one texel: a 16 x 4 texture at level 3 is 2 x
        // 1.
        const UINT width = std::max(1u, desc.Width >> level), height = std::max(1u, desc.Height >> level);
        // The texel size comes from the pitch: 24 bytes for 5 texels gives 4. This holds as long
        // as the padding of a row is less than width bytes.
        const UINT texel = mapped.RowPitch / width;
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * texel * height);
        // Copies row by row because mapped rows may be padded, while the result is tightly packed.
        for (UINT y = 0; y < height; ++y) std::memcpy(bytes.data() + y * width * texel, static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch, width * texel);
        context->Unmap(staging, subresource);
        staging->Release();
        return bytes;
    }

    // RGBA of a texel of an R8G8B8A8 read-back.
    static uint32_t Texel(const std::vector<uint8_t>& bytes, UINT width, UINT x, UINT y)
    {
        const uint8_t* p = bytes.data() + (static_cast<size_t>(y) * width + x) * 4;
        // Red goes into the top byte and alpha into the lowest, so the bytes FF 00 00 FF read as
        // 0xFF0000FF.
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }

    // Binds shaders made from the containers and an input layout of the elements.
    void UsePipeline(const std::vector<uint8_t>& vs, const std::vector<uint8_t>& ps, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count)
    {
        ID3D11VertexShader* vertexShader = nullptr;
        ID3D11PixelShader* pixelShader = nullptr;
        ID3D11InputLayout* layout = nullptr;
        // A failed ASSERT leaves only this function, not the calling test. Each object is kept
        // right after its creation, so an early exit leaks nothing.
        ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertexShader), S_OK);
        Keep(vertexShader);
        ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixelShader), S_OK);
        Keep(pixelShader);
        // The layout is checked against the vertex shader's inputs, hence the vertex container
        // again.
        ASSERT_EQ(device->CreateInputLayout(elements, count, vs.data(), vs.size(), &layout), S_OK);
        Keep(layout);
        context->VSSetShader(vertexShader, nullptr, 0);
        context->PSSetShader(pixelShader, nullptr, 0);
        context->IASetInputLayout(layout);
    }

    void UseColorPipeline()
    {
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        UsePipeline(VertexContainer(kColorVertexSource, {Input("POSITION"), Input("COLOR")}), PixelContainer(kColorPixelSource), elements, 2);
    }

    // Texture 0 sampled at the vertices' coordinates.
    void UseTexturePipeline()
    {
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        // The mask 1 declares texture slot 0 only; binding a texture view there is left to the
        // test.
        UsePipeline(VertexContainer(kTextureVertexSource, {Input("POSITION"), Input("TEXCOORD", 0, 2)}), PixelContainer(kTexturePixelSource, 1),
                    elements, 2);
    }

    // Draws vertices from a fresh vertex buffer.
    template <class V>
    void DrawVertices(const std::vector<V>& vertices, D3D11_PRIMITIVE_TOPOLOGY topology)
    {
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = static_cast<UINT>(vertices.size() * sizeof(V));
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        D3D11_SUBRESOURCE_DATA init{vertices.data(), 0, 0};
        ID3D11Buffer* buffer = nullptr;
        ASSERT_EQ(device->CreateBuffer(&desc, &init, &buffer), S_OK);
        // The stride is that of V, so the vertex type has to fit the input layout bound by the
        // pipeline helper.
        const UINT stride = sizeof(V), offset = 0;
        context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        context->IASetPrimitiveTopology(topology);
        context->Draw(static_cast<UINT>(vertices.size()), 0);
        // The context's binding still holds the buffer, so it lives until another one is bound or
        // the state is cleared.
        buffer->Release();
    }

    void Viewport(float width, float height)
    {
        D3D11_VIEWPORT viewport{0, 0, width, height, 0, 1};
        context->RSSetViewports(1, &viewport);
    }

    // A quad covering pixels [x0, x1) x [y0, y1) of a width x height target (rows from the top),
    // as a clockwise triangle strip.
    static std::vector<ColorVertex> Quad(float x0, float y0, float x1, float y1, float width, float height, float r, float g, float b, float a)
    {
        // Maps pixel edges to clip space: in a target 8 wide, x = 0, 2, 8 become -1, -0.5, 1. The
        // y version is flipped because rows count downwards: y = 2 of 8 becomes 0.5.
        auto nx = [&](float x) { return x / width * 2 - 1; };
        auto ny = [&](float y) { return 1 - y / height * 2; };
        return {{nx(x0), ny(y0), 0.5f, 1, r, g, b, a}, {nx(x1), ny(y0), 0.5f, 1, r, g, b, a}, {nx(x0), ny(y1), 0.5f, 1, r, g, b, a}, {nx(x1), ny(y1), 0.5f, 1, r, g, b, a}};
    }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // One reference per entry, released in TearDown.
    std::vector<IUnknown*> owned;
};

} // namespace d3d11test
