// The network's start-up side for tests, fuzzing and benchmarks: Winsock start, the network
// window, handle type 10, loopback listening and connecting handles, queueing bytes and taking
// complete blocks, and bounded waits that pump the network window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LoopbackAddress.h"
#include "PlatformWin32.h"
#include "PlatformWinsock.h"
#include "handle/VqHandle.h"
#include "memory/VqHelpers.h"
#include "memory/VqRingBuffer.h"
#include "network/VqNetwork.h"
#include "system/VqSystemWinFunctions.h"

namespace NetworkTestSupport {

using ViRez::g_NetworkState;
using ViRez::NETWORK_HANDLE_DATA;

// Called for WM_USER messages posted to the network window (tests that act from inside a
// dispatch).
inline std::function<void()> g_onUserMessage;
// Every 0x505 message the network window received, in order.
inline std::vector<MSG> g_socketMessages;

inline LRESULT CALLBACK NetworkWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case ViRez::NETWORK_SOCKET_MESSAGE:
        g_socketMessages.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
        return ViRez::Network_OnSocketMessage(window, message, wParam, lParam);
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_USER:
        if (g_onUserMessage) g_onUserMessage();
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

inline NETWORK_HANDLE_DATA* Record(int handle)
{
    return reinterpret_cast<NETWORK_HANDLE_DATA*>(ViRez::Handle_GetTypedData(handle, ViRez::HANDLETYPE_NETWORK, 0));
}

// Type 10's delete callback: both rings go, the socket closes.
inline int DeleteNetworkHandle(ViRez::HANDLE_HEADER* header)
{
    auto* record = reinterpret_cast<NETWORK_HANDLE_DATA*>(header);
    ViRez::RingBuffer_Terminate(&record->recvRing);
    ViRez::RingBuffer_Terminate(&record->sendRing);
    if (record->sock != 0 && record->sock != INVALID_SOCKET) closesocket(record->sock);
    record->sock = INVALID_SOCKET;
    return 0;
}

// Brings the module up: Winsock, the message-only network window, type 10. 0 or -1.
inline int StartNetwork()
{
    ViRez::WinAPI_LoadFunctions();
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) return -1;
    static const char16_t kClass[] = u"VqNetworkTestWindow";
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &NetworkWindowProcedure;
    windowClass.lpszClassName = kClass;
    RegisterClassExW(&windowClass);  // already registered by an earlier start: fine
    HWND window = CreateWindowExW(0, kClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window == nullptr) return -1;
    if (ViRez::Handle_RegisterType(ViRez::HANDLETYPE_NETWORK, sizeof(NETWORK_HANDLE_DATA), 1024, nullptr,
                                   &DeleteNetworkHandle, u"Network") != 0)
        return -1;
    g_socketMessages.clear();
    g_NetworkState.window = window;
    g_NetworkState.initialised = 1;
    return 0;
}

// A new handle for a socket the caller made, valid, in block mode, with empty rings.
inline int NewHandle(SOCKET sock, int isIpv6)
{
    const int handle = ViRez::Handle_Create(ViRez::HANDLETYPE_NETWORK, 0, -1);
    NETWORK_HANDLE_DATA* record = Record(handle);
    if (record == nullptr) return -1;
    record->valid = 1;
    record->isIpv6 = isIpv6;
    record->blockMode = 1;
    record->deleteWhenLost = 1;
    record->sock = sock;
    ViRez::RingBuffer_Initialize(&record->recvRing);
    ViRez::RingBuffer_Initialize(&record->sendRing);
    return handle;
}

inline int FamilyOf(int isIpv6) { return isIpv6 ? AF_INET6 : AF_INET; }

inline USHORT PortOf(SOCKET sock)
{
    sockaddr_in6 address{};
    int length = sizeof address;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return address.sin6_port;  // the port sits at the same place in both layouts
}

// The listening handle on loopback (port chosen by the system), registered for FD_ACCEPT;
// *port receives its port in network order.
inline int ListenHandle(int isIpv6, USHORT* port)
{
    const SOCKET sock = socket(FamilyOf(isIpv6), SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET) return -1;
    sockaddr_in6 address;
    const int length = LoopbackAddress(FamilyOf(isIpv6), 0, &address);
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(sock, 16) != 0 ||
        WSAAsyncSelect(sock, g_NetworkState.window, ViRez::NETWORK_SOCKET_MESSAGE, FD_ACCEPT) != 0) {
        closesocket(sock);
        return -1;
    }
    *port = PortOf(sock);
    const int handle = NewHandle(sock, isIpv6);
    g_NetworkState.listenHandle = handle;
    return handle;
}

