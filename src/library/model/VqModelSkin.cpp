// Model work both device back ends share: shape update, weight-list skinning, outline width.
#include "model/VqModelSkin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/VqModelBackEnd.h"

namespace ViRez {

// Turns a Model's frame state into vertex data that a device back end can draw, working on the
// CPU. The shape update is gated by the Model's ShapesChanged and then by each frame's
// ShapeChanged: it rebuilds shape vertices from the base mesh, blends in deltas weighted by
// Model_GetShapeWeight and passes the finished lists to the caller's writer. Weight-list skinning
// keeps no state; the caller supplies the matrices and receives one position and normal. The other
// functions look up skin matrices or compute a width and change nothing.
float Model_GetShapeWeight(const MODEL_HANDLE_DATA* model, const MODEL_FRAME* frame, int shape)
{
    float weight = frame->ShapeStates != nullptr ? frame->ShapeStates[shape].Weight : 0.0f;
    if (model->FrameAttach == nullptr || model->AttachSlots == nullptr) return weight;
    // frame must be an element of model->Frames, because its index comes from the pointer
    // difference. FrameAttach is one flat table with AttachCapacity entries per frame: with a
    // capacity of 4, frame 2 and slot 1 give entry 9.
    const auto frameIndex = static_cast<size_t>(frame - model->Frames);
    for (int k = 0; k < model->AttachCapacity; ++k) {
        const MODEL_FRAME_ATTACH& entry = model->FrameAttach[frameIndex * model->AttachCapacity + k];
        if (entry.Flag == 0 || model->AttachSlots[k].ShapesOff != 0 || entry.ShapeRates == nullptr) continue;
        weight += entry.ShapeRates[shape] * entry.Blend;
    }
    // The sum is not clamped, so attachments can push it above 1 or below 0.
    return weight;
}

int Model_UpdateShapeVertices(MODEL_HANDLE_DATA* model, MODEL_SHAPE_LIST_WRITER writeList, void* context)
{
    if (model->ShapesChanged == 0) return 0;
    model->ShapesChanged = 0;
    MODELBASE_HANDLE_DATA* base = model->Base;
    // Reset the shape meshes of changed frames.
    for (int i = 0; i < base->MeshCount; ++i) {
        MODEL_MESH& mesh = model->Meshes[i];
        const MODELBASE_MESH& baseMesh = base->Meshes[i];
        // This pass must finish before the next loop, which clears ShapeChanged and adds deltas
        // with +=. Without the reset, deltas would pile up on those of the previous update.
        if (baseMesh.HasShapes == 0 || mesh.Frame->ShapeChanged == 0 || mesh.ShapeVertices == nullptr) continue;
        const MODELBASE_FRAME& baseFrame = *baseMesh.Frame;
        for (int v = 0; v < baseMesh.VertexCount; ++v) {
            // Stepped by the mesh's own VertexSize, as a vertex record may be larger than the
            // struct it is read through.
            const auto* vertex = reinterpret_cast<const MODELBASE_MESH_VERTEX*>(
                baseMesh.Vertices + static_cast<size_t>(v) * baseMesh.VertexSize);
            MODEL_SHAPE_VERTEX& out = mesh.ShapeVertices[v];
            if (baseFrame.Positions != nullptr)
                std::memcpy(out.Position, baseFrame.Positions + 3 * static_cast<size_t>(vertex->PositionIndex), 12);
            std::memcpy(out.Normal, baseFrame.Normals[vertex->NormalIndex].Normal, 12);
        }
    }
    for (int f = 0; f < base->FrameCount; ++f) {
        MODEL_FRAME& frame = model->Frames[f];
        const MODELBASE_FRAME& baseFrame = base->Frames[f];
        if (baseFrame.ShapeCount == 0 || frame.ShapeChanged == 0) continue;
        frame.ShapeChanged = 0;
        // Skipping the blend still leaves the lists below to be written, so switching shapes off
        // sends the plain base shape to the device.
        if (model->ShapesOff == 0 && frame.ShapeStates != nullptr) {
            for (int s = 0; s < baseFrame.ShapeCount; ++s) {
                const float weight = Model_GetShapeWeight(model, &frame, s);
                // Written as a negated comparison so that NaN is skipped too, along with negative
                // weights.
                if (!(weight >= 1e-7f)) continue;
                const MODELBASE_SHAPE* shape = frame.ShapeStates[s].Shape;
                if (shape == nullptr) continue;
                for (int e = 0; e < shape->MeshCount; ++e) {
                    const MODELBASE_SHAPE_MESH& entry = shape->Meshes[e];
                    // Base and Model mesh arrays run in parallel, so the offset of entry.Mesh in
                    // the base array picks the Model's mesh.
                    MODEL_MESH& mesh = model->Meshes[entry.Mesh - base->Meshes];
                    if (mesh.ShapeVertices == nullptr) continue;
                    const int vertexCount = entry.Mesh->VertexCount;
                    for (int d = 0; d < entry.DeltaCount; ++d) {
                        const MODELBASE_SHAPE_DELTA& delta = entry.Deltas[d];
                        if (delta.Index < 0 || delta.Index >= vertexCount) continue;
                        MODEL_SHAPE_VERTEX& out = mesh.ShapeVertices[delta.Index];
                        for (int c = 0; c < 3; ++c) {
                            // The blended normal is not renormalised, so its length can differ
                            // from 1.
                            out.Position[c] += weight * delta.Position[c];
                            out.Normal[c] += weight * delta.Normal[c];
                        }
                    }
                }
            }
        }
        // Runs after all of this frame's shapes are summed, so the writer sees final vertices.
        for (int j = 0; j < baseFrame.MeshCount; ++j) {
            MODELBASE_MESH& baseMesh = baseFrame.Meshes[j];
            if (baseMesh.HasShapes == 0) continue;
            MODEL_MESH& mesh = frame.Meshes[j];
            for (int k = 0; k < baseMesh.TriangleListCount; ++k)
                writeList(context, model, &mesh, &baseMesh.TriangleLists[k], &mesh.TriangleLists[k]);
        }
    }
    return 1;
}

namespace {

constexpr int kSkinMatrixEntryBytes = 96;

// The weight-list skinning in the precision of the matrices: Matrix MAT34F with Real float, or
// MAT34D with Real double.
template <class Matrix, class Real>
void SkinWeightList(const MODELBASE_TRIANGLE_LIST* list, const MODEL_POSITION_WEIGHT_LIST* record,
                    void* const* matrixPointers, int matrixCount, const float* p, float* outPosition, float* outNormal)
{
    const auto* pairs = reinterpret_cast<const MODEL_MATRIX_WEIGHT*>(record + 1);
    // Starts at zero: if no matrix is added, the vertex lands at the origin with a zero normal.
    Real m[3][4] = {};
    auto add = [&](int index, Real weight) {
        // The weight of a skipped matrix is lost; the remaining weights are not rescaled to make
        // up for it.
        if (index < 0 || index >= matrixCount || matrixPointers[index] == nullptr) return;
        const Matrix* matrix = static_cast<const Matrix*>(matrixPointers[index]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] += weight * static_cast<Real>(matrix->m[r][c]);
    };
    // Mend: never more pairs than the record holds; a maximum count above it would read the next
    // record, and past the position array at the last one.
    const int room = (static_cast<int>(list->PositionSize) - static_cast<int>(sizeof(MODEL_POSITION_WEIGHT_LIST))) /
                     static_cast<int>(sizeof(MODEL_MATRIX_WEIGHT));
    // With room for 4 pairs, a MaxWeightCount of 0 gives 1 and one of 6 gives 4.
    const int pairCount = std::min(list->MaxWeightCount < 1 ? 1 : list->MaxWeightCount, room);
    if (pairCount < 1) {
        // No pair fits: nothing is added.
    } else if (pairs[0].Weight == 1.0f) {
        add(pairs[0].Matrix, Real{1});
    } else {
        add(pairs[0].Matrix, static_cast<Real>(pairs[0].Weight));
        // An index of -1 ends the list, while a zero weight skips only its own pair. The first
        // pair needs no such test, since add rejects negative indices.
        for (int i = 1; i < pairCount && pairs[i].Matrix != -1; ++i)
            if (pairs[i].Weight != 0.0f) add(pairs[i].Matrix, static_cast<Real>(pairs[i].Weight));
    }
    // Inputs are copied before any output is written, so outPosition may be the same array as the
    // input position.
    const Real x = p[0], y = p[1], z = p[2];
    const Real nx = record->Normal[0], ny = record->Normal[1], nz = record->Normal[2];
    for (int r = 0; r < 3; ++r) {
        outPosition[r] = static_cast<float>(m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3]);
        outNormal[r] = static_cast<float>(m[r][0] * nx + m[r][1] * ny + m[r][2] * nz);
    }
}

}  // namespace

