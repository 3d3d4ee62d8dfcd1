// The held-back draw: inherited visibility, opacity and colour scale down the frame tree, the
// semi-transparency test, the sorting into the three lists, material order, frustum culling.
#include <algorithm>

#include "ModelTestSupport.h"

using namespace ViRez;

namespace {

class ModelDrawTest : public ModelTest {
protected:
    // Draws the Model once and returns the rendered meshes' indexes.
    std::vector<int> Draw(int handle)
    {
        // Emptied first so that the result holds this draw alone. The counters in g_Counts are not
        // reset here and add up over several draws.
        CountingModelBackEnd::g_Rendered.clear();
        EXPECT_EQ(Model_DrawModelMeshes(Model(handle)), 0);
        return Rendered(Model(handle));
    }
};

}  // namespace

TEST_F(ModelDrawTest, FlushTakesThePendingModelFirstAndDrawsItOnce)
{
    // With nothing held back a flush succeeds and does not even reach Begin.
    EXPECT_EQ(Model_FlushPendingDraw(), 0);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Begin, 0);

    ModelDescription d;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    const int model = ModelBuilder_CreateModel(d.Build());
    g_ModelState.PendingModel = Model(model);
    // A non-zero value, so that its reset by the draw can be seen.
    Model(model)->PackCopyCount = 4;
    EXPECT_EQ(Model_IsDrawPending(), 1);
    EXPECT_EQ(Model_FlushPendingDraw(), 0);
    // The slot is empty after the flush, so the next flush cannot draw the same Model a second
    // time.
    EXPECT_EQ(g_ModelState.PendingModel, nullptr);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Begin, 1);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.End, 1);
    EXPECT_EQ(Rendered(Model(model)), std::vector<int>{0});
    EXPECT_EQ(Model(model)->PackCopyCount, 0);
    // A graphics state change now finds nothing held back.
    EXPECT_EQ(Graphics_FlushPendingDraws(), 0);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Begin, 1);
    // Deleting a held-back Model takes it out of the pending slot.
    g_ModelState.PendingModel = Model(model);
    // A pointer left in the slot would have the next flush draw a deleted Model.
    ASSERT_EQ(Handle_Delete(model), 0);
    EXPECT_EQ(g_ModelState.PendingModel, nullptr);
}

TEST_F(ModelDrawTest, AModelWithoutMeshesRunsBeginAndEndOnly)
{
    ModelDescription d;
    d.AddFrame(-1);
    const int model = ModelBuilder_CreateModel(d.Build());
    Model(model)->PackCopyCount = 3;
    EXPECT_TRUE(Draw(model).empty());
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Begin, 1);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.End, 1);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Refresh, 0);
    EXPECT_EQ(Model(model)->PackCopyCount, 0);
    // With the module marked as not initialised, both calls must fail. The flag is global and
    // outlives this test, so it is set back below.
    g_ModelState.Initialised = 0;
    EXPECT_EQ(Model_DrawModelMeshes(Model(model)), -1);
    EXPECT_EQ(Model_GetMeshSemiTransparent(model, 0), -1);
    g_ModelState.Initialised = 1;
}

