// The model tests' fixture: the hardware path with the counting back end in place of Direct3D
// 11's model operations, the model module started, and small descriptions for the builder.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "CountingModelBackEnd.h"
#include "TempFolderTest.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "model/VqModelBuilder.h"

namespace ViRez {

// A description kept in vectors; Desc() points the builder at them.
struct ModelDescription {
    std::vector<MODEL_BUILD_FRAME> Frames;
    std::vector<MODEL_BUILD_MATERIAL> Materials;
    std::vector<MODEL_BUILD_TEXTURE> Textures;
    std::vector<MODEL_BUILD_MESH> Meshes;
    std::vector<MODEL_BUILD_LIST> Lists;
    int PackDraw = 0, MaterialOrder = 0, RigidBodies = 0, Joints = 0;

    int AddFrame(int parent, float x0 = -1, float x1 = 1)
    {
        Frames.push_back(MODEL_BUILD_FRAME{parent, {x0, -1, -1}, {x1, 1, 1}, 0, 0});
        return static_cast<int>(Frames.size()) - 1;
    }
    int AddMaterial(int blendMode = 1, int blendParam = 255, float alpha = 1.0f, int texture = -1)
    {
        Materials.push_back(MODEL_BUILD_MATERIAL{{1, 1, 1, alpha}, blendMode, blendParam, texture, 0});
        return static_cast<int>(Materials.size()) - 1;
    }
    int AddMesh(int frame, int material)
    {
        if (Materials.empty()) AddMaterial();
        Meshes.push_back(MODEL_BUILD_MESH{frame, material, 1, 4, 0, 0, 0, 0});
        return static_cast<int>(Meshes.size()) - 1;
    }
    int AddList(int mesh, int kind, int vertices, int indices, int bones = 0, int copies = 1)
    {
        Lists.push_back(MODEL_BUILD_LIST{mesh, kind, vertices, indices, 0, bones, copies, 2});
        return static_cast<int>(Lists.size()) - 1;
    }
    MODEL_BUILD_DESC Desc() const
    {
        MODEL_BUILD_DESC d{};
        d.Frames = Frames.data();
        d.FrameCount = static_cast<int>(Frames.size());
        d.Materials = Materials.data();
        d.MaterialCount = static_cast<int>(Materials.size());
        d.Textures = Textures.data();
        d.TextureCount = static_cast<int>(Textures.size());
        d.Meshes = Meshes.data();
        d.MeshCount = static_cast<int>(Meshes.size());
        d.Lists = Lists.data();
        d.ListCount = static_cast<int>(Lists.size());
        d.PackDraw = PackDraw;
        d.MaterialOrder = MaterialOrder;
        d.RigidBodyCount = RigidBodies;
        d.JointCount = Joints;
        return d;
    }
    int Build() const
    {
        const MODEL_BUILD_DESC d = Desc();
        return ModelBuilder_CreateModelBase(&d);
    }
};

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
