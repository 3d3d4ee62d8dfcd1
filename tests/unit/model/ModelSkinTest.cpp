// The model work both device back ends share: weight-list skinning, the shape update with
// attachment rates, and the toon outline's width rule.
#include <cstring>
#include <vector>

#include "ModelTestSupport.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelSkin.h"

namespace ViRez {

namespace {

MAT34F Translation(float x, float y, float z)
{
    MAT34F m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// A weight list of one vertex at (1, 2, 3), normal (0, 0, 1), with the given pairs.
struct WeightList {
    alignas(16) uint8_t Records[64] = {};
    MODELBASE_TRIANGLE_LIST List{};
    WeightList(std::vector<MODEL_MATRIX_WEIGHT> pairs, int maxWeights)
    {
        auto* r = reinterpret_cast<MODEL_POSITION_WEIGHT_LIST*>(Records);
        r->Position[0] = 1, r->Position[1] = 2, r->Position[2] = 3;
        r->Normal[2] = 1;
        std::memcpy(r + 1, pairs.data(), pairs.size() * sizeof(MODEL_MATRIX_WEIGHT));
        List.Kind = MODEL_LIST_WEIGHT_LIST;
        List.PositionSize = 64;
        List.MaxWeightCount = maxWeights;
        List.Positions = Records;
    }
};

}  // namespace

TEST(ModelSkinTest, WeightListVertexBlendsThePairsAsTheRulesSay)
{
    MAT34F a = Translation(10, 0, 0), b = Translation(0, 10, 0), c = Translation(0, 0, 10);
    void* matrices[3] = {&a, &b, &c};
    struct Case {
        std::vector<MODEL_MATRIX_WEIGHT> Pairs;
        float Expected[3];
    };
    const Case cases[] = {
        {{{0, 1.0f}, {1, 0.3f}}, {11, 2, 3}},                   // a first weight of exactly 1: the first matrix only
        {{{0, 0.7f}, {1, 0.3f}}, {8, 5, 3}},                    // blended
        {{{0, 0.5f}, {1, 0.0f}, {2, 0.5f}}, {6, 2, 8}},         // the zero pair skipped
        {{{0, 0.5f}, {-1, 0.5f}, {2, 0.5f}}, {5.5f, 1, 1.5f}},  // -1 ends the pairs
        {{{0, 0.5f}, {7, 0.5f}}, {5.5f, 1, 1.5f}},              // an index past the matrices adds nothing
    };
    for (const Case& k : cases) {
        WeightList list(k.Pairs, 3);
        float p[3], n[3];
        Model_SkinWeightListVertex(&list.List, list.Records, matrices, 3, 0, nullptr, p, n);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], k.Expected[i], 1e-5f) << k.Pairs.size() << " " << i;
    }
    // The normal takes no translation and is not normalised; a given position replaces the record's.
    WeightList list({{0, 0.5f}, {1, 0.5f}}, 2);
    float p[3], n[3];
    const float shaped[3] = {0, 0, 0};
    Model_SkinWeightListVertex(&list.List, list.Records, matrices, 3, 0, shaped, p, n);
    EXPECT_FLOAT_EQ(p[0], 5.0f);
    EXPECT_FLOAT_EQ(p[1], 5.0f);
    EXPECT_FLOAT_EQ(n[2], 1.0f);
    // Double-precision matrices.
    MAT34D d{};
    d.m[0][0] = d.m[1][1] = d.m[2][2] = 2.0;
    void* doubles[1] = {&d};
    WeightList one({{0, 1.0f}}, 1);
    Model_SkinWeightListVertex(&one.List, one.Records, doubles, 1, 1, nullptr, p, n);
    EXPECT_FLOAT_EQ(p[2], 6.0f);
    EXPECT_FLOAT_EQ(n[2], 2.0f);
}