TEST_F(ModelDrawTest, AnInvisibleFrameHidesItsSubtreeAndAnInvisibleModelHidesAll)
{
    ModelDescription d;
    // A chain of root, child and grandchild, with the sibling as a second root. Each frame carries
    // one mesh, so the mesh indexes follow the frame order.
    const int root = d.AddFrame(-1);
    const int child = d.AddFrame(root);
    const int grandchild = d.AddFrame(child);
    const int sibling = d.AddFrame(-1);
    d.AddMesh(root, 0);
    d.AddMesh(child, 0);
    d.AddMesh(grandchild, 0);
    d.AddMesh(sibling, 0);
    const int model = ModelBuilder_CreateModel(d.Build());
    EXPECT_EQ(Draw(model), (std::vector<int>{0, 1, 2, 3}));

    MODEL_HANDLE_DATA* m = Model(model);
    m->Frames[child].Own.Visible = 0;
    // Own holds what was set on the frame and Draw what results after inheritance. The change mark
    // tells the next draw to work out Draw again.
    ModelBuilder_MarkFrameChanged(&m->Frames[child]);
    EXPECT_EQ(Draw(model), (std::vector<int>{0, 3}));
    EXPECT_EQ(m->Frames[grandchild].Draw.Visible, 0);
    EXPECT_EQ(m->Meshes[2].Draw.Visible, 0);
    // Only the result is hidden. The grandchild's own setting stays 1, so it does not have to be
    // set again once its parent is visible.
    EXPECT_EQ(m->Frames[grandchild].Own.Visible, 1);

    m->Frames[child].Own.Visible = 1;
    // The child is visible again, so an empty draw can come only from the Model's own state.
    m->State.Visible = 0;
    ModelBuilder_MarkModelChanged(m);
    EXPECT_TRUE(Draw(model).empty());
    // The whole-Model update cleared every change bit.
    for (int i = 0; i < m->ChangeFlagsSize / 4; ++i) EXPECT_EQ(m->ChangeFlags[i], 0u);
}

TEST_F(ModelDrawTest, OpacityAndColourScaleMultiplyDownTheTree)
{
    ModelDescription d;
    const int root = d.AddFrame(-1);
    d.AddMesh(root, 0);
    const int model = ModelBuilder_CreateModel(d.Build());
    MODEL_HANDLE_DATA* m = Model(model);
    EXPECT_EQ(Model_GetMeshSemiTransparent(model, 0), 0);

    // The Model and the frame each contribute 0.5 to opacity and to colour scale, so the mesh ends
    // at 0.5 * 0.5 = 0.25. That value is exact in binary, which allows plain equality below.
    m->State.Opacity = 0.5f;
    m->Frames[0].Own.Opacity = 0.5f;
    m->Frames[0].Own.ColorScaleSet = 1;
    for (float& c : m->Frames[0].Own.ColorScale) c = 0.5f;
    m->State.ColorScaleSet = 1;
    for (float& c : m->State.ColorScale) c = 0.5f;
    ModelBuilder_MarkModelChanged(m);
    // No draw has happened since the change, so this query has to bring the inherited values up to
    // date itself, as the checks below read them.
    EXPECT_EQ(Model_GetMeshSemiTransparent(model, 0), 1);
    EXPECT_EQ(m->Meshes[0].Draw.Opacity, 0.25f);
    EXPECT_EQ(m->Frames[0].Draw.ColorScale[0], 0.25f);  // a fraction, not cut to 0
    EXPECT_EQ(m->Meshes[0].Draw.ColorScale[3], 0.25f);
    EXPECT_EQ(m->Meshes[0].Draw.ColorScaleSet, 1);

    // Only the colour scale at 0.5 (opacity 1): the mesh's diffuse alpha scale makes it
    // semi-transparent, the colours stay half bright.
    m->State.Opacity = 1.0f;
    m->Frames[0].Own.Opacity = 1.0f;
    // Only the flag is cleared and the Model's scale values stay at 0.5. The result of 0.5 and not
    // 0.25 shows that values without the flag are left out.
    m->State.ColorScaleSet = 0;
    ModelBuilder_MarkModelChanged(m);
    EXPECT_EQ(Model_GetMeshSemiTransparent(model, 0), 1);
    EXPECT_EQ(m->Meshes[0].Draw.ColorScale[0], 0.5f);
}

