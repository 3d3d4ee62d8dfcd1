// Model vertex buffers on Direct3D 9 (recording fake with buffers behind it): the six layouts and
// their agreement with the back end's declarations, the device check, the buffers' creation
// arguments and contents, pack-draw copies, teardown after a failure, a Model's own buffers.
#include "ModelD3D9TestSupport.h"

using namespace ViRez;

namespace {

using ModelD3D9BufferTest = ModelD3D9Test;

}  // namespace

// The sizes are checked twice, against a fixed table and against the declarations the back end
// draws with, over three weight groups, with and without a normal map, and zero to eight texture
// coordinate sets. A new layout, or a member moved within one, has to change in the model code, in
// the declarations and here together.
TEST(ModelD3D9Layout, SizesFvfCodesAndDeclarationsAgree)
{
    struct Fvf {
        int Sets;
        uint32_t Code;
    };
    // Each set adds one to the count held from bit 8 and puts a 2, meaning four floats, in its own
    // two bits from bit 16. Two sets give 0x200 + 0x20000 + 0x80000 = 0xA0200, which is then
    // joined to the fixed 0xD2.
    for (const Fvf& f : {Fvf{0, 0xD2}, Fvf{1, 0xD2 | 0x20100}, Fvf{2, 0xD2 | 0xA0200}, Fvf{8, 0xD2 | 0xAAAA0800}})
        EXPECT_EQ(Model_D3D9_GetLayoutFvf(0, 0, f.Sets), f.Code) << f.Sets;
    // Layouts with blend weights or a normal map answer 0, which means they have no FVF code and
    // are described by a declaration alone.
    EXPECT_EQ(Model_D3D9_GetLayoutFvf(1, 0, 1), 0u);
    EXPECT_EQ(Model_D3D9_GetLayoutFvf(0, 1, 1), 0u);
    // Vertex sizes without texture coordinates, indexed by weight group and then by normal map.
    // Tangent and binormal add 24 bytes to the weighted layouts (52 to 76, 72 to 96), and going
    // from four to eight weights adds 20: four index bytes and four floats.
    const int base[3][2] = {{64, 56}, {52, 76}, {72, 96}};
    for (int group = 0; group < 3; ++group) {
        for (int normalMap = 0; normalMap < 2; ++normalMap) {
            for (int n = 0; n <= 8; ++n) {
                const int size = Model_D3D9_GetVertexSize(group, normalMap, n);
                // Each set is four floats, so four weights with one set and no normal map take 52
                // + 16 = 68 bytes.
                EXPECT_EQ(size, base[group][normalMap] + 16 * n) << group << normalMap << n;
                // The back end's declaration of the same layout: each element where the layout
                // writes it, and the declaration covers the vertex (the rigid layout without
                // normal map is 32 bytes longer than its elements).
                D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
                // The declarations are numbered with the set count running fastest: nine per
                // group, 27 per normal map choice. Eight weights with a normal map and eight sets
                // is 27 + 18 + 8 = 53, the last one.
                const int count =
                    Graphics_D3D9_VertexDeclarations_ModelElements(normalMap * 27 + group * 9 + n, elements);
                // The lookup takes no set count, because the sets come last in the vertex and
                // leave the other offsets alone.
                const MODEL_D3D9_VERTEX_LAYOUT* layout = Model_D3D9_GetVertexLayout(group, normalMap);
                ASSERT_NE(layout, nullptr);
                int end = 0;
                for (int e = 0; e < count; ++e) {
                    const D3DVERTEXELEMENT9& el = elements[e];
                    // Offset is an unsigned 16-bit field, so it cannot equal -1: a usage the
                    // switch doesn't know also fails the offset comparison below.
                    int expected = -1;
                    switch (el.Usage) {
                    case D3DDECLUSAGE_POSITION: expected = layout->Position; break;
                    case D3DDECLUSAGE_BLENDINDICES:
                        // Usage index 0 holds the first four matrix indices and the next index the
                        // second four; the weights are split the same way.
                        expected = el.UsageIndex == 0 ? layout->BlendIndices0 : layout->BlendIndices4;
                        break;
                    case D3DDECLUSAGE_BLENDWEIGHT:
                        expected = el.UsageIndex == 0 ? layout->BlendWeights0 : layout->BlendWeights4;
                        break;
                    case D3DDECLUSAGE_TANGENT: expected = layout->Tangent; break;
                    case D3DDECLUSAGE_BINORMAL: expected = layout->Binormal; break;
                    case D3DDECLUSAGE_NORMAL: expected = layout->Normal; break;
                    case D3DDECLUSAGE_COLOR: expected = el.UsageIndex == 0 ? layout->Diffuse : layout->Specular; break;
                    case D3DDECLUSAGE_TEXCOORD: expected = layout->TexCoords + 16 * el.UsageIndex; break;
                    default: ADD_FAILURE() << "usage " << int(el.Usage);
                    }
                    EXPECT_EQ(el.Offset, expected) << group << normalMap << n << " usage " << int(el.Usage);
                    // The 4-byte case covers the packed colours and the four matrix indices stored
                    // as bytes.
                    const int bytes = el.Type == D3DDECLTYPE_FLOAT4 ? 16 : el.Type == D3DDECLTYPE_FLOAT3 ? 12 : 4;
                    // Taking the maximum keeps the check independent of the order in which the
                    // elements are declared.
                    end = std::max(end, el.Offset + bytes);
                }
                // With two sets the rigid elements end at 32 + 2 * 16 = 64 and the vertex is 96
                // bytes, hence the 32 added. For the other five layouts the last element ends
                // exactly at the vertex size.
                EXPECT_EQ(end + (group == 0 && normalMap == 0 ? 32 : 0), size) << group << normalMap << n;
            }
        }
    }
    // Each of these is one past the end of a single range (group, set count, normal map), and the
    // answer is size 0.
    EXPECT_EQ(Model_D3D9_GetVertexSize(3, 0, 0), 0);
    EXPECT_EQ(Model_D3D9_GetVertexSize(0, 0, 9), 0);
    EXPECT_EQ(Model_D3D9_GetVertexSize(0, 2, 0), 0);
}

