// Models: the two handle types and the operations the graphics core calls (see VqModel.h).
#include "model/VqModel.h"

#include "graphics/VqGraphics.h"

namespace ViRez {

namespace {

int g_modelTypesRegistered = 0;

int OnModelDelete(HANDLE_HEADER*) { return 0; }

}  // namespace

int Model_Initialize()
{
    if (g_modelTypesRegistered != 0 || g_GraphicsSettings.HardwarePath == 0) return 0;
    Handle_RegisterType(HANDLE_TYPE_MODEL_BASE, sizeof(MODEL_BASE_HANDLE_DATA), 32768, nullptr, &OnModelDelete,
                        u"ModelBase");
    Handle_RegisterType(HANDLE_TYPE_MODEL, sizeof(MODEL_HANDLE_DATA), 32768, nullptr, &OnModelDelete, u"Model");
    g_modelTypesRegistered = 1;
    return 0;
}

int Model_Terminate()
{
    if (g_modelTypesRegistered == 0) return 0;
    Model_DeleteAllModels();
    Model_DeleteAllModelBases();
    Handle_UnregisterType(HANDLE_TYPE_MODEL);
    Handle_UnregisterType(HANDLE_TYPE_MODEL_BASE);
    g_modelTypesRegistered = 0;
    return 0;
}

int Model_DeleteAllModels()
{
    if (g_modelTypesRegistered != 0) Handle_DeleteAll(HANDLE_TYPE_MODEL, nullptr);
    return 0;
}

int Model_DeleteAllModelBases()
{
    if (g_modelTypesRegistered != 0) Handle_DeleteAll(HANDLE_TYPE_MODEL_BASE, nullptr);
    return 0;
}

int Model_RestoreAllTextures() { return 0; }
int Model_IsDrawPending() { return 0; }
int Model_FlushPendingDraw() { return 0; }

}  // namespace ViRez