TEST_F(ModelDrawTest, SemiTransparencyFollowsBlendAlphaOpacityAndTexture)
{
    static const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3};
    // One row gives the material's settings, the mesh's override, the vertex and texture settings
    // and the expected answer. A MeshBlend of -1 means no override, and MeshParam then has no
    // effect either.
    struct Case {
        const char* Name;
        int BlendMode, BlendParam;
        float Alpha;
        int MeshBlend, MeshParam;
        int VertexDiffuse, VertexTransparent, Textured, TextureAlpha;
        int Expected;
    };
    // The first row is fully opaque. Later rows vary it, some to make the mesh semi-transparent
    // and some to show that a setting is ignored: a material alpha of 0.5 counts for nothing once
    // vertex diffuse is used.
    const Case cases[] = {
        {"alpha 255", 1, 255, 1.0f, -1, -1, 0, 0, 0, 0, 0},
        {"blend parameter 254", 1, 254, 1.0f, -1, -1, 0, 0, 0, 0, 1},
        {"additive", 2, 255, 1.0f, -1, -1, 0, 0, 0, 0, 1},
        {"mesh blend -1 takes the material's", 2, 255, 1.0f, -1, 200, 0, 0, 0, 0, 1},
        {"mesh blend overrides", 2, 100, 1.0f, 1, 255, 0, 0, 0, 0, 0},
        {"diffuse alpha below 1", 1, 255, 0.99f, -1, -1, 0, 0, 0, 0, 1},
        {"vertex diffuse ignores the material alpha", 1, 255, 0.5f, -1, -1, 1, 0, 0, 0, 0},
        {"transparent vertex diffuse", 1, 255, 1.0f, -1, -1, 1, 1, 0, 0, 1},
        {"texture without alpha", 1, 255, 1.0f, -1, -1, 0, 0, 1, 0, 0},
        {"texture with alpha", 1, 255, 1.0f, -1, -1, 0, 0, 1, 1, 1},
    };
    // Each row gets a new base and Model, so no result worked out for an earlier row can be picked
    // up again.
    for (const Case& c : cases) {
        ModelDescription d;
        d.AddFrame(-1);
        d.Textures.push_back(MODEL_BUILD_TEXTURE{tga, sizeof tga, nullptr, 0, 0, 1.0f, c.TextureAlpha});
        // The texture is in every description, but the material refers to it only in textured
        // rows. The others therefore also show that an unreferenced texture does not count.
        d.AddMaterial(c.BlendMode, c.BlendParam, c.Alpha, c.Textured != 0 ? 0 : -1);
        d.AddMesh(0, 0);
        d.Meshes[0].UseVertexDiffuse = c.VertexDiffuse;
        d.Meshes[0].VertexDiffuseTransparent = c.VertexTransparent;
        const int model = ModelBuilder_CreateModel(d.Build());
        ASSERT_GE(model, 0) << c.Name;
        // The override is written to the finished Model, since the description is given none, and
        // before the first query.
        Model(model)->Meshes[0].BlendMode = c.MeshBlend;
        Model(model)->Meshes[0].BlendParam = c.MeshParam;
        EXPECT_EQ(Model_GetMeshSemiTransparent(model, 0), c.Expected) << c.Name;
        // There is one mesh, so 0 is the only valid index, and those on either side are refused.
        EXPECT_EQ(Model_GetMeshSemiTransparent(model, 1), -1) << c.Name;
        EXPECT_EQ(Model_GetMeshSemiTransparent(model, -1), -1) << c.Name;
    }
}

