// The fixed-function model route's CPU work on Direct3D 9: the system-memory vertex copy, the
// outline vertices, software skinning of kinds 1-3 against a plain model of the sums, software
// toon lighting (directional, point and spot lights, the ramp coordinates inside each vertex, the
// saturated specular byte) and the colour-to-brightness helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/d3d9/VqModelD3D9.h"
#include "model/VqModelBackEnd.h"

using namespace ViRez;

namespace {

// One mesh in one frame with one triangle list, the records in vectors.
struct TestList {
    MODELBASE_FRAME Frame{};
    MODELBASE_NORMAL Normal{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    MODELBASE_MATERIAL Material{};
    MODELBASE_MESH Mesh{};
    MODELBASE_TRIANGLE_LIST List{};
    std::vector<uint8_t> Vertices;
    std::vector<int32_t> VertexIndices;
    std::vector<uint8_t> Positions;
    std::vector<int32_t> Bones;

    TestList(int kind, int vertexCount, int sets, int positionSize = 0)
    {
        Frame.Normals = &Normal;
        Material.SphereMapTexture = -1;
        Mesh.Frame = &Frame;
        Mesh.Material = &Material;
        Mesh.TexCoordCount = sets;
        Mesh.VertexSize = MODEL_MESH_VERTEX_HEAD_SIZE + 8 * sets;
        Vertices.assign(static_cast<size_t>(Mesh.VertexSize) * vertexCount, 0);
        for (int v = 0; v < vertexCount; ++v) {
            auto* vertex =
                reinterpret_cast<MODELBASE_MESH_VERTEX*>(&Vertices[static_cast<size_t>(v) * Mesh.VertexSize]);
            const uint8_t white[4] = {255, 255, 255, 200};
            std::memcpy(vertex->Diffuse, white, 4);
            std::memcpy(vertex->Specular, white, 4);
            auto* uv = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(vertex) + MODEL_MESH_VERTEX_HEAD_SIZE);
            for (int k = 0; k < sets; ++k) {
                uv[2 * k] = 0.25f * static_cast<float>(k + 1);
                uv[2 * k + 1] = static_cast<float>(v);
            }
        }
        Mesh.Vertices = Vertices.data();
        List.Mesh = &Mesh;
        List.Kind = static_cast<uint16_t>(kind);
        List.PositionSize = static_cast<uint16_t>(positionSize);
        List.VertexCount = vertexCount;
        VertexIndices.resize(vertexCount);
        for (int i = 0; i < vertexCount; ++i) VertexIndices[i] = i;
        List.VertexIndices = VertexIndices.data();
        Positions.assign(static_cast<size_t>(Model_GetListPositionStride(&List)) * vertexCount + 16, 0);
        List.Positions = Positions.data();
    }
    ~TestList() { Model_D3D9_TerminateTriangleList(&List); }
    template <class T> T* Record(int i)
    {
        return static_cast<T*>(const_cast<void*>(Model_GetListPositionRecord(&List, i)));
    }
    float* CopyVertex(int i)
    {
        return reinterpret_cast<float*>(static_cast<uint8_t*>(List.WorkCopy) +
                                        static_cast<size_t>(i) * List.VertexSize);
    }
    uint8_t* CopyBytes(int i)
    {
        return static_cast<uint8_t*>(List.WorkCopy) + static_cast<size_t>(i) * List.VertexSize;
    }
};

MAT34F Translation(float x, float y, float z) { return MAT34F{{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}}; }
// A rotation of 90 degrees about z with a translation.
MAT34F RotationZ(float tx) { return MAT34F{{{0, -1, 0, tx}, {1, 0, 0, 0}, {0, 0, 1, 0}}}; }
MAT34D ToDouble(const MAT34F& m)
{
    MAT34D d;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) d.m[r][c] = m.m[r][c];
    return d;
}

