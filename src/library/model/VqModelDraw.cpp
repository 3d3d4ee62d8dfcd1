// Models: the held-back draw, the frame walk with frustum culling, the sorting of meshes into the
// opaque and semi-transparent lists, and the draw state inherited down the frame tree.
#include <cstring>

#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsLoad.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "model/VqModel.h"

namespace ViRez {

namespace {

// The lists share one allocation, each with room for every mesh of the base, so no split of the
// meshes can overflow one of them.
constexpr int kDrawListCount = 3;  // opaque, semi-transparent, late semi-transparent

// A missing check or word counts as unchanged. With FirstMask 4, a word of 6 is changed and a word
// of 3 is not.
bool IsChanged(const MODEL_CHANGE_CHECK* check, const uint32_t* word)
{
    return check != nullptr && word != nullptr && (check->FirstMask & *word) != 0;
}

// Colour-scale products keep their fraction, as opacity products do (a scale of 0.5 stays 0.5).
void UpdateNode(MODEL_NODE_STATE& draw, const MODEL_NODE_STATE& own, const MODEL_NODE_STATE& parent)
{
    if (parent.ColorScaleSet != 0) {
        draw.ColorScaleSet = 1;
        for (int i = 0; i < 16; ++i)
            draw.ColorScale[i] =
                own.ColorScaleSet != 0 ? parent.ColorScale[i] * own.ColorScale[i] : parent.ColorScale[i];
    } else {
        // When neither side has a scale, the old ColorScale values stay in place, so readers must
        // test ColorScaleSet first.
        draw.ColorScaleSet = own.ColorScaleSet;
        if (own.ColorScaleSet != 0) std::memcpy(draw.ColorScale, own.ColorScale, sizeof draw.ColorScale);
    }
    // Opacity multiplies down the tree: 0.5 under a parent of 0.5 draws at 0.25. A hidden parent
    // hides its whole subtree.
    draw.Opacity = parent.Opacity * own.Opacity;
    draw.Visible = own.Visible != 0 && parent.Visible != 0 ? 1 : 0;
}

// Expects frame->Draw to be up to date already. Opacity and colour scale feed the
// semi-transparency decision, so the cached answer of each mesh is dropped too.
void UpdateFrameMeshes(MODEL_FRAME* frame)
{
    MODEL_MESH* meshes = frame->Meshes;
    const int count = frame->BaseFrame->MeshCount;
    for (int i = 0; i < count; ++i) {
        UpdateNode(meshes[i].Draw, meshes[i].Own, frame->Draw);
        meshes[i].SemiTransparentKnown = 0;
    }
}

// The walk holds at most one pending entry per frame; the stack grows to the Model's frame count.
// Mend: a fixed stack of 1024 entries is overrun by a tree of more levels whose frames have
// siblings (each such level leaves its next sibling pending), writing past its end.
bool ReserveWalkStack(int frames)
{
    MODEL_MODULE_STATE& m = g_ModelState;
    // The stack is kept between walks and never shrinks. Growing does not copy entries, so it may
    // only happen before a walk starts; if the allocation fails, the old stack is still intact.
    if (frames <= m.WalkStackCapacity) return true;
    auto* grown = static_cast<MODEL_WALK_ENTRY*>(VQ_ALLOC(sizeof(MODEL_WALK_ENTRY) * static_cast<size_t>(frames)));
    if (grown == nullptr) return false;
    VQ_FREE(m.WalkStack);
    m.WalkStack = grown;
    m.WalkStackCapacity = frames;
    return true;
}

// The texture flag that makes a textured mesh semi-transparent: Model user graph, Model own
// texture, base user graph, base texture, in that order.
int TextureHasAlpha(const MODEL_TEXTURE& t)
{
    if (t.UserGraphSet != 0) return t.UserGraphHasAlpha;
    if (t.OwnTextureSet != 0) return t.HasAlpha;
    const MODELBASE_TEXTURE* b = t.BaseTexture;
    if (b == nullptr) return 0;
    return b->UserGraphSet != 0 ? b->UserGraphHasAlpha : b->HasAlpha;
}

// Any single reason is enough for 1; a mesh is opaque only when every test passes. Mesh.Draw must
// be current, as its colour scale and opacity are read here.
int DecideSemiTransparent(const MODEL_HANDLE_DATA* model, const MODEL_MESH& mesh)
{
    const MODEL_MATERIAL* material = mesh.Material;
    const MODELBASE_MESH* baseMesh = mesh.BaseMesh;
    // A mesh value of -1 defers to the material, separately for mode and parameter.
    const int blendMode = mesh.BlendMode != -1 ? mesh.BlendMode : material->BlendMode;
    const int blendParam = mesh.BlendParam != -1 ? mesh.BlendParam : material->BlendParam;
    if (blendMode != 1 || blendParam != 255) return 1;
    // With vertex diffuse in use, the material's alpha and the colour scale's alpha are not looked
    // at.
    if (baseMesh->UseVertexDiffuse != 0) {
        if (baseMesh->VertexDiffuseTransparent != 0) return 1;
    } else {
        if (material->Diffuse[3] != 1.0f) return 1;
        if (mesh.Draw.ColorScaleSet != 0 && mesh.Draw.ColorScale[3] != 1.0f) return 1;
    }
    if (mesh.Draw.Opacity != 1.0f) return 1;
    if (material->DiffuseLayerCount != 0) {
        const int index = material->DiffuseTexture;
        // An index outside the texture array, such as -1, adds no transparency.
        if (index >= 0 && index < model->Base->TextureCount && TextureHasAlpha(model->Textures[index]) != 0) return 1;
    }
    return 0;
}

// The box of a frame in world space, transformed as the draw state's matrix precision says.
void TransformBox(const MODEL_FRAME& frame, float corners[8][3])
{
    const MODELBASE_FRAME* b = frame.BaseFrame;
    const bool doubles = g_DrawState.DoubleMatrices != 0;
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose minimum or maximum per axis: i = 5 (binary 101) gives maximum x,
        // minimum y, maximum z.
        const float x = (i & 1) != 0 ? b->BoxMax[0] : b->BoxMin[0];
        const float y = (i & 2) != 0 ? b->BoxMax[1] : b->BoxMin[1];
        const float z = (i & 4) != 0 ? b->BoxMax[2] : b->BoxMin[2];
        for (int r = 0; r < 3; ++r) {
            if (doubles) {
                // WorldD and WorldF share storage in a union, so the draw state's flag must match
                // how the matrix was written. Element 3 of each row is the translation.
                const double* m = frame.WorldD.m[r];
                corners[i][r] = static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]);
            } else {
                const float* m = frame.WorldF.m[r];
                corners[i][r] = m[0] * x + m[1] * y + m[2] * z + m[3];
            }
        }
    }
}

