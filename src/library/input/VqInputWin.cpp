// Input devices on the platform. Not built yet: stand-ins (see VqInputWin.h).
#include "input/VqInputWin.h"

namespace ViRez {

int Input_Platform_ReacquireDevices() { return 0; }
int Input_Platform_GetWheelNotches(int) { return 0; }

}  // namespace ViRez