// The plain model: sum of w x matrix, applied to (x, y, z, 1) and to the normal.
void Reference(const std::vector<std::pair<MAT34F, float>>& terms, const float* p, const float* n, float* out)
{
    double m[3][4] = {};
    for (const auto& [matrix, w] : terms)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] += w * matrix.m[r][c];
    for (int r = 0; r < 3; ++r) {
        out[r] = static_cast<float>(m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3]);
        out[3 + r] = static_cast<float>(m[r][0] * n[0] + m[r][1] * n[1] + m[r][2] * n[2]);
    }
}

}  // namespace

TEST(ModelD3D9Software, CopyHoldsColoursSetsAndRigidPositionsAtItsStride)
{
    for (int sets : {0, 1, 3, 8}) {
        TestList t(MODEL_LIST_RIGID, 3, sets);
        for (int i = 0; i < 3; ++i) {
            auto* r = t.Record<MODEL_POSITION_RIGID>(i);
            r->Position[0] = static_cast<float>(i);
            r->Position[2] = 2.0f;
            r->Normal[1] = 1.0f;
        }
        ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));
        void* first = t.List.WorkCopy;
        EXPECT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));  // kept, not made again
        EXPECT_EQ(t.List.WorkCopy, first);
        EXPECT_EQ(t.List.VertexSize, (sets + 4) * 16) << sets;
        for (int i = 0; i < 3; ++i) {
            const float* v = t.CopyVertex(i);
            EXPECT_EQ(v[0], static_cast<float>(i));
            EXPECT_EQ(v[2], 2.0f);
            EXPECT_EQ(v[4], 1.0f);
            EXPECT_EQ(t.CopyBytes(i)[27], 200);
            for (int k = 0; k < sets; ++k) {
                EXPECT_EQ(v[8 + 4 * k], 0.25f * (k + 1));
                EXPECT_EQ(v[9 + 4 * k], static_cast<float>(i));
                EXPECT_EQ(v[10 + 4 * k], 1.0f);
                EXPECT_EQ(v[11 + 4 * k], 1.0f);
            }
        }
        // Drawn with the mesh's sets and the two toon sets; a format names eight at most.
        const uint32_t drawn = std::min(sets + 2, 8);
        EXPECT_EQ(Model_D3D9_GetFixedFunctionFvf(sets + 2) & 0xFFFF, 0xD2u | (drawn << 8)) << sets;
        EXPECT_EQ(Model_D3D9_GetFixedFunctionFvf(sets + 2) >> 16, 0xAAAAu >> (2 * (8 - drawn))) << sets;
    }
    TestList tooMany(MODEL_LIST_RIGID, 3, 9);
    EXPECT_FALSE(Model_D3D9_SetupSoftwareVertices(&tooMany.List));
}

TEST(ModelD3D9Software, OutlineVerticesArePushedAlongTheNormalsWithOneColour)
{
    TestList t(MODEL_LIST_RIGID, 5, 1);
    for (int i = 0; i < 5; ++i) {
        t.Record<MODEL_POSITION_RIGID>(i)->Position[0] = static_cast<float>(i);
        t.Record<MODEL_POSITION_RIGID>(i)->Normal[1] = -1.0f;
    }
    ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));
    ASSERT_TRUE(Model_D3D9_SetupOutlineVertices(&t.List));
    const uint8_t* out = Model_D3D9_GetOutlineVertices(&t.List);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out) % 16, 0u);
    EXPECT_LE(out + 16 * 5, static_cast<uint8_t*>(t.List.WorkOutline) + 16 * 6);
    Model_D3D9_FillOutlineVertices(&t.List, 0.5f, 0xFF102030u);
    for (int i = 0; i < 5; ++i) {
        float p[3];
        uint32_t colour;
        std::memcpy(p, out + 16 * i, 12);
        std::memcpy(&colour, out + 16 * i + 12, 4);
        EXPECT_EQ(p[0], static_cast<float>(i));
        EXPECT_EQ(p[1], -0.5f);
        EXPECT_EQ(colour, 0xFF102030u);
    }
}

