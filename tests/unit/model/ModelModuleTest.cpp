// The model module's start and end: handle types only on the hardware path, the sine table, the
// delete-alls and the device passes over live handles; the builder's refusals.
#include <cmath>

#include "ModelTestSupport.h"

using namespace ViRez;

// A plain TEST, since the ModelTest fixture would switch the hardware path on and start the module
// before the body runs.
TEST(ModelModuleSoftwareTest, OnTheSoftwarePathTheTypesStayUnregistered)
{
    g_GraphicsSettings.HardwarePath = 0;
    // The start reports success even though it registers nothing, so the return value alone does
    // not tell a caller that models can be used; the two Initialised checks below do.
    ASSERT_EQ(Model_Initialize(), 0);
    EXPECT_EQ(g_ModelState.Initialised, 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].Initialised, 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL].Initialised, 0);
    EXPECT_EQ(Model_SetupAllVertexBuffers(0), -1);
    // Releasing with no types registered counts as done and gives 0, while setup, restore and the
    // delete-alls around it give -1.
    EXPECT_EQ(Model_ReleaseAllVertexBuffers(), 0);
    EXPECT_EQ(Model_RestoreAllTextures(), -1);
    EXPECT_EQ(Model_DeleteAllModels(), -1);
    EXPECT_EQ(Model_DeleteAllModelBases(), -1);
    // A parent of -1 marks a root frame.
    MODEL_BUILD_FRAME frame{-1, {0, 0, 0}, {1, 1, 1}, 0, 0};
    MODEL_BUILD_DESC desc{};
    desc.Frames = &frame;
    desc.FrameCount = 1;
    EXPECT_EQ(ModelBuilder_CreateModelBase(&desc), -1);
    EXPECT_EQ(Model_Terminate(), 0);
}

TEST_F(ModelTest, TheHardwarePathRegistersBothTypesAndTheEndUnregistersThem)
{
    // References, not copies: the checks after Model_Terminate read the same table entries and see
    // them change from 1 to 0.
    const HANDLE_TYPE_MANAGER& bases = g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE];
    const HANDLE_TYPE_MANAGER& models = g_HandleTypeManagers[HANDLE_TYPE_MODEL];
    ASSERT_EQ(bases.Initialised, 1);
    ASSERT_EQ(models.Initialised, 1);
    EXPECT_EQ(bases.MaxCount, 32768);
    EXPECT_EQ(models.MaxCount, 32768);
    EXPECT_EQ(std::u16string(bases.TypeNameUtf16), u"ModelBase");
    EXPECT_EQ(std::u16string(models.TypeNameUtf16), u"Model");
    EXPECT_EQ(bases.DataSize, static_cast<int>(sizeof(MODELBASE_HANDLE_DATA)));

    // A second start changes nothing.
    EXPECT_EQ(Model_Initialize(), 0);
    EXPECT_EQ(bases.Initialised, 1);

    // One base and one model stay alive on purpose, so that Model_Terminate below has handles of
    // both types to delete.
    ModelDescription d;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    const int base = d.Build();
    ASSERT_GE(base, 0);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    EXPECT_EQ(Model_SetupAllVertexBuffers(0), 0);
    EXPECT_EQ(Model_ReleaseAllVertexBuffers(), 0);

    // The end deletes what is left; the delete-alls of the graphics end then find no type.
    EXPECT_EQ(Model_Terminate(), 0);
    EXPECT_EQ(bases.Initialised, 0);
    EXPECT_EQ(models.Initialised, 0);
    EXPECT_EQ(Model_DeleteAllModels(), -1);
    EXPECT_EQ(Model_DeleteAllModelBases(), -1);
    // A repeated end still returns 0 but must not reach the back end again, which the count of 1
    // on the next line proves. The fixture's TearDown relies on this too, as it ends the module
    // once more.
    EXPECT_EQ(Model_Terminate(), 0);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Terminates, 1);
    EXPECT_EQ(Model_GetModelRecord(model, 0), nullptr);
}

TEST_F(ModelTest, SineTableHoldsTheSinesOfSinglePrecisionAngles)
{
    // A full turn is 65536 entries, so entry i holds the sine of i * 2 pi / 65536: 16384 is a
    // quarter turn (1), 49152 three quarters (-1) and 8192 an eighth (about 0.7071).
    const float* table = g_ModelState.SineTable;
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[16384], 1.0f);
    // Pi rounded to float lies slightly above pi, so its sine is about -8.7e-8 rather than 0. A
    // table computed from double angles would fail here.
    EXPECT_LT(table[32768], 0.0f);
    EXPECT_GT(table[32768], -1e-6f);
    EXPECT_EQ(table[32768], static_cast<float>(std::sin(static_cast<double>(static_cast<float>(M_PI)))));
    EXPECT_EQ(table[49152], -1.0f);
    EXPECT_NEAR(table[8192], std::sqrt(0.5f), 1e-7f);
}

