// Running a callback on one of the library's loading workers while the test's thread serves, as the
// main thread, the calls the worker hands over (the loader must be initialised, its workers started).
#pragma once

#include "PlatformWin32.h"
#include "handle/VqASyncLoad.h"
#include "memory/VqMemory.h"

// Queues `callback` as a request and serves main-thread calls until `done()` holds and no request is
// left; false when the request cannot be queued or that does not happen within two minutes (the
// deadline only keeps a broken build from hanging).
template <class Done> bool RunOnLoadingWorker(ViRez::ASYNC_REQUEST_CALLBACK callback, Done done)
{
    ViRez::ASYNC_REQUEST* request = ViRez::ASyncLoad_AllocRequest(0);
    if (request == nullptr) return false;
    request->Callback = callback;
    if (ViRez::ASyncLoad_AddRequest(request) < 0) {
        ViRez::ASyncLoad_FreeRequest(request);
        return false;
    }
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (!done() || ViRez::ASyncLoad_GetRequestCount() != 0) {
        if (GetTickCount64() > deadline) return false;
        ViRez::ASyncLoad_ServeMainThreadCalls();
        Sleep(0);
    }
    return true;
}
