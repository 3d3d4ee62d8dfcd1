// The render-state cache on a set-up device: setter edge cases and the constants they write, the
// base constant buffers on the list of constant buffers (made, failed and deleted), the binding of
// targets with the default depth buffer, and the draw-state preparation's choice of pixel shader,
// blend row and alpha test.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <memory>

#include "D3D11LibraryTestSupport.h"
#include "FogWords.h"
#include "SpotConeWords.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Draw.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "graphics/d3d11/VqD3D11Target.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "model/VqModel.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

// Gives each test a device that has gone through both set-up steps on its own 640 x 480 window.
// The tests read and write the global state cache directly, so the fixture has to leave the
// globals it changes as it found them. Textures made through Texture() are released at the end; a
// render-target view that a test makes itself must be released by that test.
class D3D11StateCacheTest : public D3D11LayerTest {
protected:
    // The globals are copied before they are overwritten, and the window exists before set-up
    // because its handle goes into g_Window. A fatal failure here skips the test body, but
    // TearDown still runs.
    void SetUp() override
    {
        D3D11LayerTest::SetUp();
        window_ = std::make_unique<TestWindow>(640, 480);
        savedWindow_ = g_Window;
        savedSettings_ = g_GraphicsSettings;
        savedDraw_ = g_DrawState;
        g_Window.Run.MainWindow = window_->Handle();
        g_Window.Settings.WindowMode = 1;
        g_GraphicsSettings.EffectiveWidth = 640;
        g_GraphicsSettings.EffectiveHeight = 480;
        g_GraphicsSettings.ColorBits = 32;
        ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
        ASSERT_EQ(Graphics_D3D11_Device_SetupInitialState(), 0);
    }
    // Views go before their textures, and both before the device. The cache is then replaced by an
    // empty one, so descriptions and pointers of this device cannot reach the next test, and the
    // window outlives the device that was set up on it.
    void TearDown() override
    {
        for (ID3D11ShaderResourceView* view : views_) D3D11API_ShaderResourceView_Release(view);
        for (ID3D11Texture2D* texture : textures_) D3D11API_Texture2D_Release(texture);
        Graphics_D3D11_Device_Destroy();
        g_D3D11StateCache = D3D11_RENDER_STATE_CACHE{};
        g_Window = savedWindow_;
        g_GraphicsSettings = savedSettings_;
        g_DrawState = savedDraw_;
        window_.reset();
        D3D11LayerTest::TearDown();
    }
    // A texture of the size with its shader-resource view (released by the fixture).
    ID3D11Texture2D* Texture(int width, int height, ID3D11ShaderResourceView** view = nullptr,
                             UINT bind = D3D11_BIND_SHADER_RESOURCE, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        // One mip level, one array element and no initial data are enough, since the tests look at
        // bindings and not at texels. A caller that passes another bind flag, such as render
        // target alone, must leave view null: a shader-resource view needs the shader-resource
        // flag.
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = bind;
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(D3D11API_Device_CreateTexture2D(&desc, nullptr, &texture), S_OK);
        textures_.push_back(texture);
        if (view != nullptr) {
            EXPECT_EQ(D3D11API_Device_CreateShaderResourceView(texture, nullptr, view), S_OK);
            views_.push_back(*view);
        }
        return texture;
    }
    // Reads the CPU-side image of a base buffer, so a setter's result can be checked without
    // reading back from the device. Indices count floats, not bytes: word 184 is byte 736, the
    // first component of four-float register 46. The base set must exist, because the entry is
    // dereferenced unchecked.
    static float* Constants(D3D11_BASE_CONSTANT_BUFFER buffer)
    {
        return static_cast<float*>(g_D3D11StateCache.BaseBuffers[buffer]->Image);
    }
    std::unique_ptr<TestWindow> window_;
    std::vector<ID3D11Texture2D*> textures_;
    std::vector<ID3D11ShaderResourceView*> views_;
    WINDOW_STATE savedWindow_{};
    GRAPHICS_SETTINGS savedSettings_{};
    DRAW_STATE savedDraw_{};
};

// Separates three answers to an odd argument: refusal with -1, silent acceptance with 0, and
// acceptance after the value is reduced to one the cache can hold.
TEST_F(D3D11StateCacheTest, SettersRefuseBadIndicesAndReduceTheirValues)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // A real array of null buffers, so the refusals that use it come from the slot range and not
    // from a missing array.
    ID3D11Buffer* buffers[3] = {};
    struct Case {
        const char* name;
        int result;
        int expected;
    };
    // The setters run while the table is being built, in row order; the loop below only compares
    // their results. Slots 12 to 14 fail because 12 + 3 = 15 exceeds the 14 constant-buffer slots,
    // while 0 + 14 fits and fails for its null array. Likewise 127 + 2 = 129 exceeds 128 view
    // slots. Sampler 16 is one past the last: the address setter refuses it, the filter and
    // anisotropy setters return 0.
    const Case cases[] = {
        {"light 6", Graphics_D3D11_DeviceState_SetLightEnable(6, 1), -1},
        {"render-target slot 8", Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, 8), -1},
        {"constant buffers 12..14", Graphics_D3D11_DeviceState_SetVSConstantBuffers(12, 3, buffers), -1},
        {"address of sampler 16", Graphics_D3D11_DeviceState_SetTextureAddress(3, 16), -1},
        {"filter of sampler 16 ignored", Graphics_D3D11_DeviceState_SetSampleFilter(0, 16), 0},
        {"anisotropy of sampler 16 ignored", Graphics_D3D11_DeviceState_SetMaxAnisotropy(4, 16), 0},
        {"filter mode 3", Graphics_D3D11_DeviceState_SetSampleFilterMode(3), -1},
        {"constant buffers 0..13", Graphics_D3D11_DeviceState_SetPSConstantBuffers(0, 14, nullptr), -1},
        {"negative first slot", Graphics_D3D11_DeviceState_SetPSConstantBuffers(-1, 1, buffers), -1},
        {"no views", Graphics_D3D11_DeviceState_SetPSShaderResources(0, 2, nullptr), -1},
        {"views past slot 127", Graphics_D3D11_DeviceState_SetPSShaderResources(127, 2, nullptr), -1},
        {"no factor colour", Graphics_D3D11_DeviceState_SetFactorColor(nullptr), -1},
        {"no ambient colour", Graphics_D3D11_DeviceState_SetAmbientColor(nullptr), -1},
        {"no material", Graphics_D3D11_DeviceState_SetMaterial(nullptr), -1},
        {"no light record", Graphics_D3D11_DeviceState_SetLight(0, nullptr), -1},
        {"light -1", Graphics_D3D11_DeviceState_SetLight(-1, nullptr), -1},
        {"no viewport", Graphics_D3D11_DeviceState_SetViewport(nullptr), -1},
        {"no world matrix", Graphics_D3D11_DeviceState_SetWorldMatrix(nullptr), -1},
        {"render-target slot -1", Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, -1), -1},
    };
    for (const Case& k : cases) EXPECT_EQ(k.result, k.expected) << k.name;

    // Values outside the known range are no error here: cull mode 7 ends as no culling, and depth
    // write 5 counts as on.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetCullMode(7), 0);
    EXPECT_EQ(c.Rasterizer.CullMode, D3D11_CULL_NONE);
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetZWrite(5), 0);
    EXPECT_EQ(c.DepthStencil.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
    // Clearing the flag by hand makes the next setter's effect visible. The cached value is
    // already "on" from the 5 above, so writing 1 has to be recognised as no change and leave the
    // flag at 0.
    c.DrawDirty = 0;
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetZWrite(1), 0);  // the same after the reduction
    EXPECT_EQ(c.DrawDirty, 0);
    // Sampler index -1 addresses all the samplers at once, and an anisotropy of 0 is raised to 1.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetMaxAnisotropy(0, -1), 0);
    for (const D3D11_SAMPLER_DESC& d : c.Samplers) EXPECT_EQ(d.MaxAnisotropy, 1u);
    // Giving one sampler its own filter means no common mode describes them all, so the cached
    // mode becomes -1. Setting a mode afterwards has to bring every sampler back to one filter,
    // sampler 2 included.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetSampleFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 2), 0);
    EXPECT_EQ(c.FilterMode, -1);
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetSampleFilterMode(1), 0);
    EXPECT_EQ(c.FilterMode, 1);
    for (const D3D11_SAMPLER_DESC& d : c.Samplers) EXPECT_EQ(d.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
}

