// The lit 3D vertex kind on Direct3D 11 against raw GL: 1,000 draws per frame of a lit, textured
// mesh of 1,000 triangles through the library's general buffer (vertices and indices uploaded for
// each draw, the standard 3D pair bound by its set-up) and the same job in raw GL (the same
// uploads, one fixed program lighting each vertex by one directional light over the ambient
// colour, one texture sampled per pixel). Each frame ends when the GPU has finished it. Needs a
// display (xvfb-run) or SDL's offscreen driver.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "FrameTiming.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11Draw.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/image/VqBaseImage.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

// Compares many small lit draws through the library with the same uploads issued directly to GL.
// Mesh gives both sides identical vertices and indices, and StartLibrary prepares the camera,
// light and texture that the raw side restates as shader constants, uniforms and texels. Both
// benchmarks depend on StartLibrary, which does its work once per process and remembers the
// outcome. A change to the projection, texture or vertex layout on one side has to be repeated on
// the other, or the two no longer do the same job.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kDraws = 1000;
// Gives 26 * 21 = 546 vertices and 3,000 indices, so each draw uploads 26,208 + 6,000 bytes and
// each frame about 32 MB.
constexpr int kGridX = 25, kGridY = 20;  // 500 cells, 1,000 triangles
constexpr int kLitFlags = 0x200 | 0x80;  // lighting, fog as set (off)

// A vertex of the lit 3D kind (48 bytes).
struct LitVertex {
    // Offsets are 0, 12, 24, 28, 32 and 40. The raw GL pointers use 0, 12, 24 and 32; Specular and
    // the second texture coordinates are uploaded there but not read.
    float Position[3];
    float Normal[3];
    uint32_t Diffuse, Specular;
    float Uv[2], Uv2[2];
};

// Appends to both vectors while counting indices from 0, so they have to be empty on entry.
void Mesh(std::vector<LitVertex>& vertices, std::vector<uint16_t>& indices)
{
    for (int j = 0; j <= kGridY; ++j)
        for (int i = 0; i <= kGridX; ++i) {
            // u and v run from 0 to 1 across the grid, which spans -0.2 to 0.2 at depth 5. The
            // normal points along -z, back towards the camera.
            const float u = static_cast<float>(i) / kGridX, v = static_cast<float>(j) / kGridY;
            vertices.push_back(
                {{-0.2f + 0.4f * u, -0.2f + 0.4f * v, 5.0f}, {0, 0, -1}, 0xFFFFFFFFu, 0, {u, v}, {0, 0}});
        }
    for (int j = 0; j < kGridY; ++j)
        for (int i = 0; i < kGridX; ++i) {
            // Rows are 26 vertices apart. Cell i = 2, j = 1 has a = 28, b = 29, c = 54, d = 55 and
            // gives the triangles 28 29 54 and 54 29 55. The largest index is 545, well within 16
            // bits.
            const auto a = static_cast<uint16_t>(j * (kGridX + 1) + i), b = static_cast<uint16_t>(a + 1),
                       c = static_cast<uint16_t>(a + kGridX + 1), d = static_cast<uint16_t>(c + 1);
            for (uint16_t k : {a, b, c, c, b, d}) indices.push_back(k);
        }
}

// ---- The library --------------------------------------------------------------------------------

// Starts the library on Direct3D 11 once (ended with the process): the camera looking along +z,
// one directional light, a 2 x 2 texture set as the draw's.
bool StartLibrary()
{
    // 0 means not tried, -1 failed and 1 started. It is set to -1 before any work, so every early
    // return below is remembered as a failure and a later call does not try again on a
    // half-started library.
    static int started = 0;
    if (started != 0) return started > 0;
    started = -1;
    PlatformTest::SetNonInteractive(true);
    // Window mode, size, log and vsync are settled before InitLibrary runs.
    g_Window.Settings.WindowMode = 1;
    g_GraphicsSettings.EffectiveWidth = kWidth;
    g_GraphicsSettings.EffectiveHeight = kHeight;
    EnableLogFile(0);
    SetVSyncWait(0);
    // A start on another graphics API counts as failure too, since the benchmark calls Direct3D 11
    // functions directly.
    if (InitLibrary() != 0 || g_GraphicsApi != GRAPHICS_API_D3D11) return false;
    SelectDrawTarget(SCREEN_BACK);
    MAT4D view{}, projection{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0;
    // A projection without perspective: w stays 1, x and y are halved and depth is z * 0.1. The
    // mesh at z = 5 gets depth 0.5 and spans -0.1 to 0.1, which is 64 x 48 pixels of a 640x480
    // view. The raw vertex shader has the same factors written in.
    projection.m[0][0] = projection.m[1][1] = 0.5;
    projection.m[2][2] = 0.1;
    projection.m[3][3] = 1.0;
    Graphics_SetViewMatrix(&view);
    SetCameraScreenCenter(320.0, 240.0);
    Graphics_SetProjectionMatrixUser(&projection);
    EnableLighting(1);
    RASTER_IMAGE image{};
    if (BaseImage_CreateARGB8(2, 2, &image) != 0) return false;
    // Rows are found through Pitch, which need not equal 8 bytes. Column 0 gets 0xFF806040 and
    // column 1 gets 0xFF806068, the four texels the raw side spells out.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
                0xFF806040u + x * 40;
    const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    BaseImage_Release(&image);
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record == nullptr || record->Original == nullptr) return false;
    const D3D11_TEXTURE_OBJECTS* objects = Graphics_D3D11_PieceObjects(&record->Original->Pieces[0]);
    // Sets the texture straight into the draw state, as no graph-drawing call is made that would
    // do so. The graph is not deleted here, so its texture stays available to all later frames.
    Graphics_D3D11_DrawState_SetTexture(objects->Texture, objects->ShaderResourceView);
    started = 1;
    return true;
}