TEST_F(ModelTest, TheBuilderRefusesBadDescriptionsWithNothingHalfMade)
{
    // The live count is compared with its value before the loop, so a base left behind by any
    // refused build shows up.
    const int livesBefore = g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].LiveCount;
    struct Case {
        const char* Name;
        void (*Spoil)(ModelDescription&);
    };
    // Each entry spoils one thing in the description the loop builds: two frames, one mesh and one
    // list of 3 vertices and 3 indices. Frame 2 is therefore just past the end, texture 0 is
    // unknown because no texture was added, and a parent of 1 on frame 1 names the frame itself; a
    // parent needs a lower index than its child.
    const Case cases[] = {
        {"parent outside the frames", [](ModelDescription& d) { d.Frames[1].Parent = 5; }},
        {"parent after the child", [](ModelDescription& d) { d.Frames[1].Parent = 1; }},
        {"first frame not a root", [](ModelDescription& d) { d.Frames[0].Parent = 1; }},
        {"zero-size list", [](ModelDescription& d) { d.Lists[0].VertexCount = 0; }},
        {"list without indices", [](ModelDescription& d) { d.Lists[0].IndexCount = 0; }},
        {"mesh of an unknown frame", [](ModelDescription& d) { d.Meshes[0].Frame = 2; }},
        {"mesh of an unknown material", [](ModelDescription& d) { d.Meshes[0].Material = 3; }},
        {"list kind 4", [](ModelDescription& d) { d.Lists[0].Kind = 4; }},
        {"material with an unknown texture", [](ModelDescription& d) { d.Materials[0].DiffuseTexture = 0; }},
        {"texture that does not decode",
         [](ModelDescription& d) {
             // Static because the bytes must outlive the lambda: Build reads them only after Spoil
             // has returned.
             static const char junk[] = "not an image at all";
             d.Textures.push_back(MODEL_BUILD_TEXTURE{junk, sizeof junk, nullptr, 0, 0, 1.0f, 0});
         }},
    };
    for (const Case& c : cases) {
        // A fresh description for each case keeps one spoiled field from causing the next refusal.
        ModelDescription d;
        d.AddFrame(-1);
        d.AddFrame(0);
        d.AddMesh(0, 0);
        d.AddList(0, 0, 3, 3);
        c.Spoil(d);
        EXPECT_EQ(d.Build(), -1) << c.Name;
        EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].LiveCount, livesBefore) << c.Name;
    }
    EXPECT_EQ(ModelBuilder_CreateModel(-1), -1);
    EXPECT_EQ(ModelBuilder_CreateModel(0x12345678), -1);
}

TEST_F(ModelTest, HandlesOfTheWrongTypeOrStaleGiveMinusOne)
{
    ModelDescription d;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    const int base = d.Build();
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    // The valid handle answers 0 first, so the -1 results that follow come from the handle and not
    // from mesh index 0.
    EXPECT_EQ(Model_GetMeshSemiTransparent(model, 0), 0);
    EXPECT_EQ(Model_GetMeshSemiTransparent(base, 0), -1);  // a ModelBase where a Model is wanted
    EXPECT_EQ(Model_ReleaseAttachSlot(base, 0), -1);
    EXPECT_EQ(ModelBuilder_CreateModel(model), -1);  // a Model where a ModelBase is wanted
    EXPECT_EQ(Model_SetupModelBaseVertexBuffer(model, 1, 0), -1);
    EXPECT_EQ(Model_ReleaseModelVertexBuffer(base), -1);
    // Only the model is deleted; its old handle number is then used again to show that it no
    // longer resolves.
    ASSERT_EQ(Handle_Delete(model), 0);
    EXPECT_EQ(Model_GetMeshSemiTransparent(model, 0), -1);  // stale
    EXPECT_EQ(Model_ReleaseAuxiliaryBlock(model, -1), -1);
    EXPECT_EQ(Model_ReleaseModelVertexBuffer(model), -1);
    // A handle still loading is refused where the check says so.
    const int loading = Handle_Create(HANDLE_TYPE_MODEL_BASE, 1, -1);
    ASSERT_GE(loading, 0);
    // The handle has the right type here, so the loading state is what gets it refused.
    EXPECT_EQ(Model_SetupModelBaseVertexBuffer(loading, 1, 0), -1);
    EXPECT_EQ(Model_ReleaseModelBaseVertexBuffer(loading), -1);
    // Ends the pending load step before TearDown shuts the module down.
    Handle_FinishAsyncLoadStep(loading);
}