TEST_F(D3D11StateCacheTest, ConstantsOfFogAlphaTestLightsAndTextureTransform)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // Word 184 is end / (end - start) = 20 / 10 = 2 and word 185 is -1 / (end - start) = -0.1.
    // Word 184 plus distance times word 185 is then 1 at distance 10 and 0 at distance 20. Word
    // 187 holds e.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetFogStartEnd(10.0f, 20.0f), 0);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_COMMON0)[184], 2.0f);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_COMMON0)[185], -0.1f);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_COMMON0)[187], 2.7182817f);
    // The colour is packed with red in bits 16 to 23 and green in bits 8 to 15: 0xFF gives 1.0 at
    // word 188 and 0x80 = 128 gives 128 / 255 at word 189.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetFogColor(0x00FF8000u), 0);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_COMMON0)[188], 1.0f);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_COMMON0)[189], 128.0f / 255.0f);
    // A reference of -1 is not clamped to 0. It is written as -1 / 255, which lies below every
    // alpha, so a GREATER comparison also passes pixels whose alpha is 0.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetAlphaTestRef(-1), 0);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_PIXEL1)[5], -1.0f / 255.0f);
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetAlphaTestMode(7), 0);
    // The mode is stored as an integer among floats, so the word has to be read as an int; read as
    // a float, the bits of 7 would be a tiny number close to 0.
    EXPECT_EQ(reinterpret_cast<int*>(Constants(D3D11_CB_PIXEL1))[8], 7);

    // The highest enabled light follows enables and disables.
    for (auto [light, on, highest] : {std::tuple{2, 1, 2}, {4, 1, 4}, {4, 0, 2}, {2, 0, 0}}) {
        // Switching off light 4 must find the next lower light that is still on, which is 2, and
        // not simply count down to 3. Switching off 2 then leaves 0.
        ASSERT_EQ(Graphics_D3D11_DeviceState_SetLightEnable(light, on), 0);
        EXPECT_EQ(c.HighestLight, highest) << light << " " << on;
    }
    // Ambient times the material's ambient plus its emissive.
    MATERIAL_PARAM material = c.Material;
    for (int i = 0; i < 4; ++i) {
        material.Ambient[i] = 0.5f;
        material.Emissive[i] = 0.25f;
    }
    // Material and ambient colour arrive through separate setters but meet in the same constants,
    // so the sum is checked after both. Red is 1.0 x 0.5 + 0.25 = 0.75, green 0.5 x 0.5 + 0.25 =
    // 0.5, and blue 0 x 0.5 + 0.25 = 0.25.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetMaterial(&material), 0);
    const float ambient[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetAmbientColor(ambient), 0);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_COMMON0)[176], 0.75f);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_COMMON0)[177], 0.5f);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_COMMON0)[178], 0.25f);

    // Texture transform: the first two columns as rows; off writes the identity.
    MAT4F m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = static_cast<float>(i * 4 + j);
    // Each element is 4 x row + column, so a value tells where it came from. Element (row i,
    // column j) lands at word 48 + 4j + i: row 1 of column 0 is 4 and goes to word 49, row 3 of
    // column 1 is 13 and goes to word 55. Swapped rows and columns would give 1 and 7 instead.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetTextureTransform(1, &m), 0);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_VERTEX2)[48 + 1], 4.0f);   // column 0, row 1
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_VERTEX2)[52 + 3], 13.0f);  // column 1, row 3
    // The matrix is passed again with the switch off, so the identity has to come from the switch
    // and not from a null pointer.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetTextureTransform(0, &m), 0);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_VERTEX2)[48 + 1], 0.0f);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_VERTEX2)[52 + 1], 1.0f);
}

// The fog words at 184 and 185, finite also for equal start and end, as Direct3D 9's register.
TEST_F(D3D11StateCacheTest, FogConstantsWithEqualStartAndEndApplyFogFullyFromTheStart)
{
    // The helper gets one callback that sets the distances and one that copies the two words back
    // out of the buffer image. Neither captures anything, since both work on the global cache.
    ExpectFogWords([](float start, float end) { Graphics_D3D11_DeviceState_SetFogStartEnd(start, end); },
                   [](float* words) {
                       words[0] = Constants(D3D11_CB_COMMON0)[184];
                       words[1] = Constants(D3D11_CB_COMMON0)[185];
                   });
}

// The spot-cone words of light n's block: cos(phi / 2) at 28n + 15 and 1 / (cos(theta / 2) -
// cos(phi / 2)) at 28n + 19, +infinity for equal cones (the default light's 2.0 and 2.0 among them),
// the same words as Direct3D 9's registers.
TEST_F(D3D11StateCacheTest, TheSpotConeWordIsTheQuotientAlsoForEqualCones)
{
    // Lights 1-4: light 0 is the start-up's own.
    ExpectSpotConeWords(
        [](int n, const LIGHT_PARAM& light) { return Graphics_D3D11_DeviceState_SetLight(n + 1, &light); },
        [](int n) {
            // A light's block is 28 floats long, and the helper's index is shifted by one here
            // just as in the setter. Index 0 therefore means light 1, whose block starts at word
            // 28, with the cone words at 43 and 47.
            const float* block = Constants(D3D11_CB_COMMON0) + 28 * (n + 1);
            return std::vector<std::pair<float, float>>{{block[15], block[19]}};
        });
}

