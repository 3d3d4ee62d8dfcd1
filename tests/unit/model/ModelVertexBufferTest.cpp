// The vertex-buffer blocks: chains and the block limits, pack-draw copies, the refusals that keep
// indices and blend indices from wrapping, no empty device buffer, teardown on failure, a Model's
// own buffers and the device passes.
#include <iterator>

#include "ModelTestSupport.h"
#include "SystemTestSupport.h"
#include "system/VqLog.h"

using namespace ViRez;
using CountingModelBackEnd::g_Counts;

namespace {

class ModelVertexBufferTest : public ModelTest {
protected:
    static int ChainOf(const MODELBASE_HANDLE_DATA* base, const MODEL_VERTEX_BUFFER_BLOCK* block)
    {
        for (int chain = 0; chain < MODEL_VERTEX_BUFFER_CHAINS; ++chain)
            for (const MODEL_VERTEX_BUFFER_BLOCK* b = base->ChainFirstBlocks[chain]; b != nullptr; b = b->Next)
                if (b == block) return chain;
        return -1;
    }
};

}  // namespace

TEST_F(ModelVertexBufferTest, SevenRigidListsOfSixtyThousandVerticesNeedASecondBlock)
{
    ModelDescription d;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    for (int i = 0; i < 7; ++i) d.AddList(0, 0, 60000, 3);
    const int handle = d.Build();
    ASSERT_GE(handle, 0);
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    MODELBASE_HANDLE_DATA* base = Base(handle);
    EXPECT_EQ(base->VertexBuffersSetUp, 1);
    EXPECT_EQ(base->VertexBufferBlockCount, 2);
    const int chain = (0 * 2 + 0) * 9 + 1;  // rigid, no normal map, one texture set
    EXPECT_EQ(base->ChainBlockCounts[chain], 2);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(base->TriangleLists[i].Block, base->ChainFirstBlocks[chain]) << i;
        EXPECT_EQ(base->TriangleLists[i].BlockFirstVertex, 60000 * i) << i;
        EXPECT_EQ(base->TriangleLists[i].BlockFirstIndex, 3 * i) << i;
    }
    EXPECT_EQ(base->TriangleLists[6].Block, base->ChainLastBlocks[chain]);
    EXPECT_EQ(base->TriangleLists[6].BlockFirstVertex, 0);
    EXPECT_EQ(base->ChainFirstBlocks[chain]->VertexCount, 360000);
    EXPECT_EQ(base->ChainLastBlocks[chain]->Prev, base->ChainFirstBlocks[chain]);
    EXPECT_EQ(g_Counts.ZeroSizedBuffers, 0);
    // Vertex data of list 6 lands at the second block's start, indices relative to the list.
    const auto* vertices = CountingModelBackEnd::BlockVertices(base->ChainLastBlocks[chain]);
    EXPECT_EQ(vertices[59999].X, 59999.0f);
    EXPECT_EQ(CountingModelBackEnd::BlockIndices(base->ChainFirstBlocks[chain])[3 * 5 + 1], 1);
    // Nothing is held in system memory after the hand-over.
    EXPECT_EQ(base->ChainFirstBlocks[chain]->VertexData, nullptr);

    // A second set-up changes nothing; the release empties every chain.
    EXPECT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    EXPECT_EQ(g_Counts.BlockCreates, 2);
    EXPECT_EQ(Model_ReleaseModelBaseVertexBuffer(handle), 0);
    EXPECT_EQ(base->VertexBufferBlockCount, 0);
    EXPECT_EQ(base->ChainFirstBlocks[chain], nullptr);
    EXPECT_EQ(base->TriangleLists[6].Block, nullptr);
    EXPECT_EQ(CountingModelBackEnd::LiveDeviceBuffers(), 0);
    EXPECT_EQ(Model_ReleaseModelBaseVertexBuffer(handle), 0);
}

