// Model meshes through the library's Direct3D 11 model path against the same triangles drawn by
// raw GL: (1) 1,000 draws per frame of a lit, textured, rigid mesh of 1,000 triangles (a world
// matrix and one draw call each in raw GL, on one fixed shader); (2) one draw per frame of a
// 50-bone four-weight skinned mesh of 20,000 vertices (the same GPU skinning in raw GL, all four
// weights applied: 50 matrices uploaded, one draw). Both sides light each vertex by the scene's two
// directional lights (the library's default light and the one the scene makes; the material has
// no specular) and sample one texture per pixel. Each frame ends when the GPU has finished it. The library's frames run on Direct3D 11 and again on Direct3D 9 ("d3d11.dll" switched
// off, the library started again): through the model shader route on the tests' small model
// shader package, and through the fixed-function route (no package: CPU posing and
// DrawIndexedPrimitiveUP). Needs a display (xvfb-run) or SDL's offscreen driver. Both sides
// count the minor page faults a frame takes (memory the GL driver gets afresh from the system);
// the raw runs follow the library's in one process, under the heap settings the layer's GL
// start made. Before each scene's first frame the C library's heap hands its free memory back to
// the system, so that each side's first frame starts as in a fresh process rather than on the
// memory the other side's earlier runs left in the heap.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <malloc.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FrameTiming.h"
#include "ModelD3D9TestShaders.h"
#include "ModelDescription.h"
#include "PlatformD3D11Test.h"
#include "PlatformD3D9Test.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsLoad.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelBuilder.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kDraws = 1000;
constexpr int kGridX = 25, kGridY = 20;    // 500 cells, 1,000 triangles
constexpr int kSkinX = 200, kSkinY = 100;  // 20,000 vertices
constexpr int kSkinIndices = 60000;        // 20,000 triangles
constexpr int kBones = 50;

// A 2 x 2 uncompressed 24-bit TGA.
const unsigned char kTexture[] = {0, 0,  2,    0,  0,  0,  0,  0,  0,  0,  0,  0,  2,   0,   2,
                                  0, 24, 0x20, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

struct GridVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// A grid of (nx + 1) x (ny + 1) vertices over [x0, x0 + w] x [y0, y0 + h] at z = 5.
std::vector<GridVertex> Grid(int nx, int ny, float x0, float y0, float w, float h)
{
    std::vector<GridVertex> out;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const float u = static_cast<float>(i) / nx, v = static_cast<float>(j) / ny;
            out.push_back({x0 + w * u, y0 + h * v, 5.0f, 0, 0, -1, u, v});
        }
    return out;
}

std::vector<uint16_t> GridIndices(int nx, int ny, size_t limit)
{
    std::vector<uint16_t> out;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const auto a = static_cast<uint16_t>(j * (nx + 1) + i), b = static_cast<uint16_t>(a + 1),
                       c = static_cast<uint16_t>(a + nx + 1), d = static_cast<uint16_t>(c + 1);
            for (uint16_t k : {a, b, c, c, b, d})
                if (out.size() < limit) out.push_back(k);
        }
    return out;
}

// The bone of vertex i and its weights: halves between two neighbouring bones.
int BoneOf(int i) { return i % kBones; }

MAT34F BoneMatrix(int bone, int frame)
{
    const float a = 0.001f * static_cast<float>(bone + frame % 7);
    MAT34F m{};
    m.m[0][0] = std::cos(a), m.m[0][1] = -std::sin(a);
    m.m[1][0] = std::sin(a), m.m[1][1] = std::cos(a);
    m.m[2][2] = 1.0f;
    return m;
}

// Hands the heap's free memory back to the system before the first frame of a scene (once per
// scene name, the name FrameTiming::Run is given).
void FreshHeapBeforeFirstFrame(const std::string& scene)
{
    static std::set<std::string> seen;
    if (seen.insert(scene).second) malloc_trim(0);
}

// ---- The library --------------------------------------------------------------------------------