// Follows the base set through its whole life: made by the fixture, deleted by hand, failing part
// way, made again, and finally deleted and remade along with the device.
TEST_F(D3D11StateCacheTest, TheBaseConstantBuffersAreListedLoggedAndLeaveNothingWhenOneFails)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    EXPECT_NE(Log().find(u"各種シェーダー用定数バッファの作成.... 成功"), std::u16string::npos);
    for (int i = 0; i < D3D11_CB_BASE_COUNT; ++i) {
        ASSERT_NE(c.BaseBuffers[i], nullptr) << i;
        EXPECT_EQ(c.BaseBuffers[i]->Size, D3D11_BASE_CONSTANT_BUFFER_SIZES[i]) << i;
    }
    // The list may hold other buffers too, so later counts are compared with this one and not with
    // fixed numbers.
    const int withSet = Graphics_D3D11_ConstantBuffer_Count();
    ASSERT_GE(withSet, D3D11_CB_BASE_COUNT);
    // Shows that slot 1 was bound before the deletion; without this, the null checks after it
    // would prove nothing.
    ASSERT_NE(c.VsConstantBuffers[1], nullptr);

    // Deleted: off the list and released, and the binding cache forgets them (the refresh had bound
    // them).
    const int liveWithSet = g_D3D11Api.ObjectCount.Buffer;
    // The library's list and the API layer's object count are checked separately, because a buffer
    // could leave the list without being released, or be released and stay listed.
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_DeleteBaseSet(), 0);
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), withSet - D3D11_CB_BASE_COUNT);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Buffer, liveWithSet - D3D11_CB_BASE_COUNT);
    for (D3D11_CONSTANT_BUFFER* buffer : c.BaseBuffers) EXPECT_EQ(buffer, nullptr);
    // A pointer left in these slots would name a released buffer, so deleting the set has to clear
    // the bindings of both shader stages as well as the set's own entries.
    EXPECT_EQ(c.VsConstantBuffers[1], nullptr);
    EXPECT_EQ(c.PsConstantBuffers[1], nullptr);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetFactorColor(red), -1) << "writers find no set";

    // The fourth buffer failing: the step's failure line, and the three made are deleted again.
    const size_t from = Log().size();
    // The count starts at the next creation, so three buffers succeed and the fourth fails. This
    // is the case in which something has to be cleaned up.
    D3D11Test::FailCreation(4);
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_CreateBaseSet(), -1);
    // Only the part logged since the failure was armed is searched; the whole log still holds the
    // success line from the fixture's set-up.
    const std::u16string failed = Log().substr(from);
    const size_t announced = failed.find(u"各種シェーダー用定数バッファの作成.... ");
    ASSERT_NE(announced, std::u16string::npos);
    EXPECT_NE(failed.find(u"定数バッファ用の ID3D11Buffer の作成に失敗しました"), std::u16string::npos);
    const size_t line = failed.rfind(u"失敗\r\n");  // the step's own line, after the buffer's
    ASSERT_NE(line, std::u16string::npos);
    EXPECT_GT(line, announced);
    // On success the result follows the announcement on the same line. Here the buffer's own
    // message has come in between, so the step's result must begin a line of its own, which the
    // end of the log's line prefix just before it shows.
    EXPECT_TRUE(failed[line - 1] == u':' || failed[line - 1] == u'\t');
    EXPECT_EQ(failed.find(u"成功"), std::u16string::npos);
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), withSet - D3D11_CB_BASE_COUNT);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Buffer, liveWithSet - D3D11_CB_BASE_COUNT);
    for (D3D11_CONSTANT_BUFFER* buffer : c.BaseBuffers) EXPECT_EQ(buffer, nullptr);

    // Made again; the device's end deletes them with it and a new set-up lists them anew.
    ASSERT_EQ(Graphics_D3D11_ConstantBuffer_CreateBaseSet(), 0);
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), withSet);
    // Destroying the device takes exactly the base set off the list. The set-up below is the first
    // of the fixture's two steps alone, so that step is the one that makes the set.
    Graphics_D3D11_Device_Destroy();
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), withSet - D3D11_CB_BASE_COUNT);
    for (D3D11_CONSTANT_BUFFER* buffer : c.BaseBuffers) EXPECT_EQ(buffer, nullptr);
    ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), withSet);
}

// Sizes the constant buffer does not take: no bytes fail at the device with the buffer's line; an
// odd size and a negative one are refused with the size line. None is listed or leaves an object.
TEST_F(D3D11StateCacheTest, ConstantBuffersOfNoBytesFailAtTheDeviceAndOddOrNegativeSizesAreRefused)
{
    // Taken beforehand, so each case can show that neither the list nor the number of live objects
    // moved.
    const int count = Graphics_D3D11_ConstantBuffer_Count();
    const int buffers = g_D3D11Api.ObjectCount.Buffer;
    struct Case {
        int size;
        const char16_t* line;
    };
    // Zero is a multiple of 16 and passes the size rule, so it only fails once the device is
    // asked. 20 leaves a remainder of 4. -16 is a multiple of 16 as well, so it needs a refusal
    // for being negative.
    for (const Case c : {Case{0, u"定数バッファ用の ID3D11Buffer の作成に失敗しました"},
                         Case{20, u"定数バッファのサイズは１６の倍数である必要があります"},
                         Case{-16, u"定数バッファのサイズは１６の倍数である必要があります"}}) {
        SCOPED_TRACE(c.size);
        const size_t from = Log().size();
        EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(c.size, 0), nullptr);
        const std::u16string logged = Log().substr(from);
        EXPECT_NE(logged.find(c.line), std::u16string::npos);
        // The other message must be missing. That tells whether the size was turned down before
        // the device was asked or by the device itself.
        EXPECT_EQ(logged.find(c.size == 0 ? u"１６の倍数" : u"ID3D11Buffer"), std::u16string::npos);
        EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), count);
        EXPECT_EQ(g_D3D11Api.ObjectCount.Buffer, buffers);
    }
}

// A depth buffer may be larger than the colour target, so the screen's 640 x 480 one also serves a
// 320 x 240 target. Colour targets bound together, however, must agree in size.
TEST_F(D3D11StateCacheTest, ASmallerTargetBindsWithTheScreensDepthBuffer)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    ASSERT_NE(g_D3D11DepthBuffer.View, nullptr);
    EXPECT_EQ(c.DepthView, g_D3D11DepthBuffer.View);
    EXPECT_EQ(g_D3D11DepthBuffer.Width, 640);
    // Made for render-target use alone, so no shader-resource view is requested from the helper.
    ID3D11Texture2D* small = Texture(320, 240, nullptr, D3D11_BIND_RENDER_TARGET);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(D3D11API_Device_CreateRenderTargetView(small, nullptr, &view), S_OK);
    long binds = D3D11Test::CallCount("OMSetRenderTargets");
    // Target and depth go to the device in a single call, and the viewport takes the new target's
    // size without a separate setter call.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetRenderTarget(small, view, 0), 0);
    EXPECT_EQ(D3D11Test::CallCount("OMSetRenderTargets"), binds + 1);  // bound, depth included
    EXPECT_FLOAT_EQ(c.Viewport.Width, 320.0f);

    // A second colour target of another size: nothing is bound, the cache keeps both.
    ID3D11Texture2D* other = Texture(64, 64, nullptr, D3D11_BIND_RENDER_TARGET);
    ID3D11RenderTargetView* otherView = nullptr;
    ASSERT_EQ(D3D11API_Device_CreateRenderTargetView(other, nullptr, &otherView), S_OK);
    binds = D3D11Test::CallCount("OMSetRenderTargets");
    // Direct3D 11 does not accept colour targets of different sizes together, here 320 x 240 and
    // 64 x 64. The setter still returns 0 and remembers the texture, but the device call is held
    // back.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetRenderTarget(other, otherView, 1), 0);
    EXPECT_EQ(D3D11Test::CallCount("OMSetRenderTargets"), binds);
    EXPECT_EQ(c.TargetTextures[1], other);
    // Slot 1 is emptied and the screen put back into slot 0 before the views are released, so the
    // cache is not left holding views this test gives up. The textures are the fixture's to
    // release.
    Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, 1);
    Graphics_D3D11_DeviceState_SetRenderTarget(Graphics_D3D11_ScreenSource_GetTexture(),
                                               Graphics_D3D11_ScreenSource_GetTargetView(), 0);
    D3D11API_RenderTargetView_Release(view);
    D3D11API_RenderTargetView_Release(otherView);
}

// What ApplyDrawTextureAndBlend chose: pixel shader, blend mode, alpha test.
struct Choice {
    // Compared by address with the entries of the shader table, so the expectation is one exact
    // variant.
    ID3D11PixelShader* shader;
    // The mode the cache ends up with, which can differ from the one asked for: mode 3 ends as 16,
    // and a hard threshold on mode 1 ends as 0.
    int blend;
    int testMode;
    // Together with mode 5, GREATER, a reference of -1 passes every alpha, so that pair amounts to
    // no test at all.
    int testRef;
};

