// Mask screens (creation, growth, the bracket of a masked draw, the software copy through the
// mask) and the shader, buffer and shadow-map handles, over the recording back end and on the
// software path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "FakeD3D11.h"
#include "GraphicsCoreFixture.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/VqMask.h"
#include "handle/VqASyncLoad.h"
#include "handle/VqHandle.h"
#include "memory/VqMemory.h"
#include "system/VqSystemWin.h"

using namespace ViRez;

namespace {

class MaskShaderTest : public GraphicsCoreTest {
protected:
    void TearDown() override
    {
        Graphics_Terminate();
        GraphicsCoreTest::TearDown();
    }
    void Start(bool software, int bits = 32)
    {
        g_SystemState.Initialised = 1;
        g_GraphicsSettings.SoftwareOnly = software ? 1 : 0;
        g_GraphicsSettings.NoVSync = 1;
        g_GraphicsSettings.ColorBits = bits;
        MemImg_SetDefaultFormatType(bits == 32 ? 1 : 0);
        ASSERT_EQ(Graphics_Initialize(), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        FakeD3D11::g_Log.clear();
    }
    // A mask screen as a creating caller would leave it: created, in use.
    static void MakeMaskScreen(int width, int height)
    {
        ASSERT_EQ(Mask_CreateScreen(1, width, height), 0);
        g_MaskScreen.Created = 1;
        ASSERT_EQ(Mask_EnableScreen(1), 0);
    }
    static uint32_t Pixel(const MEMIMG& image, int x, int y)
    {
        const int bytes = MemImg_BytesPerPixel(image.Storage);
        uint32_t v = 0;
        std::memcpy(&v, image.Pixels + static_cast<size_t>(y) * image.Storage->Pitch + x * bytes, bytes);
        return bytes == 2 ? v & 0xFFFF : v & 0xFFFFFF;
    }
    static int SolidGraph(int width, int height, int r, int g, int b)
    {
        RASTER_IMAGE image{};
        BaseImage_CreateWithFormat(width, height, BaseImage_GetStandardFormat(STANDARD_FORMAT_XRGB8), &image);
        BaseImage_FillColor(&image, r, g, b, 255);
        const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
        BaseImage_Release(&image);
        return graph;
    }
    static int Shader(int kind)
    {
        void* code = VQ_ALLOC(16);
        std::memset(code, 0, 16);
        return CreateShaderFromCode(kind, code, 16, 1, 0, nullptr);
    }
};

}  // namespace

TEST_F(MaskShaderTest, EnablingNeedsAScreenAndItGrowsKeepingItsRows)
{
    Start(true);
    EXPECT_EQ(Mask_Startup(), -1) << "started with graphics";
    EXPECT_EQ(Mask_EnableScreen(1), -1);
    EXPECT_EQ(g_MaskScreen.Active, 0);
    EXPECT_EQ(Mask_CreateScreen(0, 100, 100), 0);
    EXPECT_EQ(g_MaskScreen.Buffer, nullptr) << "flag 0 does nothing";
    // Without a buffer the size asked for is the buffer's: none of 0 bytes, and none of a negative
    // size (two negative sides would multiply to a block of 16 bytes for a -4 x -4 screen).
    for (const auto& size : {std::pair{0, 100}, std::pair{100, 0}, std::pair{-4, -4}, std::pair{-4, 100}})
        EXPECT_EQ(Mask_CreateScreen(1, size.first, size.second), -1) << size.first << " x " << size.second;
    EXPECT_EQ(Mask_CreateScreen(1, 0x40000000, 0x40000000), -1) << "a buffer that cannot be had";
    EXPECT_EQ(g_MaskScreen.Buffer, nullptr);
    EXPECT_EQ(g_MaskScreen.ImageCreated, 0);

    ASSERT_EQ(Mask_CreateScreen(1, 100, 100), 0);
    EXPECT_EQ(g_MaskScreen.Pitch, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) g_MaskScreen.Buffer[y * 100 + x] = static_cast<uint8_t>(x + y * 3);
    // With a buffer, each side is the larger of the old and the asked one: sizes of 0 or below
    // keep the screen as it is, and answer 0.
    const uint8_t* buffer = g_MaskScreen.Buffer;
    for (const auto& size : {std::pair{0, 0}, std::pair{-5, 100}, std::pair{100, -0x7FFFFFFF}, std::pair{1, 1}}) {
        EXPECT_EQ(Mask_CreateScreen(1, size.first, size.second), 0) << size.first << " x " << size.second;
        EXPECT_EQ(g_MaskScreen.Buffer, buffer);
        EXPECT_EQ(std::make_pair(g_MaskScreen.Width, g_MaskScreen.Height), std::make_pair(100, 100));
        EXPECT_EQ(g_MaskScreen.Buffer[99 * 100 + 99], static_cast<uint8_t>(99 + 99 * 3));
    }
    MemImg_FillRect(&g_MaskScreen.DrawScreen, nullptr, 0x123456);
    ASSERT_EQ(Mask_CreateScreen(1, 80, 120), 0);
    EXPECT_EQ(g_MaskScreen.Width, 100);
    EXPECT_EQ(g_MaskScreen.Height, 120);
    bool kept = true;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 100; ++x)
            kept = kept &&
                   g_MaskScreen.Buffer[y * g_MaskScreen.Pitch + x] == (y < 100 ? static_cast<uint8_t>(x + y * 3) : 0);
    EXPECT_TRUE(kept);
    EXPECT_EQ(g_MaskScreen.DrawScreen.Height, 120);
    EXPECT_EQ(Pixel(g_MaskScreen.DrawScreen, 99, 99), 0x123456u) << "the draw screen's pixels came along";
    // A width that is not a multiple of 4 pads each row.
    ASSERT_EQ(Mask_CreateScreen(1, 101, 1), 0);
    EXPECT_EQ(g_MaskScreen.Pitch, 104);
    EXPECT_EQ(g_MaskScreen.Buffer[5 * 104 + 7], static_cast<uint8_t>(7 + 15));
    EXPECT_EQ(Mask_ReleaseScreen(), 0);
    EXPECT_EQ(g_MaskScreen.Buffer, nullptr);
    EXPECT_EQ(g_MaskScreen.Created, 0);
    EXPECT_EQ(Mask_EnableScreen(1), -1);
}

