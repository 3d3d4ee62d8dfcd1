// The library's version text (GetLibraryVersionText), from the project's version at build time.
#include "system/VqVersion.h"
#include "ViRez.h"

namespace ViRez {

const char* GetLibraryVersionText() { return VQ_LIBRARY_VERSION_TEXT; }

}  // namespace ViRez
