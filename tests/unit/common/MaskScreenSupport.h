// A mask screen for the draw tests: the mask byte chosen column by column, and the device's mask
// surfaces made from it as the core's creation of a screen would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqMask.h"

// A width x height mask screen holding `left` in the columns before `split` and `right` from it
// on (0 lets drawing through unless the mask is reversed), sent to the device's surfaces.
inline ::testing::AssertionResult MakeSplitMaskScreen(int width, int height, int split, uint8_t left, uint8_t right)
{
    using namespace ViRez;
    if (Mask_CreateScreen(1, width, height) != 0) return ::testing::AssertionFailure() << "no mask screen";
    for (int y = 0; y < g_MaskScreen.Height; ++y)
        for (int x = 0; x < g_MaskScreen.Width; ++x)
            g_MaskScreen.Buffer[y * g_MaskScreen.Pitch + x] = x < split ? left : right;
    if (Graphics_Hardware_Mask_DetachSurfaces() != 0 || Graphics_Hardware_Mask_CreateSurfaces(width, height) != 0 ||
        Graphics_Hardware_Mask_CopyOldSurfaces(width, height) != 0)
        return ::testing::AssertionFailure() << "no mask surfaces";
    g_MaskScreen.Created = 1;  // what the core's creation records
    return ::testing::AssertionSuccess();
}