// Every row sets the complete draw state, applies it and reads the choice from the cache. Rows run
// on the same device without a reset in between, so each also checks the change from the row
// before it.
TEST_F(D3D11StateCacheTest, DrawTextureAndBlendChooseShaderRowAndAlphaTest)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11ShaderResourceView* blendView = nullptr;
    ID3D11Texture2D* texture = Texture(8, 8, &view);
    ID3D11Texture2D* blend = Texture(8, 8, &blendView);
    const D3D11_SHADER_OBJECTS& s = g_D3D11Shaders;
    struct Case {
        const char* name;
        // A blendKind of -1 means no blend texture; 0 is the cross-fade, 1 the threshold and 2 the
        // mask. A testMode of -1 leaves the alpha test to the preparation, which derives it from
        // colour key, alpha and blend mode.
        int textured, blendKind, mode, colorKey, alphaBlend, testMode, testRef, alphaTarget;
        int p1, range;
        Choice expected;
    };
    // The inverted hard threshold shows the whole textured index: block 2 x 56 = 112, colour code
    // 2 x 8 = 16 and ach 1, so entry 129. The opaque texture in mode 0 sets only igtalpha and
    // gives entry 2. For untextured draws GREATEREQUAL sets ach, so code 0 gives entry 1.
    const Case cases[] = {
        // Untextured: code x 2 + ach; textured: block x 56 + code x 8 + igcolor x 4 + igtalpha x 2 + ach.
        {"untextured, mode 0", 0, -1, 0, 0, 0, -1, 0, 0, 0, 0, {s.NoTexture[0], 0, 5, -1}},
        {"untextured, alpha target", 0, -1, 0, 0, 0, -1, 0, 1, 0, 0, {s.NoTexture[0], 14, 5, -1}},
        {"untextured, explicit GREATEREQUAL", 0, -1, 2, 0, 0, 7, 30, 0, 0, 0, {s.NoTexture[1], 2, 7, 30}},
        {"untextured, explicit GREATER 0", 0, -1, 1, 0, 0, 5, 0, 0, 0, 0, {s.NoTexture[0], 1, 5, 0}},
        {"untextured, explicit GREATER 0, multiply", 0, -1, 4, 0, 0, 5, 0, 0, 0, 0, {s.NoTexture[0], 4, 5, 0}},
        {"colour key, mode 0", 1, -1, 0, 1, 0, -1, 0, 0, 0, 0, {s.Texture[0], 0, 5, 16}},
        {"alpha texture, mode 0", 1, -1, 0, 0, 1, -1, 0, 0, 0, 0, {s.Texture[0], 1, 5, 0}},
        {"opaque texture, mode 0", 1, -1, 0, 0, 0, -1, 0, 0, 0, 0, {s.Texture[2], 0, 5, -1}},
        {"mode 3 becomes 16", 1, -1, 3, 0, 1, -1, 0, 0, 0, 0, {s.Texture[0], 16, 5, 0}},
        {"add, colour x4", 1, -1, 13, 0, 1, -1, 0, 0, 0, 0, {s.Texture[3 * 8], 13, 5, 0}},
        {"premultiplied alpha", 1, -1, 17, 0, 1, -1, 0, 0, 0, 0, {s.Texture[4 * 8], 17, 5, 0}},
        {"explicit GREATER 0, alpha", 1, -1, 1, 0, 1, 5, 0, 0, 0, 0, {s.Texture[0], 1, 5, 0}},
        {"explicit GREATER keeps ach 0", 1, -1, 1, 0, 1, 5, 40, 0, 0, 0, {s.Texture[0], 1, 5, 40}},
        {"explicit GREATEREQUAL sets ach", 1, -1, 1, 0, 1, 7, 40, 0, 0, 0, {s.Texture[1], 1, 7, 40}},
        {"cross-fade", 1, 0, 1, 0, 1, -1, 0, 0, 0, 0, {s.Texture[56], 1, 5, 0}},
        {"hard threshold", 1, 1, 1, 0, 1, -1, 0, 0, 0, 1, {s.Texture[112 + 1], 0, 7, 1}},
        // A hard edge draws without blending but keeps the mode's colour operation (code 2).
        {"hard threshold, inverted colour", 1, 1, 10, 0, 1, -1, 0, 0, 0, 1, {s.Texture[112 + 2 * 8 + 1], 0, 7, 1}},
        {"mask", 1, 2, 1, 0, 1, -1, 0, 0, 0, 0, {s.Texture[168], 1, 5, 0}},
    };
    for (const Case& k : cases) {
        g_DrawState.AlphaTarget = k.alphaTarget;
        ASSERT_EQ(Graphics_D3D11_DrawState_SetTexture(k.textured ? texture : nullptr, k.textured ? view : nullptr), 0);
        ASSERT_EQ(Graphics_D3D11_DrawState_SetBlendTexture(k.blendKind >= 0 ? blend : nullptr,
                                                           k.blendKind >= 0 ? blendView : nullptr, 8, 8),
                  0);
        // The cross-fade gets 128 in place of the row's p1, so that its constant, checked further
        // down as 128 / 255, is neither 0 nor 1.
        const int parameters[2] = {k.blendKind == 0 ? 128 : k.p1, k.range};
        if (k.blendKind >= 0) {
            ASSERT_EQ(Graphics_D3D11_DrawState_SetBlendParam(k.blendKind, parameters), 0);
        }
        ASSERT_EQ(Graphics_D3D11_DrawState_SetBlendMode(k.mode, k.colorKey, k.alphaBlend), 0);
        ASSERT_EQ(Graphics_D3D11_DrawState_SetAlphaTest(k.testMode, k.testRef), 0);
        ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend(), 0);
        EXPECT_EQ(c.PixelShader, k.expected.shader) << k.name;
        EXPECT_EQ(c.PixelShaderOwned, 1) << k.name;
        EXPECT_EQ(c.BlendMode, k.expected.blend) << k.name;
        EXPECT_EQ(c.AlphaTestMode, k.expected.testMode) << k.name;
        EXPECT_EQ(c.AlphaTestRef, k.expected.testRef) << k.name;
        // The vertex kind follows from the textures alone: 0 without a texture, 1 with one, 2 when
        // a blend texture is added. Blend mode and alpha test play no part.
        EXPECT_EQ(g_D3D11VertexBatch.Kind, k.textured == 0 ? 0 : k.blendKind < 0 ? 1 : 2) << k.name;
        if (k.blendKind == 0) {
            EXPECT_FLOAT_EQ(Constants(D3D11_CB_PIXEL1)[3], 128.0f / 255.0f);
        }
    }
    g_DrawState.AlphaTarget = 0;

    // Threshold at P1 = 255 drops the pending quads; the same blend twice makes no device call.
    const int full[2] = {255, 128};
    // Only the blend kind and its parameters change here; texture, blend mode and alpha test stay
    // as the last table row left them.
    ASSERT_EQ(Graphics_D3D11_DrawState_SetBlendTexture(blend, blendView, 8, 8), 0);
    ASSERT_EQ(Graphics_D3D11_DrawState_SetBlendParam(1, full), 0);
    ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend(), 0);
    EXPECT_EQ(c.Draw.SkipDraw, 1);
    // Range 65-128: s = 2, t = 768 - 255 x 768 / 255 = 0, o = -(255 - 0) / 255.
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_PIXEL1)[2], 2.0f);
    EXPECT_FLOAT_EQ(Constants(D3D11_CB_PIXEL1)[3], -1.0f);
    // Sends what is still outstanding before the calls are counted, so a call seen afterwards
    // could only come from repeating an unchanged state.
    ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyStateObjects(), 0);
    const long blendCalls = D3D11Test::CallCount("OMSetBlendState");
    const long shaderCalls = D3D11Test::CallCount("PSSetShader");
    ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend(), 0);
    ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyStateObjects(), 0);
    EXPECT_EQ(D3D11Test::CallCount("OMSetBlendState"), blendCalls);
    EXPECT_EQ(D3D11Test::CallCount("PSSetShader"), shaderCalls);
    // The draw state must let go of these textures before the fixture releases them.
    Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
    Graphics_D3D11_DrawState_SetBlendTexture(nullptr, nullptr, 0, 0);
}