// Float matrices are blended and applied in single precision, double ones in double precision:
// rounding each step in its own precision gives a last bit of its own here.
TEST(ModelSkinTest, WeightListVertexIsPosedInThePrecisionOfItsMatrices)
{
    const float a[4] = {1.0f / 3 * 7, 0.1f * 7, 0.7f, 5.3f}, b[4] = {0.9f, 1.0f / 7 * 7, 2.2f, -1.3f * 7};
    MAT34F fa{}, fb{};
    MAT34D da{}, db{};
    for (int c = 0; c < 4; ++c) {
        fa.m[0][c] = a[c], fb.m[0][c] = b[c];
        da.m[0][c] = a[c], db.m[0][c] = b[c];
    }
    const float position[3] = {1.1f, 2.3f, 3.7f};
    WeightList list({{0, 0.7f}, {1, 0.3f}}, 2);
    float single = 0.0f, twice = 0.0f, n[3];
    float m[4];
    for (int c = 0; c < 4; ++c) {
        m[c] = 0.7f * a[c];
        m[c] += 0.3f * b[c];
    }
    const float expectedSingle = m[0] * position[0] + m[1] * position[1] + m[2] * position[2] + m[3];
    double md[4];
    for (int c = 0; c < 4; ++c) md[c] = 0.7f * static_cast<double>(a[c]) + 0.3f * static_cast<double>(b[c]);
    const auto expectedDouble =
        static_cast<float>(md[0] * position[0] + md[1] * position[1] + md[2] * position[2] + md[3]);
    ASSERT_NE(expectedSingle, expectedDouble);  // the case tells the two apart
    float p[3];
    void* floats[2] = {&fa, &fb};
    Model_SkinWeightListVertex(&list.List, list.Records, floats, 2, 0, position, p, n);
    single = p[0];
    void* doubles[2] = {&da, &db};
    Model_SkinWeightListVertex(&list.List, list.Records, doubles, 2, 1, position, p, n);
    twice = p[0];
    EXPECT_EQ(single, expectedSingle);
    EXPECT_EQ(twice, expectedDouble);
}

// A frame's skin matrix pointer is found among the Model's 96-byte skin matrices by its address; a
// pointer inside an entry, past the last one, before the first or from elsewhere is none of them.
TEST(ModelSkinTest, SkinMatrixPlaceIsFoundOnlyForTheStartOfAnEntry)
{
    std::vector<uint8_t> skin(96 * 3);
    MODEL_HANDLE_DATA model{};
    model.SkinMatrices = skin.data();
    model.SkinMatrixCount = 3;
    const uint8_t other[96] = {};
    struct Case {
        const void* Pointer;
        int Expected;
    };
    const Case cases[] = {
        {skin.data(), 0},
        {skin.data() + 96 * 2, 2},
        {skin.data() + 96 + 48, -1},
        {skin.data() + 96 * 3, -1},
        {other, -1},
        {nullptr, -1},
    };
    for (const Case& k : cases) EXPECT_EQ(Model_GetSkinMatrixIndex(&model, k.Pointer), k.Expected) << k.Pointer;
    model.SkinMatrices = nullptr;
    EXPECT_EQ(Model_GetSkinMatrixIndex(&model, skin.data()), -1);
}

// A bone-list entry names one of the frame's skin matrix pointers; outside them there is none.
TEST(ModelSkinTest, FrameSkinMatrixOfABoneListEntry)
{
    MAT34F a{}, b{};
    void* pointers[2] = {&a, &b};
    MODELBASE_FRAME baseFrame{};
    baseFrame.SkinBoneCount = 2;
    MODEL_FRAME frame{};
    frame.BaseFrame = &baseFrame;
    frame.SkinMatrixPointers = pointers;
    EXPECT_EQ(Model_GetFrameSkinMatrix(&frame, 1), &b);
    for (int bone : {-1, 2, 1 << 30}) EXPECT_EQ(Model_GetFrameSkinMatrix(&frame, bone), nullptr) << bone;
    frame.SkinMatrixPointers = nullptr;
    EXPECT_EQ(Model_GetFrameSkinMatrix(&frame, 0), nullptr);
}

TEST(ModelSkinTest, OutlineWidthIsNeverThinnerOnScreenThanTheDotWidth)
{
    struct Case {
        double Projected;
        float Width, Dot, Expected;
    };
    const Case cases[] = {
        {0.5, 1.0f, 2.0f, 4.0f},    // 0.5 pixel against 2: four times
        {0.5, 1.0f, 0.0f, 2.25f},   // dot width 0 acts as 1.125
        {3.0, 1.0f, 2.0f, 1.0f},    // wide enough already
        {1e-9, 0.5f, 1.0f, 5e6f},   // nothing on screen: times 10,000,000
        {1.125, 1.0f, 0.0f, 1.0f},  // exactly the minimum
    };
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(Model_GetOutlineDrawWidth(k.Projected, k.Width, k.Dot), k.Expected) << k.Projected;
}