bool IsFrameCulled(const MODELBASE_HANDLE_DATA* base, const MODEL_FRAME& frame)
{
    if (base->PackDraw != 0 || g_DrawState.ShadowMapDrawActive != 0 || frame.BaseFrame->NoCulling != 0) return false;
    float corners[8][3];
    TransformBox(frame, corners);
    // Only a result of exactly 1 culls; anything else draws the frame.
    return Graphics_IsBoxOutsideFrustum(corners) == 1;
}

// Material order: every mesh after those of a lower or equal material index that came before it,
// the order one insertion per mesh gives. A bottom-up merge sort (stable) over the scratch list
// keeps it O(n log n) for bases of many meshes.
void SortByMaterial(MODEL_MESH** list, int count, MODEL_MESH** scratch, const MODELBASE_HANDLE_DATA* base)
{
    // The material index is the distance from the start of the base's array, so each mesh's
    // BaseMaterial must point into that array.
    const auto index = [base](const MODEL_MESH* m) { return m->Material->BaseMaterial - base->Materials; };
    MODEL_MESH** from = list;
    MODEL_MESH** to = scratch;
    for (int width = 1; width < count; width *= 2) {
        for (int left = 0; left < count; left += 2 * width) {
            // Clamping handles a short tail: with 5 meshes and width 2, the run at 4 has middle
            // and right both at 5 and is simply copied.
            const int middle = left + width < count ? left + width : count;
            const int right = left + 2 * width < count ? left + 2 * width : count;
            // On equal indices the left run goes first, which is what keeps meshes of one material
            // in their arrival order.
            int a = left, b = middle, out = left;
            while (a < middle && b < right) to[out++] = index(from[b]) < index(from[a]) ? from[b++] : from[a++];
            while (a < middle) to[out++] = from[a++];
            while (b < right) to[out++] = from[b++];
        }
        MODEL_MESH** swap = from;
        from = to;
        to = swap;
    }
    // After an odd number of passes the result sits in the scratch list. Five meshes take widths
    // 1, 2 and 4, three passes, so they are copied back.
    if (from != list) std::memcpy(list, from, sizeof(MODEL_MESH*) * static_cast<size_t>(count));
}

}  // namespace

int Model_IsDrawPending() { return g_ModelState.PendingModel != nullptr ? 1 : 0; }

int Model_FlushPendingDraw()
{
    MODEL_HANDLE_DATA* model = g_ModelState.PendingModel;
    if (model == nullptr) return 0;
    // Cleared before drawing, so a flush requested during the draw finds nothing pending instead
    // of starting the same Model again.
    g_ModelState.PendingModel = nullptr;
    return Model_DrawModelMeshes(model);
}