TEST_F(ModelVertexBufferTest, PackCopiesShiftIndicesAndMatrixNumbers)
{
    ModelDescription d;
    d.PackDraw = 1;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    d.AddList(0, 0, 100, 6, 0, 4);  // rigid: group 1 under pack draw
    d.AddList(0, 1, 10, 3, 10, 3);  // four weights, 10 bones
    d.Lists[0].OutlineIndexCount = 3;
    const int handle = d.Build();
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    const MODELBASE_HANDLE_DATA* base = Base(handle);
    const MODELBASE_TRIANGLE_LIST& rigid = base->TriangleLists[0];
    ASSERT_NE(rigid.Block, nullptr);
    EXPECT_EQ(ChainOf(base, rigid.Block), (1 * 2 + 0) * 9 + 1);
    EXPECT_EQ(rigid.Block->VertexCount, 100 * 4 + 10 * 3);
    EXPECT_EQ(rigid.BlockFirstOutlineIndex, 6 * 4);
    const uint16_t* indices = CountingModelBackEnd::BlockIndices(rigid.Block);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(indices[rigid.BlockFirstIndex + 3 * 6 + k], rigid.Indices[k] + 300) << k;
        EXPECT_EQ(indices[rigid.BlockFirstIndex + k], rigid.Indices[k]) << k;
    }
    EXPECT_EQ(indices[rigid.BlockFirstOutlineIndex + 3 * 3 + 2], rigid.OutlineIndices[2] + 300);
    const auto* vertices = CountingModelBackEnd::BlockVertices(rigid.Block);
    EXPECT_EQ(vertices[3 * 100 + 7].Blend[0], 9);  // copy 3 follows matrix 3
    EXPECT_EQ(vertices[3 * 100 + 7].Copy, 3);

    const MODELBASE_TRIANGLE_LIST& skin = base->TriangleLists[1];
    EXPECT_EQ(skin.Block, rigid.Block);
    const auto& v = vertices[skin.BlockFirstVertex + 2 * 10 + 5];  // copy 2, record 5: matrix 5 first
    EXPECT_EQ(v.Blend[0], 3 * (5 + 2 * 10));

    MODELBASE_TRIANGLE_LIST probe{};
    probe.Kind = MODEL_LIST_SKIN4;
    probe.BoneCount = 30;
    EXPECT_EQ(Model_GetPackBlendIndex(&probe, 5, 2), 195);
}

// Under pack draw a list's copies are bounded by the 54-matrix palette only where a draw fills it
// with them: a weight list is skinned on the processor and drawn as one copy, whatever its copies.
TEST_F(ModelVertexBufferTest, ListsThatWouldWrapOrOverflowGetNoBlock)
{
    ModelDescription d;
    d.PackDraw = 1;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    d.AddMesh(0, 0);
    d.Meshes[1].TexCoordCount = 9;  // past the 54 chains
    struct Case {
        int Kind, Vertices, Indices, Bones, Copies;
        bool Block;
    };
    const Case cases[] = {
        {1, 100, 3, 50, 3, false},       // 150 bones past the 54-matrix palette (3 x 105 would wrap)
        {0, 30000, 3, 0, 3, false},      // 90,000 vertices past 16-bit indices
        {2, 10, 3, 18, 3, true},         // 54 bones: fits
        {0, 10, 3, 0, 0, false},         // no copy at all
        {0, 10, 3, 0, 55, false},        // one matrix a copy: 55 past the palette
        {0, 10, 3, 0, 54, true},         // 54 fit
        {3, 4, 6, 0, 60, true},          // a weight list fills no palette
        {3, 1, 65535, 0, 65536, false},  // 65,535 x 65,536 indices: past a 32-bit count of bytes
    };
    for (const Case& c : cases) d.AddList(0, c.Kind, c.Vertices, c.Indices, c.Bones, c.Copies);
    d.AddList(1, 0, 10, 3, 0, 1);  // nine texture sets
    const int handle = d.Build();
    ASSERT_GE(handle, 0);
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    const MODELBASE_HANDLE_DATA* base = Base(handle);
    const int count = static_cast<int>(std::size(cases));
    for (int i = 0; i < count; ++i) EXPECT_EQ(base->TriangleLists[i].Block != nullptr, cases[i].Block) << i;
    EXPECT_EQ(base->TriangleLists[count].Block, nullptr);
    EXPECT_EQ(base->VertexBufferBlockCount, 3);
    for (int chain = 0; chain < MODEL_VERTEX_BUFFER_CHAINS; ++chain)
        for (const MODEL_VERTEX_BUFFER_BLOCK* b = base->ChainFirstBlocks[chain]; b != nullptr; b = b->Next)
            EXPECT_GT(b->VertexCount, 0);
    // The weight list's room holds its 60 copies, in the rigid chain.
    const MODELBASE_TRIANGLE_LIST& weights = base->TriangleLists[6];
    ASSERT_NE(weights.Block, nullptr);
    EXPECT_EQ(ChainOf(base, weights.Block), (0 * 2 + 0) * 9 + 1);
    EXPECT_EQ(weights.Block->VertexCount, 4 * 60);
    EXPECT_EQ(weights.Block->IndexCount, 6 * 60);
}