// Choosing the vertex kind returns the batch's write position to its start. Vertices still pending
// there (a draw applies between its pieces even when its texture did not change) are drawn first,
// under the kind they were made for, instead of being written over.
TEST_F(D3D11StateCacheTest, PendingVerticesAreDrawnBeforeTheTextureAndBlendAreApplied)
{
    // The fixture does not save the chosen graphics API, so this guard does. It reads the value
    // before the assignment below and puts it back in its destructor, which also runs when a
    // failed assertion leaves the test early.
    struct ApiGuard {
        int saved = g_GraphicsApi;
        ~ApiGuard() { g_GraphicsApi = saved; }
    } api;
    g_GraphicsApi = GRAPHICS_API_D3D11;
    // Settles the vertex kind first, so the second call finds the same kind and no changed
    // texture. That is the case in which it would be tempting to skip the drawing.
    ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend(), 0);
    const int kind = g_D3D11VertexBatch.Kind;
    // Reserves six vertices without filling them in; the test looks at the batch's count and the
    // number of draw calls, not at what is drawn.
    ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
    ASSERT_EQ(g_D3D11VertexBatch.Count, 6);
    const long draws = D3D11Test::CallCount("Draw");
    ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend(), 0);
    EXPECT_EQ(D3D11Test::CallCount("Draw"), draws + 1) << "the six pending vertices were dropped";
    EXPECT_EQ(g_D3D11VertexBatch.Count, 0);
    EXPECT_EQ(g_D3D11VertexBatch.Kind, kind);
}

// Three address modes are kept apart on purpose: wrap is what the cache holds beforehand, mirror
// is what the core asks for, and clamp is what the preparation picks by itself. Whichever is found
// afterwards tells where it came from.
TEST_F(D3D11StateCacheTest, PreparationClampsTheFirstFourSamplersUnlessAskedForTheCoresModes)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(Graphics_D3D11_DeviceState_SetTextureAddress(D3D11_TEXTURE_ADDRESS_WRAP, i), 0);
    for (auto& stage : g_DrawState.AddressMode) stage[0] = stage[1] = stage[2] = D3D11_TEXTURE_ADDRESS_MIRROR;
    g_DrawState.Interpolation = 0;
    g_DrawState.MaxAnisotropy = 16;
    // Without 0x1000 the core's mirror is ignored: samplers 0 to 3 are clamped, and 4 to 15 keep
    // the wrap they had.
    Graphics_D3D11_PrepareDrawState(0x8000);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c.Samplers[i].AddressU, i < 4 ? D3D11_TEXTURE_ADDRESS_CLAMP : D3D11_TEXTURE_ADDRESS_WRAP) << i;
    EXPECT_EQ(c.Draw.LastFlags, 0x8000);
    // With 0x1000 added, all sixteen samplers take the core's mode, including the twelve that the
    // previous preparation left alone.
    Graphics_D3D11_PrepareDrawState(0x8000 | 0x1000);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.Samplers[i].AddressV, D3D11_TEXTURE_ADDRESS_MIRROR) << i;
    // Without 0x4000 culling goes off again.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetCullMode(1), 0);
    // Culling was switched on just before, so finding it off shows that the preparation resets it
    // on every call and does not keep an earlier setting.
    Graphics_D3D11_PrepareDrawState(0);
    EXPECT_EQ(c.Rasterizer.CullMode, D3D11_CULL_NONE);
}

TEST_F(D3D11StateCacheTest, ARebuiltCacheMakesEveryStateObjectAndDrawsNothingPending)
{
    // The refresh after set-up made objects from the start-up descriptions, none failed.
    EXPECT_EQ(Log().find(u"の作成に失敗しました"), std::u16string::npos);
    // A live reference, so the checks after the second restore below see the cache as that call
    // left it.
    const D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    EXPECT_NE(c.RasterizerObject, nullptr);
    EXPECT_NE(c.DepthStencilObject, nullptr);
    EXPECT_NE(c.BlendObject, nullptr);
    for (ID3D11SamplerState* sampler : c.SamplerObjects) EXPECT_NE(sampler, nullptr);
    EXPECT_EQ(c.Rasterizer.CullMode, D3D11_CULL_NONE);
    EXPECT_EQ(c.DepthStencil.DepthEnable, 0);
    // Slot 1 holds a different buffer in each stage, the vertex set's in one and the pixel set's
    // in the other, so a mix-up between the stages would show here.
    EXPECT_EQ(c.VsConstantBuffers[1], c.BaseBuffers[D3D11_CB_VERTEX1]->Buffer);
    EXPECT_EQ(c.PsConstantBuffers[1], c.BaseBuffers[D3D11_CB_PIXEL1]->Buffer);
    // Restoring on a device that already has its objects must work as well: no creation fails, and
    // Force is back at 0 when it returns.
    EXPECT_EQ(Graphics_D3D11_Device_RestoreDrawSettings(), 0);
    EXPECT_EQ(Log().find(u"の作成に失敗しました"), std::u16string::npos);
    EXPECT_EQ(c.Force, 0);
}

TEST_F(D3D11StateCacheTest, AdaptersAreListedOnceAndAnUnknownOutputFallsBackToTheFirst)
{
    // The fixture's set-up has already filled the table, so Valid is 1 before this test makes any
    // call of its own.
    const D3D11_ADAPTER_TABLE& table = g_D3D11Adapters;
    ASSERT_EQ(table.Valid, 1);
    ASSERT_GE(table.Count, 1);
    ASSERT_GE(table.Adapters[0].OutputCount, 1);
    const long enumerations = D3D11Test::CallCount("EnumAdapters");
    // With a valid table the call reports success from what it has; the unchanged count shows that
    // the adapters were not enumerated a second time.
    EXPECT_EQ(Graphics_D3D11_EnumAdapters(), 0);
    EXPECT_EQ(D3D11Test::CallCount("EnumAdapters"), enumerations);
    RECT first{}, unknown{};
    ASSERT_TRUE(Graphics_D3D11_GetOutputRect(0, &first));
    // Output 99 gives the same four coordinates as output 0 instead of failing. The width check
    // below rules out that two empty rectangles merely compare equal.
    ASSERT_TRUE(Graphics_D3D11_GetOutputRect(99, &unknown));
    EXPECT_EQ(std::memcmp(&first, &unknown, sizeof first), 0);
    EXPECT_GT(first.right - first.left, 0);
}