TEST_F(MaskShaderTest, NestedMaskedDrawsReachTheDeviceOnceAndOutsideTheAreaNotAtAll)
{
    Start(false);
    MakeMaskScreen(640, 480);
    EXPECT_EQ(FakeD3D11::Count("Mask_CreateSurfaces"), 1);
    EXPECT_EQ(FakeD3D11::Count("Mask_SelectTarget"), 1);
    FakeD3D11::g_Log.clear();
    const RECT r{10, 10, 20, 20};
    Mask_BeginMaskedDraw(r);
    Mask_BeginMaskedDraw(r);
    Mask_EndMaskedDraw(r);
    EXPECT_EQ(FakeD3D11::Count("Mask_EndDraw"), 0);
    Mask_EndMaskedDraw(r);
    Mask_EndMaskedDraw(r);  // one end too many is ignored
    EXPECT_EQ(FakeD3D11::Count("Mask_BeginDraw"), 1);
    EXPECT_EQ(FakeD3D11::Count("Mask_EndDraw"), 1);
    Mask_BeginMaskedDraw(r);
    Mask_EndMaskedDraw(r);
    EXPECT_EQ(FakeD3D11::Count("Mask_EndDraw"), 2) << "the count did not go below 0";

    FakeD3D11::g_Log.clear();
    const RECT outside{700, 10, 800, 20};
    Mask_BeginMaskedDraw(outside);
    Mask_EndMaskedDraw(outside);
    EXPECT_EQ(FakeD3D11::Count("Mask_EndDraw"), 0);
    // A pending pass is closed (over the draw area) by the next masked draw.
    g_MaskScreen.Pending = 1;
    g_MaskScreen.Nesting = 1;
    FakeD3D11::g_Log.clear();
    Mask_BeginMaskedDraw(r);
    EXPECT_EQ(g_MaskScreen.Pending, 0);
    ASSERT_EQ(FakeD3D11::Count("Mask_EndDraw"), 1);
    EXPECT_EQ(FakeD3D11::g_Log.front().Args, std::vector<std::string>{"0,0,640,480"});
    Mask_EndMaskedDraw(r);
    // Released with graphics.
    FakeD3D11::g_Log.clear();
    Graphics_Terminate();
    EXPECT_EQ(FakeD3D11::Count("Mask_ReleaseSurfaces"), 1);
    EXPECT_EQ(g_MaskScreen.Initialised, 0);
}