// Refreshes changed draw state frame by frame, gathers the visible meshes into lists and only then
// renders them. Returns -1 if the module is not initialised or the lists cannot be allocated. The
// Model must have a base.
int Model_DrawModelMeshes(MODEL_HANDLE_DATA* model)
{
    MODEL_MODULE_STATE& m = g_ModelState;
    if (m.Initialised == 0) return -1;
    MODELBASE_HANDLE_DATA* base = model->Base;

    for (int i = 0; i < base->TextureCount; ++i)
        if (model->Textures[i].UserGraphSet != 0) Graphics_UpdateGraphMovie(model->Textures[i].UserGraph);

    const int meshCount = base->MeshCount;
    if (meshCount > m.DrawListCapacity) {
        // The lists are refilled from the start on every draw, so the old contents need not be
        // kept.
        VQ_FREE(m.DrawLists);
        m.DrawLists =
            static_cast<MODEL_MESH**>(VQ_ALLOC(sizeof(MODEL_MESH*) * static_cast<size_t>(meshCount) * kDrawListCount));
        if (m.DrawLists == nullptr) {
            // Zero makes the next draw with meshes try the allocation again.
            m.DrawListCapacity = 0;
            return -1;
        }
        m.DrawListCapacity = meshCount;
    }
    MODEL_MESH** opaque = m.DrawLists;
    // Lists are spaced by capacity, not by this Model's mesh count: at a capacity of 100 they
    // start at 0, 100 and 200.
    MODEL_MESH** semi = opaque + m.DrawListCapacity;
    MODEL_MESH** late = semi + m.DrawListCapacity;
    int opaqueCount = 0, semiCount = 0, lateCount = 0;

    if (base->ShapeCount != 0) Model_RefreshShapeVertices(model->Header.Handle);
    Model_BeginRender(model);

    for (int f = 0; f < base->FrameCount; ++f) {
        MODEL_FRAME& frame = model->Frames[f];
        const int frameMeshes = frame.BaseFrame->MeshCount;
        if (frameMeshes == 0) continue;
        // Has to precede the visibility test, which would otherwise read last draw's values.
        if (IsChanged(frame.ChangeCheck, frame.ChangeWord)) Model_UpdateDrawState(&frame, nullptr);
        // Skips only this frame's meshes; child frames come up in the loop on their own and are
        // culled by their own boxes.
        if (frame.Draw.Visible == 0 || IsFrameCulled(base, frame)) continue;
        for (int i = 0; i < frameMeshes; ++i) {
            MODEL_MESH* mesh = frame.Meshes + i;
            if (IsChanged(mesh->ChangeCheck, mesh->ChangeWord)) Model_UpdateDrawState(nullptr, mesh);
            if (mesh->Draw.Visible == 0) continue;
            // These meshes skip the transparency decision and all go into the opaque list, which
            // leaves the semi list free as scratch space for the sort below.
            if (base->MaterialOrder != 0) {
                opaque[opaqueCount++] = mesh;
                continue;
            }
            // Called for its side effect of filling mesh->SemiTransparent. The mesh's offset in
            // the Model's array is its index.
            if (mesh->SemiTransparentKnown == 0)
                Model_GetMeshSemiTransparent(model->Header.Handle, static_cast<int>(mesh - model->Meshes));
            if (mesh->SemiTransparent == 0) {
                opaque[opaqueCount++] = mesh;
            } else if (mesh->BaseMesh->LateSemiTransparent != 0) {
                late[lateCount++] = mesh;
            } else {
                semi[semiCount++] = mesh;
            }
        }
    }

    if (base->MaterialOrder != 0) SortByMaterial(opaque, opaqueCount, semi, base);

    // Mode 0 draws everything, 1 only the two semi-transparent lists, 2 only the opaque list.
    if (m.SemiTransparentDrawMode == 0 || m.SemiTransparentDrawMode == 2)
        for (int i = 0; i < opaqueCount; ++i) Model_RenderMesh(opaque[i], -1);
    if (m.SemiTransparentDrawMode == 0 || m.SemiTransparentDrawMode == 1) {
        // Semi-transparent meshes follow the opaque ones so that they blend over them, with the
        // late list at the very end.
        for (int i = 0; i < semiCount; ++i) Model_RenderMesh(semi[i], -1);
        for (int i = 0; i < lateCount; ++i) Model_RenderMesh(late[i], -1);
    }
    Model_EndRender();
    model->PackCopyCount = 0;
    return 0;
}