TEST_F(ModelDrawTest, OpaqueThenSemiTransparentThenLateAndTheDrawModes)
{
    ModelDescription d;
    d.AddFrame(-1);
    const int opaque = d.AddMaterial();
    const int semi = d.AddMaterial(1, 128);
    d.AddMesh(0, semi);    // 0 semi-transparent
    d.AddMesh(0, semi);    // 1 late
    d.AddMesh(0, opaque);  // 2
    d.AddMesh(0, semi);    // 3
    d.AddMesh(0, opaque);  // 4
    d.Meshes[1].LateSemiTransparent = 1;
    const int model = ModelBuilder_CreateModel(d.Build());
    // Opaque meshes 2 and 4 come first, then semi-transparent 0 and 3, then the late mesh 1.
    // Within each group the mesh order is kept.
    EXPECT_EQ(Draw(model), (std::vector<int>{2, 4, 0, 3, 1}));
    // Mode 1 leaves out the opaque list and keeps the other two in order. Mode 2 draws the opaque
    // list alone, and 0 draws everything.
    g_ModelState.SemiTransparentDrawMode = 1;
    EXPECT_EQ(Draw(model), (std::vector<int>{0, 3, 1}));
    g_ModelState.SemiTransparentDrawMode = 2;
    EXPECT_EQ(Draw(model), (std::vector<int>{2, 4}));
    g_ModelState.SemiTransparentDrawMode = 0;

    // Material order: one list by material index, equal indexes in frame and mesh order, the
    // semi-transparent ones included.
    d.MaterialOrder = 1;
    d.AddMaterial();
    d.AddFrame(-1);
    d.AddMesh(1, 2);  // 5
    d.AddMesh(1, 0);  // 6
    const int ordered = ModelBuilder_CreateModel(d.Build());
    // Material 0 has meshes 2, 4 and 6, material 1 has 0, 1 and 3, and material 2 has 5. The late
    // mesh 1 stays within its material here and is not moved to the end.
    EXPECT_EQ(Draw(ordered), (std::vector<int>{2, 4, 6, 0, 1, 3, 5}));
    // Sorting by material does not need the semi-transparency test, so it has not been run for
    // this mesh.
    EXPECT_EQ(Model(ordered)->Meshes[0].SemiTransparentKnown, 0);
}

TEST_F(ModelDrawTest, FramesOutsideTheFrustumAreCulledUnlessCullingIsOff)
{
    ModelDescription d;
    d.AddFrame(-1, -1, 1);   // 0 around the origin
    d.AddFrame(-1, -9, -5);  // 1 left of the x = 0 plane
    d.AddFrame(-1, -9, -5);  // 2 the same, with no culling
    d.Frames[2].NoCulling = 1;
    d.AddMesh(0, 0);
    d.AddMesh(1, 0);
    d.AddMesh(2, 0);
    const int model = ModelBuilder_CreateModel(d.Build());
    g_DrawState.FrustumPlanes[0][0] = 1.0;  // x >= -1
    // Frame 1's box from x = -9 to -5 lies wholly outside and its mesh is dropped. Frame 2 has the
    // same box, but its NoCulling setting keeps it.
    EXPECT_EQ(Draw(model), (std::vector<int>{0, 2}));

    // Moved by its world matrix into the frustum.
    Model(model)->Frames[1].WorldF.m[0][3] = 10.0f;
    // Shifted by 10, the box from -9 to -5 spans 1 to 5. No change mark was set, so the cull test
    // has to read the world matrix at each draw.
    EXPECT_EQ(Draw(model), (std::vector<int>{0, 1, 2}));
    Model(model)->Frames[1].WorldF.m[0][3] = 0.0f;

    // During a shadow map draw frame 1 is kept although its box is outside again.
    g_DrawState.ShadowMapDrawActive = 1;
    EXPECT_EQ(Draw(model), (std::vector<int>{0, 1, 2}));
    g_DrawState.ShadowMapDrawActive = 0;

    // Double-precision matrices are read in their own form.
    g_DrawState.DoubleMatrices = 1;
    const int doubles = ModelBuilder_CreateModel(d.Build());
    EXPECT_EQ(Draw(doubles), (std::vector<int>{0, 2}));
    // The shift goes into WorldD alone. A draw that still read WorldF would leave frame 1 out.
    Model(doubles)->Frames[1].WorldD.m[0][3] = 10.0;
    EXPECT_EQ(Draw(doubles), (std::vector<int>{0, 1, 2}));
    g_DrawState.DoubleMatrices = 0;

    d.PackDraw = 1;
    const int packed = ModelBuilder_CreateModel(d.Build());
    // Frame 1 has not been moved in this Model, so its mesh appears only because a pack-drawn
    // Model is not culled by frame.
    EXPECT_EQ(Draw(packed), (std::vector<int>{0, 1, 2}));
}

