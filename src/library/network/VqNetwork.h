// Network: TCP connections as handles of type 10, driven by socket events that Winsock posts to
// the network window as message 0x505. Data travels in blocks, a 32-bit little-endian length
// followed by that many bytes; each connection keeps a receive ring (whole blocks taken from the
// socket) and a send ring (drained into the socket as blocks, one block per snapshot of what is
// queued when the block starts).
//
// The start-up side (Winsock start, the network window, registering handle type 10, listening
// and connecting, putting bytes into the send ring and taking blocks out of the receive ring)
// lives with the program that uses it: it fills the fields below and sets initialised last.
// Everything here runs on the main thread.
#pragma once

#include <atomic>

#include "PlatformWin32.h"
#include "PlatformWinsock.h"
#include "handle/VqHandle.h"
#include "memory/VqRingBuffer.h"

namespace ViRez {

// The window message that carries socket events.
constexpr UINT NETWORK_SOCKET_MESSAGE = 0x505;
// A received block longer than this (or with the top bit of its length set) is refused.
constexpr int NETWORK_MAX_BLOCK_BYTES = 64 * 1024 * 1024;

struct NETWORK_STATE {
    int listenHandle;                // the network handle whose socket listens
    int initialised;                 // 1 while the module is up
    void* workBuffer;                // a tracked block, freed at the end
    HWND window;                     // receives message 0x505
    int noBlockModeDefault;          // a new handle's blockMode is 1 when this is 0
    int keepLostDefault;             // a new handle's deleteWhenLost is 1 when this is 0
    int skipFinalPump;               // the end does not drain the network window
    HANDLE netThread;                // a thread of the start-up side, or null
    std::atomic<int> netThreadDone;  // set by that thread when it has finished
    std::atomic<int> netThreadStop;  // set by Network_Terminate
};

extern NETWORK_STATE g_NetworkState;

// The data record of a type-10 handle.
struct NETWORK_HANDLE_DATA {
    HANDLE_HEADER header;
    int isUdp;  // a datagram handle: only records pending events
    int valid;  // holds a usable connection
    int isIpv6;
    int hasError;        // an unrecoverable error: receive and send refuse the handle
    int connectPending;  // an outgoing connection is being made
    int connected;
    int deleteArmed;     // the pump deletes a disconnected handle only when this is 1
    int blockMode;       // 1: data travels in blocks through the rings; 0: nothing moves
    int deleteWhenLost;  // the pump may delete this handle once it is disconnected
    SOCKET sock;
    int recvBlockLeft;  // bytes of the incoming block still to come; 0: a header comes next
    RING_BUFFER recvRing;
    int recvBlockSize;      // length of the block being received
    int recvCompleteBytes;  // payload bytes of the blocks received completely
    RING_BUFFER sendRing;
    int sendBlockLeft;       // bytes of the outgoing block still to send; while its header is being
                             // sent, also the header itself (the block length)
    int sendHeaderLeft;      // trailing header bytes not sent yet (0-3)
    uint8_t ipv4Address[4];  // the peer's address as the socket address holds it
    uint16_t ipv6Address[8];
    int port;  // the peer's port, in network byte order
    int udpReadPending;
    int udpWritePending;
};

// Deletes finished handles when deleteLost is 1 (valid ones in error, or disconnected with
// deleteArmed and deleteWhenLost set), then dispatches every message queued for the network
// window. Returns 0 at once while the module is not up.
int Network_PumpMessages(int deleteLost);
// The main window procedure's answer to message 0x505: 0 when no handle owns the socket (logged),
// the accept's result for FD_ACCEPT, else 1.
LRESULT Network_OnSocketMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Accepts one connection on the listening handle into a new handle; 1, or -1.
int AcceptNetWork();
// Moves whole blocks from the socket into the receive ring; 0, or -1 when the handle is refused
// (invalid, loading, datagram, in error, or a receive already running) or its ring cannot grow.
int RecvSocket(int handle);
// Drains the send ring into the socket as blocks; 0, or -1 when the handle is refused.
int SendSocket(int handle);
// Ends the module: every handle, the type, the work buffer, the window; then WSACleanup. 0.
int Network_Terminate();
// Writes a network log line with the text (512 UTF-16 units at most, longer text cut) and the
// thread's Winsock error; returns -1.
int Network_Log(const char16_t* format, ...);
// A read or write position equal to the ring's capacity becomes 0.
void Network_WrapRingPositions(RING_BUFFER* ring);

}  // namespace ViRez