TEST(ModelD3D9Software, SkinningMatchesThePlainSumsForEveryKind)
{
    const MAT34F bones[4] = {Translation(1, 0, 0), Translation(0, 2, 0), RotationZ(3), Translation(0, 0, -4)};
    void* pointers[4] = {const_cast<MAT34F*>(&bones[0]), const_cast<MAT34F*>(&bones[1]), const_cast<MAT34F*>(&bones[2]),
                         const_cast<MAT34F*>(&bones[3])};
    MAT34D doubles[4];
    void* doublePointers[4];
    for (int i = 0; i < 4; ++i) {
        doubles[i] = ToDouble(bones[i]);
        doublePointers[i] = &doubles[i];
    }
    const float p[3] = {1, 2, 3}, n[3] = {0, 1, 0};
    struct Case {
        const char* Name;
        int Kind;
        std::vector<float> Weights;                   // kinds 1-2: per slot; kind 3: per pair
        std::vector<int> Slots;                       // kinds 1-2: bone slots; kind 3: matrix numbers (-1 ends)
        std::vector<std::pair<int, float>> Expected;  // (matrix, weight)
    };
    // The list's bone list maps slot s to matrix 3 - s.
    const std::vector<Case> cases = {
        {"first weight 1 reads no other slot", 1, {1.0f, 0.5f, 0, 0}, {0, 1, 2, 3}, {{3, 1.0f}}},
        {"two weights", 1, {0.25f, 0.75f, 0, 0}, {0, 1, 0, 0}, {{3, 0.25f}, {2, 0.75f}}},
        {"zero weights skipped", 1, {0.5f, 0, 0.5f, 0}, {1, 3, 2, 3}, {{2, 0.5f}, {1, 0.5f}}},
        {"eight slots", 2, {0.5f, 0, 0, 0, 0, 0, 0, 0.5f}, {0, 0, 0, 0, 0, 0, 0, 3}, {{3, 0.5f}, {0, 0.5f}}},
        {"slot past the bone list is the identity", 1, {0.5f, 0.5f, 0, 0}, {0, 9, 0, 0}, {{3, 0.5f}, {-1, 0.5f}}},
        {"pair list", 3, {0.5f, 0.25f, 0.25f}, {2, 0, 1}, {{2, 0.5f}, {0, 0.25f}, {1, 0.25f}}},
        {"pair list ended by -1", 3, {0.5f, 0.5f, 0.5f}, {2, -1, 1}, {{2, 0.5f}}},
        {"pair list cut at the maximum count",
         3,
         {0.5f, 0.25f, 0.25f, 0.9f},
         {1, 2, 3, 0},
         {{1, 0.5f}, {2, 0.25f}, {3, 0.25f}}},
        {"matrix outside the frame's is left out", 3, {0.5f, 0.5f}, {0, 77}, {{0, 0.5f}}},
    };
    const int32_t boneList[4] = {3, 2, 1, 0};
    for (int precision = 0; precision < 2; ++precision) {
        for (const Case& c : cases) {
            const int pairSize = static_cast<int>(sizeof(MODEL_MATRIX_WEIGHT));
            TestList t(c.Kind, 2, 1, c.Kind == 3 ? 32 + 4 * pairSize : 0);
            t.List.BoneCount = 4;
            t.List.BoneFrames = const_cast<int32_t*>(boneList);
            t.List.MaxWeightCount = 3;
            for (int i = 0; i < 2; ++i) {
                float* position;
                float* normal;
                if (c.Kind == 1) {
                    auto* r = t.Record<MODEL_POSITION_SKIN4>(i);
                    for (int k = 0; k < 4; ++k) {
                        r->Weights[k] = c.Weights[k];
                        r->Indices[k] = static_cast<uint8_t>(c.Slots[k]);
                    }
                    position = r->Position;
                    normal = r->Normal;
                } else if (c.Kind == 2) {
                    auto* r = t.Record<MODEL_POSITION_SKIN8>(i);
                    for (int k = 0; k < 8; ++k) r->Weights[k] = c.Weights[k];
                    for (int k = 0; k < 4; ++k) {
                        r->Indices0[k] = static_cast<uint8_t>(c.Slots[k]);
                        r->Indices4[k] = static_cast<uint8_t>(c.Slots[4 + k]);
                    }
                    position = r->Position;
                    normal = r->Normal;
                } else {
                    auto* r = t.Record<MODEL_POSITION_WEIGHT_LIST>(i);
                    auto* pairs = reinterpret_cast<MODEL_MATRIX_WEIGHT*>(reinterpret_cast<uint8_t*>(r) + 32);
                    for (size_t k = 0; k < c.Weights.size(); ++k)
                        pairs[k] = MODEL_MATRIX_WEIGHT{c.Slots[k], c.Weights[k]};
                    position = r->Position;
                    normal = r->Normal;
                }
                std::memcpy(position, p, 12);
                std::memcpy(normal, n, 12);
            }
            ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));
            Model_D3D9_SkinSoftwareVertices(&t.List, precision == 0 ? pointers : doublePointers, 4, precision, nullptr);
            std::vector<std::pair<MAT34F, float>> terms;
            for (const auto& [matrix, w] : c.Expected)
                terms.emplace_back(matrix >= 0 ? bones[matrix] : Translation(0, 0, 0), w);
            float expected[6];
            Reference(terms, p, n, expected);
            for (int i = 0; i < 2; ++i)
                for (int k = 0; k < 6; ++k)
                    EXPECT_NEAR(t.CopyVertex(i)[k], expected[k], 1e-5) << c.Name << " " << precision;
        }
    }
}