struct LibraryScene {
    int RigidModel = -1;
    int SkinModel = -1;
    std::vector<uint8_t> Skin;
    std::vector<void*> SkinPointers;
};

// The device the library runs on, -1 before its first start.
int g_runningApi = -1;

// The library's runs: Direct3D 11, Direct3D 9 through the shader route, Direct3D 9 fixed-function.
enum LibraryRoute { ROUTE_D3D11, ROUTE_D3D9_SHADER, ROUTE_D3D9_FIXED };

// Starts the library for a route's runs (ended with the process, or when the next benchmark needs
// the other device) and builds both models.
LibraryScene* StartLibrary(LibraryRoute route)
{
    static LibraryScene scene;
    static ModelD3D9TestShaders* shaders = nullptr;
    const int api = route == ROUTE_D3D11 ? GRAPHICS_API_D3D11 : GRAPHICS_API_D3D9;
    if (g_runningApi == api) {
        if (scene.RigidModel < 0) return nullptr;
        if (route == ROUTE_D3D9_SHADER && shaders == nullptr) {
            shaders = new ModelD3D9TestShaders();
            if (!shaders->Install(true)) return nullptr;
        } else if (route == ROUTE_D3D9_FIXED && shaders != nullptr) {
            delete shaders;
            shaders = nullptr;
        }
        return &scene;
    }
    if (g_runningApi != -1) {
        delete shaders;
        shaders = nullptr;
        EndLibrary();
        scene = LibraryScene{};
    }
    g_runningApi = api;
    PlatformTest::SetNonInteractive(true);
    PlatformTest::SetModuleDisabled("d3d11.dll", api == GRAPHICS_API_D3D9);
    g_Window.Settings.WindowMode = 1;
    g_GraphicsSettings.EffectiveWidth = kWidth;
    g_GraphicsSettings.EffectiveHeight = kHeight;
    EnableLogFile(0);
    SetVSyncWait(0);
    if (InitLibrary() != 0 || g_GraphicsApi != api) return nullptr;
    SelectDrawTarget(SCREEN_BACK);
    MAT4D view{}, projection{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0;
    projection.m[0][0] = projection.m[1][1] = 0.5;
    projection.m[2][2] = 0.1;
    projection.m[3][3] = 1.0;
    Graphics_SetViewMatrix(&view);
    SetCameraScreenCenter(320.0, 240.0);
    Graphics_SetProjectionMatrixUser(&projection);
    EnableLighting(1);
    CreateDirectionalLight(0.0f, 0.0f, 1.0f);

    const std::vector<GridVertex> grid = Grid(kGridX, kGridY, -0.2f, -0.2f, 0.4f, 0.4f);
    const std::vector<uint16_t> gridIndices = GridIndices(kGridX, kGridY, 1u << 30);
    const std::vector<GridVertex> skin = Grid(kSkinX - 1, kSkinY - 1, -1.0f, -1.0f, 2.0f, 2.0f);
    const std::vector<uint16_t> skinIndices = GridIndices(kSkinX - 1, kSkinY - 1, kSkinIndices);
    for (int kind : {0, 1}) {
        const std::vector<GridVertex>& v = kind == 0 ? grid : skin;
        const std::vector<uint16_t>& idx = kind == 0 ? gridIndices : skinIndices;
        const int vertices = static_cast<int>(v.size());
        ModelDescription d;
        d.AddFrame(-1, -10, 10);
        d.Frames[0].NoCulling = 1;
        d.AddTexture(kTexture, sizeof kTexture);
        d.AddMaterial(0, 255, 1.0f, 0);
        d.AddMesh(0, 0);
        d.Meshes[0].VertexCount = vertices;
        d.AddList(0, kind, vertices, static_cast<int>(idx.size()), kind == 1 ? kBones : 0, 1);
        const int base = d.Build();
        if (base < 0) return nullptr;
        MODELBASE_HANDLE_DATA* record = Model_GetModelBaseRecord(base, 0);
        MODELBASE_TRIANGLE_LIST* l = &record->TriangleLists[0];
        std::memcpy(l->Indices, idx.data(), idx.size() * 2);
        MODELBASE_MESH* m = &record->Meshes[0];
        for (int i = 0; i < vertices; ++i) {
            auto* mv = reinterpret_cast<MODELBASE_MESH_VERTEX*>(m->Vertices + static_cast<size_t>(i) * m->VertexSize);
            std::memset(mv->Diffuse, 0xFF, 4);
            mv->TexCoords[0][0] = v[static_cast<size_t>(i)].u;
            mv->TexCoords[0][1] = v[static_cast<size_t>(i)].v;
            if (kind == 0) {
                auto* r = const_cast<MODEL_POSITION_RIGID*>(
                    static_cast<const MODEL_POSITION_RIGID*>(Model_GetListPositionRecord(l, i)));
                std::memcpy(r->Position, &v[static_cast<size_t>(i)].x, 12);
            } else {
                auto* r = const_cast<MODEL_POSITION_SKIN4*>(
                    static_cast<const MODEL_POSITION_SKIN4*>(Model_GetListPositionRecord(l, i)));
                std::memcpy(r->Position, &v[static_cast<size_t>(i)].x, 12);
                const float weights[4] = {0.5f, 0.5f, 0, 0};
                std::memcpy(r->Weights, weights, 16);
                const uint8_t indices[4] = {static_cast<uint8_t>(BoneOf(i)), static_cast<uint8_t>(BoneOf(i + 1)), 0, 0};
                std::memcpy(r->Indices, indices, 4);
            }
        }
        const float normal[3] = {0, 0, -1};
        std::memcpy(record->Frames[0].Normals[0].Normal, normal, 12);
        if (kind == 1) {
            for (int j = 0; j < kBones; ++j) l->BoneFrames[j] = j;
            record->Frames[0].SkinBoneCount = kBones;
        }
        if (Model_SetupModelBaseVertexBuffer(base, 1, 0) != 0) return nullptr;
        const int model = ModelBuilder_CreateModel(base);
        if (model < 0) return nullptr;
        Model_GetModelRecord(model, 0)->Textures[0].Filter = 0;
        if (kind == 0) {
            scene.RigidModel = model;
        } else {
            scene.SkinModel = model;
            scene.Skin.assign(96 * kBones, 0);
            for (int j = 0; j < kBones; ++j) scene.SkinPointers.push_back(scene.Skin.data() + 96 * j);
            MODEL_HANDLE_DATA* data = Model_GetModelRecord(model, 0);
            data->SkinMatrices = scene.Skin.data();
            data->SkinMatrixCount = kBones;
            data->Frames[0].SkinMatrixPointers = scene.SkinPointers.data();
        }
    }
    if (route == ROUTE_D3D9_SHADER) {
        shaders = new ModelD3D9TestShaders();
        if (!shaders->Install(true)) return nullptr;
    }
    return &scene;
}

// The device's draw calls so far (indexed draws from buffers, and from user memory on Direct3D 9).
long DrawCalls()
{
    if (g_GraphicsApi == GRAPHICS_API_D3D11) return D3D11Test::CallCount("DrawIndexed");
    return D3D9Test::CallCount("DrawIndexedPrimitive") + D3D9Test::CallCount("DrawIndexedPrimitiveUP");
}

void LibraryRigidMeshes(benchmark::State& state, LibraryRoute route)
{
    LibraryScene* scene = StartLibrary(route);
    if (scene == nullptr) {
        state.SkipWithError("no model path on this device");
        return;
    }
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(scene->RigidModel, 0);
    const long drawsBefore = DrawCalls();
    long frames = 0;
    const std::string name = "rigid " + std::to_string(route);
    FreshHeapBeforeFirstFrame(name);
    FrameTiming::Run(state, name, [&] {
        ++frames;
        ClearDrawTarget(nullptr);
        for (int i = 0; i < kDraws; ++i) Model_DrawModelMeshes(model);
        Graphics_FlushPendingDraws();
        glFinish();  // the layer's context is current on this thread
        return true;
    });
    state.counters["draws/s"] = benchmark::Counter(kDraws, benchmark::Counter::kIsIterationInvariantRate);
    // The device calls made, so that both sides are seen to draw the same.
    if (frames > 0)
        state.counters["draws/frame"] = static_cast<double>(DrawCalls() - drawsBefore) / static_cast<double>(frames);
}

void LibrarySkinnedMesh(benchmark::State& state, LibraryRoute route)
{
    LibraryScene* scene = StartLibrary(route);
    if (scene == nullptr) {
        state.SkipWithError("no model path on this device");
        return;
    }
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(scene->SkinModel, 0);
    int frame = 0;
    const std::string name = "skinned " + std::to_string(route);
    FreshHeapBeforeFirstFrame(name);
    FrameTiming::Run(state, name, [&] {
        for (int j = 0; j < kBones; ++j) {
            const MAT34F m = BoneMatrix(j, frame);
            std::memcpy(scene->Skin.data() + 96 * j, &m, sizeof m);
        }
        ClearDrawTarget(nullptr);
        Model_DrawModelMeshes(model);
        Graphics_FlushPendingDraws();
        glFinish();
        ++frame;
        return true;
    });
}
BENCHMARK_CAPTURE(LibraryRigidMeshes, D3D11, ROUTE_D3D11)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibrarySkinnedMesh, D3D11, ROUTE_D3D11)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibraryRigidMeshes, D3D9Shader, ROUTE_D3D9_SHADER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibrarySkinnedMesh, D3D9Shader, ROUTE_D3D9_SHADER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibraryRigidMeshes, D3D9Fixed, ROUTE_D3D9_FIXED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibrarySkinnedMesh, D3D9Fixed, ROUTE_D3D9_FIXED)->Unit(benchmark::kMillisecond);