// Builds one base with four lists of different kinds, then reads the fake's buffer memory byte by
// byte. The offsets below are written out as numbers on purpose of the comparison: a changed
// layout shows up here even if the writer and the layout table still agree with each other.
TEST_F(ModelD3D9BufferTest, BlocksAreWriteOnlyDefaultBuffersFilledOnceInTheirLayouts)
{
    Description d;
    d.Mesh(0, 2);
    d.List(0, 10, 6, 0, 1, 3);  // rigid, two sets: 96-byte vertices with an FVF code
    d.Mesh(1, 8);
    d.List(2, 5, 3, 2);  // eight weights with a normal map, eight sets: 224 bytes
    d.Mesh(0, 1);
    d.List(1, 4, 3, 3);  // four weights, one set: 68 bytes
    d.Mesh(0, 1);
    d.List(3, 4, 3, 2);  // weight lists get no block
    const int handle = d.Build();
    ASSERT_GE(handle, 0);
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), 0);
    MODELBASE_HANDLE_DATA* base = Base(handle);
    EXPECT_EQ(base->VertexBuffersSetUp, 1);
    // Three lists with three different vertex sizes need three blocks; the weight list is left out
    // without making the setup fail.
    EXPECT_EQ(base->VertexBufferBlockCount, 3);
    EXPECT_EQ(base->TriangleLists[3].Block, nullptr);

    struct Expected {
        int List;
        int VertexSize;
        uint32_t Fvf;
        size_t IndexBytes;
    };
    // The sizes follow from the layout table: 64 + 2 * 16 = 96, 96 + 8 * 16 = 224 and 52 + 16 =
    // 68. Index bytes are two per index, so 18 stands for nine indices and 6 for three.
    for (const Expected& e : {Expected{0, 96, 0xD2 | 0xA0200, 18}, Expected{1, 224, 0, 6}, Expected{2, 68, 0, 6}}) {
        const MODELBASE_TRIANGLE_LIST& list = base->TriangleLists[e.List];
        ASSERT_NE(list.Block, nullptr) << e.List;
        EXPECT_EQ(list.Block->VertexSize, e.VertexSize) << e.List;
        const MODEL_D3D9_VERTEX_BUFFER_OBJECTS* objects = Objects(list.Block);
        EXPECT_EQ(objects->Fvf, e.Fvf) << e.List;
        const FakeD3D9::BufferRecordData* vb = Data(objects->VertexBuffer);
        const FakeD3D9::BufferRecordData* ib = Data(objects->IndexBuffer);
        ASSERT_TRUE(vb != nullptr && ib != nullptr) << e.List;
        // Comparing with one list's vertex count works because each block here holds a single
        // list; the first needs 96 * 10 = 960 bytes.
        EXPECT_EQ(vb->Bytes.size(), static_cast<size_t>(e.VertexSize) * list.VertexCount) << e.List;
        EXPECT_EQ(vb->Usage, D3DUSAGE_WRITEONLY);
        // The fake's Format field holds the FVF code for a vertex buffer and the index format for
        // an index buffer. A block drawn through a declaration is created with FVF 0.
        EXPECT_EQ(vb->Format, e.Fvf);
        EXPECT_EQ(vb->Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(ib->Bytes.size(), e.IndexBytes) << e.List;
        EXPECT_EQ(ib->Usage, D3DUSAGE_WRITEONLY);
        EXPECT_EQ(ib->Format, static_cast<DWORD>(D3DFMT_INDEX16));
        EXPECT_EQ(ib->Pool, D3DPOOL_DEFAULT);
        // Filled while locked once, unlocked at the hand-over; no data pointers kept.
        EXPECT_EQ(vb->Locks, 1);
        EXPECT_EQ(vb->Unlocks, 1);
        EXPECT_EQ(ib->Locks, 1);
        EXPECT_EQ(ib->Unlocks, 1);
        EXPECT_EQ(list.Block->VertexData, nullptr);
    }

    // The rigid list: list vertex i is mesh vertex i mod 4 at (i, 0, 0), normal (0, 0, 1), colours
    // 10 20 30 40, set k = (i mod 4, k, 1, 1); its last 32 bytes are never written.
    const FakeD3D9::BufferRecordData* rigid = Data(Objects(base->TriangleLists[0].Block)->VertexBuffer);
    for (int i = 0; i < 10; ++i) {
        const size_t v = 96u * i;
        EXPECT_EQ(At<float>(rigid, v), static_cast<float>(i));
        // The normal follows the 12-byte position, so its z is at 12 + 8 = 20.
        EXPECT_EQ(At<float>(rigid, v + 20), 1.0f);
        // The four colour bytes lie in memory as 10 20 30 40, which a little-endian 32-bit read
        // returns in reverse order.
        EXPECT_EQ(At<uint32_t>(rigid, v + 24), 0x40302010u);
        EXPECT_EQ(At<uint32_t>(rigid, v + 28), 0x40302010u);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(At<float>(rigid, v + 32 + 16 * k), static_cast<float>(i % 4));
            EXPECT_EQ(At<float>(rigid, v + 36 + 16 * k), static_cast<float>(k));
            EXPECT_EQ(At<float>(rigid, v + 40 + 16 * k), 1.0f);
            EXPECT_EQ(At<float>(rigid, v + 44 + 16 * k), 1.0f);
        }
        // Bytes the writer leaves alone read 0xCD here, so a write past the second set, which ends
        // at byte 64, would be noticed.
        for (size_t b = 64; b < 96; ++b) EXPECT_EQ(rigid->Bytes[v + b], 0xCD) << i;
    }
    const FakeD3D9::BufferRecordData* rigidIndices = Data(Objects(base->TriangleLists[0].Block)->IndexBuffer);
    // The nine indices are 0 to 5 followed by 0, 1, 2.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(At<uint16_t>(rigidIndices, 2u * k), k < 6 ? k : k - 6);

    // Eight weights with a normal map: indices (three times the matrix number) at 12 and 16,
    // weights at 20 and 36, tangent 52, binormal 64, normal 76, colours 88 and 92, sets from 96.
    const FakeD3D9::BufferRecordData* eight = Data(Objects(base->TriangleLists[1].Block)->VertexBuffer);
    for (int i = 0; i < 5; ++i) {
        const size_t v = 224u * i;
        EXPECT_EQ(At<float>(eight, v), static_cast<float>(i));
        // The bones alternate with the vertex and the weight slot: vertex 3, slot 2 gives matrix
        // (3 + 2) % 2 = 1, stored as 3. All eight slots are in consecutive bytes, 12 to 19.
        for (int j = 0; j < 8; ++j) EXPECT_EQ(eight->Bytes[v + 12 + j], 3 * ((i + j) % 2)) << i << j;
        EXPECT_EQ(At<float>(eight, v + 20), 1.0f);
        EXPECT_EQ(At<float>(eight, v + 24), 0.0f);
        // Tangent, binormal and normal are the x, y and z axes, so their ones are at 52, 64 + 4 =
        // 68 and 76 + 8 = 84. Swapping two of the vectors would fail.
        EXPECT_EQ(At<float>(eight, v + 52), 1.0f);
        EXPECT_EQ(At<float>(eight, v + 68), 1.0f);
        EXPECT_EQ(At<float>(eight, v + 84), 1.0f);
        EXPECT_EQ(At<uint32_t>(eight, v + 88), 0x40302010u);
        // The last set starts at 96 + 16 * 7 = 208; its fourth float at 220 fills the vertex
        // exactly to 224.
        EXPECT_EQ(At<float>(eight, v + 96 + 16 * 7 + 4), 7.0f);
        EXPECT_EQ(At<float>(eight, v + 96 + 16 * 7 + 12), 1.0f);
    }

    // Without programmable shaders only the rigid layout without normal map gets buffers.
    EXPECT_EQ(Model_ReleaseModelBaseVertexBuffer(handle), 0);
    // The setting is read when the blocks are built, so the old blocks are released first and the
    // setup is run again on the same handle. Lists left without a block still count as success.
    g_GraphicsSettings.ProgrammableShaders = 0;
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), 0);
    EXPECT_EQ(base->VertexBufferBlockCount, 1);
    EXPECT_NE(base->TriangleLists[0].Block, nullptr);
    EXPECT_EQ(base->TriangleLists[1].Block, nullptr);
    EXPECT_EQ(base->TriangleLists[2].Block, nullptr);
}