TEST_F(MaskShaderTest, ACheckerboardMaskLetsASoftwareDrawThroughPixelByPixel)
{
    for (const int bits : {16, 32}) {
        for (const int reverse : {0, 1}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, reverse " << reverse);
            Start(true, bits);
            g_GraphicsSettings.BackgroundBlue = 255;
            ClearDrawTarget(nullptr);
            const uint32_t blue = Pixel(g_GraphicsSettings.Screen, 0, 0);
            MakeMaskScreen(640, 480);
            g_MaskScreen.Reverse = reverse;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) g_MaskScreen.Buffer[y * g_MaskScreen.Pitch + x] = (x + y) % 2 ? 255 : 0;
            const int graph = SolidGraph(8, 8, 255, 0, 0);
            ASSERT_EQ(DrawGraphAt(4, 6, graph, 0), 0);
            const uint32_t red = BaseImage_PackColor(g_GraphicsSettings.Screen.Storage->Format, 255, 0, 0, 0) &
                                 (bits == 16 ? 0xFFFFu : 0xFFFFFFu);
            int wrong = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    const bool inGraph = x >= 4 && x < 12 && y >= 6 && y < 14;
                    const bool through = ((x + y) % 2 != 0) == (reverse != 0);
                    wrong += Pixel(g_GraphicsSettings.Screen, x, y) != (inGraph && through ? red : blue);
                }
            EXPECT_EQ(wrong, 0);
            // With masking off the draw lands whole.
            ASSERT_EQ(Mask_EnableScreen(0), 0);
            ASSERT_EQ(DrawGraphAt(4, 6, graph, 0), 0);
            EXPECT_EQ(Pixel(g_GraphicsSettings.Screen, 5, 6), red);
            Graphics_Terminate();
        }
    }
}

