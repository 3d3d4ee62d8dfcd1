// Models. Not built yet: stand-ins that succeed (see VqModel.h).
#include "model/VqModel.h"

namespace ViRez {

int Model_Initialize() { return 0; }
int Model_Terminate() { return 0; }

}  // namespace ViRez
