// The software rasteriser's primitives (first stand-ins: nothing is drawn yet).
#include "graphics/soft/VqMemImgRaster.h"

namespace ViRez {

void MemImg_DrawTriangle(MEMIMG*, const MEMIMG*, const TRIANGLE_VERTEX*, int, const MEMIMG*, uint32_t) {}
void MemImg_DrawRotated(MEMIMG*, const MEMIMG*, int, int, float, float, int, int, const MEMIMG*) {}
void MemImg_DrawQuad(MEMIMG*, const MEMIMG*, const int*, int, const MEMIMG*) {}
void MemImg_FillBox(MEMIMG*, const RECT*, uint32_t) {}
void MemImg_DrawLine(MEMIMG*, int, int, int, int, uint32_t) {}
void MemImg_DrawLines(MEMIMG*, const MEMIMG_LINE_RECORD*, int) {}
void MemImg_DrawBoxOutline(MEMIMG*, int, int, int, int, uint32_t, int) {}

}  // namespace ViRez
