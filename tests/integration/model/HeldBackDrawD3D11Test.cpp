// The held-back model draw on Direct3D 11: every operation of the device that changes what the next
// draw meets (a changing state setter, the mask target's choice, the simple transfer, the sub back
// buffer's creation, the present) draws it first, once.
#include "../spine/SpineTest.h"
#include "CountingModelBackEnd.h"
#include "ModelDescription.h"
#include "graphics/VqMask.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Mask.h"
#include "graphics/d3d11/VqD3D11Present.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "model/VqModel.h"

using namespace ViRez;

namespace {

// Parks a model record in g_ModelState.PendingModel, runs one device operation, and reads the
// outcome from two places: the pointer, which must be null again, and the counting back end's
// Begin counter, which must have risen by one. The fixture installs that back end before the test
// starts the library, so the counter sees the draws. It also owns the texture and view that the
// simple transfer draws into. The last check turns this round: a setter given the value already
// cached must leave both untouched.
class HeldBackDrawD3D11Test : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        CountingModelBackEnd::Reset();
        Model_SetBackEnd(GRAPHICS_API_D3D11, &CountingModelBackEnd::g_Ops);
    }
    void TearDown() override
    {
        // Both members start null, so a test that stopped before MakeTarget has nothing to release
        // here.
        if (target_ != nullptr) D3D11API_Texture2D_Release(target_);
        if (targetView_ != nullptr) D3D11API_RenderTargetView_Release(targetView_);
        // The test ends with a record still held back on purpose; the pointer is global and must
        // not outlast the model it points to.
        g_ModelState.PendingModel = nullptr;
        SpineTest::TearDown();
        // Counted only after the base teardown, and while the counting back end is still
        // installed.
        EXPECT_EQ(CountingModelBackEnd::LiveDeviceBuffers(), 0);
        Model_SetBackEnd(GRAPHICS_API_D3D11, nullptr);
    }
    // A 4 x 4 render-target texture of the screen format and its view.
    void MakeTarget()
    {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = 4;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        ASSERT_EQ(D3D11API_Device_CreateTexture2D(&desc, nullptr, &target_), S_OK);
        ASSERT_EQ(D3D11API_Device_CreateRenderTargetView(target_, nullptr, &targetView_), S_OK);
    }

    ID3D11Texture2D* target_ = nullptr;
    ID3D11RenderTargetView* targetView_ = nullptr;
};

}  // namespace

TEST_F(HeldBackDrawD3D11Test, EveryDeviceStepThatChangesTheNextDrawDrawsItFirst)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    ModelDescription d;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    const int model = ModelBuilder_CreateModel(d.Build());
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA* record = Model_GetModelRecord(model, 0);
    ASSERT_NE(record, nullptr);
    MakeTarget();
    const D3D11_OUTPUT_WINDOW& window = g_D3D11OutputWindows.Windows[0];

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // The first case passes the opposite of the cached depth enable (1 gives 0, 0 gives 1), so it
    // is a real change whatever state the earlier steps left.
    const Case cases[] = {
        {"a changing state setter",
         [] { Graphics_D3D11_DeviceState_SetZEnable(g_D3D11StateCache.DepthStencil.DepthEnable != 0 ? 0 : 1); }},
        {"the mask target's choice", [] { Graphics_D3D11_Mask_SelectTarget(); }},
        {"the simple transfer",
         [&] {
             Graphics_D3D11_SimpleTransfer_Draw(window.BackBuffer, window.ShaderResourceView, nullptr, target_,
                                                targetView_, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
         }},
        {"the sub back buffer's creation", [] { Graphics_D3D11_SubBackBuffer_Create(); }},
        {"the present", [] { Graphics_D3D11_Present(); }},
    };
    for (const Case& c : cases) {
        // The counter runs on across the cases, so each round takes its own start: from 2 it must
        // reach 3, where 2 would mean no draw and 4 a second one.
        const int begun = CountingModelBackEnd::g_Counts.Begin;
        g_ModelState.PendingModel = record;
        c.run();
        EXPECT_EQ(g_ModelState.PendingModel, nullptr) << c.name;
        EXPECT_EQ(CountingModelBackEnd::g_Counts.Begin, begun + 1) << c.name;
    }
    // An unchanged value changes nothing: the held-back draw stays held back.
    g_ModelState.PendingModel = record;
    const int begun = CountingModelBackEnd::g_Counts.Begin;
    Graphics_D3D11_DeviceState_SetZEnable(g_D3D11StateCache.DepthStencil.DepthEnable);
    EXPECT_EQ(g_ModelState.PendingModel, record);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Begin, begun);
}
