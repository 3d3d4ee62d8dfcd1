// Models: the delete callbacks of the two handle types (a reference-counted ModelBase, a Model's
// teardown and unlinking), attachment slots and auxiliary blocks.
#include "memory/VqMemory.h"
#include "model/VqModel.h"
#include "model/VqModelInternal.h"
#include "sound/VqSound.h"

namespace ViRez {

namespace {

// Takes the pointer by reference so the field itself ends up null; a second teardown pass over the
// same record then finds nothing to free.
template <class T> void FreeField(T*& field)
{
    if (field != nullptr) VQ_FREE(field);
    field = nullptr;
}

// A pair whose Owned is 0 is left untouched, pointers included; Owned itself is not cleared, as
// the nulled blocks already make a repeat call harmless.
void FreeNamePair(MODEL_NAME_PAIR& pair)
{
    if (pair.Owned == 0) return;
    FreeField(pair.Blocks[0]);
    FreeField(pair.Blocks[1]);
}

// Only the Models' own references remain: they drop them as they go, so a further delete of the
// base handle (or a delete-all) leaves it alone instead of freeing a record the Models still use.
bool HeldOnlyByModels(const MODELBASE_HANDLE_DATA* base)
{
    // With one creator reference and two Models the counts are 3 and 2, so this is false. After
    // the creator's delete they are 2 and 2, and it turns true.
    return base->ModelCount > 0 && base->RefCount <= base->ModelCount;
}

// A result of 1 tells the delete-all pass to leave the base alone, by the same test
// Model_OnModelBaseDelete starts with.
int ModelBaseDeleteFilter(HANDLE_HEADER* record)
{
    return HeldOnlyByModels(reinterpret_cast<MODELBASE_HANDLE_DATA*>(record)) ? 1 : 0;
}

// Needs a Model with a base and a slot array, and a slot in range; both callers check this first.
// AttachCount drops only for a slot in use, so releasing an empty slot cannot make the count
// drift.
void ReleaseAttachSlotOf(MODEL_HANDLE_DATA* model, int slot)
{
    MODEL_ATTACH_SLOT& s = model->AttachSlots[slot];
    if (s.InUse != 0) {
        FreeField(s.Data);
        s.InUse = 0;
        if (model->FrameAttach != nullptr) {
            for (int f = 0; f < model->Base->FrameCount; ++f) {
                // Entries are grouped by frame: with a capacity of 4, slot 1 of frame 2 is entry 2
                // * 4 + 1 = 9.
                MODEL_FRAME_ATTACH& entry = model->FrameAttach[f * model->AttachCapacity + slot];
                entry.Flag = 0;
                entry.Value = 0;
            }
        }
        --model->AttachCount;
    }
    // Both state bytes are reset even when the slot was empty.
    model->StateByte0 = 0;
    model->StateByte1 = 0;
}

// Clears the field first, then frees the pages from the one after the head onwards and finally the
// block. Each Next is read before its page is freed.
void ReleaseAuxiliaryBlockOf(MODEL_AUXILIARY_BLOCK*& field)
{
    MODEL_AUXILIARY_BLOCK* block = field;
    field = nullptr;
    if (block == nullptr) return;
    MODEL_AUXILIARY_PAGE* page = block->Head != nullptr ? block->Head->Next : nullptr;
    while (page != nullptr) {
        MODEL_AUXILIARY_PAGE* next = page->Next;
        VQ_FREE(page);
        page = next;
    }
    VQ_FREE(block);
}

}  // namespace

int Model_DeleteAllModelBases()
{
    // A base that Models still use drops one reference and stays until its last Model goes.
    return Handle_DeleteAll(HANDLE_TYPE_MODEL_BASE, &ModelBaseDeleteFilter);
}

// Returns 1 while the base has to stay and 0 once its contents are freed. Only the call that takes
// RefCount to 0 gets past the two tests; earlier calls merely drop a reference, or do nothing when
// only Models hold the base.
int Model_OnModelBaseDelete(HANDLE_HEADER* record)
{
    auto* base = reinterpret_cast<MODELBASE_HANDLE_DATA*>(record);
    if (HeldOnlyByModels(base)) return 1;
    if (--base->RefCount > 0) return 1;

    Model_ReleaseModelBaseVertexBuffer(base->Header.Handle);
    Model_TerminateModelBaseBackEnd(base);
    FreeField(base->VertexData);
    // These pointers are only cleared; the one allocation freed here is VertexData.
    for (void*& pointer : base->VertexDataPointers) pointer = nullptr;
    for (int i = 0; i < base->TextureCount; ++i) {
        MODELBASE_TEXTURE& t = base->Textures[i];
        FreeNamePair(t.Names[0]);
        if (t.Graph >= 0) DeleteGraphOrSoundHandle(t.Graph, 0);
        t.Graph = 0;
        FreeNamePair(t.ThirdNames);
        FreeNamePair(t.Names[1]);
        FreeField(t.ColorImage);
        FreeField(t.AlphaImage);
    }
    // The texture entries are emptied above whether or not the array has its own allocation, so
    // this must come after that loop.
    if (base->TexturesOwned != 0) FreeField(base->Textures);
    for (int i = 0; i < base->ShapeCount; ++i)
        if (base->Shapes[i].Owned != 0) FreeField(base->Shapes[i].Block);
    for (int i = 0; i < base->FrameCount; ++i)
        if (base->Frames[i].NormalsOwned != 0) FreeField(base->Frames[i].Normals);
    for (int i = 0; i < base->MeshCount; ++i)
        if (base->Meshes[i].VerticesOwned != 0) FreeField(base->Meshes[i].Vertices);
    for (int i = 0; i < base->TriangleListCount; ++i) {
        MODELBASE_TRIANGLE_LIST& list = base->TriangleLists[i];
        if (list.VertexIndicesOwned != 0) FreeField(list.VertexIndices);
        if (list.PositionsOwned != 0) FreeField(list.Positions);
        Model_TerminateTriangleListBackEnd(&list);
    }
    for (int i = 0; i < base->PairedBlockCount; ++i) {
        MODELBASE_PAIRED_BLOCK& pair = base->PairedBlocks[i];
        if (pair.Owned == 0) continue;
        FreeField(pair.Blocks[0]);
        FreeField(pair.Blocks[1]);
    }
    // Next lies inside the block being freed, so it is read beforehand.
    MODELBASE_CHAIN_BLOCK* block = base->BlockChain;
    while (block != nullptr) {
        MODELBASE_CHAIN_BLOCK* next = block->Next;
        VQ_FREE(block);
        block = next;
    }
    base->BlockChain = nullptr;
    FreeField(base->DataBlock);
    return 0;
}

// Frees what the Model owns, takes it out of its base's list and then gives back its reference to
// the base. The base must live until that last step, because its frame and texture counts bound
// the loops here.
int Model_OnModelDelete(HANDLE_HEADER* record)
{
    auto* model = reinterpret_cast<MODEL_HANDLE_DATA*>(record);
    MODELBASE_HANDLE_DATA* base = model->Base;
    // Without a base there are no counts to walk the arrays by, so only the data block is freed.
    if (base == nullptr) {
        FreeField(model->DataBlock);
        return 0;
    }
    // Runs while the slot array still exists and model->Base is still set, since releasing a slot
    // reads both.
    if (model->AttachSlots != nullptr)
        for (int s = 0; s < model->AttachCapacity; ++s) ReleaseAttachSlotOf(model, s);
    Model_ReleaseModelVertexBuffer(model->Header.Handle);
    FreeField(model->AttachSlots);
    for (void*& cache : model->Caches) FreeField(cache);
    for (int f = 0; f < base->FrameCount; ++f)
        for (void*& cache : model->Frames[f].Caches) FreeField(cache);
    ReleaseAuxiliaryBlockOf(model->Auxiliary);
    for (int f = 0; f < base->FrameCount; ++f) ReleaseAuxiliaryBlockOf(model->Frames[f].Auxiliary);
    if (base->RigidBodyCount != 0) Model_Physics_ReleaseModel(model);
    for (int i = 0; i < base->TextureCount; ++i) {
        MODEL_TEXTURE& t = model->Textures[i];
        // Entries without a texture of the Model's own are skipped; graphs set by the user are not
        // deleted here.
        if (t.OwnTextureSet == 0) continue;
        FreeNamePair(t.AlphaNames);
        FreeNamePair(t.ColorNames);
        FreeField(t.ColorImage);
        FreeField(t.AlphaImage);
        if (t.OwnGraph >= 0) DeleteGraphOrSoundHandle(t.OwnGraph, 0);
        t.OwnGraph = -1;
        t.OwnTextureSet = 0;
    }
    if (model->TexturesOwned != 0) FreeField(model->Textures);

    // Neighbours are joined first, then the ends of the list are moved. Deleting B from A-B-C
    // links A and C; deleting a sole Model leaves both ends null.
    if (model->NextModel != nullptr) model->NextModel->PrevModel = model->PrevModel;
    if (model->PrevModel != nullptr) model->PrevModel->NextModel = model->NextModel;
    if (base->FirstModel == model) base->FirstModel = model->NextModel;
    if (base->LastModel == model) base->LastModel = model->PrevModel;
    model->NextModel = model->PrevModel = nullptr;
    // Must come before Handle_Delete below: with the old count, a base held only by its Models
    // would look untouchable and would never lose this Model's reference.
    --base->ModelCount;
    // A Model deleted while its draw is held back is no longer drawn by the next flush, which would
    // otherwise read the freed record.
    if (g_ModelState.PendingModel == model) g_ModelState.PendingModel = nullptr;
    model->Base = nullptr;
    // This may free the base, when it was the last reference, so base is not read after it.
    Handle_Delete(model->BaseHandle);
    FreeField(model->DataBlock);
    return 0;
}

// Returns -1 for an unknown handle, a slot outside 0 to AttachCapacity - 1 or a Model without
// slots. Releasing a slot that is not in use succeeds.
int Model_ReleaseAttachSlot(int handle, int slot)
{
    if (g_ModelState.Initialised == 0) return -1;
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(handle, 1);
    if (model == nullptr || model->Base == nullptr || slot < 0 || slot >= model->AttachCapacity ||
        model->AttachSlots == nullptr)
        return -1;
    ReleaseAttachSlotOf(model, slot);
    return 0;
}

// A frameIndex of -1 picks the Model's own block, 0 and up that of a frame. A block already
// released gives 0 as well.
int Model_ReleaseAuxiliaryBlock(int handle, int frameIndex)
{
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(handle, 1);
    if (model == nullptr || model->Base == nullptr || frameIndex < -1 || frameIndex >= model->Base->FrameCount)
        return -1;
    ReleaseAuxiliaryBlockOf(frameIndex == -1 ? model->Auxiliary : model->Frames[frameIndex].Auxiliary);
    return 0;
}

}  // namespace ViRez
