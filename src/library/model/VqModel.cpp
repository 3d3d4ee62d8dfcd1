// Models: the module state, start and end, the delete-alls and the device passes over every live
// handle (see VqModel.h).
#include "model/VqModel.h"

#include <cmath>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelInternal.h"
#include "system/VqSystem.h"

namespace ViRez {

MODEL_MODULE_STATE g_ModelState = {
    0, {}, nullptr, nullptr, 0, nullptr, 0, -1, -1, -1, -1, 0, 0, 0,
};

const MODEL_BACKEND_OPS* g_ModelBackEnds[3] = {nullptr, &g_ModelD3D9BackEnd, &g_ModelD3D11BackEnd};

namespace {

// The pending vertex batch is drawn first, then the held-back model draw.
void FlushPendingDraws()
{
    Graphics_Hardware_VertexBatch_Flush(0);
    if (g_ModelState.PendingModel != nullptr) Model_FlushPendingDraw();
}

}  // namespace

const MODEL_BACKEND_OPS* Model_GetBackEnd(int api)
{
    return api == GRAPHICS_API_D3D9 || api == GRAPHICS_API_D3D11 ? g_ModelBackEnds[api] : nullptr;
}

MODELBASE_HANDLE_DATA* Model_GetModelBaseRecord(int handle, int refuseLoading)
{
    if (g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].Initialised == 0) return nullptr;
    return reinterpret_cast<MODELBASE_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLE_TYPE_MODEL_BASE, refuseLoading));
}

MODEL_HANDLE_DATA* Model_GetModelRecord(int handle, int refuseLoading)
{
    if (g_HandleTypeManagers[HANDLE_TYPE_MODEL].Initialised == 0) return nullptr;
    return reinterpret_cast<MODEL_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLE_TYPE_MODEL, refuseLoading));
}

int Model_Initialize()
{
    MODEL_MODULE_STATE& m = g_ModelState;
    if (m.Initialised != 0 || g_GraphicsSettings.HardwarePath == 0) return 0;
    Handle_RegisterType(HANDLE_TYPE_MODEL_BASE, sizeof(MODELBASE_HANDLE_DATA), MODEL_MAX_HANDLES, &System_ReturnZero,
                        &Model_OnModelBaseDelete, u"ModelBase");
    Handle_RegisterType(HANDLE_TYPE_MODEL, sizeof(MODEL_HANDLE_DATA), MODEL_MAX_HANDLES, &System_ReturnZero,
                        &Model_OnModelDelete, u"Model");
    // Each product rounded to single precision in this order, so entry 16384 is the sine of the
    // float nearest pi/2 (1.0) and entry 32768 that of the float nearest pi (not 0).
    for (int i = 0; i < MODEL_SINE_TABLE_SIZE; ++i) {
        const float angle = static_cast<float>(i) * static_cast<float>(M_PI) * 2.0f * (1.0f / 65536.0f);
        float cosine = 0.0f;
        Math_SinCosF(angle, &m.SineTable[i], &cosine);
    }
    // The black texture is made together with the white one and keeps its field.
    m.WhiteTexture = -1;
    m.ToonRampTexture = -1;
    m.GreyRampTexture = -1;
    m.Initialised = 1;
    return 0;
}

int Model_Terminate()
{
    MODEL_MODULE_STATE& m = g_ModelState;
    if (m.Initialised == 0) return 0;
    Handle_DeleteAll(HANDLE_TYPE_MODEL, nullptr);
    Handle_DeleteAll(HANDLE_TYPE_MODEL_BASE, nullptr);
    VQ_FREE(m.DrawLists);
    m.DrawLists = nullptr;
    m.DrawListCapacity = 0;
    VQ_FREE(m.WalkStack);
    m.WalkStack = nullptr;
    m.WalkStackCapacity = 0;
    m.PendingModel = nullptr;
    Model_TerminateBackEnd();
    Handle_UnregisterType(HANDLE_TYPE_MODEL);
    Handle_UnregisterType(HANDLE_TYPE_MODEL_BASE);
    m.Initialised = 0;
    return 0;
}

int Model_DeleteAllModels() { return Handle_DeleteAll(HANDLE_TYPE_MODEL, nullptr); }

int Model_SetupAllVertexBuffers(int asyncFlag)
{
    if (g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].Initialised == 0) return -1;
    FlushPendingDraws();
    Model_ForEachLiveHandle(HANDLE_TYPE_MODEL_BASE, [asyncFlag](HANDLE_HEADER* record) {
        Model_SetupModelBaseVertexBuffer(record->Handle, 1, asyncFlag);
    });
    return 0;
}

int Model_ReleaseAllVertexBuffers()
{
    FlushPendingDraws();
    const auto release = [](int type, int (*releaseOne)(int)) {
        if (g_HandleTypeManagers[type].Initialised == 0) return;
        Model_ForEachLiveHandle(type, [releaseOne](HANDLE_HEADER* record) {
            const int handle = record->Handle;
            Handle_BlockUntilLoaded(handle);
            releaseOne(handle);
        });
    };
    release(HANDLE_TYPE_MODEL_BASE, Model_ReleaseModelBaseVertexBuffer);
    release(HANDLE_TYPE_MODEL, Model_ReleaseModelVertexBuffer);
    return 0;
}

}  // namespace ViRez
