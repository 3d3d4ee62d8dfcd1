// The device objects behind a Direct3D 11 graph's texture pieces, made again over an existing
// record: only what is missing is made, the render-target views are cleared again and the managed
// request is dropped (Direct3D 11 has no managed pool).

#include "../spine/SpineTest.h"
#include "PlatformD3D11Test.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Target.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "handle/VqHandle.h"

using namespace ViRez;

namespace {

class D3D11TextureObjectsTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        D3D11Test::Reset();
    }
};

TEST_F(D3D11TextureObjectsTest, MakingAPiecesObjectsAgainMakesOnlyWhatIsMissingAndDropsTheManagedRequest)
{
    GRAPH_CREATE_SETTINGS settings;
    Graphics_InitDrawableGraphSettings(&settings, 32, 0);
    const int graph = CreateBlankGraph(&settings, 64, 32, 0, 0, nullptr);
    ASSERT_NE(graph, -1);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    GRAPH_ORIGINAL* original = record->Original;
    D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(&original->Pieces[0]);
    ID3D11Texture2D* const texture = o->Texture;
    ID3D11RenderTargetView* const view = o->RenderTargetViews[0];
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(view, nullptr);

    // Something drawn into the graph, then its objects made again.
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 64, 32, PackScreenColor(255, 0, 0), 1), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    original->Format.TextureOption = 1;
    const int textures = g_D3D11Api.ObjectCount.Texture2D, views = g_D3D11Api.ObjectCount.RenderTargetView;
    ASSERT_EQ(Graphics_D3D11_Texture_Create(original, nullptr), 0);
    EXPECT_EQ(original->Format.TextureOption, 0);
    EXPECT_EQ(o->Texture, texture);
    EXPECT_EQ(o->RenderTargetViews[0], view);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, textures);
    EXPECT_EQ(g_D3D11Api.ObjectCount.RenderTargetView, views);

    // The view was cleared to (0, 0, 0, 0) again.
    RASTER_IMAGE image{};
    ID3D11Texture2D* readBack = nullptr;
    ASSERT_EQ(Graphics_D3D11_ReadBack_Create(o->Texture, o->ShaderResourceView, nullptr, &image, &readBack), 0);
    EXPECT_EQ(*static_cast<const uint32_t*>(image.Pixels), 0u);
    D3D11API_DeviceContext_Unmap(readBack, 0);
    D3D11API_Texture2D_Release(readBack);
    ASSERT_EQ(Handle_Delete(graph), 0);
}

}  // namespace
