// Model work both device back ends share: the shape (morph) update of a Model's shape meshes,
// the CPU skinning of one weight-list vertex, and the toon outline's on-screen width rule.
#pragma once

#include "model/VqModel.h"

namespace ViRez {

// The shape update of a Model, up to the device: clears ShapesChanged (returns 0 when it was
// clear), resets the shape vertices of changed frames' shape meshes to the base positions and
// normals, adds each shape's weighted deltas (the shape weight plus the attachments' rates times
// their blend; weights below 1e-7 skip the shape) unless ShapesOff is set, clears each changed
// frame's ShapeChanged and calls writeList(context, model, mesh, base list, Model list) for every
// list of its shape meshes. 1 when the Model's shapes changed.
using MODEL_SHAPE_LIST_WRITER = void (*)(void* context, MODEL_HANDLE_DATA* model, MODEL_MESH* mesh,
                                         MODELBASE_TRIANGLE_LIST* list, MODEL_TRIANGLE_LIST* modelList);
int Model_UpdateShapeVertices(MODEL_HANDLE_DATA* model, MODEL_SHAPE_LIST_WRITER writeList, void* context);

// The weight of shape s of a frame: its own weight plus, for each attachment slot in use whose
// shapes are not switched off, the attachment's rate for s times its blend.
float Model_GetShapeWeight(const MODEL_HANDLE_DATA* model, const MODEL_FRAME* frame, int shape);

// Skins one vertex of a weight list (kind 3) whose position record (weights and normal) is
// `record`, with the frame's skin matrices (MAT34D when doubleMatrices, else MAT34F): a first
// weight of exactly 1.0 takes the first matrix alone; otherwise the weighted sum over the pairs up
// to MaxWeightCount or a matrix index of -1, skipping weights of exactly 0. position (or the
// record's own when null) is transformed with the translation, the record's normal without it and
// without normalisation. Double matrices are summed and applied in double precision, float ones in
// single precision. Matrix indices outside 0..matrixCount-1 are skipped.
void Model_SkinWeightListVertex(const MODELBASE_TRIANGLE_LIST* list, const void* record, void* const* matrixPointers,
                                int matrixCount, int doubleMatrices, const float* position, float* outPosition,
                                float* outNormal);

// The skin matrix of a frame that a triangle list's bone-list entry names (a MAT34F, or a MAT34D
// while matrices are double); null for an entry outside the frame's skin matrices.
const void* Model_GetFrameSkinMatrix(const MODEL_FRAME* frame, int bone);

// The place of a frame's skin matrix pointer in the Model's skin matrices (96-byte entries); -1
// for a pointer that is not the start of one of them.
int Model_GetSkinMatrixIndex(const MODEL_HANDLE_DATA* model, const void* pointer);

// The outline width a toon outline is drawn with so that it is never thinner on screen than the
// dot width: projected is the on-screen length of `width` world units at the frame (pixels);
// a dot width below 1e-7 counts as 1.125.
float Model_GetOutlineDrawWidth(double projected, float width, float dotWidth);

}  // namespace ViRez
