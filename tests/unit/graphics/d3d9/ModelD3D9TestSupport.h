// Shared fixture of the Direct3D 9 model tests: the recording fake's device with buffers behind
// it, the Direct3D 9 API with shader model 2, the model module started, and a small description
// of a ModelBase for the builder.
#pragma once

#include <cstring>
#include <vector>

#include "D3D9BackEndTestSupport.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqModelD3D9.h"
#include "model/VqModel.h"
#include "model/VqModelBuilder.h"

namespace ViRez {

// Runs each test between starting and stopping the model module on the fake device, and turns any
// buffer still alive or locked at the end into a test failure. A test fills a Description, builds
// it into a handle, and follows that handle through Base and Objects to the device objects. Data
// then finds the fake's record of such an object, and At reads values out of its bytes.
class ModelD3D9Test : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        UseDevice();
        FakeD3D9::g_MakeBuffers = true;
        // Saved before the overwrite because the API choice is a global that TearDown must put
        // back.
        savedApi_ = g_GraphicsApi;
        g_GraphicsApi = GRAPHICS_API_D3D9;
        g_GraphicsSettings.HardwarePath = 1;
        g_D3D9DeviceCaps.VertexShader20 = g_D3D9DeviceCaps.PixelShader20 = 1;
        g_DrawState = DRAW_STATE{};
        // A failure here skips the test body, but googletest still calls TearDown.
        ASSERT_EQ(Model_Initialize(), 0);
    }
    void TearDown() override
    {
        // Must come before the loop, which checks the releases that this shutdown causes.
        Model_Terminate();
        for (const FakeD3D9::BufferRecord& b : FakeD3D9::g_Buffers) {
            // EXPECT rather than ASSERT, so one leak neither hides later buffers nor skips the
            // restoring steps below.
            EXPECT_TRUE(b.Data->Released) << "a buffer left alive";
            EXPECT_EQ(b.Data->Locks, b.Data->Unlocks) << "released while locked";
        }
        g_GraphicsApi = savedApi_;
        D3D9FakeTest::TearDown();
    }
    static MODELBASE_HANDLE_DATA* Base(int handle) { return Model_GetModelBaseRecord(handle, 0); }
    static const MODEL_D3D9_VERTEX_BUFFER_OBJECTS* Objects(const MODEL_VERTEX_BUFFER_BLOCK* block)
    {
        return static_cast<const MODEL_D3D9_VERTEX_BUFFER_OBJECTS*>(block->DeviceObjects);
    }
    // Matches by object address; null when no record has it. The record keeps ownership of the
    // result.
    static const FakeD3D9::BufferRecordData* Data(const void* object)
    {
        for (const FakeD3D9::BufferRecord& b : FakeD3D9::g_Buffers)
            if (b.Object == object) return b.Data.get();
        return nullptr;
    }
    // Copies bytes, so the offset needs no alignment for T; offset plus sizeof(T) must stay within
    // the buffer.
    template <class T> static T At(const FakeD3D9::BufferRecordData* data, size_t offset)
    {
        T value;
        std::memcpy(&value, data->Bytes.data() + offset, sizeof value);
        return value;
    }

    struct Description {
        std::vector<MODEL_BUILD_FRAME> Frames{MODEL_BUILD_FRAME{-1, {-1, -1, -1}, {1, 1, 1}, 0, 0}};
        std::vector<MODEL_BUILD_MATERIAL> Materials{MODEL_BUILD_MATERIAL{{1, 1, 1, 1}, 1, 255, -1, 0},
                                                    MODEL_BUILD_MATERIAL{{1, 1, 1, 1}, 1, 255, -1, 1}};
        std::vector<MODEL_BUILD_MESH> Meshes;
        std::vector<MODEL_BUILD_LIST> Lists;
        int PackDraw = 0;
        void Mesh(int material, int sets, int shapes = 0)
        {
            Meshes.push_back(MODEL_BUILD_MESH{0, material, sets, 4, 0, 0, 0, shapes});
        }
        // Attaches to the latest mesh, so call Mesh first: after two Mesh calls the index is 2 - 1
        // = 1.
        void List(int kind, int vertices, int indices, int bones = 0, int copies = 1, int outline = 0)
        {
            Lists.push_back(MODEL_BUILD_LIST{static_cast<int>(Meshes.size()) - 1, kind, vertices, indices, outline,
                                             bones, copies, 2});
        }
        // The descriptor borrows the vectors' storage, so they must not change during the builder
        // call.
        int Build()
        {
            MODEL_BUILD_DESC d{};
            d.Frames = Frames.data();
            d.FrameCount = static_cast<int>(Frames.size());
            d.Materials = Materials.data();
            d.MaterialCount = static_cast<int>(Materials.size());
            d.Meshes = Meshes.data();
            d.MeshCount = static_cast<int>(Meshes.size());
            d.Lists = Lists.data();
            d.ListCount = static_cast<int>(Lists.size());
            d.PackDraw = PackDraw;
            return ModelBuilder_CreateModelBase(&d);
        }
    };
    int savedApi_ = 0;
};

}  // namespace ViRez