TEST(ModelD3D9Software, ShapePositionsAndOtherRecordsCanBePosed)
{
    TestList t(MODEL_LIST_SKIN4, 1, 0);
    std::vector<uint8_t> shape(sizeof(MODEL_POSITION_SKIN4) + 16, 0);
    auto* record = reinterpret_cast<MODEL_POSITION_SKIN4*>((reinterpret_cast<uintptr_t>(shape.data()) + 15) &
                                                           ~static_cast<uintptr_t>(15));
    record->Weights[0] = 1.0f;
    record->Position[1] = 5.0f;
    const int32_t boneList[1] = {0};
    t.List.BoneCount = 1;
    t.List.BoneFrames = const_cast<int32_t*>(boneList);
    const MAT34F bone = Translation(1, 0, 0);
    void* pointers[1] = {const_cast<MAT34F*>(&bone)};
    ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));
    Model_D3D9_SkinSoftwareVertices(&t.List, pointers, 1, 0, shape.data());
    EXPECT_EQ(t.CopyVertex(0)[0], 1.0f);
    EXPECT_EQ(t.CopyVertex(0)[1], 5.0f);

    // A weight list too is posed by the shape's records, pairs and normal included: the list's own
    // record would put the vertex on bone 1 and turn no normal.
    const int size = static_cast<int>(sizeof(MODEL_POSITION_WEIGHT_LIST) + 2 * sizeof(MODEL_MATRIX_WEIGHT));
    TestList weights(MODEL_LIST_WEIGHT_LIST, 1, 0, size);
    weights.List.MaxWeightCount = 2;
    auto* own = weights.Record<MODEL_POSITION_WEIGHT_LIST>(0);
    reinterpret_cast<MODEL_MATRIX_WEIGHT*>(own + 1)[0] = MODEL_MATRIX_WEIGHT{1, 1.0f};
    std::vector<uint8_t> weightShape(static_cast<size_t>(size) + 16, 0);
    auto* shaped = reinterpret_cast<MODEL_POSITION_WEIGHT_LIST*>(
        (reinterpret_cast<uintptr_t>(weightShape.data()) + 15) & ~static_cast<uintptr_t>(15));
    shaped->Position[1] = 5.0f;
    shaped->Normal[0] = 1.0f;
    reinterpret_cast<MODEL_MATRIX_WEIGHT*>(shaped + 1)[0] = MODEL_MATRIX_WEIGHT{0, 1.0f};
    const MAT34F turn = RotationZ(3);
    const MAT34F away = Translation(100, 0, 0);
    void* weightBones[2] = {const_cast<MAT34F*>(&turn), const_cast<MAT34F*>(&away)};
    ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&weights.List));
    Model_D3D9_SkinSoftwareVertices(&weights.List, weightBones, 2, 0, weightShape.data());
    const float expected[6] = {-2.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};  // (0, 5, 0) turned and moved by 3
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(weights.CopyVertex(0)[k], expected[k]) << k;

    // A rigid list takes the shape's positions only.
    TestList rigid(MODEL_LIST_RIGID, 1, 0);
    rigid.Record<MODEL_POSITION_RIGID>(0)->Normal[2] = 1.0f;
    ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&rigid.List));
    std::vector<uint8_t> rigidShape(sizeof(MODEL_POSITION_RIGID) + 16, 0);
    auto* moved = reinterpret_cast<MODEL_POSITION_RIGID*>((reinterpret_cast<uintptr_t>(rigidShape.data()) + 15) &
                                                          ~static_cast<uintptr_t>(15));
    moved->Position[0] = 7.0f;
    moved->Normal[0] = 9.0f;
    Model_D3D9_CopyShapePositions(&rigid.List, rigidShape.data());
    EXPECT_EQ(rigid.CopyVertex(0)[0], 7.0f);
    EXPECT_EQ(rigid.CopyVertex(0)[3], 0.0f);
    EXPECT_EQ(rigid.CopyVertex(0)[5], 1.0f);
}