TEST_F(ModelVertexBufferTest, APackDrawnListAtTheIndexLimitTakesABlockOfItsOwn)
{
    ModelDescription d;
    d.PackDraw = 1;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    d.AddList(0, 0, 100, 6, 0, 4);
    d.AddList(0, 0, 100, 49152, 0, 16);  // (49,152 + 0) x 16 = 786,432 indices: the limit itself
    d.AddList(0, 0, 100, 6, 0, 4);
    const int handle = d.Build();
    ASSERT_GE(handle, 0);
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    const MODELBASE_HANDLE_DATA* base = Base(handle);
    const int chain = (1 * 2 + 0) * 9 + 1;  // rigid under pack draw: group 1
    ASSERT_EQ(base->ChainBlockCounts[chain], 3);
    const MODELBASE_TRIANGLE_LIST* lists = base->TriangleLists;
    const MODEL_VERTEX_BUFFER_BLOCK* first = base->ChainFirstBlocks[chain];
    ASSERT_EQ(lists[0].Block, first);
    ASSERT_EQ(lists[1].Block, first->Next);
    ASSERT_EQ(lists[2].Block, base->ChainLastBlocks[chain]);
    EXPECT_EQ(first->Next->Next, lists[2].Block);
    // The blocks around it hold their own list only, from their start.
    for (int i : {0, 2}) {
        EXPECT_EQ(lists[i].Block->VertexCount, 400) << i;
        EXPECT_EQ(lists[i].Block->IndexCount, 24) << i;
        EXPECT_EQ(lists[i].BlockFirstVertex, 0) << i;
        EXPECT_EQ(lists[i].BlockFirstIndex, 0) << i;
        const uint16_t* indices = CountingModelBackEnd::BlockIndices(lists[i].Block);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(indices[3 * 6 + k], lists[i].Indices[k] + 300) << i << ' ' << k;
        EXPECT_EQ(CountingModelBackEnd::BlockVertices(lists[i].Block)[399].Copy, 3) << i;
    }
    // The large list fills its block with all 16 copies.
    const MODEL_VERTEX_BUFFER_BLOCK* own = lists[1].Block;
    EXPECT_EQ(own->VertexCount, 1600);
    EXPECT_EQ(own->IndexCount, MODEL_BLOCK_INDEX_LIMIT);
    EXPECT_EQ(lists[1].BlockFirstIndex, 0);
    const uint16_t* indices = CountingModelBackEnd::BlockIndices(own);
    for (int k : {0, 1, 49151}) EXPECT_EQ(indices[15 * 49152 + k], lists[1].Indices[k] + 1500) << k;
    const auto* vertices = CountingModelBackEnd::BlockVertices(own);
    EXPECT_EQ(vertices[1599].Copy, 15);
    EXPECT_EQ(vertices[1599].Blend[0], 45);
    EXPECT_EQ(g_Counts.ZeroSizedBuffers, 0);
    ASSERT_EQ(Model_ReleaseModelBaseVertexBuffer(handle), 0);

    // A device that refuses a buffer that large fails the set-up, writes no log line and leaves
    // nothing.
    CountingModelBackEnd::g_BlockIndexRoom = MODEL_BLOCK_INDEX_LIMIT - 1;
    Log_CloseFile();
    EnableLogFile(1);
    ASSERT_EQ(Log_OpenFile(), 0);
    const size_t logged = SystemTestSupport::LogText().size();
    EXPECT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), -1);
    EXPECT_EQ(SystemTestSupport::LogText().size(), logged);
    Log_CloseFile();
    EXPECT_EQ(base->VertexBuffersSetUp, 0);
    EXPECT_EQ(base->VertexBufferBlockCount, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lists[i].Block, nullptr) << i;
    EXPECT_EQ(CountingModelBackEnd::LiveDeviceBuffers(), 0);
}