// ---- Raw GL ---------------------------------------------------------------------------------------

const char* const kRawVertex = R"(#version 330 core
uniform vec4 World[3];
uniform vec4 Bones[150];
uniform int Skinned;
uniform vec3 LightDirections[2];  // the scene's two directional lights (specular off)
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in uvec4 bones;
layout(location = 4) in vec4 weights;
out vec2 v_uv;
out vec3 v_color;
vec3 Apply(vec4 p, uint b) { return vec3(dot(p, Bones[b * 3u]), dot(p, Bones[b * 3u + 1u]), dot(p, Bones[b * 3u + 2u])); }
void main()
{
    vec4 p = vec4(position, 1.0);
    vec3 world;
    vec3 n;
    if (Skinned != 0) {
        // All four weights, as the library's four-weight skinning does (the last two are 0 here).
        world = weights.x * Apply(p, bones.x) + weights.y * Apply(p, bones.y) + weights.z * Apply(p, bones.z) +
                weights.w * Apply(p, bones.w);
        vec4 d = vec4(normal, 0.0);
        n = weights.x * Apply(d, bones.x) + weights.y * Apply(d, bones.y) + weights.z * Apply(d, bones.z) +
            weights.w * Apply(d, bones.w);
    } else {
        world = vec3(dot(p, World[0]), dot(p, World[1]), dot(p, World[2]));
        n = vec3(dot(vec4(normal, 0.0), World[0]), dot(vec4(normal, 0.0), World[1]), dot(vec4(normal, 0.0), World[2]));
    }
    gl_Position = vec4(world.x * 0.5, world.y * 0.5, world.z * 0.1 * 2.0 - 1.0, 1.0);
    n = normalize(n);
    v_color = vec3(0.33) + vec3(max(dot(n, -LightDirections[0]), 0.0)) + vec3(max(dot(n, -LightDirections[1]), 0.0));
    v_uv = uv;
}
)";