TEST(ModelD3D9Software, WeightListsNeverReadPastTheirRecords)
{
    // Room for two pairs in each record, a maximum count far above it. Record 1 begins with bytes
    // that read as the pair (matrix 1, weight 0.5): were record 0's third pair read, vertex 0 would
    // move by another half of bone 1.
    const int size = static_cast<int>(sizeof(MODEL_POSITION_WEIGHT_LIST) + 2 * sizeof(MODEL_MATRIX_WEIGHT));
    TestList t(MODEL_LIST_WEIGHT_LIST, 2, 0, size);
    t.List.MaxWeightCount = 1000;
    for (int i = 0; i < 2; ++i) {
        auto* record = t.Record<MODEL_POSITION_WEIGHT_LIST>(i);
        auto* pairs = reinterpret_cast<MODEL_MATRIX_WEIGHT*>(reinterpret_cast<uint8_t*>(record) + 32);
        pairs[0] = MODEL_MATRIX_WEIGHT{0, 0.5f};
        pairs[1] = MODEL_MATRIX_WEIGHT{1, 0.5f};
    }
    const MODEL_MATRIX_WEIGHT decoy{1, 0.5f};
    std::memcpy(t.Record<MODEL_POSITION_WEIGHT_LIST>(1)->Position, &decoy, sizeof decoy);
    const MAT34F bones[2] = {Translation(2, 0, 0), Translation(0, 4, 0)};
    void* pointers[2] = {const_cast<MAT34F*>(&bones[0]), const_cast<MAT34F*>(&bones[1])};
    ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));
    Model_D3D9_SkinSoftwareVertices(&t.List, pointers, 2, 0, nullptr);
    EXPECT_FLOAT_EQ(t.CopyVertex(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(t.CopyVertex(0)[1], 2.0f);
}

TEST(ModelD3D9Software, RgbToMaxBrightness)
{
    struct Case {
        float In[3], Out[3];
    };
    for (const Case& c :
         {Case{{0, 0, 0}, {1, 1, 1}}, Case{{0.2f, 0.1f, 0}, {1, 0.5f, 0}}, Case{{0.3f, 0.3f, 0.3f}, {1, 1, 1}},
          Case{{2, 4, 4}, {0.5f, 1, 1}}, Case{{0.000001f, 0, 0}, {1, 1, 1}}}) {
        float r, g, b;
        Model_D3D9_RgbToMaxBrightnessRgbF(c.In[0], c.In[1], c.In[2], &r, &g, &b);
        EXPECT_FLOAT_EQ(r, c.Out[0]);
        EXPECT_FLOAT_EQ(g, c.Out[1]);
        EXPECT_FLOAT_EQ(b, c.Out[2]);
    }
}

namespace {

// The toon lighting's inputs: constants, lights and an identity view.
struct ToonScene {
    float Constants[256][4] = {};
    LIGHT_PARAM Lights[4] = {};
    MAT4F View{};
    MODEL_D3D9_TOON_LIGHTING Lighting{};
    explicit ToonScene(int type)
    {
        for (int i = 0; i < 4; ++i) View.m[i][i] = 1.0f;
        Lighting.MaterialType = type;
        Lighting.UseVertexDiffuse = 1;
        Lighting.UseVertexSpecular = 1;
        Lighting.Lights = Lights;
        Lighting.Constants = Constants;
        Lighting.View = &View;
        Constants[13][0] = 1.0f;  // specular power
    }
    // Light i: kind, diffuse, specular and ambient products, attenuation constants.
    LIGHT_PARAM& AddLight(int type, const float* diffuse, const float* specular = nullptr, float a0 = 1, float a1 = 0,
                          float a2 = 0)
    {
        const int i = Lighting.LightCount++;
        LIGHT_PARAM& l = Lights[i];
        l.Type = type;
        std::memcpy(Constants[16 + 7 * i], diffuse, 12);
        if (specular != nullptr) std::memcpy(Constants[17 + 7 * i], specular, 12);
        Constants[19 + 7 * i][2] = a0;
        Constants[19 + 7 * i][3] = a1;
        Constants[20 + 7 * i][0] = a2;
        return l;
    }
};

}  // namespace

TEST(ModelD3D9Software, ToonType1TakesHueFromTheDiffuseSumAndRampFromItsBrightness)
{
    ToonScene scene(1);
    const float diffuse[3] = {0.8f, 0.4f, 0.0f};
    LIGHT_PARAM& light = scene.AddLight(3, diffuse);
    light.Direction[2] = -1.0f;  // straight onto the normal (0, 0, 1)
    scene.Constants[1][0] = 0.1f;
    TestList t(MODEL_LIST_RIGID, 1, 1);
    t.Record<MODEL_POSITION_RIGID>(0)->Normal[2] = 1.0f;
    t.Record<MODEL_POSITION_RIGID>(0)->Position[2] = -5.0f;
    ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));
    Model_D3D9_ShadeToonVerticesWith(&scene.Lighting, &t.List, 0, nullptr);
    const uint8_t* v = t.CopyBytes(0);
    EXPECT_EQ(v[26], 255);  // red
    EXPECT_EQ(v[25], 127);  // green
    EXPECT_EQ(v[24], 0);    // blue
    EXPECT_EQ(v[27], 200);  // alpha from the vertex
    // Set A (right after the mesh's one set) = the largest of ambient + lit colour: 0.1 + 0.8.
    float a[2];
    std::memcpy(a, v + 48, 8);
    EXPECT_FLOAT_EQ(a[0], 0.9f);
    EXPECT_FLOAT_EQ(a[1], 0.9f);
    // The mesh's own set is untouched.
    EXPECT_EQ(t.CopyVertex(0)[8], 0.25f);

    // The material's colour bytes when the mesh does not use vertex colours.
    scene.Lighting.UseVertexDiffuse = 0;
    scene.Constants[11][0] = 0.5f;
    scene.Constants[11][3] = 1.0f;
    Model_D3D9_ShadeToonVerticesWith(&scene.Lighting, &t.List, 0, nullptr);
    EXPECT_EQ(v[26], 127);
    EXPECT_EQ(v[25], 0);
    EXPECT_EQ(v[27], 255);
}