// The hardware path is required, and on top of it either the shader 2.0 flags or a reported vertex
// shader version of 2.0 is enough. Going without buffers is a normal outcome: setup returns 0 and
// leaves VertexBuffersSetUp at 0.
TEST_F(ModelD3D9BufferTest, NoBuffersWithoutTheHardwarePathOrShaderModel2)
{
    Description d;
    d.Mesh(0, 1);
    d.List(0, 4, 3);
    const int handle = d.Build();
    struct Case {
        int HardwarePath, Shader20, CapsVersion2, Built;
    };
    // The first case has full shader support but no hardware path, the second the path but no
    // shader support; the last two each supply just one of the two signs of support.
    for (const Case& c : {Case{0, 1, 1, 0}, Case{1, 0, 0, 0}, Case{1, 1, 0, 1}, Case{1, 0, 1, 1}}) {
        g_GraphicsSettings.HardwarePath = c.HardwarePath;
        g_D3D9DeviceCaps.VertexShader20 = g_D3D9DeviceCaps.PixelShader20 = c.Shader20;
        g_D3D9DeviceCaps.Caps.VertexShaderVersion = c.CapsVersion2 != 0 ? D3DVS_VERSION(2, 0) : D3DVS_VERSION(1, 1);
        // Clearing the log makes the creation count below belong to this case alone.
        FakeD3D9::g_Log.clear();
        EXPECT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), 0);
        EXPECT_EQ(Base(handle)->VertexBuffersSetUp, c.Built);
        EXPECT_EQ(FakeD3D9::Count("CreateVertexBuffer"), c.Built);
        // Releasing returns 0 even for a base that got no buffers.
        EXPECT_EQ(Model_ReleaseModelBaseVertexBuffer(handle), 0);
    }
    g_GraphicsSettings.HardwarePath = 1;
}