// Covers what a caller must know about cleaning up: on failure, shaders made before the bad entry
// stay in the array and belong to the caller.
TEST_F(D3D11StateCacheTest, AShaderListFailsOnAnyFailedEntryAndAnEmptyOneOnNone)
{
    const D3D11_SHADER_CODE_ENTRY& good = g_D3D11ShaderCode.Base[D3D11_BASE_ENTRY_NOTEX];
    const char junk[16] = "not a shader";
    // The bad entry sits in the middle, so the result separates what happened before it from what
    // happened after it: entry 0 is made, entry 2 is not, although its code is good.
    const D3D11_SHADER_CODE_ENTRY entries[3] = {good, {junk, sizeof junk}, good};
    ID3D11PixelShader* shaders[3] = {};
    EXPECT_EQ(Graphics_D3D11_Shader_CreatePixelShaderList(entries, shaders, 3), -1);
    EXPECT_NE(shaders[0], nullptr);
    EXPECT_EQ(shaders[1], nullptr);
    EXPECT_EQ(shaders[2], nullptr);
    // The failed call did not release the shader it had made. It has to go before the next call
    // writes into the same array slot.
    D3D11API_PixelShader_Release(shaders[0]);
    EXPECT_EQ(Graphics_D3D11_Shader_CreatePixelShaderList(entries, shaders, 1), 0);
    D3D11API_PixelShader_Release(shaders[0]);
    const D3D11_SHADER_CODE_ENTRY vertex[1] = {g_D3D11ShaderCode.Base[0]};
    ID3D11VertexShader* vertexShader = nullptr;
    EXPECT_EQ(Graphics_D3D11_Shader_CreateVertexShaderList(vertex, &vertexShader, 1), 0);
    D3D11API_VertexShader_Release(vertexShader);
    // No entries make nothing and fail nothing; entries without their arrays are refused.
    const long made = D3D11Test::CallCount("CreatePixelShader");
    // For counts of 0 and -1 the pointers do not matter, null ones included. With a count of 1
    // below, either missing array is enough for a refusal, and the creation count shows that none
    // of these calls reached the device.
    for (int count : {0, -1}) {
        EXPECT_EQ(Graphics_D3D11_Shader_CreatePixelShaderList(entries, shaders, count), 0) << count;
        EXPECT_EQ(Graphics_D3D11_Shader_CreatePixelShaderList(nullptr, nullptr, count), 0) << count;
    }
    EXPECT_EQ(Graphics_D3D11_Shader_CreatePixelShaderList(nullptr, shaders, 1), -1);
    EXPECT_EQ(Graphics_D3D11_Shader_CreatePixelShaderList(entries, nullptr, 1), -1);
    EXPECT_EQ(D3D11Test::CallCount("CreatePixelShader"), made);
}

// Discarding goes further than destroying the device: the API layer must have no live object left
// and its module handle must be null, and the usual two set-up steps must still work afterwards.
TEST_F(D3D11StateCacheTest, DiscardReleasesEveryObjectAndASecondSetUpWorks)
{
    ASSERT_EQ(Graphics_D3D11_Device_DiscardAll(), 0);
    EXPECT_EQ(D3D11API_Device_IsCreated(), 0);
    EXPECT_EQ(g_D3D11Api.D3D11Module, nullptr);
    // Reads the counters as an array of ints starting at Buffer. This relies on Buffer being the
    // first field and on all fields up to D3D11API_OBJECT_COUNT_FIELDS being ints in a row; a
    // field of another type or a different first field would break the sum.
    const int* counts = &g_D3D11Api.ObjectCount.Buffer;
    int total = 0;
    for (int i = 0; i < D3D11API_OBJECT_COUNT_FIELDS; ++i) total += counts[i];
    EXPECT_EQ(total, 0);
    EXPECT_EQ(g_D3D11StateCache.TargetViews[0], nullptr);
    // Setters refuse without a device; the rebuilt device starts from the same state.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetBlendMode(2), -1);
    EXPECT_EQ(Graphics_D3D11_Device_RestoreDrawSettings(), -1);
    // Both steps are needed again, in the same order as in the fixture. The first brings the
    // device back, the second its initial state, after which the screen's view is the bound target
    // once more.
    ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
    ASSERT_EQ(Graphics_D3D11_Device_SetupInitialState(), 0);
    EXPECT_NE(g_D3D11StateCache.BlendObject, nullptr);
    EXPECT_EQ(g_D3D11StateCache.TargetViews[0], Graphics_D3D11_ScreenSource_GetTargetView());
    EXPECT_EQ(Log().find(u"の作成に失敗しました"), std::u16string::npos);
}

// DXGI resizes a swap chain only after all references to its back buffer are gone, so texture and
// view are given up and fetched anew. The cache must follow to the new ones, also when the resize
// itself fails.
TEST_F(D3D11StateCacheTest, AResizedBackBufferStaysTheBoundTargetInTheCache)
{
    const D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // A reference to the window record and not a copy, so each comparison uses the buffer and view
    // the window holds at that moment.
    const D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[0];
    ASSERT_EQ(c.TargetTextures[0], w.BackBuffer);  // no sub back buffer: drawing goes to the window
    ASSERT_EQ(Graphics_D3D11_OutputWindow_ResizeBuffers(0, 800, 600), 0);
    EXPECT_EQ(c.TargetTextures[0], w.BackBuffer);
    EXPECT_EQ(c.TargetViews[0], w.RenderTargetView);
    EXPECT_EQ(c.TargetDescs[0].Width, 800u);
    // The failing resize asks for 640 x 480 while the buffers are 800 x 600. Afterwards there must
    // be a view again, and the cached width must still be 800, the size the buffers really have.
    D3D11Test::FailNextResize();
    EXPECT_EQ(Graphics_D3D11_OutputWindow_ResizeBuffers(0, 640, 480), -1);
    // Checked before the comparison, because two null pointers would also be equal.
    ASSERT_NE(w.RenderTargetView, nullptr);
    EXPECT_EQ(c.TargetViews[0], w.RenderTargetView);
    EXPECT_EQ(c.TargetDescs[0].Width, 800u);
}