TEST(ModelD3D9Software, ToonSpotLightWithEqualConesHasAHardEdgeAndPointLightsAttenuate)
{
    ToonScene scene(2);
    const float white[3] = {1, 1, 1};
    LIGHT_PARAM& spot = scene.AddLight(2, white);
    spot.Position[2] = 10.0f;
    spot.Direction[2] = -1.0f;
    spot.Theta = spot.Phi = 0.5f;  // cone cosine cos(0.25)
    // Vertices on the floor (normal up to the light) at growing distance from the axis.
    const float offsets[4] = {0.0f, 2.0f, 2.6f, 4.0f};
    TestList t(MODEL_LIST_RIGID, 4, 0);
    for (int i = 0; i < 4; ++i) {
        t.Record<MODEL_POSITION_RIGID>(i)->Position[0] = offsets[i];
        t.Record<MODEL_POSITION_RIGID>(i)->Normal[2] = 1.0f;
    }
    ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));
    Model_D3D9_ShadeToonVerticesWith(&scene.Lighting, &t.List, 0, nullptr);
    const float cone = std::cos(0.25f);
    for (int i = 0; i < 4; ++i) {
        const float d = std::sqrt(offsets[i] * offsets[i] + 100.0f);
        const float rho = 10.0f / d;
        const float expected = rho < cone ? 0.0f : rho * 1.0f;  // spot 1 inside, times lambert
        float a[2];
        std::memcpy(a, t.CopyBytes(i) + 32, 8);
        EXPECT_NEAR(a[0], expected, 1e-5) << i;
    }

    // A point light 2 units away with a2 = 1: attenuation 1/4.
    ToonScene point(2);
    point.AddLight(1, white, nullptr, 0, 0, 1).Position[2] = 2.0f;
    TestList p(MODEL_LIST_RIGID, 1, 0);
    p.Record<MODEL_POSITION_RIGID>(0)->Normal[2] = 1.0f;
    ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&p.List));
    Model_D3D9_ShadeToonVerticesWith(&point.Lighting, &p.List, 0, nullptr);
    float a[2];
    std::memcpy(a, p.CopyBytes(0) + 32, 8);
    EXPECT_FLOAT_EQ(a[0], 0.25f);
}

