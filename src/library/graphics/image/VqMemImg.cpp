// Software images. Not built yet: stand-ins (see VqMemImg.h).
#include "graphics/image/VqMemImg.h"

namespace ViRez {

namespace {
int g_defaultFormatType = 0;
}  // namespace

int SoftImage_Startup() { return 0; }
int SoftImage_Shutdown() { return 0; }
int SoftImage_DeleteAll() { return 0; }

void MemImg_SetDefaultFormatType(int type) { g_defaultFormatType = type; }
int MemImg_GetDefaultFormatType() { return g_defaultFormatType; }

}  // namespace ViRez
