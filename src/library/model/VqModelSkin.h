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

// Skins vertex `vertex` of a weight list (kind 3) with the frame's skin matrices (MAT34D when
// doubleMatrices, else MAT34F): a first weight of exactly 1.0 takes the first matrix alone;
// otherwise the weighted sum over the pairs up to MaxWeightCount or a matrix index of -1,
// skipping weights of exactly 0. position (or the record's own when null) is transformed with the
// translation, the record's normal without it and without normalisation. Matrix indices outside
// 0..matrixCount-1 are skipped.
void Model_SkinWeightListVertex(const MODELBASE_TRIANGLE_LIST* list, int vertex, void* const* matrixPointers,
                                int matrixCount, int doubleMatrices, const float* position, float* outPosition,
                                float* outNormal);

// The outline width a toon outline is drawn with so that it is never thinner on screen than the
// dot width: projected is the on-screen length of `width` world units at the frame (pixels);
// a dot width below 1e-7 counts as 1.125.
float Model_GetOutlineDrawWidth(double projected, float width, float dotWidth);

}  // namespace ViRez