TEST_F(ModelDrawTest, DrawListsGrowToTheLargestModelAndShapesRefreshFirst)
{
    ModelDescription d;
    d.AddFrame(-1);
    for (int i = 0; i < 40; ++i) d.AddMesh(0, 0);
    const int big = ModelBuilder_CreateModel(d.Build());
    EXPECT_EQ(Draw(big).size(), 40u);
    EXPECT_EQ(g_ModelState.DrawListCapacity, 40);
    // Remembered to show that the smaller Model below reuses the same storage. The lists grow when
    // needed and do not shrink.
    MODEL_MESH** lists = g_ModelState.DrawLists;

    ModelDescription small;
    small.AddFrame(-1);
    small.AddMesh(0, 0);
    // The description points into the vectors of small, so these must stay alive and unchanged
    // until the base has been built.
    const MODEL_BUILD_DESC desc = small.Desc();
    MODEL_BUILD_DESC withShapes = desc;
    withShapes.ShapeCount = 1;
    const int shaped = ModelBuilder_CreateModel(ModelBuilder_CreateModelBase(&withShapes));
    EXPECT_EQ(Draw(shaped).size(), 1u);
    EXPECT_EQ(g_ModelState.DrawListCapacity, 40);
    EXPECT_EQ(g_ModelState.DrawLists, lists);
    // The refresh belongs to the Model with a shape. The first Model has none and was drawn
    // without one.
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Refresh, 1);
}

TEST_F(ModelDrawTest, StateUpdateOfADeepTreeIsNotBoundedByAFixedStack)
{
    ModelDescription d;
    d.AddFrame(-1);
    // Every frame is the parent of the next, so hiding frame 0 has to pass down 2999 levels to
    // reach the only mesh.
    for (int i = 1; i < 3000; ++i) d.AddFrame(i - 1);
    d.AddMesh(2999, 0);
    const int model = ModelBuilder_CreateModel(d.Build());
    EXPECT_EQ(Draw(model), std::vector<int>{0});
    Model(model)->Frames[0].Own.Visible = 0;
    ModelBuilder_MarkModelChanged(Model(model));
    EXPECT_TRUE(Draw(model).empty());

    // A comb 1100 levels deep: every spine frame has a leaf sibling, which waits while the spine
    // below it is walked, so 1100 entries are pending at once. The leaf of the first level is
    // walked last and the deepest spine frame when the most are pending.
    ModelDescription comb;
    int spine = comb.AddFrame(-1);
    for (int level = 1; level <= 1100; ++level) {
        const int parent = spine;
        spine = comb.AddFrame(parent);
        comb.AddFrame(parent);
    }
    // Frame 0 is the root, and each level adds its spine frame and then its leaf. Level 1
    // therefore has spine 1 and leaf 2, and level 1100 has spine 2199 and leaf 2200.
    comb.AddMesh(2, 0);      // the first level's leaf
    comb.AddMesh(spine, 0);  // the deepest spine frame
    const int combed = ModelBuilder_CreateModel(comb.Build());
    MODEL_HANDLE_DATA* m = Model(combed);
    EXPECT_EQ(Draw(combed), (std::vector<int>{0, 1}));
    m->Frames[0].Own.Visible = 0;
    ModelBuilder_MarkModelChanged(m);
    EXPECT_TRUE(Draw(combed).empty());
    // Checks all 2201 frames, not just the two with meshes, because an entry lost from the walk
    // could otherwise go unnoticed. The frame index is printed on failure.
    for (size_t f = 0; f < comb.Frames.size(); ++f) ASSERT_EQ(m->Frames[f].Draw.Visible, 0) << f;
}