// Setup is all or nothing: when any of the four buffer calls fails partway, the blocks already
// finished are undone as well, and the same handle can be set up again later. The two meshes
// differ in their set count, which gives two blocks.
TEST_F(ModelD3D9BufferTest, AFailureReleasesEveryBufferMadeSoFar)
{
    Description d;
    d.Mesh(0, 1);
    d.List(0, 4, 3);
    d.Mesh(0, 2);
    d.List(0, 4, 3);
    const int handle = d.Build();
    for (const char* failing : {"CreateVertexBuffer", "VertexBuffer::Lock", "CreateIndexBuffer", "IndexBuffer::Lock"}) {
        // The records outlive the buffers they describe, so those of the previous round have to go
        // before this round's are judged.
        FakeD3D9::g_Buffers.clear();
        // The second block's call fails.
        FakeD3D9::g_NextResults[failing] = {D3D_OK, D3DERR_OUTOFVIDEOMEMORY};
        EXPECT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), -1) << failing;
        // Drops scripted results that were not used up, which would otherwise be answered to the
        // next round's calls.
        FakeD3D9::g_NextResults.clear();
        EXPECT_EQ(Base(handle)->VertexBuffersSetUp, 0) << failing;
        EXPECT_EQ(Base(handle)->VertexBufferBlockCount, 0) << failing;
        EXPECT_EQ(Base(handle)->TriangleLists[0].Block, nullptr) << failing;
        // Without this, the loop below would pass trivially if no buffer had been made at all.
        EXPECT_FALSE(FakeD3D9::g_Buffers.empty()) << failing;
        for (const FakeD3D9::BufferRecord& b : FakeD3D9::g_Buffers) {
            EXPECT_TRUE(b.Data->Released) << failing;
            // A buffer still locked when the other call fails has to be unlocked before it is
            // released.
            EXPECT_EQ(b.Data->Locks, b.Data->Unlocks) << failing;
        }
    }
    // After four failed attempts the handle carries nothing over, and an ordinary setup builds
    // both blocks.
    FakeD3D9::g_Buffers.clear();
    EXPECT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), 0);
    EXPECT_EQ(Base(handle)->VertexBufferBlockCount, 2);
}