void Model_SkinWeightListVertex(const MODELBASE_TRIANGLE_LIST* list, const void* record, void* const* matrixPointers,
                                int matrixCount, int doubleMatrices, const float* position, float* outPosition,
                                float* outNormal)
{
    const auto* r = static_cast<const MODEL_POSITION_WEIGHT_LIST*>(record);
    const float* p = position != nullptr ? position : r->Position;
    // The flag must match what the pointers address; they are cast from void without a check.
    if (doubleMatrices != 0)
        SkinWeightList<MAT34D, double>(list, r, matrixPointers, matrixCount, p, outPosition, outNormal);
    else SkinWeightList<MAT34F, float>(list, r, matrixPointers, matrixCount, p, outPosition, outNormal);
}

const void* Model_GetFrameSkinMatrix(const MODEL_FRAME* frame, int bone)
{
    const MODELBASE_FRAME* baseFrame = frame->BaseFrame;
    // An entry within range can itself be null, so callers must handle null either way.
    if (frame->SkinMatrixPointers == nullptr || baseFrame == nullptr || bone < 0 || bone >= baseFrame->SkinBoneCount)
        return nullptr;
    return frame->SkinMatrixPointers[bone];
}

int Model_GetSkinMatrixIndex(const MODEL_HANDLE_DATA* model, const void* pointer)
{
    if (model->SkinMatrices == nullptr || pointer == nullptr || model->SkinMatrixCount <= 0) return -1;
    // Compared as addresses: a pointer from elsewhere is no entry (and no pointer arithmetic).
    const uintptr_t first = reinterpret_cast<uintptr_t>(model->SkinMatrices);
    const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
    // Tested first because the unsigned subtraction below would wrap around.
    if (at < first) return -1;
    const uintptr_t offset = at - first;
    // An offset of 192 is entry 2; 200 leaves a remainder of 8 and is refused.
    if (offset % kSkinMatrixEntryBytes != 0 ||
        offset / kSkinMatrixEntryBytes >= static_cast<uintptr_t>(model->SkinMatrixCount))
        return -1;
    return static_cast<int>(offset / kSkinMatrixEntryBytes);
}

float Model_GetOutlineDrawWidth(double projected, float width, float dotWidth)
{
    const double minimum = dotWidth < 1e-7f ? 1.125 : static_cast<double>(dotWidth);
    if (projected >= minimum) return width;
    // Keeps the division below away from zero by using a fixed large factor.
    if (projected < 1e-8) return width * 1e7f;
    // With the default minimum of 1.125, a projected length of 0.45 widens the outline 2.5 times.
    return static_cast<float>(minimum / projected) * width;
}

}  // namespace ViRez