// A mask screen smaller than the draw area (made for a smaller target) lets a masked draw through
// only where it reaches: the end of the draw reads the mask and its draw screen within them, and the
// target beyond keeps its pixels.
TEST_F(MaskShaderTest, AMaskSmallerThanTheAreaIsReadOnlyWithinItself)
{
    Start(true);
    g_GraphicsSettings.BackgroundBlue = 255;
    ClearDrawTarget(nullptr);
    const uint32_t blue = Pixel(g_GraphicsSettings.Screen, 0, 0);
    MakeMaskScreen(100, 60);
    g_MaskScreen.Reverse = 0;  // a mask byte of 0 lets the draw through
    const int graph = SolidGraph(640, 480, 255, 0, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    const uint32_t red = BaseImage_PackColor(g_GraphicsSettings.Screen.Storage->Format, 255, 0, 0, 0) & 0xFFFFFFu;
    for (const auto& p : {std::pair{0, 0}, std::pair{99, 59}})
        EXPECT_EQ(Pixel(g_GraphicsSettings.Screen, p.first, p.second), red) << p.first << "," << p.second;
    for (const auto& p : {std::pair{100, 0}, std::pair{0, 60}, std::pair{639, 479}})
        EXPECT_EQ(Pixel(g_GraphicsSettings.Screen, p.first, p.second), blue) << p.first << "," << p.second;
}

TEST_F(MaskShaderTest, ShadersAreMadeOnlyWithADeviceAndFreeTheirCodeWhenAsked)
{
    FakeD3D11::g_Caps.Shaders = 0;
    Start(false);
    const int allocations = Memory_GetAllocCount();
    EXPECT_EQ(Shader(SHADER_KIND_PIXEL), -1);
    EXPECT_EQ(Memory_GetAllocCount(), allocations) << "the refused code was freed";
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_SHADER].LiveCount, 0);
    EXPECT_EQ(FakeD3D11::Count("Shader_Create"), 0);
    EXPECT_EQ(CreateShaderFromCode(0, nullptr, 16, 0, 0, nullptr), -1);
    Graphics_Terminate();

    FakeD3D11::g_Caps.Shaders = 1;
    Start(false);
    FakeD3D11::g_Results["D3D11API_Device_IsCreated"] = 1;
    const int vertex = Shader(SHADER_KIND_VERTEX);
    const int pixel = Shader(SHADER_KIND_PIXEL);
    ASSERT_GT(vertex, 0);
    ASSERT_GT(pixel, 0);
    EXPECT_EQ(Graphics_GetShaderRecord(vertex, 0)->Data, Graphics_GetShaderRecord(vertex, 0)->Storage);
    // The back end's refusal deletes the handle.
    FakeD3D11::g_Results["Shader_Create"] = -1;
    EXPECT_EQ(Shader(SHADER_KIND_PIXEL), -1);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_SHADER].LiveCount, 2);
    // An empty block is the back end's to judge like any code (its refusal deletes the handle);
    // no code, or a negative size, never reaches it, and a block given to be freed is freed.
    FakeD3D11::g_Log.clear();
    uint8_t empty[4] = {};
    EXPECT_EQ(CreateShaderFromCode(SHADER_KIND_PIXEL, empty, 0, 0, 0, nullptr), -1);
    ASSERT_EQ(FakeD3D11::Count("Shader_Create"), 1);
    EXPECT_EQ(Last("Shader_Create")->Args[3], "0");
    const int blocks = Memory_GetAllocCount();
    EXPECT_EQ(CreateShaderFromCode(SHADER_KIND_PIXEL, VQ_ALLOC(16), -16, 1, 0, nullptr), -1);
    EXPECT_EQ(Memory_GetAllocCount(), blocks);
    EXPECT_EQ(CreateShaderFromCode(SHADER_KIND_PIXEL, nullptr, 0, 0, 1, nullptr), -1);
    EXPECT_EQ(FakeD3D11::Count("Shader_Create"), 1);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_SHADER].LiveCount, 2);
    FakeD3D11::g_Results.erase("Shader_Create");

    // Selection by kind; a wrong kind keeps the previous selection; below 1 selects none.
    EXPECT_EQ(SelectPixelShader(pixel), 0);
    EXPECT_EQ(SelectPixelShader(vertex), -1);
    EXPECT_EQ(g_DrawState.PixelShader, pixel);
    EXPECT_EQ(SelectVertexShader(vertex), 0);
    EXPECT_EQ(SelectVertexShader(pixel), -1);
    EXPECT_EQ(SelectVertexShader(0x7FFFFFFF), -1);
    // Deleting a selected shader deselects it and releases the device object.
    FakeD3D11::g_Log.clear();
    EXPECT_EQ(Handle_Delete(pixel), 0);
    EXPECT_EQ(g_DrawState.PixelShader, 0);
    EXPECT_EQ(g_DrawState.VertexShader, vertex);
    EXPECT_EQ(FakeD3D11::Count("Shader_Release"), 1);
    EXPECT_EQ(SelectVertexShader(-3), 0);
    EXPECT_EQ(g_DrawState.VertexShader, 0);
}

namespace {

// What a loading worker's shader creation left: its handle, and whether the handle was still
// being loaded when the creation returned (it must not be any more).
int g_workerShader = 0;
int g_workerShaderStillLoading = 0;
uint8_t g_workerShaderCode[16] = {};

int CreateShaderOnWorker(ASYNC_REQUEST* request)
{
    g_workerShader = CreateShaderFromCode(SHADER_KIND_PIXEL, g_workerShaderCode, 16, 0, 0, request);
    g_workerShaderStillLoading = g_workerShader > 0 && Graphics_GetShaderRecord(g_workerShader, 0) == nullptr ? 1 : 0;
    return 0;
}

}  // namespace