// Brings Draw values up to date for a frame and its subtree, or for a single mesh when its frame
// is unchanged. At least one argument must be non-null; a null frame means the mesh's own.
void Model_UpdateDrawState(MODEL_FRAME* frame, MODEL_MESH* mesh)
{
    if (frame == nullptr) frame = mesh->Frame;
    MODEL_HANDLE_DATA* model = frame->Model;
    if (!IsChanged(frame->ChangeCheck, frame->ChangeWord)) {
        if (mesh == nullptr) return;
        UpdateNode(mesh->Draw, mesh->Own, frame->Draw);
        // Only the mesh's own bits in this word are cleared; other bits stay for their owners.
        if (mesh->ChangeCheck != nullptr && mesh->ChangeWord != nullptr)
            *mesh->ChangeWord &= ~mesh->ChangeCheck->FirstMask;
        mesh->SemiTransparentKnown = 0;
        return;
    }
    // Without room for the walk the change bits stay set, so the next draw tries again.
    if (!ReserveWalkStack(model->Base->FrameCount + 1)) return;
    MODEL_WALK_ENTRY* stack = g_ModelState.WalkStack;
    int depth = 0;
    const auto* flagBytes = reinterpret_cast<const uint8_t*>(model->ChangeFlags);
    // The whole Model changed: all flags are cleared at once and the walk starts at the first
    // frame, following siblings so that the other root frames are reached too.
    if (flagBytes != nullptr && (flagBytes[0] & 1) != 0) {
        Memory_Fill(model->ChangeFlags, 0, static_cast<uint32_t>(model->ChangeFlagsSize));
        stack[depth++] = {model->Frames, 1};
    } else {
        // Starts from the highest frame in the unbroken run of changed parents, since a child
        // computed before its changed parent would inherit stale values.
        while (frame->Parent != nullptr && IsChanged(frame->Parent->ChangeCheck, frame->Parent->ChangeWord))
            frame = frame->Parent;
        Model_ClearChangeFlags(frame->ChangeCheck, frame->ChangeWord);
        // FollowSiblings is 0 for the starting frame, because its siblings lie outside the changed
        // subtree; everything below it is pushed with 1.
        stack[depth++] = {frame, 0};
    }
    while (depth > 0) {
        const MODEL_WALK_ENTRY entry = stack[--depth];
        MODEL_FRAME* f = entry.Frame;
        // A frame is pushed by its parent or an earlier sibling, so its parent's Draw is already
        // final here. Root frames inherit from the Model's State.
        UpdateNode(f->Draw, f->Own, f->Parent != nullptr ? f->Parent->Draw : model->State);
        f->UpdateFlag = 0;
        UpdateFrameMeshes(f);
        // The child is pushed last and popped first, so a subtree is finished before the pending
        // sibling is taken up.
        if (entry.FollowSiblings != 0 && f->NextSibling != nullptr) stack[depth++] = {f->NextSibling, 1};
        if (f->FirstChild != nullptr) stack[depth++] = {f->FirstChild, 1};
    }
}

// Returns 1 or 0, or -1 for an unknown handle or index. The answer is cached until a state update
// of the mesh or its frame clears SemiTransparentKnown.
int Model_GetMeshSemiTransparent(int handle, int meshIndex)
{
    if (g_ModelState.Initialised == 0) return -1;
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(handle, 1);
    if (model == nullptr || meshIndex < 0 || meshIndex >= model->Base->MeshCount) return -1;
    MODEL_MESH& mesh = model->Meshes[meshIndex];
    // Must run before the cache is consulted, as the update is what discards an outdated answer.
    if (IsChanged(mesh.ChangeCheck, mesh.ChangeWord)) Model_UpdateDrawState(nullptr, &mesh);
    if (mesh.SemiTransparentKnown == 0) {
        mesh.SemiTransparent = static_cast<uint8_t>(DecideSemiTransparent(model, mesh));
        mesh.SemiTransparentKnown = 1;
    }
    return mesh.SemiTransparent;
}

void Model_ClearChangeFlags(const MODEL_CHANGE_CHECK* check, uint32_t* word)
{
    if (check == nullptr || word == nullptr) return;
    // Without mask words only the first word is touched: a word of 7 with FirstMask 3 becomes 4.
    if (check->MaskWords == nullptr) {
        word[0] &= ~check->FirstMask;
        return;
    }
    for (int i = 0; i < check->MaskWordCount; ++i) word[i] &= ~check->MaskWords[i];
}

// Computes b times a, so a acts on a point first and b second. The out matrix must be neither a
// nor b, as it is written while both are still being read.
MAT34D* Model_MultiplyMat34D(MAT34D* out, const MAT34D* a, const MAT34D* b)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += b->m[i][k] * a->m[k][j];
            // The missing fourth row counts as 0, 0, 0, 1, so b's translation enters column 3
            // only. If a moves x by 2 and b scales x by 3 and moves it by 1, the result is 3 * 2 +
            // 1 = 7.
            out->m[i][j] = j == 3 ? sum + b->m[i][3] : sum;
        }
    }
    return out;
}

}  // namespace ViRez
