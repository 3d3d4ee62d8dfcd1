// The simple transfer: whole and partial rectangles, point and linear sampling, the cache's
// bindings back on the device afterwards, a failed vertex-buffer reservation, and its input layout
// made with the standard layouts (and its failure named in the log); the graph transfer's work
// buffers for the largest textures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D11LibraryTestSupport.h"
#include "SelfRunSupport.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "graphics/image/VqBaseImage.h"

using namespace ViRez;

namespace {

class D3D11TransferTest : public D3D11LayerTest {
protected:
    void SetUp() override
    {
        D3D11LayerTest::SetUp();
        ASSERT_EQ(StartLayer(), 0);
        ASSERT_EQ(Graphics_D3D11_Shader_CreateBaseShaders(), 0);
        ASSERT_EQ(Graphics_D3D11_InputLayout_CreateBase(), 0);
        ASSERT_EQ(Graphics_D3D11_SimpleTransfer_Setup(), 0);
        Graphics_D3D11_DeviceState_SetStartupDescriptions();
        Graphics_D3D11_DeviceState_ApplyStateObjects();
        const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};  // RGBA bytes, little endian
        source_ = Texture(2, 2, D3D11_BIND_SHADER_RESOURCE, texels);
        ASSERT_EQ(D3D11API_Device_CreateShaderResourceView(source_, nullptr, &sourceView_), S_OK);
        destination_ = Texture(4, 4, D3D11_BIND_RENDER_TARGET, nullptr);
        ASSERT_EQ(D3D11API_Device_CreateRenderTargetView(destination_, nullptr, &destinationView_), S_OK);
    }
    void TearDown() override
    {
        if (g_D3D11Api.Context != nullptr) g_D3D11Api.Context->ClearState();
        if (otherView_ != nullptr) D3D11API_ShaderResourceView_Release(otherView_);
        if (targetView_ != nullptr) D3D11API_RenderTargetView_Release(targetView_);
        if (buffer_ != nullptr) D3D11API_Buffer_Release(buffer_);
        // A SetUp that stopped early made only some of these.
        if (sourceView_ != nullptr) D3D11API_ShaderResourceView_Release(sourceView_);
        if (destinationView_ != nullptr) D3D11API_RenderTargetView_Release(destinationView_);
        for (ID3D11Texture2D* texture : textures_) D3D11API_Texture2D_Release(texture);
        Graphics_D3D11_GeneralBuffers_Release();
        Graphics_D3D11_SimpleTransfer_Release();
        Graphics_D3D11_InputLayout_ReleaseBase();
        Graphics_D3D11_DeviceState_ReleaseBlendStates();
        Graphics_D3D11_DeviceState_ReleaseDepthStencilStates();
        Graphics_D3D11_DeviceState_ReleaseRasterizerStates();
        Graphics_D3D11_DeviceState_ReleaseSamplerStates();
        g_D3D11StateCache = D3D11_RENDER_STATE_CACHE{};
        Graphics_D3D11_Shader_ReleaseBaseShaders();
        Graphics_D3D11_ShaderPackage_Close();
        D3D11LayerTest::TearDown();
    }

