// What the model module's files share among themselves: the pass over live handles and the
// making of a texture graph from images held in memory.
#pragma once

#include "handle/VqHandle.h"

namespace ViRez {

// Visits the live handles of a type from its lowest to its highest used slot, skipping empty
// slots and reading the highest used slot again after each visit (a visit may delete handles).
template <class Visit> void Model_ForEachLiveHandle(int type, Visit visit)
{
    const HANDLE_TYPE_MANAGER& manager = g_HandleTypeManagers[type];
    if (manager.Initialised == 0 || manager.Slots == nullptr) return;
    for (int slot = manager.LowestSlot; slot <= manager.HighestSlot; ++slot) {
        if (manager.Slots == nullptr) return;
        HANDLE_HEADER* record = manager.Slots[slot];
        if (record != nullptr) visit(record);
    }
}

// A texture graph from the images (reuse 0: a new graph, its handle; reuse 1: the graph
// refilled, 0); -1 when the images fail (logged) or the graph cannot be made.
int Model_CreateTextureGraph(int reuse, int graph, const void* colorImage, int colorSize, const void* alphaImage,
                             int alphaSize, int bump, float bumpScale);

}  // namespace ViRez
