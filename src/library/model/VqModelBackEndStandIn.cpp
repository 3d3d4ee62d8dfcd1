// The Direct3D 9 and Direct3D 11 halves of the model module, not built yet: each operation is
// there under its name and answers -1 (not available), so the module keeps no device buffers and
// draws nothing. A back end that is built drops its line at the end of this file.
#include "model/VqModelBackEnd.h"

namespace ViRez {

namespace {

constexpr int kNotAvailable = -1;

}  // namespace

#define VQ_MODEL_BACKEND_STAND_IN(api)                                                          \
    int Model_##api##_SetupModelBaseVertexBuffer(int, int, int) { return kNotAvailable; }       \
    int Model_##api##_SetupModelVertexBuffer(int, int) { return kNotAvailable; }                \
    int Model_##api##_ReleaseModelBaseVertexBuffer(int) { return kNotAvailable; }               \
    int Model_##api##_ReleaseModelVertexBuffer(int) { return kNotAvailable; }                   \
    int Model_##api##_TerminateModelBase(MODELBASE_HANDLE_DATA*) { return kNotAvailable; }      \
    int Model_##api##_TerminateTriangleList(MODELBASE_TRIANGLE_LIST*) { return kNotAvailable; } \
    int Model_##api##_Terminate() { return kNotAvailable; }                                     \
    int Model_##api##_RefreshShapeVertices(int) { return kNotAvailable; }                       \
    int Model_##api##_BeginRender(MODEL_HANDLE_DATA*) { return kNotAvailable; }                 \
    int Model_##api##_RenderMesh(MODEL_MESH*, int) { return kNotAvailable; }                    \
    int Model_##api##_EndRender() { return kNotAvailable; }                                     \
    const MODEL_BACKEND_OPS g_Model##api##BackEnd = {                                           \
        Model_##api##_SetupModelBaseVertexBuffer,                                               \
        Model_##api##_SetupModelVertexBuffer,                                                   \
        Model_##api##_ReleaseModelBaseVertexBuffer,                                             \
        Model_##api##_ReleaseModelVertexBuffer,                                                 \
        Model_##api##_TerminateModelBase,                                                       \
        Model_##api##_TerminateTriangleList,                                                    \
        Model_##api##_Terminate,                                                                \
        Model_##api##_RefreshShapeVertices,                                                     \
        Model_##api##_BeginRender,                                                              \
        Model_##api##_RenderMesh,                                                               \
        Model_##api##_EndRender,                                                                \
    };

VQ_MODEL_BACKEND_STAND_IN(D3D11)

}  // namespace ViRez
