// Network: TCP connections driven by window messages.
//
// Not built yet: the end, the message pumping and the socket notification are stand-ins; the
// network module replaces them. The library never starts the network, so they have nothing to do.
#pragma once

#include "PlatformWin32.h"

namespace ViRez {

// The window message that carries socket events.
constexpr UINT NETWORK_SOCKET_MESSAGE = 0x505;

int Network_Terminate();
int Network_PumpMessages(int deleteLost);
LRESULT Network_OnSocketMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ViRez
