// The layered shader-constant cache: layer values, used ranges, owners and the runs sent to the
// device through the call layer.
#include "graphics/d3d9/VqD3D9ShaderConst.h"

#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/d3d9/VqD3D9Api.h"

namespace ViRez {

// Keeps a value, a Set flag and an owner for each shader-constant register, so that several
// writers can share a register and the highest-ranking one decides what the device gets. Set and
// Unset change one layer and go through Upload, which gathers values from the owning layers when
// it is given none. SetActiveLayers recomputes the owners of all files and sends the runs that
// changed. Both paths end in SendRun, which also mirrors the values in the device copy. Init has
// to come first, because the zeroed global would name layer 0 as owner everywhere.
D3D9_SHADERCONST_CACHE g_D3D9ShaderConst;
const int D3D9_SHADERCONST_REGISTER_COUNT[D3D9_SHADERCONST_TYPES] = {256, 16, 16, 224, 16, 16};
// This is the stride of the values as well as their size. Registers lie packed in Values, so
// register 5 of a bool file starts at byte 20 and register 5 of a float file at byte 80.
const int D3D9_SHADERCONST_REGISTER_BYTES[D3D9_SHADERCONST_TYPES] = {16, 16, 4, 16, 16, 4};

namespace {

bool ValidType(int type) { return type >= 0 && type < D3D9_SHADERCONST_TYPES; }
bool ValidLayer(int layer) { return layer >= 0 && layer < D3D9_SHADERCONST_LAYERS; }

// Clips [*first, *first + *count) to the register file; false when nothing is left.
bool Clip(int type, int* first, int* count)
{
    const int registers = D3D9_SHADERCONST_REGISTER_COUNT[type];
    // The end is summed in a wider type, so a large first plus a large count can't overflow before
    // the clipping. With first -2 and count 5 the range is [-2, 3) and becomes first 0, count 3;
    // in a 224-register file, first 222 and count 4 becomes count 2.
    long long begin = *first, end = static_cast<long long>(*first) + *count;
    if (*count <= 0) return false;
    if (begin < 0) begin = 0;
    if (end > registers) end = registers;
    if (begin >= end) return false;
    *first = static_cast<int>(begin);
    *count = static_cast<int>(end - begin);
    return true;
}

// The call of the register file.
void Send(int type, int first, const void* data, int count)
{
    const UINT start = static_cast<UINT>(first), n = static_cast<UINT>(count);
    switch (type) {
    case D3D9_SHADERCONST_VS_FLOAT:
        D3D9API_Device_SetVertexShaderConstantF(start, static_cast<const float*>(data), n);
        break;
    case D3D9_SHADERCONST_VS_INT:
        D3D9API_Device_SetVertexShaderConstantI(start, static_cast<const int*>(data), n);
        break;
    case D3D9_SHADERCONST_VS_BOOL:
        D3D9API_Device_SetVertexShaderConstantB(start, static_cast<const BOOL*>(data), n);
        break;
    case D3D9_SHADERCONST_PS_FLOAT:
        D3D9API_Device_SetPixelShaderConstantF(start, static_cast<const float*>(data), n);
        break;
    case D3D9_SHADERCONST_PS_INT:
        D3D9API_Device_SetPixelShaderConstantI(start, static_cast<const int*>(data), n);
        break;
    case D3D9_SHADERCONST_PS_BOOL:
        D3D9API_Device_SetPixelShaderConstantB(start, static_cast<const BOOL*>(data), n);
        break;
    default: break;
    }
}

// Each register's value of [first, first + count) from its owner's layer (zero for none) into
// `out`.
void Gather(const D3D9_SHADERCONST_CACHE* cache, int type, int first, int count, uint8_t* out)
{
    const int bytes = D3D9_SHADERCONST_REGISTER_BYTES[type];
    for (int r = first; r < first + count; ++r) {
        uint8_t* to = out + static_cast<size_t>(r - first) * bytes;
        const uint8_t owner = cache->Owner[type][r];
        // The zero fill lets a run stay contiguous when it covers registers without an owner;
        // otherwise uninitialised bytes of the caller's buffer would be sent.
        if (owner == D3D9_SHADERCONST_NO_OWNER) std::memset(to, 0, static_cast<size_t>(bytes));
        else
            std::memcpy(to, cache->Layers[type][owner].Values + static_cast<size_t>(r) * bytes,
                        static_cast<size_t>(bytes));
    }
}

// Sends a run of registers and copies it into the device copy.
void SendRun(D3D9_SHADERCONST_CACHE* cache, int type, int first, const uint8_t* values, int count, bool send)
{
    const int bytes = D3D9_SHADERCONST_REGISTER_BYTES[type];
    if (send) Send(type, first, values, count);
    // A refresh sends the device copy itself.
    std::memmove(cache->Device[type].Values + static_cast<size_t>(first) * bytes, values,
                 static_cast<size_t>(count) * bytes);
}

}  // namespace

int Graphics_D3D9_ShaderConst_Init(D3D9_SHADERCONST_CACHE* cache)
{
    std::memset(cache, 0, sizeof *cache);
    // Zero is a valid layer number, so the owners need their own fill after the general clear. All
    // layers start inactive, and until SetActiveLayers turns one on, Set just stores its values.
    std::memset(cache->Owner, D3D9_SHADERCONST_NO_OWNER, sizeof cache->Owner);
    for (int type = 0; type < D3D9_SHADERCONST_TYPES; ++type) {
        for (int layer = 0; layer < D3D9_SHADERCONST_LAYERS; ++layer) {
            cache->Layers[type][layer].RegisterCount = D3D9_SHADERCONST_REGISTER_COUNT[type];
            cache->Layers[type][layer].RegisterBytes = D3D9_SHADERCONST_REGISTER_BYTES[type];
        }
        cache->Device[type].RegisterCount = D3D9_SHADERCONST_REGISTER_COUNT[type];
        cache->Device[type].RegisterBytes = D3D9_SHADERCONST_REGISTER_BYTES[type];
    }
    return 0;
}

// Rebuilds the sorted list in a local array and copies it back, so a removal that splits a range
// in two doesn't overwrite entries still to be read. Nothing is clipped here: Set and Unset pass
// ranges already cut to the register file, which also keeps the 16-bit casts exact.
int Graphics_D3D9_ShaderConst_UpdateUsedRange(D3D9_SHADERCONST_LAYER* layer, int add, int first, int count)
{
    if (count <= 0) return 0;
    const int begin = first, end = first + count;
    D3D9_SHADERCONST_RANGE result[D3D9_SHADERCONST_MAX_REGISTERS + 1];
    int n = 0;
    if (add != 0) {
        int mergedBegin = begin, mergedEnd = end;
        bool placed = false;
        for (int i = 0; i < layer->UsedCount; ++i) {
            const D3D9_SHADERCONST_RANGE r = layer->Used[i];
            // The strict comparisons make touching ranges merge. With [0, 4) and [8, 12) in use,
            // adding first 4 and count 4 grows the merged range to [0, 8), then to [0, 12), and
            // one entry remains.
            if (r.End < mergedBegin) {
                result[n++] = r;
            } else if (r.First > mergedEnd) {
                if (!placed) {
                    result[n++] = {static_cast<uint16_t>(mergedBegin), static_cast<uint16_t>(mergedEnd)};
                    placed = true;
                }
                result[n++] = r;
            } else {  // overlaps or touches
                if (r.First < mergedBegin) mergedBegin = r.First;
                if (r.End > mergedEnd) mergedEnd = r.End;
            }
        }
        if (!placed) result[n++] = {static_cast<uint16_t>(mergedBegin), static_cast<uint16_t>(mergedEnd)};
    } else {
        for (int i = 0; i < layer->UsedCount; ++i) {
            const D3D9_SHADERCONST_RANGE r = layer->Used[i];
            if (r.End <= begin || r.First >= end) {
                result[n++] = r;
                continue;
            }
            // A range cut in the middle leaves both ends: removing [4, 8) from [0, 12) gives [0,
            // 4) and [8, 12). One that is fully covered leaves nothing.
            if (r.First < begin) result[n++] = {r.First, static_cast<uint16_t>(begin)};
            if (r.End > end) result[n++] = {static_cast<uint16_t>(end), r.End};
        }
    }
    // Disjoint ranges inside a file of at most 256 registers are at most 128; the bound only guards.
    if (n > D3D9_SHADERCONST_MAX_REGISTERS) n = D3D9_SHADERCONST_MAX_REGISTERS;
    std::memcpy(layer->Used, result, sizeof(D3D9_SHADERCONST_RANGE) * static_cast<size_t>(n));
    layer->UsedCount = n;
    return 0;
}

int Graphics_D3D9_ShaderConst_Upload(D3D9_SHADERCONST_CACHE* cache, int type, int first, const void* values, int count)
{
    if (D3D9API_Device_IsCreated() == 0) return -1;
    if (!ValidType(type)) return 0;
    // Clip may move first up while values still begins at the register asked for, so the
    // difference tells how many registers of input to skip. Asking for first -1 in a float file
    // skips 16 bytes.
    const int askedFirst = first;
    if (!Clip(type, &first, &count)) return 0;
    uint8_t gathered[D3D9_SHADERCONST_MAX_REGISTERS * D3D9_SHADERCONST_MAX_BYTES];
    const uint8_t* run = nullptr;
    if (values == nullptr) {
        Gather(cache, type, first, count, gathered);
        run = gathered;
    } else {
        run = static_cast<const uint8_t*>(values) +
              static_cast<size_t>(first - askedFirst) * D3D9_SHADERCONST_REGISTER_BYTES[type];
    }
    SendRun(cache, type, first, run, count, g_GraphicsSettings.ProgrammableShaders == 1);
    return 0;
}

int Graphics_D3D9_ShaderConst_Set(D3D9_SHADERCONST_CACHE* cache, int type, int layer, int first, const void* values,
                                  int count, int markUsed)
{
    if (!ValidType(type) || !ValidLayer(layer) || values == nullptr) return 0;
    const int askedFirst = first;
    if (!Clip(type, &first, &count)) return 0;
    const int bytes = D3D9_SHADERCONST_REGISTER_BYTES[type];
    const uint8_t* from = static_cast<const uint8_t*>(values) + static_cast<size_t>(first - askedFirst) * bytes;
    D3D9_SHADERCONST_LAYER& record = cache->Layers[type][layer];
    // SetActiveLayers assigns owners from the used ranges, not from the Set flags, so registers
    // stored with markUsed 0 aren't claimed for this layer when the mask changes.
    if (markUsed != 0) Graphics_D3D9_ShaderConst_UpdateUsedRange(&record, 1, first, count);
    std::memcpy(record.Values + static_cast<size_t>(first) * bytes, from, static_cast<size_t>(count) * bytes);
    const bool active = cache->Active[layer] != 0;
    bool higherOwns = false;
    for (int r = first; r < first + count; ++r) {
        cache->Set[type][layer][r] = 1;
        if (!active) continue;
        uint8_t& owner = cache->Owner[type][r];
        if (owner == D3D9_SHADERCONST_NO_OWNER || owner <= layer) owner = static_cast<uint8_t>(layer);
        else higherOwns = true;
    }
    // When a higher layer owns part of the range, null makes Upload gather each register from its
    // owner. Storing c0 to c3 on layer 0 while layer 2 owns c2 sends c2 from layer 2 and the
    // others from layer 0.
    if (active) Graphics_D3D9_ShaderConst_Upload(cache, type, first, higherOwns ? nullptr : from, count);
    return 0;
}

int Graphics_D3D9_ShaderConst_Unset(D3D9_SHADERCONST_CACHE* cache, int type, int layer, int first, int count)
{
    if (!ValidType(type) || !ValidLayer(layer)) return 0;
    if (!Clip(type, &first, &count)) return 0;
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&cache->Layers[type][layer], 0, first, count);
    bool moved = false;
    for (int r = first; r < first + count; ++r) {
        cache->Set[type][layer][r] = 0;
        uint8_t& owner = cache->Owner[type][r];
        if (owner != layer) continue;
        owner = D3D9_SHADERCONST_NO_OWNER;
        for (int lower = layer - 1; lower >= 0; --lower) {
            if (cache->Set[type][lower][r] != 0) {
                owner = static_cast<uint8_t>(lower);
                moved = true;
                break;
            }
        }
    }
    if (moved) Graphics_D3D9_ShaderConst_Upload(cache, type, first, nullptr, count);
    return 0;
}

