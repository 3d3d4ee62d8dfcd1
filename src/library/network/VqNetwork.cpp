// Network: socket events of the network window, accepting connections, and block framing
// between the sockets and the connections' rings.
#include "network/VqNetwork.h"

#include <cstdarg>

#include "PlatformWinsock.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"
#include "text/VqChar.h"

namespace ViRez {

NETWORK_STATE g_NetworkState;

namespace {

// 1 while RecvSocket or SendSocket runs: an event dispatched inside them finds it set.
int recvBusy = 0;
int sendBusy = 0;

// The sockets whose receive or send a busy guard refused while the step ran. Winsock posts a read
// or write event once and waits for the next recv or send, so a refused event would leave its
// bytes waiting: each is posted again when the running step ends.
struct RefusedEvents {
    static constexpr int kLimit = 64;
    SOCKET sockets[kLimit];
    int count;
};
RefusedEvents g_recvRefused = {};
RefusedEvents g_sendRefused = {};

constexpr int kHeaderBytes = 4;
constexpr int kLogUnits = 512;

HANDLE_TYPE_MANAGER& Manager() { return g_HandleTypeManagers[HANDLETYPE_NETWORK]; }

// The network lock, entered only while handle type 10 is registered.
#define NETWORK_LOCK() VQ_LOCK(&Manager().Lock)
#define NETWORK_UNLOCK() VQ_UNLOCK(&Manager().Lock)

NETWORK_HANDLE_DATA* Record(int handle)
{
    return reinterpret_cast<NETWORK_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLETYPE_NETWORK, 1));
}

int WinsockError() { return g_WinAPI.WSAGetLastErrorFunc != nullptr ? g_WinAPI.WSAGetLastErrorFunc() : 0; }

int Recv(SOCKET sock, void* buffer, int length, int flags)
{
    if (g_WinAPI.recvFunc == nullptr) return SOCKET_ERROR;
    return g_WinAPI.recvFunc(sock, static_cast<char*>(buffer), length, flags);
}

int Send(SOCKET sock, const void* buffer, int length)
{
    if (g_WinAPI.sendFunc == nullptr) return SOCKET_ERROR;
    return g_WinAPI.sendFunc(sock, static_cast<const char*>(buffer), length, 0);
}

