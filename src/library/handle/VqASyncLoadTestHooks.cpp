// The test hooks of handle/VqASyncLoadTestHooks.h: each sets a switch its production file reads.
#include "handle/VqASyncLoadTestHooks.h"

#include <atomic>

namespace ViRez {

extern std::atomic<ASYNC_QUEUED_HOOK> g_ASyncLoadQueuedHook;  // handle/VqASyncLoad.cpp

void ASyncLoad_SetQueuedHookForTest(ASYNC_QUEUED_HOOK hook) { g_ASyncLoadQueuedHook.store(hook); }

}  // namespace ViRez
