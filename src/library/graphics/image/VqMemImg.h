// Software images (MEMIMG) and the SoftImage handle type.
//
// Not built yet: only the default format type is kept; start, end and delete-all are stand-ins
// that succeed, until the software-image module replaces them.
#pragma once

#include "graphics/image/VqBaseImage.h"

namespace ViRez {

int SoftImage_Startup();
int SoftImage_Shutdown();
int SoftImage_DeleteAll();
// 0: 16-bit images, 1: 32-bit images.
void MemImg_SetDefaultFormatType(int type);
int MemImg_GetDefaultFormatType();
// The pixel format of a software image of format type 0 (16-bit), 1 (32-bit), 2 (one 8-bit
// channel) or 3 (one 16-bit channel), with alpha and palette flags (types 0 and 1); built once on
// first use. Null for another type.
const PIXEL_FORMAT* MemImg_GetPixelFormat(int type, int alpha, int palette);

}  // namespace ViRez
