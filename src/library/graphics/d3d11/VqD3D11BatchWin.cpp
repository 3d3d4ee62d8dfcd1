// Direct3D 11 vertex kinds, input layouts, the standard vertex buffer and the 2D vertex batch.
#include "graphics/d3d11/VqD3D11Batch.h"

#include "graphics/VqGraphics.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"

namespace ViRez {

// Describes the vertex formats to the device and draws the pending 2D vertices. Each table row is
// paired with compiled shader code to make an input layout; a flush then uploads the used part of
// the system array into the standard vertex buffer, binds the kind's topology, layout, shader and
// buffer, and issues one draw. Binding goes through the shared state cache, which skips values
// already in force, so releasing a layout or the buffer also clears the cache entry that names it.
// Shader code has to be loaded before layouts are made, and layouts, shaders and buffer have to
// exist before a flush draws.
GRAPHICS_VERTEX_BATCH g_D3D11VertexBatch = {{}, g_D3D11VertexBatch.Vertices, 0, 0, VERTEX_KIND_2D,
                                            D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 0xFFFFFFFFu, 0, 0};
// Starts zeroed, and null means "not made yet": the create and release functions decide by testing
// these pointers, so each release has to put null back.
D3D11_VERTEX_OBJECTS g_D3D11VertexObjects;

namespace {

constexpr DXGI_FORMAT F4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr DXGI_FORMAT F3 = DXGI_FORMAT_R32G32B32_FLOAT;
constexpr DXGI_FORMAT F2 = DXGI_FORMAT_R32G32_FLOAT;
// COLOR elements are written with this placeholder and get the device's colour order at creation.
constexpr DXGI_FORMAT COLOR = DXGI_FORMAT_B8G8R8A8_UNORM;
constexpr D3D11_INPUT_CLASSIFICATION V = D3D11_INPUT_PER_VERTEX_DATA;

}  // namespace

// Indexed by VERTEX_KIND, so the row order is fixed. Offsets are running byte sums: kind 2 has 16
// + 4 + 4 + 8 + 8 = 40, its stride. Unlisted elements are zeroed and their null name ends the row;
// the longest row uses nine of the eleven places. The flush takes its stride from
// D3D11_VERTEX_STRIDES, so a changed row needs the same change there.
const VERTEX_KIND_LAYOUT g_VertexKindLayouts[VERTEX_KIND_COUNT] = {
    {"Base_VERTEX_NOTEX_2D.vso", 20, {{"POSITION", 0, F4, 0, 0, V, 0}, {"COLOR", 0, COLOR, 0, 16, V, 0}}},
    {"Base_VERTEX2D.vso",
     28,
     {{"POSITION", 0, F4, 0, 0, V, 0}, {"COLOR", 0, COLOR, 0, 16, V, 0}, {"TEXCOORD", 0, F2, 0, 20, V, 0}}},
    {"Base_VERTEX_BLENDTEX_2D.vso",
     40,
     {{"POSITION", 0, F4, 0, 0, V, 0},
      {"COLOR", 0, COLOR, 0, 16, V, 0},
      {"COLOR", 1, COLOR, 0, 20, V, 0},
      {"TEXCOORD", 0, F2, 0, 24, V, 0},
      {"TEXCOORD", 1, F2, 0, 32, V, 0}}},
    {"Base_VERTEX_NOTEX_3D.vso", 16, {{"POSITION", 0, F3, 0, 0, V, 0}, {"COLOR", 0, COLOR, 0, 12, V, 0}}},
    {"Base_VERTEX_3D.vso",
     24,
     {{"POSITION", 0, F3, 0, 0, V, 0}, {"COLOR", 0, COLOR, 0, 12, V, 0}, {"TEXCOORD", 0, F2, 0, 16, V, 0}}},
    {"Base_VERTEX3D.vso",
     48,
     {{"POSITION", 0, F3, 0, 0, V, 0},
      {"NORMAL", 0, F3, 0, 12, V, 0},
      {"COLOR", 0, COLOR, 0, 24, V, 0},
      {"COLOR", 1, COLOR, 0, 28, V, 0},
      {"TEXCOORD", 0, F2, 0, 32, V, 0},
      {"TEXCOORD", 1, F2, 0, 40, V, 0}}},
    {"Base_VERTEX3DSHADER.vso",
     88,
     {{"POSITION", 0, F3, 0, 0, V, 0},
      {"POSITION", 1, F4, 0, 12, V, 0},
      {"NORMAL", 0, F3, 0, 28, V, 0},
      {"TANGENT", 0, F3, 0, 40, V, 0},
      {"BINORMAL", 0, F3, 0, 52, V, 0},
      {"COLOR", 0, COLOR, 0, 64, V, 0},
      {"COLOR", 1, COLOR, 0, 68, V, 0},
      {"TEXCOORD", 0, F2, 0, 72, V, 0},
      {"TEXCOORD", 1, F2, 0, 80, V, 0}}},
};

int Graphics_D3D11_InputLayout_ReleaseBase()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    for (ID3D11InputLayout*& layout : g_D3D11VertexObjects.Standard) {
        if (layout == nullptr) continue;
        // The cache compares addresses. Were the old pointer left here, a new layout created at
        // the same address would look already bound and never be sent.
        if (g_D3D11StateCache.InputLayout == layout) g_D3D11StateCache.InputLayout = nullptr;
        D3D11API_InputLayout_Release(layout);
        layout = nullptr;
    }
    return 0;
}

