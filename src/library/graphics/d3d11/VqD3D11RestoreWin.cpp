// Direct3D 11 handle-object restore after a device rebuild: every live handle gets its device
// objects back (graphs' textures, shadow maps, vertex and index buffers with their contents, user
// shaders); the pictures of graphs come back through the graphics core's reload callback.
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "handle/VqHandle.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// The contents go straight to the new buffer (what SetVertexBufferContents would send, without
// copying the system copy onto itself).
void RestoreBuffer(BUFFER_HANDLE_DATA* record, UINT bind, const char16_t* failure)
{
    if (record->Data == nullptr || record->ElementSize <= 0 || record->ElementCount <= 0) return;
    ID3D11Buffer*& slot = Graphics_D3D11_BufferSlot(record);
    if (slot != nullptr) return;
    const int64_t bytes = static_cast<int64_t>(record->ElementSize) * record->ElementCount;
    if (bytes > 0x7FFFFFFF) return;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(bytes);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    if (D3D11API_Device_CreateBuffer(&desc, nullptr, &slot) != S_OK) {
        slot = nullptr;
        Log_Printf(failure);
        return;
    }
    if (record->SystemCopy != nullptr)
        Graphics_D3D11_Buffer_SetData(record, 0, record->SystemCopy, record->ElementCount);
}

}  // namespace

int Graphics_D3D11_Device_RestoreHandleObjects()
{
    Graphics_ForEachRecord<GRAPH_HANDLE_DATA>(HANDLE_TYPE_GRAPH, [](GRAPH_HANDLE_DATA* graph) {
        if (graph->Original != nullptr) Graphics_Hardware_Texture_Create(graph->Original, nullptr);
    });
    Graphics_ForEachRecord<SHADOWMAP_HANDLE_DATA>(
        HANDLE_TYPE_SHADOW_MAP, [](SHADOWMAP_HANDLE_DATA* map) { Graphics_D3D11_ShadowMap_Create(map, 0); });
    Graphics_ForEachRecord<BUFFER_HANDLE_DATA>(HANDLE_TYPE_VERTEX_BUFFER, [](BUFFER_HANDLE_DATA* b) {
        RestoreBuffer(b, D3D11_BIND_VERTEX_BUFFER, u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
    });
    Graphics_ForEachRecord<BUFFER_HANDLE_DATA>(HANDLE_TYPE_INDEX_BUFFER, [](BUFFER_HANDLE_DATA* b) {
        RestoreBuffer(b, D3D11_BIND_INDEX_BUFFER,
                      u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n");
    });
    Graphics_ForEachRecord<SHADER_HANDLE_DATA>(HANDLE_TYPE_SHADER, [](SHADER_HANDLE_DATA* shader) {
        if (shader->Data == nullptr || shader->Code == nullptr) return;
        D3D11_SHADER_HANDLE_OBJECTS* o = Graphics_D3D11_ShaderObjects(shader);
        if (o->Shader != nullptr || o->CodeSize <= 0) return;
        if (shader->Kind == SHADER_KIND_VERTEX) {
            ID3D11VertexShader* vs = nullptr;
            if (D3D11API_Device_CreateVertexShader(shader->Code, static_cast<SIZE_T>(o->CodeSize), nullptr, &vs) ==
                S_OK)
                o->Shader = vs;
        } else {
            ID3D11PixelShader* ps = nullptr;
            if (D3D11API_Device_CreatePixelShader(shader->Code, static_cast<SIZE_T>(o->CodeSize), nullptr, &ps) == S_OK)
                o->Shader = ps;
        }
    });
    return 0;
}

}  // namespace ViRez