// Pending model draws must come out under the state they were issued with. Each call in the table
// therefore has to send them off first, even where it changes nothing or has nothing to draw.
TEST_F(D3D11StateCacheTest, EveryChangeDrawsAHeldBackModelDrawFirst)
{
    // Without the model module a held-back draw is dropped as it is drawn: the marker shows it went.
    ASSERT_EQ(g_ModelState.Initialised, 0);
    int marker = 0;
    // The address of a local int serves as a model handle. This works only while the model module
    // is not initialised, since the handle is then dropped without being looked into.
    MODEL_HANDLE_DATA* const held = reinterpret_cast<MODEL_HANDLE_DATA*>(&marker);
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11Texture2D* texture = Texture(8, 8, &view);
    const int fade[1] = {100};
    VERTEX2D vertices[3] = {};
    VERTEX2D grid[4] = {};
    // An empty rectangle with null images: the transfer has nothing to copy and returns 0, yet it
    // must still draw the held-back model first.
    const RECT empty{0, 0, 0, 0};
    g_DrawState.DrawTarget = SCREEN_BACK;
    g_GraphicsSettings.ProgrammableShaders = 1;
    // The present value, so that passing it back later is a true "no change" call.
    const float pixelFlag = Constants(D3D11_CB_PIXEL1)[4];
    struct Case {
        const char* name;
        // The calls are stored and not run while the table is built, because a fresh pending model
        // has to be in place before each one.
        std::function<int()> call;
    };
    const Case cases[] = {
        {"draw-state blend mode", [] { return Graphics_D3D11_DrawState_SetBlendMode(2, 0, 0); }},
        {"draw-state alpha test", [] { return Graphics_D3D11_DrawState_SetAlphaTest(7, 10); }},
        {"draw-state ignore colour", [] { return Graphics_D3D11_DrawState_SetIgnoreColor(1); }},
        {"draw-state blend parameter", [&] { return Graphics_D3D11_DrawState_SetBlendParam(0, fade); }},
        {"draw-state texture", [&] { return Graphics_D3D11_DrawState_SetTexture(texture, view); }},
        {"fog mode", [] { return Graphics_D3D11_Fog_SetMode(2); }},
        {"model pixel flag, unchanged", [&] { return Graphics_D3D11_DeviceState_SetModelPixelFlag(pixelFlag != 0); }},
        {"room in the batch", [] { return Graphics_D3D11_VertexBatch_Append(6) != nullptr ? 0 : -1; }},
        {"user vertices", [&] { return Graphics_D3D11_DrawUserPrimitive2D(vertices, 3, 4, nullptr, 0, 0, 0, 0); }},
        {"vertex grid", [&] { return Graphics_D3D11_DrawVertexGrid2D(grid, 2, 2); }},
        {"clear", [] { return Graphics_D3D11_ClearDrawTarget(nullptr); }},
        {"draw target",
         [] { return Graphics_D3D11_DrawTarget_Set(SCREEN_BACK, 0, nullptr, nullptr, nullptr, nullptr); }},
        {"render-target slot", [] { return Graphics_D3D11_RenderTarget_SetSlot(1, -1, 0); }},
        {"transfer",
         [&] { return Graphics_D3D11_BltBmpOrBaseImageToGraph3(&empty, 0, 0, -1, nullptr, nullptr, 0, 0, 0, 0); }},
    };
    for (const Case& k : cases) {
        g_ModelState.PendingModel = held;
        EXPECT_EQ(k.call(), 0) << k.name;
        EXPECT_EQ(g_ModelState.PendingModel, nullptr) << k.name;
    }
    g_ModelState.PendingModel = nullptr;
    // The rows above leave vertices in the batch, some of them never filled in. Count and write
    // position are reset together so that these are not drawn later and the next append starts at
    // the beginning.
    g_D3D11VertexBatch.Count = 0;
    g_D3D11VertexBatch.WritePosition = g_D3D11VertexBatch.Vertices;
    Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
    // The unchanged model flag was written and sent all the same.
    g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL1]->Dirty = 0;
    // The buffer's Dirty flag was cleared just before, so finding it at 1 shows that the setter
    // writes even when the value is the same.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetModelPixelFlag(pixelFlag != 0), 0);
    EXPECT_EQ(g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL1]->Dirty, 1);
}

TEST_F(D3D11StateCacheTest, ALitPreparationTakesVertexColoursAndSpecularFromTheCore)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // The fixture does not save g_Lights, so this test keeps the flag and puts it back at the end.
    // It is cleared so that no changed lights take part in the preparations below.
    const int lightsChanged = g_Lights.Changed;
    g_Lights.Changed = 0;
    g_DrawState.LightingOff = 0;
    struct Case {
        const char* name;
        // In these flags 0x200 asks for lighting and 0x400 for specular. The three "off" fields go
        // into the core's draw state, whose switches are the reverse of the cached ones.
        int flags, diffuseOff, vertexSpecularOff, specularOff;
        int diffuse, vertexSpecular, specular;  // expected, as cached and in vertex 1 floats 60-62
    };
    // The order of the rows matters. The last row is unlit and has both vertex sources switched
    // off in the core, yet expects 1 and 1: these are the values left by the row before it, which
    // shows that an unlit preparation does not touch them. Specular still follows 0x400 there.
    const Case cases[] = {
        {"lit, nothing off", 0x200 | 0x400, 0, 0, 0, 1, 1, 1},
        {"lit, vertex diffuse off", 0x200 | 0x400, 1, 0, 0, 0, 1, 1},
        {"lit, vertex specular off", 0x200 | 0x400, 0, 1, 0, 1, 0, 1},
        {"lit, specular off", 0x200 | 0x400, 0, 0, 1, 1, 1, 0},
        {"lit without specular asked", 0x200, 0, 0, 0, 1, 1, 0},
        {"unlit keeps the sources", 0x400, 1, 1, 0, 1, 1, 1},
    };
    for (const Case& k : cases) {
        g_DrawState.VertexDiffuseOff = k.diffuseOff;
        g_DrawState.VertexSpecularOff = k.vertexSpecularOff;
        g_DrawState.SpecularOff = k.specularOff;
        Graphics_D3D11_PrepareDrawState(k.flags);
        EXPECT_EQ(c.UseVertexDiffuse, k.diffuse) << k.name;
        EXPECT_EQ(c.UseVertexSpecular, k.vertexSpecular) << k.name;
        EXPECT_EQ(c.SpecularEnable, k.specular) << k.name;
        // Cache and constants are checked separately, since a cached value that never reached the
        // buffer would not affect the shader. Exact comparison is fine for 0 and 1.
        EXPECT_EQ(Constants(D3D11_CB_VERTEX1)[60], static_cast<float>(k.diffuse)) << k.name;
        EXPECT_EQ(Constants(D3D11_CB_VERTEX1)[61], static_cast<float>(k.vertexSpecular)) << k.name;
        EXPECT_EQ(Constants(D3D11_CB_VERTEX1)[62], static_cast<float>(k.specular)) << k.name;
        EXPECT_EQ(c.Lighting, (k.flags & 0x200) != 0 ? 1 : 0) << k.name;
    }
    g_Lights.Changed = lightsChanged;
}

// The red diffuse component works as a tracer: 0.25 is the core's material, 0.5 the mesh's.
// Whichever is cached shows who sent last.
TEST_F(D3D11StateCacheTest, ALitPreparationSendsTheCoreMaterialOnlyWhenItsFlagIsSet)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    const int lightsChanged = g_Lights.Changed;
    g_Lights.Changed = 0;
    g_DrawState.LightingOff = 0;
    g_DrawState.Material.Diffuse[0] = 0.25f;
    g_DrawState.MaterialChanged = 1;
    // A lit preparation with the flag set sends the core's material and clears the flag, so that
    // later draws do not send it again.
    Graphics_D3D11_PrepareDrawState(0x200);
    EXPECT_EQ(c.Material.Diffuse[0], 0.25f);
    EXPECT_EQ(g_DrawState.MaterialChanged, 0);
    // A model mesh sends its own material behind the core's back: without the flag it stays, an
    // unlit draw leaves the flag for the next lit one, and the lit one puts the core's back.
    const MATERIAL_PARAM mesh{{0.5f, 0.5f, 0.5f, 1.0f}, {}, {}, {}, 8.0f};
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetMaterial(&mesh), 0);
    // Lit, but with the flag still clear from before: the mesh's 0.5 has to stay, as the
    // preparation does not compare the two materials.
    Graphics_D3D11_PrepareDrawState(0x200 | 0x400);
    EXPECT_EQ(c.Material.Diffuse[0], 0.5f);
    g_DrawState.MaterialChanged = 1;
    // An unlit draw neither sends the material nor clears the flag. If it cleared it, the lit draw
    // that follows would go on using the mesh's material.
    Graphics_D3D11_PrepareDrawState(0);
    EXPECT_EQ(c.Material.Diffuse[0], 0.5f);
    EXPECT_EQ(g_DrawState.MaterialChanged, 1);
    Graphics_D3D11_PrepareDrawState(0x200);
    EXPECT_EQ(c.Material.Diffuse[0], 0.25f);
    // The mesh's power of 8 must be gone too, so the whole material is sent and not just the
    // component that was changed.
    EXPECT_EQ(c.Material.Power, g_DrawState.Material.Power);
    EXPECT_EQ(g_DrawState.MaterialChanged, 0);
    g_Lights.Changed = lightsChanged;
}