// Stops at the first kind that fails and leaves the earlier layouts in place; the release at the
// start of the next call frees them, so a retry does not leak.
int Graphics_D3D11_InputLayout_CreateBase()
{
    Graphics_D3D11_InputLayout_ReleaseBase();
    Log_Printf(u"各種 ID3D11InputLayout の作成.... ");
    // The order has to match how the diffuse words are packed. 0xFF112233 lies in memory as 33 22
    // 11 FF: read as B8G8R8A8 its red is 11, read as R8G8B8A8 its red is 33.
    const DXGI_FORMAT color =
        g_GraphicsSettings.BgraVertexColors != 0 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
    for (int kind = 0; kind < VERTEX_KIND_COUNT; ++kind) {
        // A local copy, because the table is const and its colour formats are replaced before the
        // device sees them.
        D3D11_INPUT_ELEMENT_DESC elements[D3D11_VERTEX_LAYOUT_ELEMENTS];
        UINT count = 0;
        for (const D3D11_INPUT_ELEMENT_DESC& e : g_VertexKindLayouts[kind].Elements) {
            if (e.SemanticName == nullptr) break;
            elements[count] = e;
            if (e.Format == COLOR) elements[count].Format = color;
            ++count;
        }
        const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Base[kind];
        // Direct3D checks the elements against the input signature in the shader's code, so a
        // layout cannot be made without the code of a matching vertex shader.
        if (code.Code == nullptr ||
            D3D11API_Device_CreateInputLayout(elements, count, code.Code, static_cast<SIZE_T>(code.Size),
                                              &g_D3D11VertexObjects.Standard[kind]) != S_OK) {
            g_D3D11VertexObjects.Standard[kind] = nullptr;
            Log_Printf(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
            return -1;
        }
    }
    Log_Printf(u"成功\n");
    return 0;
}

// Builds the element list for one of six combinations, then makes the vertex shader and the layout
// unless the layout already exists, so repeated calls are cheap.
int Graphics_D3D11_InputLayout_Model_Create(int normalMapFlag, int skinningType)
{
    // Keeps the slot computed below within 0-5, the size of both model arrays.
    if (normalMapFlag < 0 || normalMapFlag > 1 || skinningType < 0 || skinningType > 2) return -1;
    // Twelve is the exact maximum: six common elements, two for the normal map and two for each of
    // two skinning sets.
    D3D11_INPUT_ELEMENT_DESC elements[12];
    UINT count = 0;
    const auto add = [&](const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
        elements[count++] = D3D11_INPUT_ELEMENT_DESC{name, index, format, 0, offset, V, 0};
    };
    add("POSITION", 0, F3, 0);
    add("NORMAL", 0, F3, 12);
    add("COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 24);
    add("COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 28);
    add("TEXCOORD", 0, F4, 32);
    add("TEXCOORD", 1, F4, 48);
    // Byte offset where the skinning data starts: 64 after the common part, or 88 once tangent and
    // binormal add 12 bytes each. With a normal map and skinning type 2, the indices are at 88 and
    // 108, the weights at 92 and 112, and the vertex ends at 128.
    UINT d = 64;
    if (normalMapFlag != 0) {
        add("TANGENT", 0, F3, 64);
        add("BINORMAL", 0, F3, 76);
        d = 88;
    }
    if (skinningType >= 1) {
        add("BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, d);
        add("BLENDWEIGHT", 0, F4, d + 4);
    }
    // Type 2 has the first set as well as this one. A set is 4 index bytes plus 16 weight bytes,
    // hence the step of 20.
    if (skinningType == 2) {
        add("BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, d + 20);
        add("BLENDWEIGHT", 1, F4, d + 24);
    }
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // Normal-map flag 1 with skinning type 2 gives slot 5, whose shader code is entry 40 of the
    // model package.
    const int slot = normalMapFlag * 3 + skinningType;
    D3D11_VERTEX_OBJECTS& o = g_D3D11VertexObjects;
    if (o.Model[slot] != nullptr) return 0;
    // The first vertex shader of the combination's group in the model package (eight per group).
    if (Graphics_D3D11_ShaderPackage_OpenModel() == 0) return -1;
    const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Model[slot * 8];
    // A shader made by an earlier call is reused: if only the layout failed then, the next call
    // goes straight on to the layout.
    if (o.ModelVertexShader[slot] == nullptr &&
        (code.Code == nullptr || D3D11API_Device_CreateVertexShader(code.Code, static_cast<SIZE_T>(code.Size), nullptr,
                                                                    &o.ModelVertexShader[slot]) != S_OK)) {
        o.ModelVertexShader[slot] = nullptr;
        return Log_Printf(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    }
    if (D3D11API_Device_CreateInputLayout(elements, count, code.Code, static_cast<SIZE_T>(code.Size), &o.Model[slot]) !=
        S_OK) {
        o.Model[slot] = nullptr;
        return -1;
    }
    return 0;
}

int Graphics_D3D11_InputLayout_Model_Release()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_VERTEX_OBJECTS& o = g_D3D11VertexObjects;
    for (int i = 0; i < 6; ++i) {
        if (o.Model[i] != nullptr) {
            if (g_D3D11StateCache.InputLayout == o.Model[i]) g_D3D11StateCache.InputLayout = nullptr;
            D3D11API_InputLayout_Release(o.Model[i]);
        }
        // Tested apart from the layout, since a failed layout creation leaves a slot holding only
        // its shader.
        if (o.ModelVertexShader[i] != nullptr) D3D11API_VertexShader_Release(o.ModelVertexShader[i]);
        o.Model[i] = nullptr;
        o.ModelVertexShader[i] = nullptr;
    }
    return 0;
}

int Graphics_D3D11_VertexBuffer_CreateStandard()
{
    Log_Printf(u"標準描画用の頂点バッファの作成.... ");
    Graphics_D3D11_VertexBuffer_ReleaseStandard();
    D3D11_BUFFER_DESC desc{};
    // The same size as the system array, so whatever the batch can hold fits in one upload.
    desc.ByteWidth = D3D11_VERTEX_BATCH_BYTES;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    if (D3D11API_Device_CreateBuffer(&desc, nullptr, &g_D3D11VertexObjects.StandardVertexBuffer) != S_OK) {
        g_D3D11VertexObjects.StandardVertexBuffer = nullptr;
        Log_Printf(u"失敗\n");
        return -1;
    }
    Log_Printf(u"成功\n");
    return 0;
}

int Graphics_D3D11_VertexBuffer_ReleaseStandard()
{
    ID3D11Buffer*& buffer = g_D3D11VertexObjects.StandardVertexBuffer;
    if (buffer == nullptr) return 0;
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // A buffer that is still bound is taken off slot 0 before its release. The cached stride goes
    // back to 0 along with the pointer, so the next bind cannot match by accident.
    if (c.VertexBuffer == buffer) {
        if (D3D11API_Device_IsCreated() != 0) {
            ID3D11Buffer* none = nullptr;
            const UINT zero = 0;
            D3D11API_DeviceContext_IASetVertexBuffers(0, 1, &none, &zero, &zero);
        }
        c.VertexBuffer = nullptr;
        c.VertexStride = 0;
    }
    D3D11API_Buffer_Release(buffer);
    buffer = nullptr;
    return 0;
}

int Graphics_D3D11_VertexBatch_Reset()
{
    // Pending vertices are dropped without being drawn, so flush first if they matter. DrawCount
    // is left alone and keeps counting across resets.
    GRAPHICS_VERTEX_BATCH& b = g_D3D11VertexBatch;
    b.Count = 0;
    b.KindGroup = 0;
    b.VertexKind = VERTEX_KIND_2D;
    b.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    b.DrawColor = 0xFFFFFFFFu;
    b.SkipDraw = 0;
    b.WritePos = b.Vertices;
    return 0;
}

// ---- Binding through the cache's values (compare first unless forced) ----------------------------

void Graphics_D3D11_Batch_BindTopology(int topology)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // With Force set the value is sent even when it matches; the other bind functions follow the
    // same rule.
    if (c.Force == 0 && c.Topology == topology) return;
    D3D11API_DeviceContext_IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
    c.Topology = topology;
}

void Graphics_D3D11_Batch_BindInputLayout(ID3D11InputLayout* layout)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    if (c.Force == 0 && c.InputLayout == layout) return;
    D3D11API_DeviceContext_IASetInputLayout(layout);
    c.InputLayout = layout;
    c.DrawDirty = 1;
}

void Graphics_D3D11_Batch_BindVertexShader(ID3D11VertexShader* shader)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // Set before the comparison, because the ownership mark has to be made even when this shader
    // is already bound and nothing is sent.
    c.VertexShaderOwned = 1;
    if (c.Force == 0 && c.VertexShader == shader) return;
    D3D11API_DeviceContext_VSSetShader(shader, nullptr, 0);
    c.VertexShader = shader;
}

void Graphics_D3D11_Batch_BindVertexBuffer(ID3D11Buffer* buffer, int stride)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // The stride counts as part of the binding: the standard buffer holds 20, 28 or 40 byte
    // vertices in turn, so the same buffer with another kind has to be bound again.
    if (c.Force == 0 && c.VertexBuffer == buffer && c.VertexStride == static_cast<UINT>(stride)) return;
    const UINT s = static_cast<UINT>(stride), zero = 0;
    D3D11API_DeviceContext_IASetVertexBuffers(0, 1, &buffer, &s, &zero);
    c.VertexBuffer = buffer;
    c.VertexStride = s;
}

int Graphics_D3D11_VertexBatch_Flush_RunRequest(MAIN_THREAD_CALL* call)
{
    // Passes 0 for the loading-thread flag so that the flush does its work here; passing it on as
    // set would only queue another request.
    return Graphics_D3D11_VertexBatch_Flush(static_cast<int>(call->Arguments[0]), 0);
}

int Graphics_D3D11_VertexBatch_Flush(int kindGroup, int loadingThreadFlag)
{
    if (loadingThreadFlag != 0) {
        MAIN_THREAD_CALL call{};
        call.Function = Graphics_D3D11_VertexBatch_Flush_RunRequest;
        call.Arguments[0] = kindGroup;
        return ASyncLoad_CallOnMainThread(&call);
    }
    // Returns before the count is cleared, so the vertices wait for a later flush.
    if (D3D11API_Device_IsCreated() == 0) return -1;
    GRAPHICS_VERTEX_BATCH& b = g_D3D11VertexBatch;
    // When a condition fails the draw is skipped, but the batch is still emptied below and the
    // result is 0, so those vertices are lost.
    if (b.Count > 0 && System_IsEndRequested() == 0 && b.SkipDraw == 0) {
        const int kind = b.VertexKind;
        const int stride = D3D11_VERTEX_STRIDES[kind];
        ID3D11Buffer* buffer = g_D3D11VertexObjects.StandardVertexBuffer;
        // For a buffer the box counts bytes from left to right, with the right end excluded. Six
        // vertices of kind 1 give 6 x 28 = 168, so bytes 0-167 are copied.
        const D3D11_BOX box{0, 0, 0, static_cast<UINT>(b.Count * stride), 1, 1};
        D3D11API_DeviceContext_UpdateSubresource_AnyThread(buffer, 0, &box, b.Vertices, 0, 0, 0);
        Graphics_D3D11_Batch_BindTopology(b.Topology);
        Graphics_D3D11_Batch_BindInputLayout(g_D3D11VertexObjects.Standard[kind]);
        Graphics_D3D11_Batch_BindVertexShader(g_D3D11Shaders.Vertex[kind]);
        Graphics_D3D11_Batch_BindVertexBuffer(buffer, stride);
        Graphics_D3D11_DeviceState_ApplyStateObjects();
        D3D11API_DeviceContext_Draw(static_cast<UINT>(b.Count), 0);
        ++b.DrawCount;
    }
    // A negative argument keeps the group. A nonzero group makes the next Reserve flush again,
    // which sets it back to 0 before 2D vertices are added.
    if (kindGroup >= 0) b.KindGroup = kindGroup;
    b.Count = 0;
    b.WritePos = b.Vertices;
    return 0;
}

}  // namespace ViRez
