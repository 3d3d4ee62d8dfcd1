// The software rasteriser's plain and scaled blits of one software image into another under the
// software draw state (draw area, blend mode and parameter, brightness, blend graph).
#pragma once

#include <cstdint>

#include "graphics/image/VqMemImg.h"

namespace ViRez {

// Scratch palette tables, refilled with all 256 entries of a palette source at the start of each
// call of the plain and the scaled blit.
extern uint32_t MemImg_PaletteCopy[256];
extern uint32_t MemImg_StretchPaletteCopy[256];

// Draws the whole source view with its top-left corner at (x, y) of the destination view, clipped
// to the draw area and to the destination. Nothing is drawn for invalid views, different format
// types, a destination with palette or alpha, a channel source, blend modes 5-9 and above 11,
// mode 1 or 2 with parameter 0, mode 3 with parameter 0 from a direct source, or an invalid blend
// graph. transparent: 0 off, non-zero on (1 also allows the source's run table when the whole
// image is drawn unclipped). blendGraph: one byte per pixel, read at the source pixel's
// coordinates, or null; source pixels beyond its right or bottom edge are not drawn.
void MemImg_DrawImage(MEMIMG* destination, const MEMIMG* source, int x, int y, int transparent,
                      const MEMIMG* blendGraph);

// Draws the whole source view scaled into rect (right and bottom exclusive; a reversed pair
// mirrors that axis) by nearest-pixel sampling; a rectangle of the source's own size, unmirrored,
// is handed to MemImg_DrawImage. Destinations with an alpha plane are drawn into. Refusals as
// MemImg_DrawImage's, and nothing for an empty rectangle or source. Always 0.
int MemImg_DrawStretched(MEMIMG* destination, const MEMIMG* source, const RECT* rect, int transparent,
                         const MEMIMG* blendGraph);

}  // namespace ViRez
