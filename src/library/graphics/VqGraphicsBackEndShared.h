// Pieces both device back ends use alike: the library pixel formats behind a back end's device
// formats, built once from a table, and the highest-enabled-light bookkeeping of the light tables.
#pragma once

#include <cstdint>
#include <mutex>

#include "graphics/image/VqBaseImage.h"

namespace ViRez {

// One device format with its library record: colour bits and masks, or channels x bits (float).
struct DEVICE_PIXEL_FORMAT {
    int Format, Bits;
    uint32_t Red, Green, Blue, Alpha;
    int Channels, ChannelBits, Float;
};

// The record of `format` in `table` (its records built into `built` on the first call), null
// for a format the table does not have.
inline const PIXEL_FORMAT* Graphics_FindDevicePixelFormat(const DEVICE_PIXEL_FORMAT* table, int count,
                                                          PIXEL_FORMAT* built, std::once_flag* once, int format)
{
    std::call_once(*once, [&] {
        for (int i = 0; i < count; ++i) {
            const DEVICE_PIXEL_FORMAT& r = table[i];
            BaseImage_BuildPixelFormat(&built[i], r.Bits, r.Red, r.Green, r.Blue, r.Alpha, r.Channels, r.ChannelBits,
                                       r.Float);
        }
    });
    for (int i = 0; i < count; ++i)
        if (table[i].Format == format) return &built[i];
    return nullptr;
}

// The highest enabled light after light `light` (inside the table) got `flag`: a flag of exactly 1
// raises it; clearing the highest searches downward and stops at 0.
inline int Graphics_HighestLightAfter(const int* enabled, int highest, int light, int flag)
{
    if (flag == 1) return light > highest ? light : highest;
    if (light != highest) return highest;
    int next = light - 1;
    while (next > 0 && enabled[next] == 0) --next;
    return next < 0 ? 0 : next;
}

}  // namespace ViRez