// A connecting handle towards the loopback port; FD_CONNECT makes it connected.
inline int ConnectHandle(USHORT port)
{
    const SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET) return -1;
    if (WSAAsyncSelect(sock, g_NetworkState.window, ViRez::NETWORK_SOCKET_MESSAGE,
                       FD_READ | FD_WRITE | FD_CLOSE | FD_CONNECT) != 0) {
        closesocket(sock);
        return -1;
    }
    const int handle = NewHandle(sock, 0);
    Record(handle)->connectPending = 1;
    sockaddr_in6 address;
    const int length = LoopbackAddress(AF_INET, port, &address);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        ViRez::Handle_Delete(handle);
        return -1;
    }
    return handle;
}

// A plain blocking client socket connected to the loopback port, or INVALID_SOCKET.
inline SOCKET PlainClient(USHORT port, int isIpv6 = 0)
{
    const SOCKET sock = socket(FamilyOf(isIpv6), SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET) return sock;
    sockaddr_in6 address;
    const int length = LoopbackAddress(FamilyOf(isIpv6), port, &address);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        closesocket(sock);
        return INVALID_SOCKET;
    }
    return sock;
}

// Appends bytes to the send ring without sending.
inline int AppendBytes(int handle, const void* data, int size)
{
    NETWORK_HANDLE_DATA* record = Record(handle);
    if (record == nullptr || ViRez::RingBuffer_Reserve(&record->sendRing, size) != 0) return -1;
    ViRez::RING_BUFFER& ring = record->sendRing;
    ViRez::Network_WrapRingPositions(&ring);
    const int tail = ring.Capacity - ring.WritePosition;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int first = size < tail ? size : tail;
    ViRez::Memory_Copy(ring.Data + ring.WritePosition, bytes, static_cast<uint32_t>(first));
    ViRez::Memory_Copy(ring.Data, bytes + first, static_cast<uint32_t>(size - first));
    ring.WritePosition = (ring.WritePosition + size) % ring.Capacity;
    ring.Stored += size;
    return 0;
}

// Queues bytes as (part of) the next block and starts sending.
inline int QueueBytes(int handle, const void* data, int size)
{
    if (AppendBytes(handle, data, size) != 0) return -1;
    return ViRez::SendSocket(handle);
}

// Takes the payload of every complete block received (the ring keeps no block boundaries);
// false when there is none. Once the connection is closed and nothing complete is left, the
// handle is armed for deletion.
inline bool TakeBlock(int handle, std::string* out)
{
    NETWORK_HANDLE_DATA* record = Record(handle);
    if (record == nullptr) return false;
    const int size = record->recvCompleteBytes;
    out->resize(static_cast<size_t>(size));
    if (size > 0 && ViRez::RingBuffer_Read(&record->recvRing, out->data(), size, 0) != 0) return false;
    record->recvCompleteBytes = 0;
    if (record->connected == 0) record->deleteArmed = 1;
    return size > 0;
}

// A block as it travels: the length, then the payload.
inline std::string Framed(const std::string& payload)
{
    const uint32_t length = static_cast<uint32_t>(payload.size());
    return std::string(reinterpret_cast<const char*>(&length), 4) + payload;
}

inline bool SendAll(SOCKET sock, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const int n = send(sock, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly n bytes from a blocking socket (false on end or error).
inline bool ReceiveExactly(SOCKET sock, size_t n, std::string* out)
{
    out->assign(n, '\0');
    size_t done = 0;
    while (done < n) {
        const int got = recv(sock, out->data() + done, static_cast<int>(n - done), 0);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Pumps the network window (pump with deleteLost 0) until the condition holds; false after
// the time limit.
inline bool PumpUntil(const std::function<bool()>& condition, DWORD limitMs = 5000)
{
    const ULONGLONG end = GetTickCount64() + limitMs;
    for (int round = 0;; ++round) {
        ViRez::Network_PumpMessages(0);
        if (condition()) return true;
        if (GetTickCount64() > end) return false;
        Sleep(round < 200 ? 0 : 1);  // socket events come from another thread within microseconds
    }
}

// The number of socket messages seen so far with this socket and event.
inline int CountEvents(SOCKET sock, int event)
{
    int count = 0;
    for (const MSG& message : g_socketMessages)
        if (message.wParam == sock && WSAGETSELECTEVENT(message.lParam) == event) ++count;
    return count;
}

// Waits until a message for the network window is queued (not removed); false after the limit.
inline bool WaitQueued(DWORD limitMs = 5000)
{
    const ULONGLONG end = GetTickCount64() + limitMs;
    MSG message;
    while (!PeekMessageW(&message, g_NetworkState.window, 0, 0, PM_NOREMOVE)) {
        if (GetTickCount64() > end) return false;
        Sleep(1);
    }
    return true;
}

// Ends the module when a test left it up; then nothing of Winsock stays started.
inline void StopNetwork()
{
    ViRez::Network_Terminate();
    g_onUserMessage = nullptr;
}

} // namespace NetworkTestSupport
