// Direct3D 11 vertex kinds: the standard input layouts, the standard vertex buffer and the batch
// record.
#include "graphics/d3d11/VqD3D11VertexBatch.h"

#include "graphics/VqGraphics.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"

namespace ViRez {

// Builds the input layouts and the vertex buffer that batched drawing needs, and sends the pending
// vertices to the device. The kind number ties it together: the layout table, the base shader
// code, the created layouts and the vertex shaders are indexed by it, so their orders have to
// agree. Vertices gather in the global batch record; a flush uploads the used bytes, sets the
// device state for the kind, draws once and rewinds the record. The base shader code has to be
// loaded before the layouts are made, and the layouts and the buffer have to exist before a flush
// draws.
D3D11_VERTEX_OBJECTS g_D3D11VertexObjects;
D3D11_VERTEX_BATCH g_D3D11VertexBatch;

namespace {

constexpr DXGI_FORMAT kColor = DXGI_FORMAT_UNKNOWN;  // replaced by the vertex colour format

// Fixes the input slot at 0 and the step rate at 0, since each kind is read from one vertex buffer
// with per-vertex data.
constexpr D3D11_INPUT_ELEMENT_DESC Element(const char* semantic, UINT index, DXGI_FORMAT format, UINT offset)
{
    return {semantic, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
}

constexpr DXGI_FORMAT kFloat2 = DXGI_FORMAT_R32G32_FLOAT, kFloat3 = DXGI_FORMAT_R32G32B32_FLOAT,
                      kFloat4 = DXGI_FORMAT_R32G32B32A32_FLOAT;

}  // namespace

// The offsets must follow the vertex structures byte for byte and end at the stride: kind 1 is 16
// bytes of position, 4 of colour and 8 of texture coordinate, 28 in all. The longest kind has nine
// elements, so at least two of the eleven stay zeroed and their null semantic ends the list.
const VERTEX_KIND_LAYOUT g_D3D11VertexKindLayouts[D3D11_VERTEX_KIND_COUNT] = {
    {"Base_VERTEX_NOTEX_2D.vso", 20, {Element("POSITION", 0, kFloat4, 0), Element("COLOR", 0, kColor, 16)}},
    {"Base_VERTEX2D.vso",
     28,
     {Element("POSITION", 0, kFloat4, 0), Element("COLOR", 0, kColor, 16), Element("TEXCOORD", 0, kFloat2, 20)}},
    {"Base_VERTEX_BLENDTEX_2D.vso",
     40,
     {Element("POSITION", 0, kFloat4, 0), Element("COLOR", 0, kColor, 16), Element("COLOR", 1, kColor, 20),
      Element("TEXCOORD", 0, kFloat2, 24), Element("TEXCOORD", 1, kFloat2, 32)}},
    {"Base_VERTEX_NOTEX_3D.vso", 16, {Element("POSITION", 0, kFloat3, 0), Element("COLOR", 0, kColor, 12)}},
    {"Base_VERTEX_3D.vso",
     24,
     {Element("POSITION", 0, kFloat3, 0), Element("COLOR", 0, kColor, 12), Element("TEXCOORD", 0, kFloat2, 16)}},
    {"Base_VERTEX3D.vso",
     48,
     {Element("POSITION", 0, kFloat3, 0), Element("NORMAL", 0, kFloat3, 12), Element("COLOR", 0, kColor, 24),
      Element("COLOR", 1, kColor, 28), Element("TEXCOORD", 0, kFloat2, 32), Element("TEXCOORD", 1, kFloat2, 40)}},
    {"Base_VERTEX3DSHADER.vso",
     88,
     {Element("POSITION", 0, kFloat3, 0), Element("POSITION", 1, kFloat4, 12), Element("NORMAL", 0, kFloat3, 28),
      Element("TANGENT", 0, kFloat3, 40), Element("BINORMAL", 0, kFloat3, 52), Element("COLOR", 0, kColor, 64),
      Element("COLOR", 1, kColor, 68), Element("TEXCOORD", 0, kFloat2, 72), Element("TEXCOORD", 1, kFloat2, 80)}},
};

// DrawCount is left alone, so the statistics run on across a reset, and the old vertex bytes stay
// in place because Count alone says what is pending.
void Graphics_D3D11_VertexBatch_Reset()
{
    D3D11_VERTEX_BATCH& b = g_D3D11VertexBatch;
    b.Count = 0;
    b.KindGroup = 0;
    b.Kind = 1;
    b.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    b.DrawColor = 0xFFFFFFFFu;
    b.WritePosition = b.Vertices;
}

int Graphics_D3D11_InputLayout_ReleaseBase()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // The loop takes references to the pointers, so the null goes into the global record and a
    // second release finds nothing to free.
    for (ID3D11InputLayout*& layout : g_D3D11VertexObjects.Layouts) {
        if (layout != nullptr) D3D11API_InputLayout_Release(layout);
        layout = nullptr;
    }
    ID3D11InputLayout*& transfer = g_D3D11VertexObjects.SimpleTransferLayout;
    if (transfer != nullptr) D3D11API_InputLayout_Release(transfer);
    transfer = nullptr;
    return 0;
}

// Releases the previous layouts first, so a repeated call, also one after a partial failure, does
// not leak them.
int Graphics_D3D11_InputLayout_CreateBase()
{
    Graphics_D3D11_InputLayout_ReleaseBase();
    Log_WriteTextUtf16(u"各種 ID3D11InputLayout の作成.... ");
    // Has to match the byte order in which vertex colours are written, or red and blue change
    // places on screen.
    const DXGI_FORMAT color =
        g_GraphicsSettings.BgraVertexColors != 0 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
    for (int kind = 0; kind < D3D11_VERTEX_KIND_COUNT; ++kind) {
        D3D11_INPUT_ELEMENT_DESC elements[11]{};
        UINT count = 0;
        for (const D3D11_INPUT_ELEMENT_DESC& e : g_D3D11VertexKindLayouts[kind].Elements) {
            if (e.SemanticName == nullptr) break;
            elements[count] = e;
            if (e.Format == kColor) elements[count].Format = color;
            ++count;
        }
        // Direct3D checks the elements against the input signature in the shader code, so the code
        // must belong to the same kind.
        const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Base[kind];
        if (D3D11API_Device_CreateInputLayout(elements, count, code.Code, static_cast<SIZE_T>(code.Size),
                                              &g_D3D11VertexObjects.Layouts[kind]) != S_OK) {
            g_D3D11VertexObjects.Layouts[kind] = nullptr;
            Log_WriteTextUtf16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
            return -1;
        }
    }
    const D3D11_INPUT_ELEMENT_DESC transfer[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Base[D3D11_BASE_ENTRY_TRANSFER_VS];
    if (D3D11API_Device_CreateInputLayout(transfer, 3, code.Code, static_cast<SIZE_T>(code.Size),
                                          &g_D3D11VertexObjects.SimpleTransferLayout) != S_OK) {
        g_D3D11VertexObjects.SimpleTransferLayout = nullptr;
        Log_WriteTextUtf16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

// Filled later by UpdateSubresource, hence default usage and no initial data. It is as large as
// the batch array, so a full batch fits: at 28 bytes a vertex that is 2340 vertices, or 65520
// bytes.
int Graphics_D3D11_VertexBuffer_CreateStandard()
{
    Graphics_D3D11_VertexBuffer_ReleaseStandard();
    Log_WriteTextUtf16(u"標準描画用の頂点バッファの作成.... ");
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = D3D11_STANDARD_VERTEX_BUFFER_BYTES;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    if (D3D11API_Device_CreateBuffer(&desc, nullptr, &g_D3D11VertexObjects.StandardBuffer) != S_OK) {
        g_D3D11VertexObjects.StandardBuffer = nullptr;
        Log_WriteTextUtf16(u"失敗\n");
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

int Graphics_D3D11_VertexBuffer_ReleaseStandard()
{
    ID3D11Buffer*& buffer = g_D3D11VertexObjects.StandardBuffer;
    if (buffer != nullptr) D3D11API_Buffer_Release(buffer);
    buffer = nullptr;
    return 0;
}

// Runs on the main thread with the flag at 0, so that the flush does its work there instead of
// posting another request.
int Graphics_D3D11_VertexBatch_Flush_RunRequest(MAIN_THREAD_CALL* call)
{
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
    // Leaves before the batch is touched, so the kind group stays as it was too.
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_VERTEX_BATCH& b = g_D3D11VertexBatch;
    // When this test fails the vertices are dropped, not kept: the lines after the block still
    // empty the batch and the result is 0.
    if (b.Count > 0 && System_IsEndRequested() == 0 && g_D3D11StateCache.Draw.SkipDraw == 0) {
        const int kind = b.Kind;
        const int stride = g_D3D11VertexKindLayouts[kind].Size;
        ID3D11Buffer* buffer = g_D3D11VertexObjects.StandardBuffer;
        // For a buffer the box counts bytes from left to right and is one unit high and deep. Six
        // vertices of kind 1 give a right edge of 6 x 28 = 168.
        const D3D11_BOX box{0, 0, 0, static_cast<UINT>(b.Count * stride), 1, 1};
        D3D11API_DeviceContext_UpdateSubresource_AnyThread(buffer, 0, &box, b.Vertices, 0, 0, 0);
        Graphics_D3D11_DeviceState_SetPrimitiveTopology(b.Topology);
        Graphics_D3D11_DeviceState_SetInputLayout(g_D3D11VertexObjects.Layouts[kind]);
        Graphics_D3D11_DeviceState_SetVertexShader(g_D3D11Shaders.Vertex[kind], 1);
        Graphics_D3D11_DeviceState_SetVertexBuffer(buffer, static_cast<UINT>(stride));
        // Comes after the setters and straight before the draw, so that the draw sees the state
        // chosen above.
        Graphics_D3D11_DeviceState_ApplyStateObjects();
        D3D11API_DeviceContext_Draw(static_cast<UINT>(b.Count), 0);
        ++b.DrawCount;
    }
    // A negative group keeps the current one. The draw above does not depend on the group, as it
    // goes by Kind.
    if (kindGroup >= 0) b.KindGroup = kindGroup;
    b.Count = 0;
    b.WritePosition = b.Vertices;
    return 0;
}

}  // namespace ViRez
