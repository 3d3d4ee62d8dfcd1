// Temporary stand-in until the clocks and the fatal exit land.
#include "VqSystem.h"

#include "VqLog.h"

namespace ViRez {

int System_GetTimeMs() { return static_cast<int>(GetTickCount() & 0x7fffffff); }
int System_FatalError(const char16_t* message) { Log_WriteTextUtf16(message ? message : u""); ExitProcess(static_cast<UINT>(-1)); return -1; }

} // namespace ViRez
