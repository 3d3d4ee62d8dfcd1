// Model_DrawModelMeshes' walk and sort with a counting back end: a Model of n frames with two
// meshes each (n = 1,000, 10,000, 100,000; goal under 2 ms for 10,000 frames / 20,000 meshes and
// linear in meshes), half of its frames outside the frustum, a quarter of its meshes
// semi-transparent. The peer does the same job with outside code: Bullet's bounding-volume tree
// culls the same boxes against the same planes (btDbvt::collideKDOP) and the standard library
// splits the visible meshes into the opaque and semi-transparent lists (std::stable_partition).
#include <benchmark/benchmark.h>

#include <algorithm>
// Bullet's own code, inlined into the peer's function: GCC warns of its uninitialised corners
// there although the header is a system header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <btBulletCollisionCommon.h>
#pragma GCC diagnostic pop
#include <vector>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelBuilder.h"

using namespace ViRez;

namespace {

constexpr int kFramesPerRoot = 100;

long g_rendered = 0;
int None(int) { return 0; }
int NoneBase(MODELBASE_HANDLE_DATA*) { return 0; }
int NoneList(MODELBASE_TRIANGLE_LIST*) { return 0; }
int NoneModel(MODEL_HANDLE_DATA*) { return 0; }
int NoneSetup(int, int, int) { return 0; }
int NoneSetupModel(int, int) { return 0; }
int Nothing() { return 0; }
int Count(MODEL_MESH*, int)
{
    ++g_rendered;
    return 0;
}
const MODEL_BACKEND_OPS kCounting = {NoneSetup, NoneSetupModel, None,      None,  NoneBase, NoneList,
                                     Nothing,   None,           NoneModel, Count, Nothing};

float FrameX(int f) { return (f % 2 == 0 ? 10.0f : -10.0f) - 1.0f; }

// The library up to the model module, with the counting back end as Direct3D 11's.
struct ModelWorld {
    int Model = -1;
    int Frames = 0;
    std::vector<MODEL_BUILD_FRAME> FrameList;
    std::vector<MODEL_BUILD_MESH> Meshes;

    explicit ModelWorld(int frames) : Frames(frames)
    {
        g_GraphicsSettings.HardwarePath = 1;
        g_GraphicsApi = GRAPHICS_API_D3D11;
        Model_SetBackEnd(GRAPHICS_API_D3D11, &kCounting);
        g_DrawState = DRAW_STATE{};
        for (auto& plane : g_DrawState.FrustumPlanes) plane[3] = 1.0;
        g_DrawState.FrustumPlanes[0][0] = 1.0;  // x >= -1: the frames at x < -1 are culled
        Model_Initialize();
        std::vector<MODEL_BUILD_MATERIAL> materials;
        for (int i = 0; i < 8; ++i)
            materials.push_back(MODEL_BUILD_MATERIAL{{1, 1, 1, 1}, 1, i % 4 == 3 ? 128 : 255, -1, 0});
        for (int f = 0; f < frames; ++f) {
            const float x = FrameX(f);
            FrameList.push_back(MODEL_BUILD_FRAME{
                f % kFramesPerRoot == 0 ? -1 : f - f % kFramesPerRoot, {x - 0.5f, -1, -1}, {x + 0.5f, 1, 1}, 0, 0});
            for (int j = 0; j < 2; ++j)
                Meshes.push_back(MODEL_BUILD_MESH{f, (f * 2 + j) % 8, 1, 1, 0, 0, (f % 16) == 15, 0});
        }
        MODEL_BUILD_DESC desc{};
        desc.Frames = FrameList.data();
        desc.FrameCount = frames;
        desc.Materials = materials.data();
        desc.MaterialCount = 8;
        desc.Meshes = Meshes.data();
        desc.MeshCount = static_cast<int>(Meshes.size());
        Model = ModelBuilder_CreateModel(ModelBuilder_CreateModelBase(&desc));
        Model_DrawModelMeshes(Model_GetModelRecord(Model, 0));  // draw states and semi-transparency known
    }
    ~ModelWorld()
    {
        Model_Terminate();
        Model_SetBackEnd(GRAPHICS_API_D3D11, nullptr);
        g_GraphicsApi = GRAPHICS_API_NONE;
        g_GraphicsSettings.HardwarePath = 0;
    }
};

void BM_ModelDrawModelMeshes(benchmark::State& state)
{
    ModelWorld world(static_cast<int>(state.range(0)));
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(world.Model, 0);
    if (model == nullptr) {
        state.SkipWithError("the model could not be built");
        return;
    }
    g_rendered = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Model_DrawModelMeshes(model));
    state.counters["meshes"] = static_cast<double>(world.Meshes.size());
    state.counters["drawn/call"] = static_cast<double>(g_rendered) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(world.Meshes.size()));
}
BENCHMARK(BM_ModelDrawModelMeshes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same model drawn in material order (one list, stably sorted by material).
void BM_ModelDrawModelMeshesMaterialOrder(benchmark::State& state)
{
    ModelWorld world(static_cast<int>(state.range(0)));
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(world.Model, 0);
    model->Base->MaterialOrder = 1;
    for (auto _ : state) benchmark::DoNotOptimize(Model_DrawModelMeshes(model));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(world.Meshes.size()));
}
BENCHMARK(BM_ModelDrawModelMeshesMaterialOrder)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The peer: Bullet culls the frames' boxes, the standard library splits the meshes.
struct PeerMesh {
    int Frame;
    bool Semi;
};
void BM_PeerBulletCullAndStdPartition(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    btDbvt tree;
    for (int f = 0; f < frames; ++f) {
        const float x = FrameX(f);
        tree.insert(btDbvtVolume::FromMM(btVector3(x - 0.5f, -1, -1), btVector3(x + 0.5f, 1, 1)),
                    reinterpret_cast<void*>(static_cast<intptr_t>(f)));
    }
    btVector3 normals[6];
    btScalar offsets[6];
    // The model's planes: a box is inside where n.p + offset >= 0; only x >= -1 cuts.
    for (int k = 0; k < 6; ++k) {
        normals[k] = btVector3(0, 0, 0);
        offsets[k] = 1;
    }
    normals[0] = btVector3(1, 0, 0);
    struct Collect : btDbvt::ICollide {
        std::vector<int>* Visible;
        void Process(const btDbvtNode* leaf) override
        {
            Visible->push_back(static_cast<int>(reinterpret_cast<intptr_t>(leaf->data)));
        }
    } collect;
    std::vector<int> visible;
    visible.reserve(static_cast<size_t>(frames));
    collect.Visible = &visible;
    std::vector<PeerMesh> meshes;
    meshes.reserve(static_cast<size_t>(frames) * 2);
    for (auto _ : state) {
        visible.clear();
        btDbvt::collideKDOP(tree.m_root, normals, offsets, 6, collect);
        std::sort(visible.begin(), visible.end());  // frame order, as the model walk draws
        meshes.clear();
        for (int f : visible)
            for (int j = 0; j < 2; ++j) meshes.push_back(PeerMesh{f, ((f * 2 + j) % 8) % 4 == 3});
        std::stable_partition(meshes.begin(), meshes.end(), [](const PeerMesh& m) { return !m.Semi; });
        benchmark::DoNotOptimize(meshes.data());
    }
    state.counters["visible frames"] = static_cast<double>(visible.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames) * 2);
}
BENCHMARK(BM_PeerBulletCullAndStdPartition)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
