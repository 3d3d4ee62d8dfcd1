// Hooks of the asynchronous-loading queue for the library's tests only (no production code
// includes this header): switches that make rare orders of events happen on demand.
#pragma once

namespace ViRez {

// Called on the queueing thread once ASyncLoad_AddRequest has queued a request and let go of the
// queue's lock, before it returns (null: none). A hook that waits there for the workers plays a
// worker that finishes the request before its caller goes on.
using ASYNC_QUEUED_HOOK = void (*)(int slot);
void ASyncLoad_SetQueuedHookForTest(ASYNC_QUEUED_HOOK hook);

}  // namespace ViRez
