// WS2_32: the Winsock functions, over the socket layer of WinsockCore.
#include "PlatformWinsock.h"
#include "PlatformTest.h"
#include "winsock/WinsockCore.h"

#include <cstring>

namespace ws = platform::winsock;

// Forwards each Winsock call to the platform::winsock function that does the work, so socket state
// and the thread's error are kept there. Two groups do their own work: WSAStartup settles the
// version and fills the caller's data, and the byte-order functions just swap bytes. WSAStartup
// returns its error code directly, while the forwarded calls give -1 and leave the reason for
// WSAGetLastError.
int WSAStartup(WORD versionRequested, LPWSADATA data)
{
    if (data == nullptr) return WSAEFAULT;
    const WORD highest = 0x0202;  // 2.2
    const int major = versionRequested & 0xff;
    const int minor = versionRequested >> 8;
    // The low byte is the major version and the high byte the minor, so 0x0101 is 1.1. Anything
    // below that is refused before data is written.
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof *data);
    // 2.2 or higher is answered with 2.2, and a lower request is echoed: 0x0003 (3.0) gives
    // 0x0202, 0x0002 (2.0) stays 0x0002.
    data->wVersion = (major > 2 || (major == 2 && minor >= 2)) ? highest : versionRequested;
    data->wHighVersion = highest;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    // Counted last, so a null data or a refused version leaves no startup for WSACleanup to
    // balance.
    if (ws::Startup() != 0) return WSAENOBUFS;
    return 0;
}

int WSACleanup() { return ws::Cleanup(); }
int WSAGetLastError() { return ws::GetError(); }
void WSASetLastError(int error) { ws::SetError(error); }

SOCKET socket(int family, int type, int protocol) { return ws::Open(family, type, protocol); }
int bind(SOCKET s, const struct sockaddr* address, int length) { return ws::Bind(s, address, length); }
int listen(SOCKET s, int backlog) { return ws::Listen(s, backlog); }
int connect(SOCKET s, const struct sockaddr* address, int length) { return ws::Connect(s, address, length); }
SOCKET accept(SOCKET s, struct sockaddr* address, int* length) { return ws::Accept(s, address, length); }
int recv(SOCKET s, char* buffer, int length, int flags) { return ws::Receive(s, buffer, length, flags); }
int send(SOCKET s, const char* buffer, int length, int flags) { return ws::Send(s, buffer, length, flags); }
int closesocket(SOCKET s) { return ws::Close(s); }
int shutdown(SOCKET s, int how) { return ws::Shutdown(s, how); }
int getsockname(SOCKET s, struct sockaddr* address, int* length) { return ws::GetSockName(s, address, length); }
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, LONG events) { return ws::AsyncSelect(s, window, message, events); }

// The shifts work on int, and the cast drops what lies above 16 bits: 0x1234 gives 0x12 |
// 0x123400, cut to 0x3412.
USHORT htons(USHORT value) { return static_cast<USHORT>((value >> 8) | (value << 8)); }
// Swapping twice restores the value, so one function serves both directions.
USHORT ntohs(USHORT value) { return htons(value); }
ULONG htonl(ULONG value) { return __builtin_bswap32(value); }
ULONG ntohl(ULONG value) { return htonl(value); }
ULONG inet_addr(const char* text) { return ws::ParseIPv4(text); }

// ---- Test interface --------------------------------------------------------------------------

namespace PlatformTest {

void SetSocketTransferCaps(int sendCap, int receiveCap) { ws::SetTransferCaps(sendCap, receiveCap); }
void FailNextSocketSends(int count) { ws::FailNextSends(count); }
int RegisteredSocketCount() { return ws::RegisteredCount(); }

} // namespace PlatformTest