const char* const kRawPixel = R"(#version 330 core
uniform sampler2D Texture0;
in vec2 v_uv;
in vec3 v_color;
out vec4 target;
void main() { target = vec4(clamp(v_color, 0.0, 1.0), 1.0) * texture(Texture0, v_uv); }
)";

GLuint Compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

struct RawVertex {
    float x, y, z, nx, ny, nz, u, v;
    uint8_t bones[4];
    float weights[4];
};

void RawGl(benchmark::State& state, bool skinned)
{
    // The raw side runs in the process the library's runs leave behind (the layer's GL start set
    // the heap up for the driver); run alone, it starts the library first.
    if (g_runningApi == -1 && StartLibrary(ROUTE_D3D11) == nullptr) {
        state.SkipWithError("the library does not start");
        return;
    }
    PlatformTest::VideoDriverName();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window = SDL_CreateWindow("raw", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (gl == nullptr) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    SDL_GL_MakeCurrent(window, gl);
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, kRawVertex));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kRawPixel));
    glLinkProgram(program);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "Skinned"), skinned ? 1 : 0);
    // The library's default light and the one the scene makes.
    const float root3 = 1.0f / std::sqrt(3.0f);
    const float lights[6] = {root3, -root3, root3, 0.0f, 0.0f, 1.0f};
    glUniform3fv(glGetUniformLocation(program, "LightDirections"), 2, lights);
    glUniform1i(glGetUniformLocation(program, "Texture0"), 0);
    const GLint worldLocation = glGetUniformLocation(program, "World");
    const GLint bonesLocation = glGetUniformLocation(program, "Bones");
    GLuint texture = 0, vao = 0, buffers[2] = {};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texels[12] = {30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    const std::vector<GridVertex> grid = skinned ? Grid(kSkinX - 1, kSkinY - 1, -1.0f, -1.0f, 2.0f, 2.0f)
                                                 : Grid(kGridX, kGridY, -0.2f, -0.2f, 0.4f, 0.4f);
    const std::vector<uint16_t> indices =
        skinned ? GridIndices(kSkinX - 1, kSkinY - 1, kSkinIndices) : GridIndices(kGridX, kGridY, 1u << 30);
    std::vector<RawVertex> vertices;
    for (size_t i = 0; i < grid.size(); ++i) {
        const GridVertex& g = grid[i];
        vertices.push_back({g.x,
                            g.y,
                            g.z,
                            g.nx,
                            g.ny,
                            g.nz,
                            g.u,
                            g.v,
                            {static_cast<uint8_t>(BoneOf(static_cast<int>(i))),
                             static_cast<uint8_t>(BoneOf(static_cast<int>(i) + 1)), 0, 0},
                            {0.5f, 0.5f, 0, 0}});
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(RawVertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(RawVertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(RawVertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(RawVertex), reinterpret_cast<void*>(24));
    glVertexAttribIPointer(3, 4, GL_UNSIGNED_BYTE, sizeof(RawVertex), reinterpret_cast<void*>(32));
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, sizeof(RawVertex), reinterpret_cast<void*>(36));
    for (GLuint i = 0; i < 5; ++i) glEnableVertexAttribArray(i);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glViewport(0, 0, kWidth, kHeight);
    const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::vector<float> bones(150 * 4);
    int frame = 0;
    const std::string name = skinned ? "raw skinned" : "raw rigid";
    FreshHeapBeforeFirstFrame(name);
    FrameTiming::Run(state, name, [&] {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (skinned) {
            for (int j = 0; j < kBones; ++j) {
                const MAT34F m = BoneMatrix(j, frame);
                std::memcpy(bones.data() + 12 * j, &m, sizeof m);
            }
            glUniform4fv(bonesLocation, 150, bones.data());
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
        } else {
            for (int i = 0; i < kDraws; ++i) {
                glUniform4fv(worldLocation, 3, world);
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
            }
        }
        glFinish();
        ++frame;
        return true;
    });
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
}

void RawGlRigidMeshes(benchmark::State& state) { RawGl(state, false); }
BENCHMARK(RawGlRigidMeshes)->Unit(benchmark::kMillisecond);
void RawGlSkinnedMesh(benchmark::State& state) { RawGl(state, true); }
BENCHMARK(RawGlSkinnedMesh)->Unit(benchmark::kMillisecond);

}  // namespace
