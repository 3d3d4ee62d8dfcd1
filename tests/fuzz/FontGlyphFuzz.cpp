// A glyph bitmap and its metrics, as the platform's glyph rendering hands them over, made into a
// cache entry of any cache, kind, edge size and source type: whatever the sizes and offsets, the
// cell content stays inside its cell and the cache, and the entry's size fits the cell.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "font/VqFont.h"
#include "font/VqFontInternal.h"
#include "graphics/image/VqBaseImage.h"

using namespace ViRez;

namespace {

// std::abort works in builds with NDEBUG too, where an assert would vanish, so a broken promise
// ends the run as a crash the fuzzer records.
void Check(bool condition)
{
    if (!condition) std::abort();
}

// Take copies the next bytes in memory order. Near the end the ones left fill the front of the
// value and the rest stays zero, so a short input still gives a complete glyph description.
struct Reader {
    const uint8_t* data;
    size_t size;
    template <class T> T Take()
    {
        T value{};
        const size_t n = size < sizeof(T) ? size : sizeof(T);
        // With nothing left data may be null, and memcpy must not get a null pointer even for zero
        // bytes.
        if (n > 0) std::memcpy(&value, data, n);
        data += n, size -= n;
        return value;
    }
};

// Eight kinds, so the low three bits of a byte index the table without a range check. Below, bits
// 0x30 pick source type 1 or 2, bit 2 picks the byte-per-pixel types, and bit 1 doubles the width
// of a texture cache's image.
constexpr int kKinds[] = {0, 1, 2, 3, 0x12, 0x13, 0x22, 0x23};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One record serves all runs, so the memset below has to wipe what the last run left,
    // including pointers into buffers already freed.
    static std::unique_ptr<FONT_HANDLE_DATA> record(new FONT_HANDLE_DATA());
    Font_BuildBitCountTable();
    Reader in{data, size};
    // One byte holds three choices: 0x1E gives kKinds[6] = 0x22, a texture cache (bit 3) and
    // 32-bit colour (bit 4).
    const uint8_t shape = in.Take<uint8_t>();
    const int kind = kKinds[shape & 7];
    const int texture = (shape >> 3) & 1;
    const int colorBits = (shape >> 4) & 1 ? 32 : 16;
    const int edge = 1 + (in.Take<uint8_t>() & 7);
    // Cells are 8 to 64 pixels in steps of 8, so a row of a 1-bit cache fills whole bytes.
    const int cell = 8 * (1 + (in.Take<uint8_t>() & 7));
    // The source type the platform gives for the kind (or the bytes of a face without outlines).
    int type = 0;
    const bool noOutline = (in.Take<uint8_t>() & 7) == 0;
    if (noOutline) {
        type = 5;
    } else if ((kind & 0x30) == 0x10) {
        type = 1;
    } else if ((kind & 0x30) == 0x20) {
        type = 2;
    } else if (kind & 2) {
        type = texture && colorBits == 32 ? 7 : 6;
    }
    // Sizes run from 0 to 511, far past the largest cell of 64, so empty and oversized glyphs both
    // occur.
    const unsigned width = in.Take<uint8_t>() + (static_cast<unsigned>(in.Take<uint8_t>() & 1) << 8);
    const unsigned height = in.Take<uint8_t>() + (static_cast<unsigned>(in.Take<uint8_t>() & 1) << 8);
    const int xOffset = in.Take<int16_t>();
    const int yOffset = in.Take<int16_t>();
    const int advance = in.Take<int16_t>();
    const int space = (in.Take<uint8_t>() & 15) == 0;
    const int slotIndex = in.Take<uint8_t>() & 3;
    const uint32_t code = in.Take<uint32_t>() & 0x3FFFF;
    const bool bits = type <= 2;
    // Rows are padded to four bytes: a width of 33 takes 8 bytes at one bit per pixel and 36 at
    // one byte per pixel.
    const unsigned pitch = bits ? ((width + 31) / 32) * 4 : (width + 3) & ~3u;
    // The extra byte keeps the vector from being empty when the width or height is 0.
    std::vector<uint8_t> bitmap(static_cast<size_t>(pitch) * height + 1, 0);
    for (size_t i = 0; i < bitmap.size() && in.size > 0; ++i) {
        uint8_t v = in.Take<uint8_t>();
        // Type 6 bytes are reduced to levels 0 to 16 and type 7 bytes to 0 to 64.
        if (type == 6) v %= 17;
        if (type == 7) v %= 65;
        bitmap[i] = v;
    }

