// Software images (MEMIMG) and the SoftImage handle type.
//
// Not built yet: only the default format type is kept; start, end and delete-all are stand-ins
// that succeed, until the software-image module replaces them.
#pragma once

namespace ViRez {

int SoftImage_Startup();
int SoftImage_Shutdown();
int SoftImage_DeleteAll();
// 0: 16-bit images, 1: 32-bit images.
void MemImg_SetDefaultFormatType(int type);
int MemImg_GetDefaultFormatType();

}  // namespace ViRez