void LibraryLitMeshes(benchmark::State& state)
{
    if (!StartLibrary()) {
        state.SkipWithError("the library does not start on Direct3D 11");
        return;
    }
    std::vector<LitVertex> vertices;
    std::vector<uint16_t> indices;
    Mesh(vertices, indices);
    // A reference, not a copy: the loop has to see the dirty flag and last flags as they change
    // between draws.
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    FrameTiming::Run(state, "library", [&] {
        ClearDrawTarget(nullptr);
        for (int i = 0; i < kDraws; ++i) {
            // As a draw of the library prepares its state: only when something changed.
            if (g_DrawState.Changed != 0 || c.DrawDirty != 0 || c.Draw.LastFlags != kLitFlags)
                Graphics_D3D11_PrepareDrawState(kLitFlags);
            // The whole mesh is passed again for each of the 1,000 draws, so the upload is
            // measured along with the draw. A non-zero result ends the frame with false.
            if (Graphics_D3D11_GeneralBuffer_DrawIndexed(
                    5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices.data(), static_cast<int>(vertices.size()),
                    indices.data(), static_cast<int>(indices.size()), DXGI_FORMAT_R16_UINT, 1) != 0)
                return false;
        }
        glFinish();
        return true;
    });
}
BENCHMARK(LibraryLitMeshes)->Unit(benchmark::kMillisecond);

// ---- Raw GL ---------------------------------------------------------------------------------------

const char* const kRawVertex = R"(#version 330 core
uniform vec4 World[3];
uniform vec3 LightDirection;
uniform vec3 Ambient;
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 diffuse;
layout(location = 3) in vec2 uv;
out vec2 v_uv;
out vec4 v_color;
void main()
{
    vec4 p = vec4(position, 1.0);
    vec3 world = vec3(dot(p, World[0]), dot(p, World[1]), dot(p, World[2]));
    vec3 n = normalize(vec3(dot(vec4(normal, 0.0), World[0]), dot(vec4(normal, 0.0), World[1]),
                            dot(vec4(normal, 0.0), World[2])));
    gl_Position = vec4(world.x * 0.5, world.y * 0.5, world.z * 0.1 * 2.0 - 1.0, 1.0);
    v_color = vec4(clamp(Ambient + diffuse.rgb * max(dot(n, -LightDirection), 0.0), 0.0, 1.0), diffuse.a);
    v_uv = uv;
}
)";

// The single output needs no location, since GLSL gives a lone fragment output location 0.
const char* const kRawPixel = R"(#version 330 core
uniform sampler2D Texture0;
in vec2 v_uv;
in vec4 v_color;
out vec4 target;
void main() { target = v_color * texture(Texture0, v_uv); }
)";

GLuint Compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

void RawGlLitMeshes(benchmark::State& state)
{
    // The raw side runs in the process the library's run leaves behind (the layer's GL start set
    // the heap up for the driver); run alone, it starts the library first.
    if (!StartLibrary()) {
        state.SkipWithError("the library does not start");
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // Full size, unlike a window that only carries a context: this case draws into the window's
    // own framebuffer.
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
    // The direction the light travels, about (1, -1, 1) / sqrt(3). For the normal (0, 0, -1) the
    // diffuse term is 0.5774, and with the ambient 0.2 each white vertex comes out at about 0.777.
    // Uniforms go to the program in use, so glUseProgram comes first.
    glUniform3f(glGetUniformLocation(program, "LightDirection"), 0.5774f, -0.5774f, 0.5774f);
    glUniform3f(glGetUniformLocation(program, "Ambient"), 0.2f, 0.2f, 0.2f);
    glUniform1i(glGetUniformLocation(program, "Texture0"), 0);
    const GLint worldLocation = glGetUniformLocation(program, "World");
    GLuint texture = 0, vao = 0, buffers[2] = {};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint32_t texels[4] = {0xFF806040u, 0xFF806068u, 0xFF806040u, 0xFF806068u};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenVertexArrays(1, &vao);
    // Bound before the buffers because the vertex array object records both the attribute pointers
    // and the index buffer binding.
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    std::vector<LitVertex> vertices;
    std::vector<uint16_t> indices;
    Mesh(vertices, indices);
    const auto vertexBytes = static_cast<GLsizeiptr>(vertices.size() * sizeof(LitVertex));
    const auto indexBytes = static_cast<GLsizeiptr>(indices.size() * 2);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // Storage is allocated once at the full size; the frame loop only refills it.
    glBufferData(GL_ARRAY_BUFFER, vertexBytes, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, nullptr, GL_DYNAMIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LitVertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(LitVertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(LitVertex), reinterpret_cast<void*>(24));
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(LitVertex), reinterpret_cast<void*>(32));
    for (GLuint i = 0; i < 4; ++i) glEnableVertexAttribArray(i);
    glViewport(0, 0, kWidth, kHeight);
    // Three rows of an identity transform, with the translation in each fourth value. It is sent
    // anew for every draw even though it does not change.
    const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    FrameTiming::Run(state, "", [&] {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            // The same uploads as the general buffer's, then the draw.
            glBufferSubData(GL_ARRAY_BUFFER, 0, vertexBytes, vertices.data());
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indexBytes, indices.data());
            glUniform4fv(worldLocation, 3, world);
            // The null pointer is an offset of 0 into the bound index buffer, not client memory.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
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
// Registered after LibraryLitMeshes, so in a full run the library has already started when this
// case begins.
BENCHMARK(RawGlLitMeshes)->Unit(benchmark::kMillisecond);

}  // namespace