TEST_F(MaskShaderTest, AShaderMadeByALoadingWorkerHasItsDeviceCallsMadeOnTheMainThread)
{
    Start(false);
    FakeD3D11::g_Results["D3D11API_Device_IsCreated"] = 1;
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    struct LoaderEnd {
        ~LoaderEnd() { ASyncLoad_Terminate(); }  // with its workers
    } loaderEnd;
    // The main thread has no loader's context to give: refused, the code freed as asked.
    const int allocations = Memory_GetAllocCount();
    void* code = VQ_ALLOC(16);
    std::memset(code, 0, 16);
    int context = 0;
    EXPECT_EQ(CreateShaderFromCode(SHADER_KIND_PIXEL, code, 16, 1, 0, &context), -1);
    EXPECT_EQ(Memory_GetAllocCount(), allocations);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_SHADER].LiveCount, 0);
    EXPECT_EQ(FakeD3D11::Count("Shader_Create"), 0);

    g_workerShader = 0;
    g_workerShaderStillLoading = 1;
    ASYNC_REQUEST* request = ASyncLoad_AllocRequest(0);
    ASSERT_NE(request, nullptr);
    request->Callback = &CreateShaderOnWorker;
    ASSERT_GE(ASyncLoad_AddRequest(request), 0);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    while (ASyncLoad_GetRequestCount() > 0) {  // the main thread waits as the loader's users do
        ASyncLoad_ServeMainThreadCalls();
        Sleep(1);
    }
    ASSERT_GT(g_workerShader, 0);
    EXPECT_EQ(g_workerShaderStillLoading, 0) << "the loading step is finished";
    const FakeD3D11::Call* call = Last("Shader_Create");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->Args.back(), "1") << "the back end is told that a loading worker calls";
}

TEST_F(MaskShaderTest, ShaderTexturesAndBufferContentsRefuseWhatIsOutOfRange)
{
    Start(false);
    const int graph = SolidGraph(4, 4, 1, 2, 3);
    EXPECT_EQ(SelectShaderTexture(16, graph), -1);
    EXPECT_EQ(SelectShaderTexture(-1, graph), -1);
    EXPECT_EQ(SelectShaderTexture(3, graph), 0);
    EXPECT_EQ(g_DrawState.ShaderTextures[3], graph);
    EXPECT_EQ(SelectShaderTexture(3, 12345), -1);
    EXPECT_EQ(g_DrawState.ShaderTextures[3], graph);
    EXPECT_EQ(SelectShaderTexture(3, -1), 0);
    EXPECT_EQ(g_DrawState.ShaderTextures[3], 0);
    const int map = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
    EXPECT_EQ(SelectShaderTexture(15, map), 0);

    // A vertex buffer of 10 elements of 8 bytes with its system copy (as a creating caller makes it).
    const int buffer = Handle_Create(HANDLE_TYPE_VERTEX_BUFFER, 0, -1);
    ASSERT_GT(buffer, 0);
    auto* record = reinterpret_cast<BUFFER_HANDLE_DATA*>(Handle_GetData(buffer));
    EXPECT_EQ(record->Data, record->Storage);
    std::vector<uint8_t> copy(80, 0xEE);
    record->ElementSize = 8;
    record->ElementCount = 10;
    record->SystemCopy = copy.data();
    const std::vector<uint8_t> data(24, 0x11);
    FakeD3D11::g_Log.clear();
    struct Case {
        int First, Count, Result;
    };
    // The range holds for an empty write too: a first element past the end is refused however few
    // follow it. A negative count (which the range alone would let through) is refused.
    const Case refused[] = {{8, 3, -1},  {-1, 1, -1},         {0, -1, -1}, {0x7FFFFFFF, 1, -1}, {0, 0x7FFFFFFF, -1},
                            {11, 0, -1}, {0x7FFFFFFF, 0, -1}, {-1, 0, -1}, {11, -1, -1}};
    for (const Case& c : refused)
        EXPECT_EQ(SetVertexBufferContents(c.First, data.data(), c.Count, buffer), c.Result)
            << c.First << " " << c.Count;
    EXPECT_EQ(SetVertexBufferContents(0, nullptr, 1, buffer), -1) << "an element to write from no data";
    EXPECT_EQ(SetIndexBufferContents(0, data.data(), 1, buffer), -1) << "not an index buffer";
    EXPECT_EQ(FakeD3D11::Count("Buffer_SetData"), 0);
    EXPECT_EQ(copy, std::vector<uint8_t>(80, 0xEE)) << "nothing written before the checks";
    // An empty write within the range goes to the device like any other, with or without data,
    // and copies nothing.
    EXPECT_EQ(SetVertexBufferContents(10, data.data(), 0, buffer), 0);
    EXPECT_EQ(SetVertexBufferContents(0, nullptr, 0, buffer), 0);
    ASSERT_EQ(FakeD3D11::Count("Buffer_SetData"), 2);
    EXPECT_EQ(FakeD3D11::g_Log.back().Args, (std::vector<std::string>{"ptr", "0", "null", "0"}));
    EXPECT_EQ(copy, std::vector<uint8_t>(80, 0xEE));
    FakeD3D11::g_Results["Buffer_SetData"] = -1;
    EXPECT_EQ(SetVertexBufferContents(0, data.data(), 0, buffer), -1) << "the device's refusal is the answer";
    FakeD3D11::g_Results.erase("Buffer_SetData");
    FakeD3D11::g_Log.clear();
    EXPECT_EQ(SetVertexBufferContents(7, data.data(), 3, buffer), 0);
    EXPECT_EQ(FakeD3D11::Count("Buffer_SetData"), 1);
    EXPECT_EQ(copy[55], 0xEE);
    EXPECT_EQ(copy[56], 0x11);
    EXPECT_EQ(copy[79], 0x11);
    // A failing device write leaves the copy alone.
    FakeD3D11::g_Results["Buffer_SetData"] = -1;
    EXPECT_EQ(SetVertexBufferContents(0, data.data(), 1, buffer), -1);
    EXPECT_EQ(copy[0], 0xEE);
    record->SystemCopy = nullptr;
}

