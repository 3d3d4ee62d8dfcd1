// Models: the model-base and model handle types.
//
// No model loader or mesh drawing exists yet: start registers the two handle types (only with a
// hardware device) and end deletes what they hold; the operations the graphics core calls are
// there with nothing to act on (no textures to restore, no held-back draw).
#pragma once

#include "handle/VqHandle.h"

namespace ViRez {

enum MODEL_HANDLE_TYPE {
    HANDLE_TYPE_MODEL_BASE = 13,
    HANDLE_TYPE_MODEL = 14,
};

// Data records of the two types (only the common header so far).
struct MODEL_BASE_HANDLE_DATA {
    HANDLE_HEADER Header;
};
struct MODEL_HANDLE_DATA {
    HANDLE_HEADER Header;
};

// Registers types 13 "ModelBase" and 14 "Model" (32768 slots each) when a hardware graphics device
// is in use; 0 (a negative result would fail library start-up).
int Model_Initialize();
// Deletes every model and model base and unregisters both types; 0.
int Model_Terminate();
int Model_DeleteAllModels();
int Model_DeleteAllModelBases();
// After a device re-creation: re-creates the model textures; 0.
int Model_RestoreAllTextures();
// 1 while a mesh draw is held back; the graphics core flushes it before every state change.
int Model_IsDrawPending();
// Draws the held-back mesh draw, if any, and clears it; 0.
int Model_FlushPendingDraw();

}  // namespace ViRez