// In a pack draw several copies of a list are drawn at once, so each copy's vertices are stored
// separately with matrix numbers shifted by copy times bones per copy.
TEST_F(ModelD3D9BufferTest, PackCopiesCarryTheirOwnMatrixNumbers)
{
    Description d;
    d.PackDraw = 1;
    d.Mesh(0, 0);
    d.List(0, 4, 3, 0, 3);  // rigid: written in the four-weight layout, weight 1 on matrix 3c
    d.List(1, 2, 3, 2, 2);  // four weights, two bones: copy 1 uses matrices 2 and 3
    const int handle = d.Build();
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), 0);
    const MODELBASE_HANDLE_DATA* base = Base(handle);
    const MODELBASE_TRIANGLE_LIST& rigid = base->TriangleLists[0];
    const MODELBASE_TRIANGLE_LIST& skin = base->TriangleLists[1];
    // Written in the four-weight layout, the rigid list has the same vertex format as the skinned
    // one, and both land in one block. Each is then found through its BlockFirstVertex.
    ASSERT_EQ(rigid.Block, skin.Block);
    EXPECT_EQ(rigid.Block->VertexSize, 52);
    const FakeD3D9::BufferRecordData* vb = Data(Objects(rigid.Block)->VertexBuffer);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 4; ++i) {
            // The copies follow one another, four vertices each: vertex 1 of copy 2 is the ninth
            // after the list's first.
            const size_t v = 52u * (rigid.BlockFirstVertex + 4 * c + i);
            // The stored index is three times the matrix number, so copy 2 holds 6; the full
            // weight sits in the first slot.
            EXPECT_EQ(vb->Bytes[v + 12], 3 * c) << c << i;
            EXPECT_EQ(vb->Bytes[v + 13], 0) << c << i;
            EXPECT_EQ(At<float>(vb, v + 16), 1.0f);
            EXPECT_EQ(At<float>(vb, v), static_cast<float>(i));
        }
    }
    // Copy 1 of the two-bone list uses matrices 2 and 3, stored as 6 and 9. For vertex 0 the four
    // index bytes are 6, 9, 6, 9.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(vb->Bytes[52u * (skin.BlockFirstVertex + 2 * c + i) + 12 + j], 3 * ((i + j) % 2 + 2 * c));
}

