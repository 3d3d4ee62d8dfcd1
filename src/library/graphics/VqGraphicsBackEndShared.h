// Pieces both device back ends use alike: the library pixel formats behind a back end's device
// formats, built once from a table, the highest-enabled-light bookkeeping of the light tables, and
// the index strips of a vertex grid.
#pragma once

#include <cstdint>
#include <mutex>

#include "graphics/image/VqBaseImage.h"
#include "handle/VqHandle.h"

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

// Calls `release` with every live record of the handle type, lowest slot first, each waited for
// (asynchronous loading) first.
template <typename Record, typename Release> void Graphics_ForEachHandleRecord(int type, Release release)
{
    HANDLE_TYPE_MANAGER& m = g_HandleTypeManagers[type];
    if (m.Initialised == 0 || m.Slots == nullptr || m.LiveCount == 0) return;
    for (int slot = m.LowestSlot; slot <= m.HighestSlot; ++slot) {
        HANDLE_HEADER* header = m.Slots[slot];
        if (header == nullptr) continue;
        Handle_BlockUntilLoaded(header->Handle);
        release(reinterpret_cast<Record*>(header));
    }
}

// A back end's steps of a device rebuild; AfterSetup may be null.
struct DEVICE_REBUILD_STEPS {
    int (*Setup)();                 // the device and its own objects, 0 or -1
    int (*AfterSetup)();            // what the back end drops right after a new device
    int (*RestoreHandleObjects)();  // every live handle's device objects made again
    void (*RestoreDrawSettings)();  // the device state rebuilt from the cache
    int (*RefreshAll)();            // every cached value sent again
};

// The rebuild after a mode change (newMode 1: the new screen size, colour bits and refresh rate)
// or a lost device (newMode 0: input restarted): every device object discarded, the device set up
// again, handles, mask screen, render targets, draw settings, reloaded graphs and model buffers
// restored; after a loss also the clip rectangle and the matrices. 0; -1 when no new device could
// be made (the device path stays chosen, so the next rebuild tries again).
int Graphics_RebuildDevice(const DEVICE_REBUILD_STEPS& steps, int newMode, int width, int height, int bits,
                           int refresh);

// The triangle strips of a grid of vertices (row r, column c at r x columns + c): each list of at
// most 1000 16-bit indices handed to emit in order, pairs of rows joined by repeated indices.
// 0, or -1 for fewer than 2 or more than 499 columns, fewer than 2 rows, or more vertices than
// 16-bit indices reach.
inline int Graphics_VertexGrid_BuildStrips(int columns, int rows, void (*emit)(const uint16_t*, int, void*),
                                           void* context)
{
    if (columns < 2 || rows < 2 || columns > 499) return -1;
    if (static_cast<int64_t>(columns) * rows > 65536) return -1;  // 16-bit indices
    uint16_t list[1000];
    int length = 0;
    for (int r = 0; r + 1 < rows; ++r) {
        if (length >= 999 - 2 * columns) {
            emit(list, length, context);
            length = 0;
        } else if (length > 0) {
            list[length++] = static_cast<uint16_t>((r + 1) * columns);
        }
        for (int c = 0; c < columns; ++c) {
            list[length++] = static_cast<uint16_t>((r + 1) * columns + c);
            list[length++] = static_cast<uint16_t>(r * columns + c);
        }
        if (r + 2 < rows) {
            list[length] = list[length - 1];
            ++length;
        }
    }
    if (length > 0) emit(list, length, context);
    return 0;
}

}  // namespace ViRez