TEST(ModelD3D9Software, ToonCoordinatesStayInsideEachVertexAndTheSpecularByteSaturates)
{
    // Sets A and B follow the mesh's n sets (bytes 32 + 16n and 48 + 16n), for n = 0 and 2: every
    // vertex keeps its position and the mesh's sets, so a write into the next vertex shows.
    for (int sets : {0, 2}) {
        ToonScene scene(2);
        scene.Lighting.SphereMap = 1;
        const float white[3] = {1, 1, 1}, strong[3] = {3, 3, 3};
        scene.AddLight(3, white, strong).Direction[2] = -1.0f;
        TestList t(MODEL_LIST_RIGID, 3, sets);
        for (int i = 0; i < 3; ++i) {
            t.Record<MODEL_POSITION_RIGID>(i)->Position[0] = static_cast<float>(i);
            t.Record<MODEL_POSITION_RIGID>(i)->Position[2] = -1.0f;
            t.Record<MODEL_POSITION_RIGID>(i)->Normal[2] = 1.0f;
        }
        ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));
        Model_D3D9_ShadeToonVerticesWith(&scene.Lighting, &t.List, 1, nullptr);
        for (int i = 0; i < 3; ++i) {
            const float* v = t.CopyVertex(i);
            EXPECT_EQ(v[0], static_cast<float>(i)) << sets;  // positions of every vertex intact
            for (int k = 0; k < sets; ++k) {
                EXPECT_EQ(v[8 + 4 * k], 0.25f * (k + 1)) << sets;
                EXPECT_EQ(v[9 + 4 * k], static_cast<float>(i)) << sets;
            }
            EXPECT_FLOAT_EQ(v[8 + 4 * sets], 1.0f) << sets;      // set A: lambert 1
            EXPECT_FLOAT_EQ(v[8 + 4 * sets + 4], 0.5f) << sets;  // set B: sphere u of normal (0, 0, 1)
            EXPECT_FLOAT_EQ(v[8 + 4 * sets + 5], 0.5f) << sets;
            // Specular sum 3 x 255 saturates at 255 instead of wrapping.
            EXPECT_EQ(t.CopyBytes(i)[28], 255) << sets;
            EXPECT_EQ(t.CopyBytes(i)[30], 255) << sets;
        }
    }
}

