// The sockets behind the Winsock functions: the socket table, the calls on POSIX sockets and the
// poll thread that posts socket events (the message queue also asks for ready events before it
// answers, through core's message source). Kept apart from the Winsock names, which collide with
// the system's socket headers. Addresses travel in the platform's layouts; every call that fails
// sets the thread's Winsock error and returns -1.
#pragma once

#include <cstdint>

#include "PlatformTypes.h"

struct HWND__;

namespace platform::winsock {

int Startup();   // 0, or -1 (the count cannot grow further)
int Cleanup();   // 0, or -1 with WSANOTINITIALISED
void SetError(int error);
int GetError();

// Results: a socket value or ~0 (Open, Accept); otherwise 0 or a count, -1 on failure.
uintptr_t Open(int family, int type, int protocol);
int Close(uintptr_t s);
int Bind(uintptr_t s, const void* address, int length);
int Listen(uintptr_t s, int backlog);
int Connect(uintptr_t s, const void* address, int length);
uintptr_t Accept(uintptr_t s, void* address, int* length);
int Receive(uintptr_t s, char* buffer, int length, int flags);
int Send(uintptr_t s, const char* buffer, int length, int flags);
int Shutdown(uintptr_t s, int how);
int GetSockName(uintptr_t s, void* address, int* length);
int AsyncSelect(uintptr_t s, HWND__* window, UINT message, LONG events);
ULONG ParseIPv4(const char* text);

// Test interface (PlatformTest.h).
void SetTransferCaps(int sendCap, int receiveCap);
void FailNextSends(int count);
int RegisteredCount();

} // namespace platform::winsock