// Removes and dispatches every message queued for the network window.
void DrainWindow()
{
    MSG message;
    while (PeekMessageW(&message, g_NetworkState.window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Remember(RefusedEvents* refused, SOCKET sock)
{
    for (int i = 0; i < refused->count; ++i)
        if (refused->sockets[i] == sock) return;
    if (refused->count < RefusedEvents::kLimit) refused->sockets[refused->count++] = sock;
}

// The common entry of RecvSocket and SendSocket: the record of an acceptable handle with the
// lock held and the busy flag set, or null (lock left) when the handle is refused.
NETWORK_HANDLE_DATA* EnterTransfer(int handle, int* busy, RefusedEvents* refused)
{
    NETWORK_LOCK();
    NETWORK_HANDLE_DATA* record = Record(handle);
    if (record == nullptr || record->isUdp != 0 || *busy == 1) {
        if (record != nullptr && record->isUdp == 0) Remember(refused, record->sock);
        NETWORK_UNLOCK();
        return nullptr;
    }
    *busy = 1;
    Network_PumpMessages(0);
    return record;
}

// drained: a socket whose step ended on finding no whole header or nothing at all waiting; its
// next event comes with its next bytes, so a refused one needs no second post.
int LeaveTransfer(int* busy, RefusedEvents* refused, int event, int result, SOCKET drained = INVALID_SOCKET)
{
    *busy = 0;
    for (int i = 0; i < refused->count; ++i)
        if (refused->sockets[i] != drained)
            PostMessageW(g_NetworkState.window, NETWORK_SOCKET_MESSAGE, refused->sockets[i], event);
    refused->count = 0;
    NETWORK_UNLOCK();
    return result;
}

// Refusals after the entry: -1 with the message logged, or 1 when the transfer may go on.
int CheckTransfer(NETWORK_HANDLE_DATA* record, const char16_t* invalidMessage, const char16_t* errorMessage)
{
    if (record->valid == 0) {
        Log_WriteTextUtf16(invalidMessage);
        return -1;
    }
    if (record->hasError == 1) {
        Log_WriteTextUtf16(errorMessage);
        return -1;
    }
    return 1;
}

// The record of the handle that owns the socket; the lock is held.
NETWORK_HANDLE_DATA* FindBySocket(SOCKET sock)
{
    const HANDLE_TYPE_MANAGER& manager = Manager();
    for (HANDLE_LIST_NODE* node = manager.First.Next; node != nullptr && node != &manager.Last; node = node->Next) {
        auto* record = static_cast<NETWORK_HANDLE_DATA*>(node->Data);
        if (record != nullptr && record->sock == sock) return record;
    }
    return nullptr;
}

// Takes whole blocks from the socket into the receive ring (the steps after the entry checks).
// *drained is set when the step ends on finding less than a header, or nothing, waiting.
int ReceiveBlocks(NETWORK_HANDLE_DATA* record, bool* drained)
{
    RING_BUFFER* ring = &record->recvRing;
    for (;;) {
        if (record->recvBlockLeft == 0) {
            uint32_t header = 0;
            if (Recv(record->sock, &header, kHeaderBytes, MSG_PEEK) < kHeaderBytes) {
                *drained = true;
                return 0;
            }
            if (Recv(record->sock, &header, kHeaderBytes, 0) < kHeaderBytes) return 0;
            // The block's counts are set before the ring grows. When it cannot, they stay as
            // the header gave them, and the handle in error is refused by every later receive
            // and send, so no byte is ever taken for the block the ring cannot hold.
            record->recvBlockLeft = static_cast<int>(header);
            record->recvBlockSize = static_cast<int>(header);
            // A length with its top bit set, or beyond the cap, cannot be stored: the ring is
            // treated as one that cannot grow, and nothing is reserved (a peer's header alone
            // would otherwise make the library take up to 2 GiB).
            const int64_t length = header;
            if (length > NETWORK_MAX_BLOCK_BYTES || RingBuffer_Reserve(ring, static_cast<int>(length)) != 0) {
                Log_Printf(u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                           static_cast<int>(header));
                record->hasError = 1;
                return -1;
            }
        }

        Network_WrapRingPositions(ring);
        const int left = record->recvBlockLeft;
        const int write = ring->WritePosition;
        const int tail = ring->Capacity - write;
        int n;
        if (left <= tail) {
            n = Recv(record->sock, ring->Data + write, left, 0);
            if (n == SOCKET_ERROR) {
                *drained = true;
                return 0;
            }
            ring->WritePosition = write + n;
        } else {
            n = Recv(record->sock, ring->Data + write, tail, 0);
            if (n == SOCKET_ERROR) return 0;
            if (n < tail) {
                ring->WritePosition = write + n;
            } else {
                const int second = Recv(record->sock, ring->Data, left - tail, 0);
                if (second == SOCKET_ERROR) {
                    ring->WritePosition = 0;
                } else {
                    ring->WritePosition = second;
                    n += second;
                }
            }
        }
        ring->Stored += n;
        record->recvBlockLeft -= n;
        if (record->recvBlockLeft == 0) record->recvCompleteBytes += record->recvBlockSize;

        Network_PumpMessages(0);
        if (n <= 0 || record->recvBlockLeft != 0) return 0;
    }
}

// Drains the send ring into the socket as blocks (the steps after the entry checks).
void SendBlocks(NETWORK_HANDLE_DATA* record)
{
    RING_BUFFER* ring = &record->sendRing;
    for (;;) {
        if (record->sendHeaderLeft > 0) {
            const int k = record->sendHeaderLeft;
            const auto* header = reinterpret_cast<const uint8_t*>(&record->sendBlockLeft);
            const int sent = Send(record->sock, header + kHeaderBytes - k, k);
            if (sent == SOCKET_ERROR) return;
            record->sendHeaderLeft -= sent;
            if (record->sendHeaderLeft != 0) return;
        } else if (record->sendBlockLeft == 0) {
            record->sendBlockLeft = ring->Stored;
            const int sent = Send(record->sock, &record->sendBlockLeft, kHeaderBytes);
            if (sent == SOCKET_ERROR) {
                record->sendBlockLeft = 0;
                return;
            }
            if (sent < kHeaderBytes) {
                record->sendHeaderLeft = kHeaderBytes - sent;
                return;
            }
        }

        Network_WrapRingPositions(ring);
        const int left = record->sendBlockLeft;
        const int read = ring->ReadPosition;
        const int tail = ring->Capacity - read;
        int n;
        if (left <= tail) {
            n = Send(record->sock, ring->Data + read, left);
            if (n == SOCKET_ERROR) return;
            ring->ReadPosition = read + n;
        } else {
            n = Send(record->sock, ring->Data + read, tail);
            if (n == SOCKET_ERROR) return;
            if (n < tail) {
                ring->ReadPosition = read + n;
            } else {
                const int second = Send(record->sock, ring->Data, left - tail);
                if (second == SOCKET_ERROR) {
                    ring->ReadPosition = 0;
                } else {
                    ring->ReadPosition = second;
                    n += second;
                }
            }
        }
        ring->Stored -= n;
        record->sendBlockLeft -= n;

        Network_PumpMessages(0);
        if (n <= 0 || record->sendBlockLeft != 0 || ring->Stored == 0) return;
    }
}

void ResetState()
{
    NETWORK_STATE& s = g_NetworkState;
    s.listenHandle = 0;
    s.initialised = 0;
    s.workBuffer = nullptr;
    s.window = nullptr;
    s.noBlockModeDefault = 0;
    s.keepLostDefault = 0;
    s.skipFinalPump = 0;
    s.netThread = nullptr;
    s.netThreadDone = 0;
    s.netThreadStop = 0;
}

}  // namespace

void Network_WrapRingPositions(RING_BUFFER* ring)
{
    if (ring->ReadPosition == ring->Capacity) ring->ReadPosition = 0;
    if (ring->WritePosition == ring->Capacity) ring->WritePosition = 0;
}

int Network_Log(const char16_t* format, ...)
{
    char16_t text[kLogUnits];
    text[0] = 0;
    va_list arguments;
    va_start(arguments, format);
    Char_VFormatBounded(TEXTCODE_UTF16LE, 1, Char_GetNarrowCode(), Char_GetWideCode(), text, sizeof text, format,
                        arguments);
    va_end(arguments);
    Log_Printf(u"ネットワークログ。%s[%d]", text, WinsockError());
    return -1;
}

int Network_PumpMessages(int deleteLost)
{
    if (g_NetworkState.window == nullptr || g_NetworkState.initialised == 0) return 0;
    HANDLE_TYPE_MANAGER& manager = Manager();
    const bool locked = manager.Initialised != 0;
    if (locked) NETWORK_LOCK();
    if (locked && deleteLost == 1) {
        HANDLE_LIST_NODE* node = manager.First.Next;
        while (node != nullptr && node != &manager.Last) {
            HANDLE_LIST_NODE* next = node->Next;
            auto* record = static_cast<NETWORK_HANDLE_DATA*>(node->Data);
            if (record->valid == 1 && (record->hasError == 1 || (record->connected == 0 && record->deleteArmed == 1 &&
                                                                 record->deleteWhenLost == 1)))
                Handle_Delete(node->Handle);
            node = next;
        }
    }
    DrainWindow();
    if (locked) NETWORK_UNLOCK();
    return 0;
}

LRESULT Network_OnSocketMessage(HWND, UINT, WPARAM wParam, LPARAM lParam)
{
    const SOCKET sock = static_cast<SOCKET>(wParam);
    const int event = static_cast<int>(lParam & 0xFFFF);
    const int error = static_cast<int>((lParam >> 16) & 0xFFFF);
    HANDLE_TYPE_MANAGER& manager = Manager();
    const bool locked = manager.Initialised != 0;
    if (locked) NETWORK_LOCK();
    NETWORK_HANDLE_DATA* record = locked ? FindBySocket(sock) : nullptr;
    if (record == nullptr) {
        if (locked) NETWORK_UNLOCK();
        Log_WriteTextUtf16(u"通信エラー No.1\n");
        return 0;
    }

    LRESULT result = 1;
    if (record->isUdp != 0) {
        if (event == FD_READ) record->udpReadPending = 1;
        if (event == FD_WRITE) record->udpWritePending = 1;
    } else {
        const int handle = record->header.Handle;
        switch (event) {
        case FD_READ: RecvSocket(handle); break;
        case FD_WRITE: SendSocket(handle); break;
        case FD_ACCEPT: result = AcceptNetWork(); break;
        case FD_CONNECT:
            if (error == 0) {
                record->connected = 1;
                record->connectPending = 0;
            }
            break;
        case FD_CLOSE:
            record->connected = 0;
            record->deleteArmed = 0;
            break;
        default: break;
        }
    }
    NETWORK_UNLOCK();
    return result;
}

int AcceptNetWork()
{
    if (g_NetworkState.initialised == 0) return -1;
    NETWORK_LOCK();
    Network_PumpMessages(0);

    NETWORK_HANDLE_DATA* listener = Record(g_NetworkState.listenHandle);
    if (listener == nullptr) {
        NETWORK_UNLOCK();
        return -1;
    }
    const int handle = Handle_Create(HANDLETYPE_NETWORK, 0, -1);
    NETWORK_HANDLE_DATA* record = Record(handle);
    if (record == nullptr) {
        Log_WriteTextUtf16(u"accept 用のハンドル作成に失敗しました \n");
        NETWORK_UNLOCK();
        return -1;
    }

    record->isUdp = 0;
    record->isIpv6 = listener->isIpv6;
    record->hasError = 0;
    record->valid = 1;
    record->connectPending = 0;
    record->connected = 1;
    record->deleteArmed = 0;
    record->blockMode = g_NetworkState.noBlockModeDefault == 0 ? 1 : 0;
    record->deleteWhenLost = g_NetworkState.keepLostDefault == 0 ? 1 : 0;
    if (record->blockMode == 1) {
        RingBuffer_Initialize(&record->recvRing);
        RingBuffer_Initialize(&record->sendRing);
        record->recvBlockLeft = 0;
        record->recvBlockSize = 0;
        record->recvCompleteBytes = 0;
        record->sendBlockLeft = 0;
        record->sendHeaderLeft = 0;
    }

    sockaddr_in6 address = {};
    int length = record->isIpv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    const char16_t* failure = nullptr;
    record->sock = g_WinAPI.acceptFunc != nullptr
                       ? g_WinAPI.acceptFunc(listener->sock, reinterpret_cast<sockaddr*>(&address), &length)
                       : INVALID_SOCKET;
    if (record->sock == INVALID_SOCKET) {
        failure = u"acceptに失敗しました";
    } else if (record->isIpv6) {
        record->port = address.sin6_port;
        Memory_Copy(record->ipv6Address, address.sin6_addr.u.Word, sizeof record->ipv6Address);
    } else {
        const auto* inet = reinterpret_cast<const sockaddr_in*>(&address);
        record->port = inet->sin_port;
        Memory_Copy(record->ipv4Address, &inet->sin_addr, sizeof record->ipv4Address);
    }
    if (failure == nullptr) {
        const int selected = g_WinAPI.WSAAsyncSelectFunc != nullptr
                                 ? g_WinAPI.WSAAsyncSelectFunc(record->sock, g_NetworkState.window,
                                                               NETWORK_SOCKET_MESSAGE, FD_READ | FD_WRITE | FD_CLOSE)
                                 : SOCKET_ERROR;
        if (selected == SOCKET_ERROR) failure = u"WSAAsyncSelectのエラー in AcceptNetWork";
    }
    if (failure != nullptr) {
        Network_Log(failure);
        Handle_Delete(handle);
        NETWORK_UNLOCK();
        return -1;
    }
    NETWORK_UNLOCK();
    return 1;
}

int RecvSocket(int handle)
{
    if (g_NetworkState.initialised == 0) return -1;
    NETWORK_HANDLE_DATA* record = EnterTransfer(handle, &recvBusy, &g_recvRefused);
    if (record == nullptr) return -1;
    int result = CheckTransfer(record, u"有効なネットワークハンドルではありません in RecvSocket\n",
                               u"このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
    bool drained = false;
    if (result == 1) result = record->blockMode != 1 ? 0 : ReceiveBlocks(record, &drained);
    return LeaveTransfer(&recvBusy, &g_recvRefused, FD_READ, result, drained ? record->sock : INVALID_SOCKET);
}

int SendSocket(int handle)
{
    if (g_NetworkState.initialised == 0) return -1;
    NETWORK_HANDLE_DATA* record = EnterTransfer(handle, &sendBusy, &g_sendRefused);
    if (record == nullptr) return -1;
    int result = CheckTransfer(record, u"有効なネットワークハンドルではありません in SendSocket\n",
                               u"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
    if (result == 1) {
        result = 0;
        if (record->sendRing.Stored != 0 && record->blockMode == 1) SendBlocks(record);
    }
    return LeaveTransfer(&sendBusy, &g_sendRefused, FD_WRITE, result);
}

int Network_Terminate()
{
    if (g_NetworkState.initialised == 0) return 0;
    Network_Log(u"ネットワーク関連の終了処理を行います \n");

    if (g_NetworkState.netThread != nullptr) {
        g_NetworkState.netThreadStop = 1;
        while (g_NetworkState.netThreadDone.load() == 0) Thread_SleepMs(1);
        CloseHandle(g_NetworkState.netThread);
        g_NetworkState.netThread = nullptr;
    }

    Handle_DeleteAll(HANDLETYPE_NETWORK, nullptr);
    Handle_UnregisterType(HANDLETYPE_NETWORK);

    if (g_NetworkState.workBuffer != nullptr) {
        VQ_FREE(g_NetworkState.workBuffer);
        g_NetworkState.workBuffer = nullptr;
    }

    if (g_NetworkState.window != nullptr) {
        PostMessageW(g_NetworkState.window, WM_CLOSE, 0, 0);
        if (g_NetworkState.skipFinalPump == 0) DrainWindow();
    }

    ResetState();
    if (g_WinAPI.WSACleanupFunc != nullptr) g_WinAPI.WSACleanupFunc();
    Network_Log(u"ネットワーク関連の終了処理は完了しました\n");
    return 0;
}

}  // namespace ViRez
