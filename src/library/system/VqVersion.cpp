#include "system/VqVersion.h"
#include "ViRez.h"

namespace ViRez {

const char* GetLibraryVersionText() { return VQ_LIBRARY_VERSION_TEXT; }

}  // namespace ViRez