TEST_F(D3D11StateCacheTest, ARestoreStartsClearedDescriptionsFromTheStartUpValuesAndKeepsTheCachedOnes)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // These three settings differ from what the start-up chooses, so they can be recognised after
    // the restore as values carried over from the cache.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetMaxAnisotropy(4, -1), 0);
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetSampleFilterMode(1), 0);
    ASSERT_EQ(Graphics_D3D11_DrawState_SetBlendMode(2, 0, 0), 0);
    // What the device's teardown does to the state objects: their descriptions are gone.
    Graphics_D3D11_DeviceState_ReleaseBlendStates();
    Graphics_D3D11_DeviceState_ReleaseDepthStencilStates();
    Graphics_D3D11_DeviceState_ReleaseRasterizerStates();
    Graphics_D3D11_DeviceState_ReleaseSamplerStates();
    // No Direct3D 11 fill mode has the value 0, so this confirms that the description was really
    // cleared and the values found later were put there by the restore.
    ASSERT_EQ(c.Rasterizer.FillMode, 0);
    const size_t from = Log().size();
    ASSERT_EQ(Graphics_D3D11_Device_RestoreDrawSettings(), 0);
    EXPECT_EQ(Log().find(u"の作成に失敗しました", from), std::u16string::npos);
    // A cleared description cannot be used to make an object, so the fixed fields have to be
    // filled from the start-up values before any object is made from them.
    EXPECT_EQ(c.Rasterizer.FillMode, D3D11_FILL_SOLID);
    EXPECT_EQ(c.Rasterizer.DepthClipEnable, 1);
    EXPECT_EQ(c.DepthStencil.DepthFunc, D3D11_COMPARISON_LESS_EQUAL);
    EXPECT_NE(c.RasterizerObject, nullptr);
    EXPECT_NE(c.DepthStencilObject, nullptr);
    EXPECT_NE(c.BlendObject, nullptr);
    EXPECT_EQ(c.BlendMode, 2);
    for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) {
        EXPECT_NE(c.SamplerObjects[i], nullptr) << i;
        // Anisotropy and filter are the ones set at the top of the test, while address mode and
        // level-of-detail limit come from the start-up. A limit left at 0 would hold sampling to
        // the largest mip level.
        EXPECT_EQ(c.Samplers[i].MaxAnisotropy, 4u) << i;
        EXPECT_EQ(c.Samplers[i].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR) << i;
        EXPECT_EQ(c.Samplers[i].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP) << i;
        EXPECT_EQ(c.Samplers[i].MaxLOD, FLT_MAX) << i;
    }
}

TEST_F(D3D11StateCacheTest, TheShaderModelFollowsTheFeatureLevel)
{
    // Bound as a reference, so writing to it changes the level that the function under test reads;
    // no device of that level is needed.
    int& level = g_D3D11DeviceCaps.FeatureLevel;
    const int saved = level;
    // Levels 9.x give 200, 10.x give 400 and 11.x give 500. The last three rows lie outside these
    // groups: 0x9000 is below level 9.1 (0x9100) and 0xc000 above 11.1 (0xb100), and both give 0
    // instead of the nearest known model.
    const std::pair<int, int> cases[] = {
        {D3D_FEATURE_LEVEL_9_1, 200},
        {D3D_FEATURE_LEVEL_9_3, 200},
        {D3D_FEATURE_LEVEL_10_0, 400},
        {D3D_FEATURE_LEVEL_10_1, 400},
        {D3D_FEATURE_LEVEL_11_0, 500},
        {D3D_FEATURE_LEVEL_11_1, 500},
        {0xc000, 0},
        {0, 0},
        {0x9000, 0},
    };
    for (auto [feature, model] : cases) {
        level = feature;
        EXPECT_EQ(Graphics_D3D11_GetShaderModelVersion(), model) << std::hex << feature;
    }
    // Put back before the fixture tears down the real device. The checks in the loop do not end
    // the test when they fail, so this line is reached either way.
    level = saved;
}

TEST_F(D3D11StateCacheTest, UserVerticesAreDoneEvenWhenTheGeneralBufferCannotBeMade)
{
    // The general buffer has not been made yet, so its creation is the next one to happen and the
    // failure armed below is certain to hit it.
    ASSERT_EQ(g_D3D11GeneralBuffers.VertexBuffer, nullptr);
    VERTEX2D vertices[3] = {};
    vertices[0].Color = 0xFF112233u;
    D3D11Test::FailNextCreation();
    // The caller gets 0 even though nothing could be drawn; the failure is visible only in the
    // log. The caller's vertices must come back with their colour as it was.
    EXPECT_EQ(Graphics_D3D11_DrawUserPrimitive2D(vertices, 3, 4, nullptr, 0, 0, 0, 0), 0);
    EXPECT_NE(Log().find(u"汎用描画用の頂点バッファの作成に失敗しました"), std::u16string::npos);
    EXPECT_EQ(vertices[0].Color, 0xFF112233u);
}

// Runs without the device fixture, because the mapping from format number to record needs no
// device.
TEST(D3D11ColorFormatTest, DeviceFormatsMapToLibraryFormatsBuiltOnce)
{
    struct Case {
        int format;
        // Two ways of describing a format, and each row uses just one: packed 16 and 32 bit
        // colours have ColorBits and masks with no channel data, the others have channel count and
        // width with ColorBits and masks at 0.
        int colorBits, channels, channelBits, isFloat;
        uint32_t red, alpha;
    };
    // The masks follow the byte order of the format: red is the lowest byte in R8G8B8A8 but the
    // third in B8G8R8X8, whose unused X byte gives an alpha mask of 0. In B5G6R5 red takes the top
    // five bits, 0xF800.
    const Case cases[] = {
        {DXGI_FORMAT_B5G6R5_UNORM, 16, 0, 0, 0, 0xF800u, 0},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0, 0, 0, 0x000000FFu, 0xFF000000u},
        {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0, 0, 0, 0x00FF0000u, 0},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 4, 16, 1, 0, 0},
        {DXGI_FORMAT_R8_UNORM, 0, 1, 8, 0, 0, 0},
        {DXGI_FORMAT_R32G32_FLOAT, 0, 2, 32, 1, 0, 0},
    };
    for (const Case& k : cases) {
        const PIXEL_FORMAT* f = Graphics_D3D11_Texture_GetColorFormat(k.format);
        ASSERT_NE(f, nullptr) << k.format;
        EXPECT_EQ(f->ColorBits, k.colorBits) << k.format;
        EXPECT_EQ(f->ChannelCount, k.channels) << k.format;
        EXPECT_EQ(f->ChannelBits, k.channelBits) << k.format;
        EXPECT_EQ(f->IsFloat, k.isFloat) << k.format;
        EXPECT_EQ(f->RedMask, k.red) << k.format;
        EXPECT_EQ(f->AlphaMask, k.alpha) << k.format;
        // Compares addresses, not contents: callers may keep the pointer, since a second request
        // returns the same record instead of building another.
        EXPECT_EQ(Graphics_D3D11_Texture_GetColorFormat(k.format), f);  // the same record every time
    }
    for (int format : {0, 45, 71, -5, 100000})  // unknown, D24_UNORM_S8_UINT, BC1_UNORM, out of range
        EXPECT_EQ(Graphics_D3D11_Texture_GetColorFormat(format), nullptr) << format;
}

}  // namespace