    FONT_HANDLE_DATA& f = *record;
    std::memset(static_cast<void*>(&f), 0, sizeof f);
    f.Kind = noOutline ? kind & 1 : kind;
    f.EdgeSize = edge;
    f.CellSize = static_cast<uint16_t>(cell);
    f.TextureCache = texture;
    f.CacheColorBits = texture && (f.Kind & 2) ? colorBits : 16;
    f.CacheGraph = f.EdgeGraph = -1;
    f.SlotCount = 4;
    // Four pixels more than the cell each way: a cell of 8 gets 12 x 12 = 144 bytes, and
    // WorkBufferSize reports just that.
    std::vector<uint8_t> work(static_cast<size_t>(cell + 4) * (cell + 4));
    f.WorkBuffer = work.data();
    f.WorkBufferSize = static_cast<int>(work.size());
    for (int i = 0; i < FONT_GLYPH_ENTRY_COUNT; ++i) f.Glyphs[i].Slot = i;
    std::vector<uint8_t> soft;
    std::vector<uint8_t> pixels;
    if (texture) {
        // Four cells as in the software cache, but two by two here, so slotIndex 0 to 3 stays
        // valid in both layouts.
        f.CacheWidth = f.CacheHeight = 2 * cell;
        f.CellsPerColumn = 2;
        const int aa = (f.Kind & 2) != 0;
        const PIXEL_FORMAT* format = Graphics_GetTextureColorFormat(aa, !aa, f.CacheColorBits == 32, 0);
        f.CacheImage.Format = *format;
        f.CacheImage.Width = f.CacheWidth * ((f.Kind & 1) ? 2 : 1);
        f.CacheImage.Height = f.CacheHeight;
        f.CacheImage.Pitch = format->BytesPerPixel * f.CacheImage.Width;
        pixels.assign(static_cast<size_t>(f.CacheImage.Pitch) * f.CacheImage.Height, 0);
        f.CacheImage.Pixels = pixels.data();
    } else {
        f.SoftCacheBits = f.Kind == 0 ? 1 : 8;
        f.SoftCachePitch = (cell * f.SoftCacheBits + 7) / 8;
        // The four cells stand one below the other, which lets the check at the end find a byte's
        // slot from its row alone.
        f.CacheWidth = cell;
        f.CacheHeight = 4 * cell;
        f.CellsPerColumn = 4;
        soft.assign(static_cast<size_t>(f.SoftCachePitch) * f.CacheHeight, 0);
        f.SoftCache = soft.data();
    }
    FONT_GLYPH_ENTRY* slot = &f.Glyphs[slotIndex];
    const int result =
        Font_CacheGlyph(&f, slot, code, space, type, bitmap.data(), width, height, pitch, xOffset, yOffset, advance, 0);
    Check(result == 0 || result == -1);
    if (result == 0) {
        Check(slot->Width <= cell && slot->Height <= cell);
        Check(slot->InUse == 1);
        // Every other slot's cell is untouched.
        if (!texture) {
            // With a 1-bit cache and a cell of 8 the pitch is 1, so slot 2 owns bytes 16 to 23 and
            // the other 24 must still be zero.
            for (size_t i = 0; i < soft.size(); ++i) {
                const size_t row = i / static_cast<size_t>(f.SoftCachePitch);
                if (row / static_cast<size_t>(cell) != static_cast<size_t>(slotIndex)) Check(soft[i] == 0);
            }
        }
    }
    // The record outlives the local pixel buffer, so its pointer is dropped before the buffer is
    // freed.
    f.CacheImage.Pixels = nullptr;
    return 0;
}