int Graphics_D3D9_ShaderConst_SetActiveLayers(D3D9_SHADERCONST_CACHE* cache, int mask)
{
    if (D3D9API_Device_IsCreated() == 0) return -1;
    if (mask == cache->ActiveMask) return 0;
    cache->ActiveMask = mask;
    for (int layer = 0; layer < D3D9_SHADERCONST_LAYERS; ++layer) cache->Active[layer] = (mask >> layer) & 1;

    uint8_t owners[D3D9_SHADERCONST_TYPES][D3D9_SHADERCONST_MAX_REGISTERS];
    std::memset(owners, D3D9_SHADERCONST_NO_OWNER, sizeof owners);
    // Layers are walked upward and each overwrites the one below, so the highest active layer that
    // marked a register ends as its owner.
    for (int layer = 0; layer < D3D9_SHADERCONST_LAYERS; ++layer) {
        if (cache->Active[layer] == 0) continue;
        for (int type = 0; type < D3D9_SHADERCONST_TYPES; ++type) {
            const D3D9_SHADERCONST_LAYER& record = cache->Layers[type][layer];
            for (int i = 0; i < record.UsedCount; ++i)
                for (int r = record.Used[i].First; r < record.Used[i].End && r < D3D9_SHADERCONST_MAX_REGISTERS; ++r)
                    owners[type][r] = static_cast<uint8_t>(layer);
        }
    }
    // The runs of registers whose new owner is a layer other than the old one.
    bool changed[D3D9_SHADERCONST_TYPES][D3D9_SHADERCONST_MAX_REGISTERS];
    for (int type = 0; type < D3D9_SHADERCONST_TYPES; ++type)
        for (int r = 0; r < D3D9_SHADERCONST_MAX_REGISTERS; ++r)
            changed[type][r] = owners[type][r] != D3D9_SHADERCONST_NO_OWNER && owners[type][r] != cache->Owner[type][r];
    // The new owners must be in place before the runs are built, since Gather reads them from the
    // cache.
    std::memcpy(cache->Owner, owners, sizeof owners);

    uint8_t run[D3D9_SHADERCONST_MAX_REGISTERS * D3D9_SHADERCONST_MAX_BYTES];
    for (int type = 0; type < D3D9_SHADERCONST_TYPES; ++type) {
        const int registers = D3D9_SHADERCONST_REGISTER_COUNT[type];
        for (int r = 0; r < registers;) {
            if (!changed[type][r]) {
                ++r;
                continue;
            }
            int end = r;
            while (end < registers && changed[type][end]) ++end;
            // Neighbouring registers may have different owners and still share a call: if c4
            // passes to layer 1 and c5 to layer 2, one run of two registers is gathered and sent.
            Gather(cache, type, r, end - r, run);
            SendRun(cache, type, r, run, end - r, true);
            r = end;
        }
    }
    return 0;
}

}  // namespace ViRez
