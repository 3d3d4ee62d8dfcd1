// Network. Not built yet: stand-ins (see VqNetwork.h).
#include "network/VqNetwork.h"

namespace ViRez {

int Network_Terminate() { return 0; }
int Network_PumpMessages(int) { return 0; }
LRESULT Network_OnSocketMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace ViRez