TEST(ModelMatrixTest, MultiplyMat34DAppliesTheFirstThenTheSecond)
{
    // a: scale x by 2 then move by (1, 2, 3); b: rotate 90 degrees about z (x -> y).
    MAT34D a{}, b{}, out{};
    a.m[0][0] = 2;
    a.m[1][1] = a.m[2][2] = 1;
    a.m[0][3] = 1;
    a.m[1][3] = 2;
    a.m[2][3] = 3;
    b.m[0][1] = -1;  // x' = -y
    b.m[1][0] = 1;   // y' = x
    b.m[2][2] = 1;
    // The second matrix is applied to the result of the first, so for column vectors the product
    // is b * a. The fourth column holds the movement.
    Model_MultiplyMat34D(&out, &a, &b);
    // The point (1, 0, 0): a gives (3, 2, 3), b then (-2, 3, 3).
    const double p[3] = {1, 0, 0};
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = out.m[i][0] * p[0] + out.m[i][1] * p[1] + out.m[i][2] * p[2] + out.m[i][3];
    // In the opposite order the point would become (0, 1, 0) and then (1, 3, 3). Only x tells the
    // two orders apart.
    EXPECT_DOUBLE_EQ(r[0], -2);
    EXPECT_DOUBLE_EQ(r[1], 3);
    EXPECT_DOUBLE_EQ(r[2], 3);
}

TEST(ModelChangeFlagTest, ClearChangeFlagsUsesTheMaskWordsOrTheFirstMask)
{
    uint32_t words[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t masks[2] = {0x0000000Fu, 0x000000F0u};
    // Two masks for the first two words: word 0 loses its low four bits and word 1 the next four.
    // Word 2 lies past the count and must stay untouched.
    const MODEL_CHANGE_CHECK withWords{masks, 2, 0x0000000Fu};
    Model_ClearChangeFlags(&withWords, words);
    EXPECT_EQ(words[0], 0xFFFFFFF0u);
    EXPECT_EQ(words[1], 0xFFFFFF0Fu);
    EXPECT_EQ(words[2], 0xFFFFFFFFu);
    // Without a mask array the single mask is applied to the one word passed in: 0xFFFFFFFF
    // without 0x300 is 0xFFFFFCFF.
    const MODEL_CHANGE_CHECK single{nullptr, 0, 0x00000300u};
    Model_ClearChangeFlags(&single, words + 2);
    EXPECT_EQ(words[2], 0xFFFFFCFFu);
}

TEST_F(ModelDrawTest, MaterialOrderOfManyMeshesIsAStableSort)
{
    ModelDescription d;
    d.MaterialOrder = 1;
    // Even materials are opaque and odd ones semi-transparent, so a sort that still set the
    // semi-transparent meshes apart would give a different order.
    for (int i = 0; i < 7; ++i) d.AddMaterial(1, i % 2 == 0 ? 255 : 100);
    for (int f = 0; f < 30; ++f) {
        // The first ten frames are roots and each later one hangs below the frame ten before it,
        // such as 0, 10, 20. Walking the tree would visit frames in another order than their
        // indexes, which ties must follow.
        d.AddFrame(f < 10 ? -1 : f - 10);
        // Nine meshes over seven materials give repeats within a frame: frame 1 gets 5, 1, 4, 0,
        // 3, 6, 2, 5, 1. This tests ties inside a frame as well as between frames.
        for (int j = 0; j < 9; ++j) d.AddMesh(f, (f * 5 + j * 3) % 7);
    }
    const int model = ModelBuilder_CreateModel(d.Build());
    std::vector<int> expected(d.Meshes.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
    // Meshes were added frame by frame, so a stable sort of the indexes 0 to 269 by material keeps
    // ties in frame and mesh order.
    std::stable_sort(expected.begin(), expected.end(),
                     [&d](int a, int b) { return d.Meshes[a].Material < d.Meshes[b].Material; });
    EXPECT_EQ(Draw(model), expected);
}
