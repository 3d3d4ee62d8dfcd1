// The Direct3D 9 fixed-function model route's CPU work: software skinning (four weights a vertex)
// and software toon lighting (toon type 1, a directional and a point light, specular) of a
// 20,000-vertex mesh posed by 50 bones. Goal: within 1.5x of the same work written as one plain
// loop over the vertices (the kernels' cost, not the call layer's). Bullet's btTransform does
// the skinning alone beside them, as outside code doing the same blend.
#include <benchmark/benchmark.h>

#include <LinearMath/btTransform.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/d3d9/VqModelD3D9.h"
#include "model/VqModelBackEnd.h"

using namespace ViRez;

namespace {

constexpr int kVertices = 20000;
constexpr int kBones = 50;

// The mesh, its list of four-weight records, the bones and the lighting inputs.
struct Scene {
    // The structs point into one another and into the vectors below, so a Scene has to stay where
    // it was built: a copy would still point into the original.
    MODELBASE_FRAME Frame{};
    MODELBASE_NORMAL Normal{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    MODELBASE_MATERIAL Material{};
    MODELBASE_MESH Mesh{};
    MODELBASE_TRIANGLE_LIST List{};
    std::vector<uint8_t> Vertices;
    std::vector<int32_t> VertexIndices;
    std::vector<uint8_t> Positions;
    std::vector<int32_t> BoneList;
    std::vector<MAT34F> Bones;
    std::vector<void*> BonePointers;
    float Constants[256][4] = {};
    LIGHT_PARAM Lights[2] = {};
    MAT4F View{};
    MODEL_D3D9_TOON_LIGHTING Lighting{};

    Scene()
    {
        Frame.Normals = &Normal;
        Material.Type = 1;
        Material.SphereMapTexture = -1;
        Mesh.Frame = &Frame;
        Mesh.Material = &Material;
        Mesh.TexCoordCount = 1;
        // One texture coordinate set of two floats makes up the 8 bytes after the head.
        Mesh.VertexSize = MODEL_MESH_VERTEX_HEAD_SIZE + 8;
        Mesh.UseVertexDiffuse = Mesh.UseVertexSpecular = 1;
        // Every vertex byte starts as 0xC0, which includes the diffuse and specular colours.
        // PlainLoop uses 0xC0 as a literal for them, so the two values must change together.
        Vertices.assign(static_cast<size_t>(Mesh.VertexSize) * kVertices, 0xC0);
        Mesh.Vertices = Vertices.data();
        List.Mesh = &Mesh;
        List.Kind = MODEL_LIST_SKIN4;
        List.VertexCount = kVertices;
        VertexIndices.resize(kVertices);
        for (int i = 0; i < kVertices; ++i) VertexIndices[i] = i;
        List.VertexIndices = VertexIndices.data();
        Positions.assign(sizeof(MODEL_POSITION_SKIN4) * kVertices + 16, 0);
        List.Positions = Positions.data();
        for (int b = 0; b < kBones; ++b) BoneList.push_back(b);
        List.BoneCount = kBones;
        List.BoneFrames = BoneList.data();
        for (int i = 0; i < kVertices; ++i) {
            auto* r = static_cast<MODEL_POSITION_SKIN4*>(const_cast<void*>(Model_GetListPositionRecord(&List, i)));
            // The weights sum to 1, so the blend needs no rescaling, and none is zero, so all four
            // bones affect each vertex.
            const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
            std::memcpy(r->Weights, w, sizeof w);
            // The vertices form a 100-wide grid: vertex 12345 lies at x = 45 * 0.1 = 4.5 and, by
            // integer division, y = 123 * 0.1 = 12.3.
            r->Position[0] = static_cast<float>(i % 100) * 0.1f;
            r->Position[1] = static_cast<float>(i / 100) * 0.1f;
            r->Position[2] = 1.0f;
            const float n = 1.0f / std::sqrt(3.0f);
            r->Normal[0] = r->Normal[1] = r->Normal[2] = n;
            // Steps of 13 modulo 50 give four different bones per vertex; vertex 45 uses 45, 8, 21
            // and 34. The cast to a byte limits kBones to 256.
            for (int k = 0; k < 4; ++k) r->Indices[k] = static_cast<uint8_t>((i + 13 * k) % kBones);
        }
        for (int b = 0; b < kBones; ++b) {
            // Bone b turns about z by 0.05 b radians and moves by 0.1 b in x and -0.05 b in z;
            // bone 10 turns 0.5 radians and moves (1, 0, -0.5). The translation is in the fourth
            // column.
            const float a = 0.05f * b, c = std::cos(a), s = std::sin(a);
            Bones.push_back(MAT34F{{{c, -s, 0, 0.1f * b}, {s, c, 0, 0}, {0, 0, 1, -0.05f * b}}});
        }
        // The addresses are taken only once Bones is full, since a later push_back could move the
        // elements and leave these pointers dangling.
        for (MAT34F& m : Bones) BonePointers.push_back(&m);

        for (int i = 0; i < 4; ++i) View.m[i][i] = 1.0f;
        // Unlike the bones, the view matrix keeps its translation in the fourth row, so points
        // multiply it from the left; this one adds 20 to z.
        View.m[3][2] = 20.0f;
        // PlainLoop treats type 3 as directional and any other type as a point light. The bones
        // turn about z only, so the normals keep z = 0.577 and this light's lambert term is 0.577
        // at every vertex.
        Lights[0].Type = 3;
        Lights[0].Direction[2] = -1.0f;
        Lights[1].Type = 1;
        Lights[1].Position[0] = 5.0f;
        Lights[1].Position[2] = 10.0f;
        Constants[1][0] = Constants[1][1] = Constants[1][2] = 0.1f;
        Constants[11][0] = Constants[11][1] = Constants[11][2] = Constants[11][3] = 1.0f;
        Constants[12][0] = Constants[12][1] = Constants[12][2] = Constants[12][3] = 1.0f;
        Constants[13][0] = 8.0f;
        // Each light's constants start seven rows after the previous light's. PlainLoop reads
        // diffuse from row 16, specular from 17, ambient from 18, constant and linear attenuation
        // from 19, and the quadratic term, left at zero, from 20.
        for (int l = 0; l < 2; ++l) {
            for (int c = 0; c < 3; ++c) {
                Constants[16 + 7 * l][c] = 0.6f - 0.2f * c;
                Constants[17 + 7 * l][c] = 0.5f;
                Constants[18 + 7 * l][c] = 0.05f;
            }
            Constants[19 + 7 * l][2] = 1.0f;
            Constants[19 + 7 * l][3] = 0.01f;
        }
        Lighting.MaterialType = 1;
        Lighting.UseVertexDiffuse = Lighting.UseVertexSpecular = 1;
        Lighting.LightCount = 2;
        Lighting.Lights = Lights;
        Lighting.Constants = Constants;
        Lighting.View = &View;
        // This comes last because it is handed the finished list. The constructor sets neither
        // List.VertexSize nor List.WorkCopy itself, yet the benchmarks read them after this call.
        Model_D3D9_SetupSoftwareVertices(&List);
    }
    // The destructor body runs before the members are destroyed, so the mesh and arrays the list
    // points to still exist during this call.
    ~Scene() { Model_D3D9_TerminateTriangleList(&List); }
};

// The limit applies to the squared length, so vectors shorter than about 0.0003 become (-1, -1,
// -1), which is not unit length, instead of being divided by almost zero.
void Normalize3(float* v)
{
    const float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (l2 < 1e-7f) {
        v[0] = v[1] = v[2] = -1.0f;
        return;
    }
    const float inv = 1.0f / std::sqrt(l2);
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
}

// Scales a colour so that its largest channel is 1: (0.6, 0.4, 0.2) gives about (1, 0.67, 0.33).
// Black and grey both give white, which also avoids dividing by zero for black.
void RgbToMax(const float* in, float* out)
{
    const float high = std::max({in[0], in[1], in[2]}), low = std::min({in[0], in[1], in[2]});
    if (in[0] + in[1] + in[2] < 0.00001f || high - low < 0.00001f) {
        out[0] = out[1] = out[2] = 1.0f;
        return;
    }
    for (int c = 0; c < 3; ++c) out[c] = in[c] / high;
}

// The same work as one plain loop: blend, pose, light, write.
void PlainLoop(Scene& s, uint8_t* out, int stride)
{
    const uint8_t* records = static_cast<const uint8_t*>(Model_GetListPositionRecord(&s.List, 0));
    const float(*k)[4] = s.Constants;
    const MAT4F& view = s.View;
    const float cosines = 1.0f;
    for (int i = 0; i < kVertices; ++i) {
        const auto* r = reinterpret_cast<const MODEL_POSITION_SKIN4*>(records + sizeof(MODEL_POSITION_SKIN4) * i);
        // The four bone matrices are blended first, so position and normal each need only one
        // transform.
        float m[3][4] = {};
        for (int j = 0; j < 4; ++j) {
            // A record's index is a slot in the list's bone list, not a bone number; the two are
            // equal here only because BoneList counts up from 0.
            const MAT34F& b = s.Bones[s.BoneList[r->Indices[j]]];
            for (int row = 0; row < 3; ++row)
                for (int c = 0; c < 4; ++c) m[row][c] += r->Weights[j] * b.m[row][c];
        }
        float P[3], N[3];
        for (int row = 0; row < 3; ++row) {
            P[row] = m[row][0] * r->Position[0] + m[row][1] * r->Position[1] + m[row][2] * r->Position[2] + m[row][3];
            // The normal skips the translation and is not normalised again, so blending
            // differently turned bones leaves it a little shorter than 1.
            N[row] = m[row][0] * r->Normal[0] + m[row][1] * r->Normal[1] + m[row][2] * r->Normal[2];
        }
        uint8_t* v = out + static_cast<size_t>(i) * stride;
        std::memcpy(v, P, 12);
        std::memcpy(v + 12, N, 12);
        // A collects light for the toon coordinate, D the diffuse hue and S the specular light,
        // each summed over both lights before anything is written.
        float A[3] = {}, D[3] = {}, S[3] = {};
        float Pv[3], Nv[3];
        for (int c = 0; c < 3; ++c) {
            Pv[c] = P[0] * view.m[0][c] + P[1] * view.m[1][c] + P[2] * view.m[2][c] + view.m[3][c];
            Nv[c] = N[0] * view.m[0][c] + N[1] * view.m[1][c] + N[2] * view.m[2][c];
        }
        for (int l = 0; l < 2; ++l) {
            const LIGHT_PARAM& light = s.Lights[l];
            float T[3], lambert, att = 1.0f;
            if (light.Type == 3) {
                std::memcpy(T, light.Direction, 12);
                lambert = std::max(0.0f, -(T[0] * N[0] + T[1] * N[1] + T[2] * N[2]));
            } else {
                float V[3] = {light.Position[0] - P[0], light.Position[1] - P[1], light.Position[2] - P[2]};
                const float d = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
                // T points from the light to the vertex, like a directional light's Direction, so
                // both branches share the signs used below. Posed vertices have z of at most 1 and
                // the light is at z = 10, so d is at least 9 and never zero.
                for (int c = 0; c < 3; ++c) T[c] = -V[c] / d;
                // At distance 10 this gives 1 / (1 + 0.01 * 10), about 0.91.
                att = 1.0f / (k[19 + 7 * l][2] + k[19 + 7 * l][3] * d + k[20 + 7 * l][0] * d * d);
                lambert = std::max(0.0f, -(N[0] * T[0] + N[1] * T[1] + N[2] * T[2]));
            }
            const float f = att * lambert * cosines;
            for (int c = 0; c < 3; ++c) {
                D[c] += k[16 + 7 * l][c] * f;
                // Ambient goes into A but not into D, so it brightens the toon coordinate without
                // changing the hue written to the diffuse colour.
                A[c] += (k[16 + 7 * l][c] * lambert + k[18 + 7 * l][c]) * att;
            }
            float Tv[3], E[3] = {-Pv[0], -Pv[1], -Pv[2]};
            for (int c = 0; c < 3; ++c) Tv[c] = T[0] * view.m[0][c] + T[1] * view.m[1][c] + T[2] * view.m[2][c];
            Normalize3(E);
            // In view space the eye is the origin, so E points to the eye and -Tv to the light;
            // their sum is the half vector.
            float H[3] = {E[0] - Tv[0], E[1] - Tv[1], E[2] - Tv[2]};
            Normalize3(H);
            const float nh = Nv[0] * H[0] + Nv[1] * H[1] + Nv[2] * H[2];
            const float sp = nh > 0.0f ? std::pow(nh, k[13][0]) : 0.0f;
            for (int c = 0; c < 3; ++c) S[c] += k[17 + 7 * l][c] * (light.Type == 3 ? sp : att * sp);
        }
        float dn[3], sn[3];
        RgbToMax(D, dn);
        RgbToMax(S, sn);
        float high = -1e30f;
        for (int c = 0; c < 3; ++c) {
            // Channels are stored in reverse, with red at byte 26 and blue at 24; alpha at 27 is
            // left alone. Both lights have diffuse 0.6, 0.4, 0.2, so the bytes come out near 192,
            // 128 and 64.
            v[26 - c] = static_cast<uint8_t>(0xC0 * dn[c]);
            // The lights' specular is grey, so RgbToMax returns white and these bytes stay 0xC0.
            v[30 - c] = static_cast<uint8_t>(0xC0 * sn[c]);
            high = std::max(high, k[1][c] + A[c]);
        }
        // Brightness goes into texture coordinates rather than the colour: the brightest channel,
        // base included, fills both halves of one pair, and the strongest specular channel fills
        // the other.
        const float a[2] = {high, high};
        const float smax = std::max({S[0], S[1], S[2]});
        const float b[2] = {smax, smax};
        std::memcpy(v + 48, a, 8);
        std::memcpy(v + 64, b, 8);
    }
}

// Skinning must precede shading in each pass, because the shading call gets no bones and relies on
// vertices already posed.
void BM_SkinAndToonLight(benchmark::State& state)
{
    Scene s;
    for (auto _ : state) {
        Model_D3D9_SkinSoftwareVertices(&s.List, s.BonePointers.data(), kBones, 0, nullptr);
        Model_D3D9_ShadeToonVerticesWith(&s.Lighting, &s.List, 0, nullptr);
        benchmark::DoNotOptimize(s.List.WorkCopy);
        // Together with DoNotOptimize this makes the compiler treat the written vertices as read,
        // so it cannot drop the work.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinAndToonLight)->Unit(benchmark::kMicrosecond);

void BM_PlainLoop(benchmark::State& state)
{
    Scene s;
    // PlainLoop writes up to byte 72 of each vertex, so the stride must be at least that.
    std::vector<uint8_t> out(static_cast<size_t>(s.List.VertexSize) * kVertices + 16);
    for (auto _ : state) {
        PlainLoop(s, out.data(), s.List.VertexSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

// The difference from BM_SkinAndToonLight is roughly the cost of the lighting; BM_BulletSkinOnly
// is the outside counterpart.
void BM_SkinOnly(benchmark::State& state)
{
    Scene s;
    for (auto _ : state) {
        Model_D3D9_SkinSoftwareVertices(&s.List, s.BonePointers.data(), kBones, 0, nullptr);
        benchmark::DoNotOptimize(s.List.WorkCopy);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinOnly)->Unit(benchmark::kMicrosecond);

// Bullet: each vertex's blend as a weighted sum of btTransform bases and origins.
void BM_BulletSkinOnly(benchmark::State& state)
{
    Scene s;
    // The bones are converted before timing starts, so only blending and transforming are
    // measured.
    std::vector<btTransform> bones;
    for (const MAT34F& m : s.Bones)
        bones.emplace_back(btMatrix3x3(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0],
                                       m.m[2][1], m.m[2][2]),
                           btVector3(m.m[0][3], m.m[1][3], m.m[2][3]));
    const uint8_t* records = static_cast<const uint8_t*>(Model_GetListPositionRecord(&s.List, 0));
    std::vector<float> out(static_cast<size_t>(kVertices) * 6);
    for (auto _ : state) {
        for (int i = 0; i < kVertices; ++i) {
            const auto* r = reinterpret_cast<const MODEL_POSITION_SKIN4*>(records + sizeof(MODEL_POSITION_SKIN4) * i);
            // The first influence starts the sums and the loop adds the other three. Indices
            // select bones directly, which matches PlainLoop only while BoneList is the identity.
            btMatrix3x3 basis = bones[r->Indices[0]].getBasis() * btScalar(r->Weights[0]);
            btVector3 origin = bones[r->Indices[0]].getOrigin() * r->Weights[0];
            for (int j = 1; j < 4; ++j) {
                basis += bones[r->Indices[j]].getBasis() * btScalar(r->Weights[j]);
                origin += bones[r->Indices[j]].getOrigin() * r->Weights[j];
            }
            const btVector3 p = basis * btVector3(r->Position[0], r->Position[1], r->Position[2]) + origin;
            const btVector3 n = basis * btVector3(r->Normal[0], r->Normal[1], r->Normal[2]);
            // The output is six packed floats per vertex, position then normal, not the full
            // vertex layout the other benchmarks use.
            float* o = &out[static_cast<size_t>(i) * 6];
            o[0] = p.x();
            o[1] = p.y();
            o[2] = p.z();
            o[3] = n.x();
            o[4] = n.y();
            o[5] = n.z();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_BulletSkinOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