// Shapes move vertices per Model, so lists of a mesh with shapes can't draw from the base's shared
// block and get a buffer of their own, while other lists keep using the block.
TEST_F(ModelD3D9BufferTest, ShapeMeshesGetDynamicModelBuffers)
{
    Description d;
    d.Frames[0].ShapeCount = 1;
    d.Mesh(0, 1, 1);
    d.List(0, 4, 3);
    d.List(1, 4, 3, 2);
    d.Mesh(0, 1);
    d.List(0, 4, 3);
    const int handle = d.Build();
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), 0);
    const size_t before = FakeD3D9::g_Buffers.size();
    const int model = ModelBuilder_CreateModel(handle);
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA* record = Model_GetModelRecord(model, 0);
    // Creating the Model makes one buffer for each of the two lists on the shape mesh and none for
    // the third list.
    ASSERT_EQ(FakeD3D9::g_Buffers.size(), before + 2);
    const MODELBASE_HANDLE_DATA* base = Base(handle);
    for (int i = 0; i < 2; ++i) {
        const FakeD3D9::BufferRecordData* own = Data(record->TriangleLists[i].Buffer->VertexBuffer);
        ASSERT_NE(own, nullptr) << i;
        // The dynamic usage is needed because these buffers are rewritten with a discarding lock,
        // which Direct3D 9 allows only on dynamic buffers.
        EXPECT_EQ(own->Usage, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
        EXPECT_EQ(own->Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(own->Bytes.size(), static_cast<size_t>(base->TriangleLists[i].Block->VertexSize) * 4);
        // Size per vertex and FVF code match the base's block, so either buffer can be drawn with
        // the same vertex format.
        EXPECT_EQ(own->Format, Objects(base->TriangleLists[i].Block)->Fvf);
    }
    EXPECT_EQ(record->TriangleLists[2].Buffer->VertexBuffer, nullptr);
    // The mark makes the next shape refresh fill the new buffers.
    EXPECT_EQ(record->ShapesChanged, 1);

    // A creation that fails is not reported and still marks the shapes changed.
    EXPECT_EQ(Model_ReleaseModelVertexBuffer(model), 0);
    EXPECT_EQ(record->TriangleLists[0].Buffer->VertexBuffer, nullptr);
    record->ShapesChanged = 0;
    // A lasting result fails every creation until it is cleared, unlike the scripted results,
    // which are used up one per call.
    FakeD3D9::g_Results["CreateVertexBuffer"] = D3DERR_OUTOFVIDEOMEMORY;
    EXPECT_EQ(Model_SetupModelVertexBuffer(model, 0), 0);
    FakeD3D9::g_Results.clear();
    EXPECT_EQ(record->TriangleLists[0].Buffer->VertexBuffer, nullptr);
    EXPECT_EQ(record->ShapesChanged, 1);

    // Device loss: everything released, and made again after the rebuild.
    EXPECT_EQ(Model_SetupModelVertexBuffer(model, 0), 0);
    EXPECT_EQ(Model_ReleaseAllVertexBuffers(), 0);
    for (const FakeD3D9::BufferRecord& b : FakeD3D9::g_Buffers) EXPECT_TRUE(b.Data->Released);
    EXPECT_EQ(Model_SetupAllVertexBuffers(0), 0);
    EXPECT_NE(record->TriangleLists[1].Buffer->VertexBuffer, nullptr);
}

// A pack-drawn base draws several copies of a list from one buffer: a Model buffer of one copy
// would be read past its end, so the Models of such a base draw from the base's block.
TEST_F(ModelD3D9BufferTest, APackDrawnBaseGivesItsModelsNoBuffersOfTheirOwn)
{
    // The base has both a shape mesh, which would normally earn a Model buffer, and pack drawing,
    // which rules it out.
    Description d;
    d.PackDraw = 1;
    d.Frames[0].ShapeCount = 1;
    d.Mesh(0, 1, 1);
    d.List(0, 4, 3, 0, 3);
    d.List(1, 4, 3, 2, 2);
    const int handle = d.Build();
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), 0);
    ASSERT_NE(Base(handle)->TriangleLists[0].Block, nullptr);
    const size_t before = FakeD3D9::g_Buffers.size();
    const int model = ModelBuilder_CreateModel(handle);
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA* record = Model_GetModelRecord(model, 0);
    EXPECT_EQ(Model_SetupModelVertexBuffer(model, 0), 0);
    EXPECT_EQ(FakeD3D9::g_Buffers.size(), before);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(record->TriangleLists[i].Buffer->VertexBuffer, nullptr) << i;
    // Nothing was attempted, so the shapes stay unmarked; a creation that fails does set the mark.
    EXPECT_EQ(record->ShapesChanged, 0);
}

