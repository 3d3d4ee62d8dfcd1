// Lights: the private table of 4096 light records, directional lights, and their mapping onto the
// device's light slots (directional, then spot, then point).
#include <cmath>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "memory/VqMemory.h"
#include "system/VqSystem.h"

namespace ViRez {

LIGHT_TABLE g_Lights = {{}, 0, 0, 0, 0, -1, {}, 0, 0, -1};

namespace {

constexpr int kLightType = 11;
constexpr int kCheckMax = 1022;

LIGHT_RECORD* FindLight(int light)
{
    if (light < 0 || ((light >> 26) & 0x1F) != kLightType) return nullptr;
    const int slot = light & 0xFFFF;
    if (slot >= LIGHT_MAX) return nullptr;
    LIGHT_RECORD* record = g_Lights.Records[slot];
    if (record == nullptr || record->Check != ((light >> 16) & 0x3FF)) return nullptr;
    return record;
}

int CreateLightRecord()
{
    LIGHT_TABLE& t = g_Lights;
    int slot = t.SlotBound;
    if (slot >= LIGHT_MAX) {
        for (slot = 0; slot < LIGHT_MAX && t.Records[slot] != nullptr; ++slot) {
        }
        if (slot == LIGHT_MAX) return -1;
    }
    auto* record = static_cast<LIGHT_RECORD*>(Memory_AllocZeroed(sizeof(LIGHT_RECORD), __FILE__, __LINE__));
    if (record == nullptr) {
        System_FatalError(u"ライト用のメモリの確保に失敗しました");
        return -1;
    }
    LIGHT_PARAM& p = record->Param;
    for (int i = 0; i < 4; ++i) p.Diffuse[i] = p.Specular[i] = 1.0f;
    for (float& a : p.Ambient) a = 0.33f;
    p.Range = 2000.0f;
    p.Falloff = 1.0f;
    p.Attenuation0 = 0.1f;
    p.Theta = p.Phi = 2.0f;
    record->DeviceSlot = -1;
    // Mend: a new light is shadowed by every shadow map in use until told otherwise: with the words at 0
    // a shadow map set in a slot would shadow nothing.
    for (int& use : record->UseShadowMap) use = 1;
    record->Check = t.NextCheck;
    t.NextCheck = t.NextCheck >= kCheckMax ? 0 : t.NextCheck + 1;
    record->Handle = slot | ((record->Check | (kLightType << 10)) << 16);
    t.Records[slot] = record;
    ++t.LiveCount;
    if (slot == t.SlotBound) t.SlotBound = slot + 1;
    record->Enabled = 1;
    record->Changed = 1;
    t.Changed = 1;
    g_DrawState.Changed = 1;
    return record->Handle;
}

}  // namespace

int CreateDirectionalLight(float x, float y, float z)
{
    // In double precision: the squares of large float components would overflow a float.
    const double dx = x, dy = y, dz = z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A vector of no length has no direction and is refused. Mend: so is one with an infinite or
    // NaN component: divided by its length, it would give the device a direction of NaNs.
    if (!(length > 0.0) || !std::isfinite(length)) return -1;
    const int light = CreateLightRecord();
    if (light < 0) return -1;
    LIGHT_PARAM& p = FindLight(light)->Param;
    p.Type = 3;
    p.Direction[0] = static_cast<float>(dx / length);
    p.Direction[1] = static_cast<float>(dy / length);
    p.Direction[2] = static_cast<float>(dz / length);
    return light;
}

int DeleteLight(int light)
{
    LIGHT_RECORD* record = FindLight(light);
    if (record == nullptr) return -1;
    LIGHT_TABLE& t = g_Lights;
    if (--t.LiveCount == 0) t.SlotBound = 0;
    t.Records[light & 0xFFFF] = nullptr;
    Memory_Free(record);
    t.Changed = 1;
    g_DrawState.Changed = 1;
    return 0;
}

int Graphics_DeleteAllLights()
{
    for (LIGHT_RECORD* record : g_Lights.Records)
        if (record != nullptr && record->Handle != g_Lights.DefaultLight) DeleteLight(record->Handle);
    return 0;
}

int EnableLighting(int flag)
{
    g_DrawState.LightingOff = flag == 0 ? 1 : 0;
    Graphics_Hardware_DeviceState_SetLighting(flag);
    g_Lights.Changed = 1;
    g_DrawState.Changed = 1;
    return 0;
}

int Graphics_ApplyLights()
{
    LIGHT_TABLE& t = g_Lights;
    Graphics_Hardware_DeviceState_SetLighting(g_DrawState.LightingOff == 0 ? 1 : 0);
    if (t.Changed == 0 && t.ForceAll == 0) return 0;
    const int lastUsed = t.LastDeviceSlot;
    t.DeviceSlotsUsed = 0;
    int n = 0;
    for (const int type : {3, 2, 1}) {
        for (int slot = 0; slot < t.SlotBound; ++slot) {
            LIGHT_RECORD* record = t.Records[slot];
            if (record == nullptr || record->Enabled == 0 || record->Param.Type != type) continue;
            if (n < LIGHT_DEVICE_SLOTS) t.DeviceSlotMap[n] = slot;
            if (n != record->DeviceSlot || record->Changed != 0 || t.ForceAll != 0) {
                record->DeviceSlot = n;
                record->Changed = 0;
                Graphics_Hardware_Light_SetParam(n, &record->Param);
                Graphics_Hardware_Light_SetEnable(n, 1);
            }
            t.DeviceSlotsUsed = ++n;
        }
    }
    for (int slot = n; slot <= lastUsed; ++slot) Graphics_Hardware_Light_SetEnable(slot, 0);
    t.LastDeviceSlot = n - 1;
    t.Changed = 0;
    t.ForceAll = 0;
    g_DrawState.Changed = 1;
    Graphics_Hardware_ShadowMap_UpdateParamConstants();
    return 0;
}

}  // namespace ViRez