class ModelShapeTest : public ModelTest {};

namespace {

struct ShapeWrites {
    int Lists = 0;
};

void CountList(void* context, MODEL_HANDLE_DATA*, MODEL_MESH*, MODELBASE_TRIANGLE_LIST*, MODEL_TRIANGLE_LIST*)
{
    ++static_cast<ShapeWrites*>(context)->Lists;
}

}  // namespace

TEST_F(ModelShapeTest, ShapesAddTheirWeightedDeltasWithAttachmentRates)
{
    ModelDescription d;
    d.AddFrame(-1);
    d.Frames[0].ShapeCount = 2;
    const int mesh = d.AddMesh(0, d.AddMaterial());
    d.Meshes[0].HasShapes = 1;
    d.AddList(mesh, 0, 4, 6);
    const int base = d.Build();
    ASSERT_GE(base, 0);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    MODELBASE_HANDLE_DATA* b = Base(base);
    MODEL_HANDLE_DATA* m = Model(model);

    // Frame positions: position i at (i, 0, 0); vertex 1 of the mesh uses position 1.
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    b->Frames[0].Positions = positions.data();
    for (int v = 0; v < 4; ++v)
        reinterpret_cast<MODELBASE_MESH_VERTEX*>(b->Meshes[0].Vertices + v * b->Meshes[0].VertexSize)->PositionIndex =
            v;
    MODELBASE_SHAPE_DELTA deltaX{1, {2, 0, 0}, {1, 0, 0}}, deltaY{1, {0, 2, 0}, {0, 1, 0}};
    MODELBASE_SHAPE_MESH meshX{&b->Meshes[0], 1, &deltaX}, meshY{&b->Meshes[0], 1, &deltaY};
    MODELBASE_SHAPE shapes[2] = {};
    shapes[0].MeshCount = shapes[1].MeshCount = 1;
    shapes[0].Meshes = &meshX;
    shapes[1].Meshes = &meshY;
    MODEL_SHAPE_STATE states[2] = {{&shapes[0], 0.5f}, {&shapes[1], 0.5f}};
    std::vector<MODEL_SHAPE_VERTEX> vertices(4);
    m->Frames[0].ShapeStates = states;
    m->Meshes[0].ShapeVertices = vertices.data();

    struct Case {
        float Weight0, Weight1, Rate, Blend;
        int AttachOff;
        float Expected[3];
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0, 0, 0, {2, 1, 0}},   // (1, 0, 0) + (1, 1, 0)
        {5e-8f, 0, 0, 0, 0, {1, 0, 0}},     // below 1e-7: the reset value
        {0, 0, 0.25f, 2.0f, 0, {2, 1, 0}},  // attachment rates x blend add to both weights
        {0, 0, 0.25f, 2.0f, 1, {1, 0, 0}},  // unless the attachment's shapes are off
        {-1.0f, 0.5f, 0, 0, 0, {1, 1, 0}},  // a negative weight skips its shape
    };
    const float rates[2] = {0.25f, 0.25f};
    for (const Case& k : cases) {
        states[0].Weight = k.Weight0;
        states[1].Weight = k.Weight1;
        m->AttachSlots[0].ShapesOff = static_cast<uint8_t>(k.AttachOff);
        m->FrameAttach[0].Flag = k.Rate != 0 ? 1 : 0;
        m->FrameAttach[0].Blend = k.Blend;
        m->FrameAttach[0].ShapeRates = rates;
        m->ShapesChanged = 1;
        m->Frames[0].ShapeChanged = 1;
        ShapeWrites writes;
        EXPECT_EQ(Model_UpdateShapeVertices(m, CountList, &writes), 1);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(vertices[1].Position[i], k.Expected[i], 1e-6f) << k.Weight0 << " " << i;
        EXPECT_EQ(writes.Lists, 1);
        EXPECT_EQ(m->Frames[0].ShapeChanged, 0);
    }
    // Nothing changed: nothing done.
    ShapeWrites none;
    EXPECT_EQ(Model_UpdateShapeVertices(m, CountList, &none), 0);
    EXPECT_EQ(none.Lists, 0);
    m->Frames[0].ShapeStates = nullptr;
    m->Meshes[0].ShapeVertices = nullptr;
    b->Frames[0].Positions = nullptr;
}

}  // namespace ViRez