// One function writes the shape result and picks its target per list: the Model's vertex buffer if
// there is one, otherwise the positions in system memory. The rigid, skinned and weight lists are
// taken through it in turn.
TEST_F(ModelD3D9BufferTest, ShapeVerticesGoToTheModelBufferOrTheFixedRoutesPositions)
{
    Description d;
    d.Frames[0].ShapeCount = 1;
    d.Mesh(0, 1, 1);
    d.List(0, 4, 3);
    d.List(1, 4, 3, 2);
    d.List(3, 4, 3, 2);
    const int handle = d.Build();
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), 0);
    const int model = ModelBuilder_CreateModel(handle);
    MODEL_HANDLE_DATA* record = Model_GetModelRecord(model, 0);
    const MODELBASE_HANDLE_DATA* base = Base(handle);
    ASSERT_NE(g_GraphicsSettings.ProgrammableShaders, 0);
    // The mesh's work array: vertex v moved to (10 + v, 20, 30) with normal (0, 1, 0).
    MODEL_SHAPE_VERTEX work[4];
    for (int v = 0; v < 4; ++v) work[v] = MODEL_SHAPE_VERTEX{{10.0f + v, 20, 30}, {0, 1, 0}};

    // Setup and Model creation may have locked buffers too; only the writes below are to be
    // counted.
    FakeD3D9::g_Log.clear();
    for (int i = 0; i < 2; ++i)
        Model_D3D9_WriteShapeList(base, &base->TriangleLists[i], &record->TriangleLists[i], work);
    const auto locks = FakeD3D9::Calls("VertexBuffer::Lock");
    ASSERT_EQ(locks.size(), 2u);
    // The log keeps numbers as decimal text, so the flag is compared as a string. A discarding
    // lock gives up the old contents, so the whole vertex has to be written again; that is why
    // colours and matrix indices are checked below as well as positions.
    for (const auto& call : locks) EXPECT_EQ(call.Args[2], std::to_string(D3DLOCK_DISCARD));
    EXPECT_EQ(FakeD3D9::Count("VertexBuffer::Unlock"), 2);
    const FakeD3D9::BufferRecordData* rigid = Data(record->TriangleLists[0].Buffer->VertexBuffer);
    const FakeD3D9::BufferRecordData* skin = Data(record->TriangleLists[1].Buffer->VertexBuffer);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(At<float>(rigid, 80u * v), 10.0f + v);  // rigid, one set: 80-byte vertices
        EXPECT_EQ(At<float>(rigid, 80u * v + 16), 1.0f);  // the work normal
        EXPECT_EQ(At<uint32_t>(rigid, 80u * v + 24), 0x40302010u);
        EXPECT_EQ(At<float>(skin, 68u * v + 4), 20.0f);  // four weights, one set: 68 bytes
        EXPECT_EQ(skin->Bytes[68u * v + 12], 3 * (v % 2));
        EXPECT_EQ(At<float>(skin, 68u * v + 36), 1.0f);
    }

    // A weight list is drawn from system memory whatever the shaders: with programmable shaders
    // on, its shape positions take the positions all the same (at byte 0 of its records).
    const MODELBASE_TRIANGLE_LIST& weights = base->TriangleLists[2];
    EXPECT_EQ(weights.Block, nullptr);
    const int stride = Model_GetListPositionStride(&weights);
    // The 16 spare bytes leave room for rounding the start up to a 16-byte boundary, which the
    // writer does as well.
    std::vector<uint8_t> weightPositions(static_cast<size_t>(stride) * 4 + 16, 0);
    record->TriangleLists[2].ShapePositions = weightPositions.data();
    Model_D3D9_WriteShapeList(base, &weights, &record->TriangleLists[2], work);
    // Rounds up to the next multiple of 16: an address ending in 8 moves on by 8, and an aligned
    // one stays.
    const auto first = (reinterpret_cast<uintptr_t>(weightPositions.data()) + 15) & ~static_cast<uintptr_t>(15);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(reinterpret_cast<const float*>(first + static_cast<uintptr_t>(stride) * v)[0], 10.0f + v) << v;
    // The vector belongs to this test, so the record must not keep pointing into it.
    record->TriangleLists[2].ShapePositions = nullptr;

    // A failed lock writes nothing.
    FakeD3D9::g_NextResults["VertexBuffer::Lock"] = {D3DERR_INVALIDCALL};
    // A value different from the stored 10 makes an unwanted write visible.
    work[0].Position[0] = 99.0f;
    Model_D3D9_WriteShapeList(base, &base->TriangleLists[0], &record->TriangleLists[0], work);
    EXPECT_EQ(At<float>(rigid, 0), 10.0f);

    // Without programmable shaders the skinned list is drawn by the fixed-function route: with no
    // Model buffer its shape positions take the positions (kind 1: at byte 16 of 48-byte records).
    g_GraphicsSettings.ProgrammableShaders = 0;
    // The Model buffer has to go first, since the writer prefers it over the shape positions.
    EXPECT_EQ(Model_ReleaseModelVertexBuffer(model), 0);
    std::vector<uint8_t> shapePositions(48 * 4 + 16, 0);
    record->TriangleLists[1].ShapePositions = shapePositions.data();
    Model_D3D9_WriteShapeList(base, &base->TriangleLists[1], &record->TriangleLists[1], work);
    const auto start = (reinterpret_cast<uintptr_t>(shapePositions.data()) + 15) & ~static_cast<uintptr_t>(15);
    const auto* records = reinterpret_cast<const MODEL_POSITION_SKIN4*>(start);
    // The changed work vertex arrives here, while vertex 3 still has 10 + 3 = 13.
    EXPECT_EQ(records[0].Position[0], 99.0f);
    EXPECT_EQ(records[3].Position[0], 13.0f);
    EXPECT_EQ(records[3].Position[2], 30.0f);
    EXPECT_EQ(records[3].Weights[0], 0.0f);  // only the positions are written
    record->TriangleLists[1].ShapePositions = nullptr;
}