TEST_F(ModelVertexBufferTest, NoDeviceBufferIsEverEmpty)
{
    ModelDescription d;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    for (int i = 0; i < 3; ++i) d.AddList(0, 0, 10, 3);
    const int handle = d.Build();
    MODELBASE_HANDLE_DATA* base = Base(handle);
    // A loader's list without indices, first in its chain, and one without indices last.
    base->TriangleLists[0].IndexCount = 0;
    base->TriangleLists[2].IndexCount = 0;
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    EXPECT_EQ(g_Counts.ZeroSizedBuffers, 0);
    EXPECT_EQ(base->TriangleLists[0].Block, nullptr);
    ASSERT_NE(base->TriangleLists[1].Block, nullptr);
    EXPECT_EQ(base->TriangleLists[1].BlockFirstVertex, 0);
    EXPECT_EQ(base->TriangleLists[2].Block, nullptr);
    EXPECT_EQ(base->VertexBufferBlockCount, 1);
    EXPECT_EQ(base->VertexBuffersSetUp, 1);

    // A list with outline indices only keeps its place: its outline is drawn from the block.
    ASSERT_EQ(Model_ReleaseModelBaseVertexBuffer(handle), 0);
    MODELBASE_TRIANGLE_LIST& outlineOnly = base->TriangleLists[2];
    const uint16_t outline[3] = {2, 1, 0};
    outlineOnly.OutlineIndexCount = 3;
    outlineOnly.OutlineIndices = const_cast<uint16_t*>(outline);
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    ASSERT_EQ(outlineOnly.Block, base->TriangleLists[1].Block);
    EXPECT_EQ(outlineOnly.BlockFirstVertex, 10);
    EXPECT_EQ(outlineOnly.BlockFirstIndex, 3);
    EXPECT_EQ(outlineOnly.BlockFirstOutlineIndex, 3);
    EXPECT_EQ(outlineOnly.Block->IndexCount, 6);
    EXPECT_EQ(CountingModelBackEnd::BlockIndices(outlineOnly.Block)[4], 1);
    ASSERT_EQ(Model_ReleaseModelBaseVertexBuffer(handle), 0);
    outlineOnly.OutlineIndexCount = 0;
    outlineOnly.OutlineIndices = nullptr;

    // A base without lists: set up, no blocks.
    ModelDescription empty;
    empty.AddFrame(-1);
    const int bare = empty.Build();
    EXPECT_EQ(Model_SetupModelBaseVertexBuffer(bare, 1, 0), 0);
    EXPECT_EQ(Base(bare)->VertexBuffersSetUp, 1);
    EXPECT_EQ(Base(bare)->VertexBufferBlockCount, 0);
}