TEST_F(MaskShaderTest, AShadowMapStartsWithTheFallbackAxisAndItsDeletionClearsItsSlots)
{
    Start(false);
    int lost = 0;
    const int map = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
    ASSERT_GT(map, 0);
    SHADOWMAP_HANDLE_DATA* record = Graphics_GetShadowMapRecord(map, 0);
    ASSERT_NE(record, nullptr);
    record->LostFlag = &lost;
    EXPECT_EQ(record->Width, -1);
    EXPECT_FLOAT_EQ(record->DepthBias, 0.002f);
    EXPECT_FLOAT_EQ(record->DepthBias2, 0.0007f);
    // Light (0, -1, 0): side = (1, 0, 0) x d = (0, 0, -1), up = d x side = (1, 0, 0).
    const float expected[3][3] = {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};  // rows 0-2, columns X, Y, Z
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(record->LightRotation.m[r][c], expected[r][c], 1e-6) << r << "," << c;
            EXPECT_NEAR(record->View.m[r][c], expected[r][c], 1e-6) << r << "," << c;
        }
    EXPECT_FLOAT_EQ(record->LightRotation.m[3][3], 1.0f);
    // A point keeps w = 1 through the view x projection (no point may fall to w = 0).
    for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(record->ViewProjection.m[r][3], r == 3 ? 1.0f : 0.0f) << r;
    EXPECT_EQ(SetShadowMapLightDirection(map, VEC3F{0, 0, 2}), 0);
    EXPECT_NEAR(record->LightRotation.m[2][2], 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(record->LightDirection.z, 2.0f);
    EXPECT_EQ(SetShadowMapLightDirection(map + 1, VEC3F{0, 0, 1}), -1);

    g_DrawState.ShadowMapSlots[1] = map;
    g_DrawState.ShadowMapSlotCount = 1;
    FakeD3D11::g_Log.clear();
    EXPECT_EQ(Handle_Delete(map), 0);
    EXPECT_EQ(g_DrawState.ShadowMapSlots[1], 0);
    EXPECT_EQ(g_DrawState.ShadowMapSlotCount, 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(FakeD3D11::Count("ShadowMap_Release"), 1);
    EXPECT_EQ(FakeD3D11::Count("ShadowMap_UpdateShaderConstants"), 1);
    EXPECT_EQ(Graphics_EndShadowMapDraw(), -1) << "nothing active";
}

TEST_F(MaskShaderTest, DrawingIntoAShadowMapRefitsItsProjectionAndItsEndRestoresTheCamera)
{
    Start(false);
    const int map = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
    SHADOWMAP_HANDLE_DATA* record = Graphics_GetShadowMapRecord(map, 0);
    ASSERT_NE(record, nullptr);
    for (int i = 0; i < 8; ++i)
        record->Box[1][i] = VEC3F{i & 1 ? 1.0f : -1.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 3.0f : -1.0f};
    // As a draw-target request leaves it: drawing, with what was current saved.
    record->Drawing = 1;
    record->SavedProjectionMode = 0;
    record->SavedFieldOfView = g_DrawState.FieldOfView;
    record->SavedNear = 10.0;
    record->SavedFar = 500.0;
    record->SavedAspectScale = 1.0;
    record->SavedCamera = g_Camera;
    record->SavedCamera.CenterX = 123.0;
    record->SavedView = g_DrawState.View;
    record->SavedSourceProjection = g_DrawState.SourceProjection;
    record->SavedTargets[0] = SCREEN_BACK;
    record->BlurParam = 50;
    record->Width = 64;
    record->Height = 64;
    g_DrawState.ShadowMapDrawActive = 1;
    g_DrawState.ShadowMapDrawn = map;

    // Along +z the light's axes are the world's: the volume x -1..1, y -2..2, z -1..3.
    ASSERT_EQ(SetShadowMapLightDirection(map, VEC3F{0, 0, 1}), 0);
    EXPECT_NEAR(record->View.m[3][0], 0.0f, 1e-6);
    EXPECT_NEAR(record->View.m[3][1], 0.0f, 1e-6);
    EXPECT_NEAR(record->View.m[3][2], 1.0f, 1e-6);
    EXPECT_NEAR(record->Projection.m[0][0], 1.0f, 1e-6);
    EXPECT_NEAR(record->Projection.m[1][1], 0.5f, 1e-6);
    EXPECT_NEAR(record->Projection.m[2][2], 0.25f, 1e-6);
    EXPECT_EQ(g_DrawState.ProjectionMode, 2);
    EXPECT_NEAR(g_DrawState.View.m[3][2], 1.0, 1e-6) << "the library's view is the shadow view";

    FakeD3D11::g_Log.clear();
    ASSERT_EQ(Graphics_EndShadowMapDraw(), 0);
    EXPECT_EQ(record->Drawing, 0);
    EXPECT_EQ(g_DrawState.ShadowMapDrawActive, 0);
    EXPECT_EQ(g_DrawState.ProjectionMode, 0);
    EXPECT_DOUBLE_EQ(g_DrawState.Far, 500.0);
    EXPECT_DOUBLE_EQ(g_Camera.CenterX, 123.0);
    MAT4D viewport;  // the saved screen centre is the camera's again
    Math_MatrixViewportD(&viewport, 123.0, record->SavedCamera.CenterY, 640.0, 480.0);
    EXPECT_EQ(0, std::memcmp(&g_DrawState.CameraViewport, &viewport, sizeof viewport));
    EXPECT_EQ(GetDrawTarget(), SCREEN_BACK);
    EXPECT_EQ(FakeD3D11::Count("Filter_Begin"), 1) << "the map is blurred";
    EXPECT_EQ(Graphics_EndShadowMapDraw(), -1) << "nothing active any more";
}

TEST_F(MaskShaderTest, AroundADeviceResetTheScreenIsFreedAndMadeAgainAtTheTargetsSize)
{
    Start(false);
    MakeMaskScreen(100, 100);
    g_MaskScreen.Buffer[5] = 9;
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(Mask_FreeScreenSurfaces(), 0);
    EXPECT_EQ(g_MaskScreen.Buffer, nullptr);
    EXPECT_EQ(g_MaskScreen.Created, 1);
    EXPECT_EQ(g_MaskScreen.UseRequested, 1);
    EXPECT_EQ(FakeD3D11::Count("Mask_ReleaseSurfaces"), 1);
    ASSERT_EQ(Mask_RecreateScreen(), 0);
    ASSERT_NE(g_MaskScreen.Buffer, nullptr);
    EXPECT_EQ(g_MaskScreen.Width, 640);
    EXPECT_EQ(g_MaskScreen.Height, 480);
    EXPECT_EQ(g_MaskScreen.Buffer[5], 0) << "a new, cleared buffer";
    EXPECT_EQ(g_MaskScreen.Active, 1) << "switched on again as requested";
    EXPECT_EQ(FakeD3D11::Count("Mask_CreateSurfaces"), 1);
    EXPECT_EQ(FakeD3D11::Count("Mask_SelectTarget"), 1);
    // Without a created screen the re-creation makes nothing.
    ASSERT_EQ(Mask_ReleaseScreen(), 0);
    ASSERT_EQ(Mask_RecreateScreen(), 0);
    EXPECT_EQ(g_MaskScreen.Buffer, nullptr);
}