    ID3D11Texture2D* Texture(int width, int height, UINT bind, const void* data)
    {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = bind | D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA init{data, static_cast<UINT>(width * 4), 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(D3D11API_Device_CreateTexture2D(&desc, data != nullptr ? &init : nullptr, &texture), S_OK);
        if (texture != nullptr) textures_.push_back(texture);
        return texture;
    }

    std::vector<uint32_t> Read(ID3D11Texture2D* texture)
    {
        D3D11_TEXTURE2D_DESC desc{};
        D3D11API_Texture2D_GetDesc(texture, &desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D* staging = nullptr;
        EXPECT_EQ(D3D11API_Device_CreateTexture2D(&desc, nullptr, &staging), S_OK);
        std::vector<uint32_t> pixels(desc.Width * desc.Height);
        if (staging == nullptr) return pixels;
        D3D11API_DeviceContext_CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (D3D11API_DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&pixels[y * desc.Width], static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                            desc.Width * 4);
            g_D3D11Api.Context->Unmap(staging, 0);
        }
        D3D11API_Texture2D_Release(staging);
        return pixels;
    }

    ID3D11Texture2D* source_ = nullptr;
    ID3D11ShaderResourceView* sourceView_ = nullptr;
    ID3D11Texture2D* destination_ = nullptr;
    ID3D11RenderTargetView* destinationView_ = nullptr;
    std::vector<ID3D11Texture2D*> textures_;
    ID3D11ShaderResourceView* otherView_ = nullptr;
    ID3D11RenderTargetView* targetView_ = nullptr;
    ID3D11Buffer* buffer_ = nullptr;
};

TEST_F(D3D11TransferTest, NullRectanglesScaleTheWholeSourceAndPointSamplingRepeatsTexels)
{
    ASSERT_EQ(Graphics_D3D11_SimpleTransfer_Draw(source_, sourceView_, nullptr, destination_, destinationView_, nullptr,
                                                 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    const std::vector<uint32_t> pixels = Read(destination_);
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[y * 4 + x], texels[(y / 2) * 2 + x / 2]) << x << "," << y;

    // One texel onto the whole destination.
    const RECT one = {1, 1, 2, 2};
    ASSERT_EQ(Graphics_D3D11_SimpleTransfer_Draw(source_, sourceView_, &one, destination_, destinationView_, nullptr, 0,
                                                 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    for (uint32_t pixel : Read(destination_)) EXPECT_EQ(pixel, 0xFFFFFFFFu);

    // Linear sampling blends neighbours.
    ASSERT_EQ(Graphics_D3D11_SimpleTransfer_Draw(source_, sourceView_, nullptr, destination_, destinationView_, nullptr,
                                                 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    const uint32_t middle = Read(destination_)[1 * 4 + 1];
    EXPECT_NE(middle, texels[0]);
}

TEST_F(D3D11TransferTest, TheCachesBindingsAreBackAfterwards)
{
    // The cache's own pipeline: the transfer shaders drawing `other` into `target` through its own buffer.
    const uint32_t green[1] = {0xFF00FF00u};
    ID3D11Texture2D* other = Texture(1, 1, 0, green);
    ASSERT_EQ(D3D11API_Device_CreateShaderResourceView(other, nullptr, &otherView_), S_OK);
    ID3D11ShaderResourceView* otherView = otherView_;
    ID3D11Texture2D* target = Texture(2, 2, D3D11_BIND_RENDER_TARGET, nullptr);
    ASSERT_EQ(D3D11API_Device_CreateRenderTargetView(target, nullptr, &targetView_), S_OK);
    ID3D11RenderTargetView* targetView = targetView_;
    const float quad[4][6] = {{-1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {-1, -1, 0, 1, 0, 0}, {1, -1, 1, 1, 0, 0}};
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = sizeof quad;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA init{quad, 0, 0};
    ASSERT_EQ(D3D11API_Device_CreateBuffer(&desc, &init, &buffer_), S_OK);
    ID3D11Buffer* buffer = buffer_;

    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    c.VertexBuffer = buffer;
    c.VertexStride = 24;
    c.VertexShader = g_D3D11Shaders.TransferVertex;
    c.PixelShader = g_D3D11Shaders.TransferPixel;
    c.InputLayout = g_D3D11VertexObjects.SimpleTransferLayout;
    c.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    c.TargetViews[0] = targetView;
    c.Viewport = {0, 0, 2, 2, 0, 1};
    c.ShaderResources[0] = otherView;

    ASSERT_EQ(Graphics_D3D11_SimpleTransfer_Draw(source_, sourceView_, nullptr, destination_, destinationView_, nullptr,
                                                 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    D3D11API_DeviceContext_Draw(4, 0);  // what an ordinary draw would find bound
    for (uint32_t pixel : Read(target)) EXPECT_EQ(pixel, 0xFF00FF00u);
}

TEST_F(D3D11TransferTest, AFailedReservationDrawsNothing)
{
    const FLOAT grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    D3D11API_DeviceContext_ClearRenderTargetView(destinationView_, grey);
    const std::vector<uint32_t> before = Read(destination_);
    D3D11Test::FailNextCreation();
    EXPECT_EQ(Graphics_D3D11_SimpleTransfer_Draw(source_, sourceView_, nullptr, destination_, destinationView_, nullptr,
                                                 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(Read(destination_), before);
    EXPECT_NE(Log().find(u"汎用描画用の頂点バッファの作成に失敗しました( サイズ 16480 byte )"), std::u16string::npos);
}

TEST_F(D3D11TransferTest, ItsLayoutIsMadeWithTheStandardLayoutsAndItsFailureIsNamed)
{
    const auto transfer = [this] {
        return Graphics_D3D11_SimpleTransfer_Draw(source_, sourceView_, nullptr, destination_, destinationView_,
                                                  nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    // The set-up's layouts: the eight made, the line ends in success.
    EXPECT_NE(Log().find(u"各種 ID3D11InputLayout の作成.... 成功"), std::u16string::npos);
    ASSERT_NE(g_D3D11VertexObjects.SimpleTransferLayout, nullptr);
    EXPECT_EQ(transfer(), 0);

    // The eighth creation, after the seven layouts of the vertex kinds, is the transfer's.
    const size_t from = Log().size();
    D3D11Test::FailCreation(8);
    EXPECT_EQ(Graphics_D3D11_InputLayout_CreateBase(), -1);
    const std::u16string failed = Log().substr(from);
    EXPECT_NE(failed.find(u"各種 ID3D11InputLayout の作成.... 単純転送用の ID3D11InputLayout の作成に失敗\r\n"),
              std::u16string::npos);
    EXPECT_EQ(failed.find(u"成功"), std::u16string::npos);
    EXPECT_EQ(g_D3D11VertexObjects.SimpleTransferLayout, nullptr);
    for (ID3D11InputLayout* layout : g_D3D11VertexObjects.Layouts) EXPECT_NE(layout, nullptr);
    EXPECT_EQ(transfer(), -1) << "no layout to draw with";

    ASSERT_EQ(Graphics_D3D11_InputLayout_CreateBase(), 0);
    EXPECT_NE(g_D3D11VertexObjects.SimpleTransferLayout, nullptr);
    EXPECT_EQ(transfer(), 0);
}

// Each of the pass's six objects that cannot be made stops the set-up with its own line (a line
// feed of its own before the one the log adds); a second set-up makes only what is missing.
TEST_F(D3D11TransferTest, EachObjectThatCannotBeMadeIsNamed)
{
    const char16_t* const lines[6] = {
        u"単純転送用の ID3D11BlendState の作成に失敗しました\r\n\r\n",
        u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\r\n\r\n",
        u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\r\n\r\n",
        u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\r\n\r\n",
        u"単純転送用の ID3D11RasterizerState の作成に失敗しました\r\n\r\n",
        u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\r\n\r\n",
    };
    for (int n = 1; n <= 6; ++n) {
        Graphics_D3D11_SimpleTransfer_Release();
        const size_t from = Log().size();
        D3D11Test::FailCreation(n);
        EXPECT_EQ(Graphics_D3D11_SimpleTransfer_Setup(), -1) << n;
        const std::u16string failed = Log().substr(from);
        EXPECT_NE(failed.find(u"画像の単純転送処理の初期化... "), std::u16string::npos) << n;
        EXPECT_NE(failed.find(lines[n - 1]), std::u16string::npos) << n;
        EXPECT_EQ(failed.find(u"成功"), std::u16string::npos) << n;
        ASSERT_EQ(Graphics_D3D11_SimpleTransfer_Setup(), 0) << n;
    }
    EXPECT_EQ(Graphics_D3D11_SimpleTransfer_Draw(source_, sourceView_, nullptr, destination_, destinationView_, nullptr,
                                                 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
}

// The graph transfer's work buffers for the largest textures: a piece of 16384 x 16384 texels of 16
// bytes needs 4 GiB (no mip levels) or 8 GiB (two halves for the levels), more than a block can
// hold. The transfer fails with the failure line of the buffer it could not have, on the main
// thread and on a loading thread, before anything is converted or sent.
class D3D11GraphTransferTest : public D3D11LayerTest {};

TEST_F(D3D11GraphTransferTest, AWorkBufferTooLargeForABlockFailsWithItsLine)
{
    const PIXEL_FORMAT* format = Graphics_D3D11_Texture_GetColorFormat(DXGI_FORMAT_R32G32B32A32_FLOAT);
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->BytesPerPixel, 16);
    RASTER_IMAGE image{};
    ASSERT_EQ(BaseImage_CreateARGB8(1, 1, &image), 0);
    const RECT source{0, 0, 1, 1}, whole{0, 0, 16384, 16384};
    struct Case {
        int levels, loading;
        const char16_t* line;
    };
    for (const Case c : {Case{1, 0, u"[Graphics_D3D11_Texture_SetupCommonBuffer]"},
                         Case{1, 1, u"[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]"},
                         Case{2, 0, u"[Graphics_D3D11_Texture_SetupCommonBuffer]"},
                         Case{2, 1, u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました"}}) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels, loading " << c.loading);
        GRAPH_ORIGINAL original{};
        original.MipLevels = c.levels;
        const size_t before = Log().size();
        // No texture: nothing may reach one when the buffer cannot be had.
        const int result =
            c.levels < 2 ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&original, &source, &whole, nullptr,
                                                                                16384, 16384, 16384, 16384, &image,
                                                                                nullptr, format, 0, 0, c.loading)
                         : Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&original, &source, &whole, nullptr, 16384,
                                                                              16384, &image, nullptr, format, 0, 0,
                                                                              c.loading);
        EXPECT_EQ(result, -1);
        EXPECT_NE(Log().find(c.line, before), std::u16string::npos);
        EXPECT_EQ(g_D3D11TextureCommonBuffer.Pointer, nullptr);
    }
    BaseImage_Release(&image);
}

// Without Direct3D 11 the SetUp stops at its first step: every case of the fixture, run in a
// process of its own, ends as a failure, and the process reaches its summary (no crash in a
// TearDown that releases what was never made).
TEST(D3D11TransferSetUpTest, AMissingDeviceFailsEveryCaseWithoutACrash)
{
    int cases = 0;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i)
        if (std::string(unit.GetTestSuite(i)->name()) == "D3D11TransferTest") cases = unit.GetTestSuite(i)->total_test_count();
    ASSERT_GT(cases, 0);
    const SelfRunEnded ended = RunSelf("D3D11TransferTest.*", "VQ_PLATFORM_DISABLE=d3d11.dll", true);
    EXPECT_EQ(ended.signal, 0) << ended.output;
    EXPECT_EQ(ended.code, 1) << ended.output;
    EXPECT_NE(ended.output.find(std::to_string(cases) + (cases == 1 ? " FAILED TEST" : " FAILED TESTS")), std::string::npos)
        << ended.output;
    EXPECT_EQ(ended.output.find("[       OK ]"), std::string::npos) << ended.output;
}

}  // namespace