TEST_F(ModelVertexBufferTest, AFailedCreationTearsEverythingDownAndTheNextSetUpStartsFresh)
{
    ModelDescription d;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    d.AddMesh(0, 0);
    d.Meshes[1].TexCoordCount = 2;
    d.AddList(0, 0, 10, 3);
    d.AddList(0, 1, 10, 3, 4);
    d.AddList(1, 0, 10, 3);
    const int handle = d.Build();
    MODELBASE_HANDLE_DATA* base = Base(handle);
    for (int failAfter = 0; failAfter < 3; ++failAfter) {
        CountingModelBackEnd::g_FailBlockCreationAfter = failAfter;
        EXPECT_EQ(Model_SetupModelBaseVertexBuffer(handle, 7, 0), -1) << failAfter;
        EXPECT_EQ(base->VertexBuffersSetUp, 0);
        EXPECT_EQ(base->VertexBufferBlockCount, 0);
        for (int chain = 0; chain < MODEL_VERTEX_BUFFER_CHAINS; ++chain) {
            EXPECT_EQ(base->ChainFirstBlocks[chain], nullptr);
            EXPECT_EQ(base->ChainBlockCounts[chain], 0);
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(base->TriangleLists[i].Block, nullptr);
        EXPECT_EQ(CountingModelBackEnd::LiveDeviceBuffers(), 0);
    }
    EXPECT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    EXPECT_EQ(base->VertexBufferBlockCount, 3);
    EXPECT_EQ(base->VertexBufferSetupValue, 1);
}

TEST_F(ModelVertexBufferTest, ModelsGetOwnBuffersForShapeMeshesAndLoseThemWithTheBase)
{
    ModelDescription d;
    d.AddFrame(-1);
    d.AddFrame(0);
    d.Frames[1].ShapeCount = 1;
    d.AddMesh(0, 0);
    d.AddMesh(1, 0);
    d.AddMesh(1, 0);
    d.Meshes[1].HasShapes = 1;
    d.AddList(0, 0, 10, 3);
    d.AddList(1, 0, 10, 3);
    d.AddList(1, 1, 10, 3, 2);
    d.AddList(2, 0, 10, 3);
    const int handle = d.Build();
    const int early = ModelBuilder_CreateModel(handle);
    EXPECT_EQ(Model_SetupAllVertexBuffers(0), 0);
    EXPECT_EQ(g_Counts.ModelBuffers, 2);  // the two lists of the shape mesh
    MODEL_HANDLE_DATA* model = Model(early);
    EXPECT_NE(model->TriangleLists[1].Buffer->VertexBuffer, nullptr);
    EXPECT_NE(model->TriangleLists[2].Buffer->VertexBuffer, nullptr);
    EXPECT_EQ(model->TriangleLists[0].Buffer->VertexBuffer, nullptr);
    EXPECT_EQ(model->ShapesChanged, 1);
    EXPECT_EQ(model->Frames[1].ShapeChanged, 1);
    EXPECT_EQ(model->Frames[0].ShapeChanged, 0);

    // A Model made after the set-up gets its own buffers at once.
    const int late = ModelBuilder_CreateModel(handle);
    EXPECT_EQ(g_Counts.ModelBuffers, 4);
    EXPECT_EQ(Model_ReleaseModelVertexBuffer(late), 0);
    EXPECT_EQ(g_Counts.ModelBufferReleases, 2);

    // The device passes: everything released, then set up again.
    EXPECT_EQ(Model_ReleaseAllVertexBuffers(), 0);
    EXPECT_EQ(CountingModelBackEnd::LiveDeviceBuffers(), 0);
    EXPECT_EQ(Base(handle)->VertexBuffersSetUp, 0);
    EXPECT_EQ(Model_SetupAllVertexBuffers(0), 0);
    EXPECT_EQ(Base(handle)->VertexBuffersSetUp, 1);
    EXPECT_NE(Model(late)->TriangleLists[1].Buffer->VertexBuffer, nullptr);
    ASSERT_EQ(Handle_Delete(early), 0);
    EXPECT_EQ(Model_SetupModelVertexBuffer(early, 0), -1);
}

TEST_F(ModelVertexBufferTest, OtherApisAndDevicesWithoutShaderModel2BuildNothing)
{
    ModelDescription d;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    d.AddList(0, 0, 10, 3);
    const int handle = d.Build();
    g_GraphicsApi = GRAPHICS_API_NONE;
    EXPECT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    EXPECT_EQ(Base(handle)->VertexBuffersSetUp, 0);
    g_GraphicsApi = GRAPHICS_API_D3D9;  // no Direct3D 9 device with shader model 2 vertex processing
    EXPECT_EQ(Model_SetupModelBaseVertexBuffer(handle, 1, 0), 0);
    EXPECT_EQ(Base(handle)->VertexBuffersSetUp, 0);
    g_GraphicsApi = GRAPHICS_API_D3D11;
    EXPECT_EQ(Model_GetBackEnd(GRAPHICS_API_D3D11), &CountingModelBackEnd::g_Ops);
    EXPECT_EQ(Model_GetBackEnd(GRAPHICS_API_NONE), nullptr);
}
