// The asynchronous-loading queue's test hook: set by tests only, so it stays out of the library.
#include "handle/VqASyncLoad.h"

namespace ViRez {

void ASyncLoad_SetQueuedHookForTest(ASYNC_QUEUED_HOOK hook) { g_ASyncLoadQueuedHook.store(hook); }

}  // namespace ViRez
