// The model tests' fixture: the hardware path with the counting back end in place of Direct3D
// 11's model operations, the model module started, and small descriptions for the builder.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "CountingModelBackEnd.h"
#include "ModelDescription.h"
#include "TempFolderTest.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "model/VqModelBuilder.h"

namespace ViRez {

class ModelTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        CountingModelBackEnd::Reset();
        savedApi_ = g_GraphicsApi;
        g_GraphicsApi = GRAPHICS_API_D3D11;
        Model_SetBackEnd(GRAPHICS_API_D3D11, &CountingModelBackEnd::g_Ops);
        g_GraphicsSettings.HardwarePath = 1;
        g_DrawState = DRAW_STATE{};
        // A frustum that holds everything: every plane (0, 0, 0, 1).
        for (auto& plane : g_DrawState.FrustumPlanes) plane[3] = 1.0;
        ASSERT_EQ(Model_Initialize(), 0);
    }
    void TearDown() override
    {
        Model_Terminate();
        EXPECT_EQ(CountingModelBackEnd::LiveDeviceBuffers(), 0) << "device buffers left";
        Model_SetBackEnd(GRAPHICS_API_D3D11, nullptr);
        g_GraphicsSettings.HardwarePath = 0;
        g_GraphicsApi = savedApi_;
        TempFolderTest::TearDown();
    }
    static MODELBASE_HANDLE_DATA* Base(int handle) { return Model_GetModelBaseRecord(handle, 0); }
    static MODEL_HANDLE_DATA* Model(int handle) { return Model_GetModelRecord(handle, 0); }
    // The meshes the last draws rendered, as indexes into the Model's mesh array.
    static std::vector<int> Rendered(const MODEL_HANDLE_DATA* model)
    {
        std::vector<int> out;
        for (const MODEL_MESH* mesh : CountingModelBackEnd::g_Rendered)
            out.push_back(static_cast<int>(mesh - model->Meshes));
        return out;
    }
    int savedApi_ = 0;
};

}  // namespace ViRez
