#include "ViRez.h"
#include "system/VqVersion.h"

namespace ViRez {

const char* GetLibraryVersionText()
{
    return VQ_LIBRARY_VERSION_TEXT;
}

} // namespace ViRez