TEST(ModelD3D9Software, ToonLightingTransformsRigidCopiesByTheWorld)
{
    ToonScene scene(2);
    const float white[3] = {1, 1, 1};
    scene.AddLight(3, white).Direction[0] = -1.0f;  // travels along -x: lights normals facing +x
    TestList t(MODEL_LIST_RIGID, 1, 0);
    t.Record<MODEL_POSITION_RIGID>(0)->Normal[1] = 2.0f;  // (0, 2, 0), rotated to face +x
    ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List));
    MAT4F world{};
    world.m[0][1] = 1.0f;  // x -> y
    world.m[1][0] = 1.0f;  // y -> x
    world.m[2][2] = 1.0f;
    world.m[3][3] = 1.0f;
    Model_D3D9_ShadeToonVerticesWith(&scene.Lighting, &t.List, 0, &world);
    float a[2];
    std::memcpy(a, t.CopyBytes(0) + 32, 8);
    EXPECT_FLOAT_EQ(a[0], 1.0f);  // normalised after the transform
    // The copy keeps its own position and normal.
    EXPECT_EQ(t.CopyVertex(0)[4], 2.0f);
}

// Where the toon lighting's formulas would divide by zero the vertex still gets numbers: a zero
// attenuation denominator gives the light no weight, a vertex at a point light's position gets
// L = 0 (no lambert term, the specular term along the eye), and a zero normal stays zero under the
// scale flag.
TEST(ModelD3D9Software, ToonLightingStaysFiniteWhereItsFormulasWouldDivideByZero)
{
    const float white[3] = {1, 1, 1};
    struct Case {
        const char* Name;
        int Material, Light;  // material type; light type (point 1, directional 3), travelling along -z
        float LightZ, A0;     // the light at (0, 0, LightZ), attenuation constants (A0, 0, 0)
        float NormalZ;        // the vertex at (0, 0, -5) with the normal (0, 0, NormalZ)
        uint8_t Scale;
        float SetA, SetB;  // both coordinates of each ramp set
    };
    const Case cases[] = {
        {"all attenuation constants 0", 2, 1, -3.0f, 0.0f, 1.0f, 0, 0.0f, 0.5f},
        {"the vertex at the light", 1, 1, -5.0f, 1.0f, 1.0f, 0, 0.0f, 1.0f},
        {"a zero normal, scaled", 2, 3, 0.0f, 1.0f, 0.0f, 1, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        ToonScene scene(c.Material);
        scene.Lighting.SphereMap = 1;  // type 2: set B is the sphere-map coordinate of the normal
        LIGHT_PARAM& light = scene.AddLight(c.Light, white, white, c.A0);
        light.Position[2] = c.LightZ;
        light.Direction[2] = -1.0f;
        TestList t(MODEL_LIST_RIGID, 1, 0);
        t.Record<MODEL_POSITION_RIGID>(0)->Position[2] = -5.0f;
        t.Record<MODEL_POSITION_RIGID>(0)->Normal[2] = c.NormalZ;
        ASSERT_TRUE(Model_D3D9_SetupSoftwareVertices(&t.List)) << c.Name;
        Model_D3D9_ShadeToonVerticesWith(&scene.Lighting, &t.List, c.Scale, nullptr);
        float sets[6];
        std::memcpy(sets, t.CopyBytes(0) + 32, sizeof sets);
        EXPECT_FLOAT_EQ(sets[0], c.SetA) << c.Name;
        EXPECT_FLOAT_EQ(sets[1], c.SetA) << c.Name;
        EXPECT_FLOAT_EQ(sets[4], c.SetB) << c.Name;
        EXPECT_FLOAT_EQ(sets[5], c.SetB) << c.Name;
    }
}