// Follows a shape from its weight to the vertex buffer: the refresh adds weight times delta to the
// frame's positions, writes the lists and clears the mark. The shape data are locals hung into the
// base and the record by hand.
TEST_F(ModelD3D9BufferTest, ShapeRefreshRewritesTheModelBufferOfChangedFramesOnly)
{
    Description d;
    d.Frames[0].ShapeCount = 1;
    d.Mesh(0, 1, 1);
    d.List(0, 4, 3);
    const int handle = d.Build();
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(handle, 0, 0), 0);
    const int model = ModelBuilder_CreateModel(handle);
    MODEL_HANDLE_DATA* record = Model_GetModelRecord(model, 0);
    MODELBASE_HANDLE_DATA* base = Base(handle);
    // Mesh vertex v at frame position v = (v, 0, 0); one shape moves vertex 1 by (2, 0, 0).
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    base->Frames[0].Positions = positions.data();
    // Mesh vertices have a size that varies with the mesh, so the step is taken in bytes and not
    // by array index.
    for (int v = 0; v < 4; ++v)
        reinterpret_cast<MODELBASE_MESH_VERTEX*>(base->Meshes[0].Vertices + v * base->Meshes[0].VertexSize)
            ->PositionIndex = v;
    // The delta names the vertex it moves, then gives the position and normal offsets.
    MODELBASE_SHAPE_DELTA delta{1, {2, 0, 0}, {0, 0, 0}};
    MODELBASE_SHAPE_MESH shapeMesh{&base->Meshes[0], 1, &delta};
    MODELBASE_SHAPE shape{};
    shape.MeshCount = 1;
    shape.Meshes = &shapeMesh;
    MODEL_SHAPE_STATE state{&shape, 0.5f};
    std::vector<MODEL_SHAPE_VERTEX> vertices(4);
    record->Frames[0].ShapeStates = &state;
    record->Meshes[0].ShapeVertices = vertices.data();
    const FakeD3D9::BufferRecordData* own = Data(record->TriangleLists[0].Buffer->VertexBuffer);
    ASSERT_NE(own, nullptr);

    struct Case {
        float Rate, Expected;
    };
    // Vertex 1 starts at x = 1, so weight 0.5 gives 1 + 0.5 * 2 = 2 and weight 1 gives 3. With
    // 5e-8 the sum would round to the next float above 1, so an exact 1 means that so small a
    // weight is skipped. Going back from 2 to 1 also shows that each refresh starts from the
    // frame's positions and not from the last result.
    for (const Case& c : {Case{0.5f, 2.0f}, Case{5e-8f, 1.0f}, Case{1.0f, 3.0f}}) {
        state.Weight = c.Rate;
        // Both marks are set again for each case, the Model's and the frame's, because the refresh
        // clears the Model's.
        record->ShapesChanged = 1;
        record->Frames[0].ShapeChanged = 1;
        EXPECT_EQ(Model_RefreshShapeVertices(model), 0);
        EXPECT_EQ(At<float>(own, 80), c.Expected) << c.Rate;  // vertex 1's x
        EXPECT_EQ(At<float>(own, 160), 2.0f) << c.Rate;       // vertex 2 unmoved
        EXPECT_EQ(record->ShapesChanged, 0);
    }
    // Without a new change nothing is written.
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Model_RefreshShapeVertices(model), 0);
    EXPECT_EQ(FakeD3D9::Count("VertexBuffer::Lock"), 0);
    // Takes the locals out of the record and the base before they go out of scope.
    record->Frames[0].ShapeStates = nullptr;
    record->Meshes[0].ShapeVertices = nullptr;
    base->Frames[0].Positions = nullptr;
    // A handle that belongs to no Model is refused with -1.
    EXPECT_EQ(Model_RefreshShapeVertices(model + 1), -1);
}
