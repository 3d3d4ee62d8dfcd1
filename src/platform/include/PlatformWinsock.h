// Winsock: TCP sockets over POSIX sockets, with WSAAsyncSelect's socket events posted as window
// messages by one poll thread (or, sooner, by a thread that is pumping messages when it looks at
// its queue). Addresses keep the platform's layouts (sockaddr_in 16 bytes,
// sockaddr_in6 28 bytes, AF_INET6 23); SOCKET values are the layer's own, never 0 and never
// handed out twice, so a message that arrives late never names a newer socket. Errors are the
// platform's codes, per thread (WSAGetLastError). Name resolution and datagram sockets are not
// provided.
#pragma once

#include "PlatformTypes.h"
#include "PlatformWinsockCodes.h"

struct HWND__;
typedef HWND__* HWND;

typedef UINT_PTR SOCKET;

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define PF_INET AF_INET
#define PF_INET6 AF_INET6
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_TCP 6

#define INADDR_ANY ((ULONG)0x00000000)
#define INADDR_LOOPBACK ((ULONG)0x7f000001)
#define INADDR_NONE ((ULONG)0xffffffff)
#define SOMAXCONN 0x7fffffff

#define MSG_OOB 0x1
#define MSG_PEEK 0x2

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

// The 64-bit layout.
typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

struct sockaddr {
    USHORT sa_family;
    char sa_data[14];
};

struct in_addr {
    union {
        struct {
            BYTE s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct {
            USHORT s_w1, s_w2;
        } S_un_w;
        ULONG S_addr;
    } S_un;
};
#define s_addr S_un.S_addr

struct sockaddr_in {
    short sin_family;
    USHORT sin_port;
    struct in_addr sin_addr;
    char sin_zero[8];
};

struct in6_addr {
    union {
        BYTE Byte[16];
        WORD Word[8];
    } u;
};

struct sockaddr_in6 {
    short sin6_family;
    USHORT sin6_port;
    ULONG sin6_flowinfo;
    struct in6_addr sin6_addr;
    ULONG sin6_scope_id;
};

typedef struct sockaddr SOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct sockaddr_in6 SOCKADDR_IN6;

// Counted: every successful WSAStartup needs a WSACleanup; the last one closes the sockets still
// open. Before the first (or after the last) the socket calls fail with WSANOTINITIALISED.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

// Stream sockets only (AF_INET or AF_INET6, SOCK_STREAM); an AF_INET6 socket takes IPv6 only.
SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const struct sockaddr* address, int length);
int listen(SOCKET s, int backlog);
// On a socket made non-blocking by WSAAsyncSelect: SOCKET_ERROR with WSAEWOULDBLOCK, then
// FD_CONNECT with the outcome.
int connect(SOCKET s, const struct sockaddr* address, int length);
// A length too small for the family's address fails with WSAEFAULT and leaves the connection
// waiting. The new socket takes the listening socket's blocking mode and event registration.
SOCKET accept(SOCKET s, struct sockaddr* address, int* length);
// flags: 0 or MSG_PEEK. 0 when the peer has closed.
int recv(SOCKET s, char* buffer, int length, int flags);
// Never raises SIGPIPE: a connection the peer has reset answers WSAECONNRESET.
int send(SOCKET s, const char* buffer, int length, int flags);
// Ends the socket's event registration; messages already posted stay in the queue.
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
int getsockname(SOCKET s, struct sockaddr* address, int* length);

USHORT htons(USHORT value);
USHORT ntohs(USHORT value);
ULONG htonl(ULONG value);
ULONG ntohl(ULONG value);
// Dotted IPv4 text ("127.0.0.1", also the shorter and hexadecimal forms) in network order;
// INADDR_NONE for anything else.
ULONG inet_addr(const char* text);

// Posts (s, WSAMAKESELECTREPLY(event, error)) to the window: FD_READ once per arrival of data,
// again after a recv that consumed bytes while bytes remain; FD_WRITE at registration of a
// connected socket and when room frees after a send that would block or moved fewer bytes than
// asked; FD_ACCEPT when a connection waits, again after accept; FD_CONNECT once with its error;
// FD_CLOSE once, after the FD_READ for data that arrived before the close (WSAECONNRESET on a
// reset). The socket becomes non-blocking; a new call replaces the registration, events 0 ends
// it.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, LONG events);
