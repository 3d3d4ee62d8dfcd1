// Winsock's sockets over POSIX sockets: the socket table, address and error translation, and the
// poll thread (epoll + eventfd) that posts WSAAsyncSelect's socket events.
#include "winsock/WinsockCore.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PlatformKernel32.h"
#include "PlatformUser32.h"
#include "PlatformWinsockCodes.h"
#include "core/MessageSource.h"

namespace platform::winsock {

namespace {

constexpr int kFamilyInet = 2;    // the platform's AF_INET
constexpr int kFamilyInet6 = 23;  // the platform's AF_INET6
constexpr int kInetSize = 16;     // sockaddr_in
constexpr int kInet6Size = 28;    // sockaddr_in6
constexpr uintptr_t kInvalid = ~uintptr_t{0};

struct Socket {
    uintptr_t id = 0;
    int fd = -1;
    int family = kFamilyInet;  // the platform's number
    struct State {
        bool nonBlocking = false;
        bool listening = false;
        bool connecting = false;
        bool connected = false;
        bool sendShut = false;
        bool resetSeen = false;
    } state;
    // Event registration.
    HWND window = nullptr;
    UINT message = 0;
    LONG events = 0;
    bool inPoll = false;
    bool readPosted = false;      // an FD_READ went out and no recv has consumed bytes since
    int readSeen = 0;             // bytes waiting when that FD_READ went out
    bool writeWanted = false;     // FD_WRITE due once the socket can take bytes
    bool acceptArmed = false;
    bool closePosted = false;

    ~Socket()
    {
        if (fd >= 0) ::close(fd);
    }
};

struct Post {
    HWND window;
    UINT message;
    uintptr_t socket;
    LONG reply;
};

std::mutex g_mutex;
int g_startCount = 0;
uintptr_t g_nextId = 0x100;
std::map<uintptr_t, std::shared_ptr<Socket>> g_sockets;

// The poll thread.
std::atomic<int> g_epoll{-1};
std::atomic<int> g_registered{0};  // sockets with a registration
// When a pumping thread last looked for socket events; while that is recent, it serves them.
std::atomic<int64_t> g_queuePolledAt{0};
constexpr int64_t kQueueActiveNs = 2000000;
std::atomic<int> g_wake{-1};
std::thread g_pollThread;
bool g_stopPolling = false;
std::vector<uintptr_t> g_dirty;  // sockets to look at on the next wake

std::atomic<int> g_sendCap{0};
std::atomic<int> g_receiveCap{0};
std::atomic<int> g_failSends{0};

int TranslateErrno(int error, const Socket::State* s)
{
    switch (error) {
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK:
    case EBADF: return WSAENOTSOCK;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return s != nullptr && s->sendShut && !s->resetSeen ? WSAESHUTDOWN : WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case EFAULT: return WSAEFAULT;
    case EINTR: return WSAEINTR;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    default: return WSAEINVAL;
    }
}

int Fail(int error)
{
    SetError(error);
    return -1;
}

int FailErrno(const Socket::State* s)
{
    return Fail(TranslateErrno(errno, s));
}

// The socket behind a value, for a call made while Winsock is started; null (and the error set)
// otherwise. The caller holds g_mutex.
std::shared_ptr<Socket> Find(uintptr_t id)
{
    if (g_startCount == 0) {
        SetError(WSANOTINITIALISED);
        return nullptr;
    }
    auto it = g_sockets.find(id);
    if (it == g_sockets.end()) {
        SetError(WSAENOTSOCK);
        return nullptr;
    }
    return it->second;
}

// A connect in progress that has finished becomes connected (or not). The caller holds g_mutex;
// true when the outcome is known now.
bool SettleConnect(Socket& s, int* error)
{
    pollfd probe{s.fd, POLLOUT, 0};
    if (::poll(&probe, 1, 0) <= 0 || !(probe.revents & (POLLOUT | POLLERR | POLLHUP))) return false;
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) pending = errno;
    s.state.connecting = false;
    s.state.connected = pending == 0;
    s.writeWanted = s.state.connected;
    *error = pending;
    return true;
}

// Find under the lock, with the socket's state as it is now.
std::shared_ptr<Socket> FindLocked(uintptr_t id, Socket::State* state)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto s = Find(id);
    if (s) {
        if (s->state.connecting && s->events == 0) {
            int error;
            SettleConnect(*s, &error);
        }
        *state = s->state;
    }
    return s;
}

int AddressSize(int family)
{
    return family == kFamilyInet6 ? kInet6Size : kInetSize;
}

// A platform address for a socket of the given family into a system one; -1 with the error set.
int ToSystemAddress(const void* address, int length, int family, sockaddr_storage* out, socklen_t* outLength)
{
    if (address == nullptr || length < AddressSize(family)) return Fail(WSAEFAULT);
    uint16_t addressFamily;
    std::memcpy(&addressFamily, address, 2);
    if (addressFamily != family) return Fail(WSAEAFNOSUPPORT);
    std::memset(out, 0, sizeof *out);
    std::memcpy(out, address, static_cast<size_t>(AddressSize(family)));
    out->ss_family = family == kFamilyInet6 ? AF_INET6 : AF_INET;
    *outLength = family == kFamilyInet6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    return 0;
}

// A system address into the platform's layout (the caller checked the room).
int FromSystemAddress(const sockaddr_storage& address, void* out, int* length)
{
    const int family = address.ss_family == AF_INET6 ? kFamilyInet6 : kFamilyInet;
    const int size = AddressSize(family);
    if (out == nullptr || length == nullptr || *length < size) return Fail(WSAEFAULT);
    std::memcpy(out, &address, static_cast<size_t>(size));
    const uint16_t platformFamily = static_cast<uint16_t>(family);
    std::memcpy(out, &platformFamily, 2);
    *length = size;
    return 0;
}

// Sets a socket's event mask, keeping count of the registered sockets. The caller holds g_mutex.
void SetEvents(Socket& s, LONG events)
{
    if ((s.events != 0) != (events != 0)) g_registered += events != 0 ? 1 : -1;
    s.events = events;
}

void Wake()
{
    const uint64_t one = 1;
    if (g_wake >= 0 && ::write(g_wake, &one, sizeof one) < 0) {
        // The counter is full: the thread has a wake pending anyway.
    }
}

// Has the poll thread look at the socket soon. The caller holds g_mutex.
void MarkDirty(const Socket& s)
{
    if (!s.inPoll || s.events == 0) return;
    g_dirty.push_back(s.id);
    Wake();
}

int BytesWaiting(const Socket& s)
{
    int count = 0;
    if (::ioctl(s.fd, FIONREAD, &count) != 0) return 0;
    return count;
}

int PendingError(const Socket& s)
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return 0;
    return error;
}

// The events due on a socket now, by the rules of WSAAsyncSelect. The caller holds g_mutex.
void Examine(Socket& s, std::vector<Post>& posts)
{
    if (s.events == 0 || s.window == nullptr) return;
    pollfd probe{s.fd, POLLIN | POLLOUT | POLLRDHUP, 0};
    if (::poll(&probe, 1, 0) < 0) return;
    const short ready = probe.revents;
    auto post = [&](int event, int error) {
        posts.push_back(Post{s.window, s.message, s.id, static_cast<LONG>(WSAMAKESELECTREPLY(event, error))});
    };

    if (s.state.listening) {
        if (s.acceptArmed && (s.events & FD_ACCEPT) && (ready & POLLIN)) {
            s.acceptArmed = false;
            post(FD_ACCEPT, 0);
        }
        return;
    }
    if (s.state.connecting) {
        int error;
        if (!SettleConnect(s, &error)) return;
        if (s.events & FD_CONNECT) post(FD_CONNECT, error == 0 ? 0 : TranslateErrno(error, &s.state));
    }
    if (!s.state.connected) return;

    if (s.events & FD_READ) {
        const int waiting = BytesWaiting(s);
        if (waiting > 0 && (!s.readPosted || waiting > s.readSeen)) {
            s.readPosted = true;
            s.readSeen = waiting;
            post(FD_READ, 0);
        } else if (waiting < s.readSeen) {
            s.readSeen = waiting;
        }
    }
    if ((s.events & FD_WRITE) && s.writeWanted && (ready & POLLOUT) && !(ready & POLLERR)) {
        s.writeWanted = false;
        post(FD_WRITE, 0);
    }
    if ((s.events & FD_CLOSE) && !s.closePosted && (ready & (POLLRDHUP | POLLHUP | POLLERR))) {
        const int error = PendingError(s);
        if (error == ECONNRESET) s.state.resetSeen = true;
        s.closePosted = true;
        post(FD_CLOSE, error == 0 ? 0 : TranslateErrno(error, &s.state));
    }
}

// Posts in the order the events were found; the caller holds g_mutex, so that the events of one
// socket reach the queue in order whichever thread found them.
void PostAll(const std::vector<Post>& posts)
{
    for (const Post& p : posts)
        PostMessageW(p.window, p.message, static_cast<WPARAM>(p.socket), static_cast<LPARAM>(p.reply));
}

// Examines the sockets behind ready events (each once) and posts what is due. With
// serveWakes, the wake counter is reset and the sockets marked for a look are examined too.
// The caller holds g_mutex.
void ServeReady(const epoll_event* ready, int count, bool serveWakes)
{
    std::vector<uintptr_t> ids;
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.u64 != 0) {
            ids.push_back(static_cast<uintptr_t>(ready[i].data.u64));
        } else if (serveWakes) {
            uint64_t value;
            if (::read(g_wake, &value, sizeof value) < 0) value = 0;
            ids.insert(ids.end(), g_dirty.begin(), g_dirty.end());
            g_dirty.clear();
        }
    }
    std::vector<Post> posts;
    for (size_t i = 0; i < ids.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j) seen = ids[j] == ids[i];
        if (seen) continue;
        auto it = g_sockets.find(ids[i]);
        if (it != g_sockets.end()) Examine(*it->second, posts);
    }
    PostAll(posts);
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PollThread()
{
    epoll_event ready[64];
    for (;;) {
        int count;
        if (NowNs() - g_queuePolledAt.load(std::memory_order_relaxed) < kQueueActiveNs) {
            // A thread is pumping and takes the socket events itself: waking for each of them here
            // too would only cost both threads. Wakes and the end are still served.
            pollfd wake{g_wake.load(), POLLIN, 0};
            count = ::poll(&wake, 1, kQueueActiveNs / 1000000) > 0 ? 1 : 0;
            ready[0].data.u64 = 0;
        } else {
            count = ::epoll_wait(g_epoll.load(), ready, 64, -1);
        }
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_stopPolling) return;
        ServeReady(ready, count, true);
    }
}

// The message queue's look before it answers: the events ready now are posted by the pumping
// thread itself, a thread switch sooner than the poll thread would. The wake counter and its
// list stay the poll thread's.
void PollFromQueue()
{
    if (g_registered.load(std::memory_order_relaxed) == 0) return;
    g_queuePolledAt.store(NowNs(), std::memory_order_relaxed);
    epoll_event ready[16];
    const int count = ::epoll_wait(g_epoll.load(), ready, 16, 0);
    if (count <= 0) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_stopPolling) return;
    ServeReady(ready, count, false);
}

// Starts the poll thread when it is not running. The caller holds g_mutex.
int EnsurePollThread()
{
    if (g_epoll >= 0) return 0;
    g_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    g_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_epoll < 0 || g_wake < 0) {
        if (g_epoll >= 0) ::close(g_epoll);
        if (g_wake >= 0) ::close(g_wake);
        g_epoll = -1;
        g_wake = -1;
        return Fail(WSAENOBUFS);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = 0;
    ::epoll_ctl(g_epoll, EPOLL_CTL_ADD, g_wake, &event);
    g_stopPolling = false;
    g_pollThread = std::thread(PollThread);
    SetMessageSource(&PollFromQueue);
    return 0;
}

// Stops the poll thread; called without g_mutex.
void StopPollThread()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_epoll < 0) return;
        g_stopPolling = true;
        Wake();
    }
    g_pollThread.join();
    std::lock_guard<std::mutex> lock(g_mutex);
    SetMessageSource(nullptr);
    ::close(g_epoll);
    ::close(g_wake);
    g_epoll = -1;
    g_wake = -1;
    g_dirty.clear();
}

// A program may end without the last WSACleanup: the thread stops before the statics it uses go.
struct PollThreadStopper {
    ~PollThreadStopper() { StopPollThread(); }
} g_pollThreadStopper;

int SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Adds a socket to the poll thread's set: every arrival, room, hang-up or error wakes it.
// The caller holds g_mutex and has started the thread.
int Watch(Socket& s)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = s.id;
    if (::epoll_ctl(g_epoll, EPOLL_CTL_ADD, s.fd, &event) != 0) return FailErrno(&s.state);
    s.inPoll = true;
    return 0;
}

// Removes a socket from the table; the descriptor closes when the last call using it returns.
// The caller holds g_mutex.
void Forget(const std::shared_ptr<Socket>& s)
{
    if (s->inPoll) ::epoll_ctl(g_epoll, EPOLL_CTL_DEL, s->fd, nullptr);
    s->inPoll = false;
    SetEvents(*s, 0);
    g_sockets.erase(s->id);
    // A call still blocked in the socket (on another thread) returns.
    if (s.use_count() > 1) ::shutdown(s->fd, SHUT_RDWR);
}

} // namespace

void SetError(int error)
{
    SetLastError(static_cast<DWORD>(error));
}

int GetError()
{
    return static_cast<int>(GetLastError());
}

int Startup()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_startCount == INT_MAX) return -1;
    ++g_startCount;
    return 0;
}

int Cleanup()
{
    std::vector<std::shared_ptr<Socket>> closing;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_startCount == 0) return Fail(WSANOTINITIALISED);
        if (--g_startCount > 0) return 0;
        for (auto& [id, s] : g_sockets) closing.push_back(s);
        for (auto& s : closing) Forget(s);
    }
    closing.clear();
    StopPollThread();
    return 0;
}

uintptr_t Open(int family, int type, int protocol)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_startCount == 0) return Fail(WSANOTINITIALISED), kInvalid;
    if (family != kFamilyInet && family != kFamilyInet6) return Fail(WSAEAFNOSUPPORT), kInvalid;
    if (type != SOCK_STREAM) return Fail(WSAESOCKTNOSUPPORT), kInvalid;
    if (protocol != 0 && protocol != IPPROTO_TCP) return Fail(WSAEPROTONOSUPPORT), kInvalid;
    const int fd = ::socket(family == kFamilyInet6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return FailErrno(nullptr), kInvalid;
    if (family == kFamilyInet6) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    auto s = std::make_shared<Socket>();
    s->fd = fd;
    s->family = family;
    s->id = g_nextId;
    g_nextId += 4;
    g_sockets[s->id] = s;
    return s->id;
}

int Close(uintptr_t id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto s = Find(id);
    if (!s) return -1;
    Forget(s);
    return 0;
}

int Bind(uintptr_t id, const void* address, int length)
{
    Socket::State state;
    auto s = FindLocked(id, &state);
    if (!s) return -1;
    sockaddr_storage system;
    socklen_t systemLength;
    if (ToSystemAddress(address, length, s->family, &system, &systemLength) != 0) return -1;
    if (::bind(s->fd, reinterpret_cast<sockaddr*>(&system), systemLength) != 0) return FailErrno(&state);
    return 0;
}

int Listen(uintptr_t id, int backlog)
{
    Socket::State state;
    auto s = FindLocked(id, &state);
    if (!s) return -1;
    if (state.connected || state.connecting) return Fail(WSAEISCONN);
    if (::listen(s->fd, backlog < 0 ? 0 : (backlog > SOMAXCONN ? SOMAXCONN : backlog)) != 0) return FailErrno(&state);
    std::lock_guard<std::mutex> lock(g_mutex);
    s->state.listening = true;
    s->acceptArmed = true;
    MarkDirty(*s);
    return 0;
}

int Connect(uintptr_t id, const void* address, int length)
{
    Socket::State state;
    auto s = FindLocked(id, &state);
    if (!s) return -1;
    if (state.listening) return Fail(WSAEINVAL);
    if (state.connected) return Fail(WSAEISCONN);
    if (state.connecting) return Fail(WSAEALREADY);
    sockaddr_storage system;
    socklen_t systemLength;
    if (ToSystemAddress(address, length, s->family, &system, &systemLength) != 0) return -1;
    const int result = ::connect(s->fd, reinterpret_cast<sockaddr*>(&system), systemLength);
    const int error = errno;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (s->state.nonBlocking && (result == 0 || error == EINPROGRESS)) {
        // Finished or not, a non-blocking connect reports through FD_CONNECT.
        s->state.connecting = true;
        MarkDirty(*s);
        return Fail(WSAEWOULDBLOCK);
    }
    if (result != 0) return Fail(TranslateErrno(error, &s->state));
    s->state.connected = true;
    s->writeWanted = true;
    MarkDirty(*s);
    return 0;
}

uintptr_t Accept(uintptr_t id, void* address, int* length)
{
    Socket::State state;
    auto s = FindLocked(id, &state);
    if (!s) return kInvalid;
    if (!state.listening) return Fail(WSAEINVAL), kInvalid;
    if ((address == nullptr) != (length == nullptr)) return Fail(WSAEFAULT), kInvalid;
    if (length != nullptr && *length < AddressSize(s->family)) return Fail(WSAEFAULT), kInvalid;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(s->fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    const int error = errno;
    std::lock_guard<std::mutex> lock(g_mutex);
    s->acceptArmed = true;
    MarkDirty(*s);
    if (fd < 0) return Fail(TranslateErrno(error, &s->state)), kInvalid;
    if (g_sockets.find(id) == g_sockets.end()) {  // closed meanwhile
        ::close(fd);
        return Fail(WSAEINTR), kInvalid;
    }
    auto accepted = std::make_shared<Socket>();
    accepted->fd = fd;
    accepted->family = s->family;
    accepted->id = g_nextId;
    g_nextId += 4;
    accepted->state.connected = true;
    g_sockets[accepted->id] = accepted;
    if (s->state.nonBlocking) {
        SetNonBlocking(fd);
        accepted->state.nonBlocking = true;
    }
    if (address != nullptr) FromSystemAddress(peer, address, length);
    if (s->events != 0 && Watch(*accepted) == 0) {
        // The listening socket's registration applies to the new socket too.
        accepted->window = s->window;
        accepted->message = s->message;
        SetEvents(*accepted, s->events);
        accepted->writeWanted = true;
        MarkDirty(*accepted);
    }
    SetError(0);
    return accepted->id;
}

int Receive(uintptr_t id, char* buffer, int length, int flags)
{
    Socket::State state;
    auto s = FindLocked(id, &state);
    if (!s) return -1;
    if ((flags & ~MSG_PEEK) != 0) return Fail(WSAEOPNOTSUPP);
    if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
    if (state.listening || state.connecting) return Fail(state.connecting ? WSAEWOULDBLOCK : WSAENOTCONN);
    if (!state.connected) return Fail(WSAENOTCONN);
    const bool peek = (flags & MSG_PEEK) != 0;
    size_t wanted = static_cast<size_t>(length);
    const int cap = g_receiveCap.load();
    if (!peek && cap > 0 && wanted > static_cast<size_t>(cap)) wanted = static_cast<size_t>(cap);
    const ssize_t n = ::recv(s->fd, buffer, wanted, peek ? MSG_PEEK : 0);
    const int error = errno;
    if (n > 0 && peek) return static_cast<int>(n);
    std::vector<Post> posts;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (n < 0) {
            if (error == ECONNRESET) s->state.resetSeen = true;
            return Fail(TranslateErrno(error, &s->state));
        }
        // Linux answers end-of-stream after a reset that was already reported.
        if (n == 0 && wanted > 0 && s->state.resetSeen) return Fail(WSAECONNRESET);
        if (n > 0 && s->readPosted) {
            // Consumed: the next FD_READ is due now when bytes remain (a recv that got less than
            // it asked for has emptied the socket), else with the next arrival.
            const int waiting = static_cast<size_t>(n) == wanted ? BytesWaiting(*s) : 0;
            s->readPosted = false;
            if (waiting > 0) Examine(*s, posts);
            PostAll(posts);
        }
    }
    return static_cast<int>(n);
}

int Send(uintptr_t id, const char* buffer, int length, int flags)
{
    Socket::State state;
    auto s = FindLocked(id, &state);
    if (!s) return -1;
    if (flags != 0) return Fail(WSAEOPNOTSUPP);
    if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
    if (state.connecting) return Fail(WSAEWOULDBLOCK);
    if (state.listening || !state.connected) return Fail(WSAENOTCONN);
    if (g_failSends.load() > 0 && g_failSends.fetch_sub(1) > 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        s->writeWanted = true;
        MarkDirty(*s);
        return Fail(WSAEWOULDBLOCK);
    }
    size_t wanted = static_cast<size_t>(length);
    const int cap = g_sendCap.load();
    if (cap > 0 && wanted > static_cast<size_t>(cap)) wanted = static_cast<size_t>(cap);
    const ssize_t n = ::send(s->fd, buffer, wanted, MSG_NOSIGNAL);
    const int error = errno;
    if (n >= 0 && n == length) return static_cast<int>(n);
    std::vector<Post> posts;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (n < 0 && error == ECONNRESET) s->state.resetSeen = true;
        if (n >= 0 || error == EAGAIN) {
            // A send that would block or moved less than asked: FD_WRITE once room frees (at
            // once when there is room already).
            s->writeWanted = true;
            if (s->inPoll) Examine(*s, posts);
            PostAll(posts);
        }
        if (n < 0) return Fail(TranslateErrno(error, &s->state));
    }
    return static_cast<int>(n);
}

int Shutdown(uintptr_t id, int how)
{
    Socket::State state;
    auto s = FindLocked(id, &state);
    if (!s) return -1;
    if (how < 0 || how > 2) return Fail(WSAEINVAL);
    if (::shutdown(s->fd, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR) != 0) return FailErrno(&state);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (how != 0) s->state.sendShut = true;
    return 0;
}

int GetSockName(uintptr_t id, void* address, int* length)
{
    Socket::State state;
    auto s = FindLocked(id, &state);
    if (!s) return -1;
    sockaddr_storage own{};
    socklen_t ownLength = sizeof own;
    if (::getsockname(s->fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0) return FailErrno(&state);
    return FromSystemAddress(own, address, length);
}

int AsyncSelect(uintptr_t id, HWND__* window, UINT message, LONG events)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto s = Find(id);
    if (!s) return -1;
    if (events != 0 && !IsWindow(window)) return Fail(WSAEINVAL);
    if (!s->state.nonBlocking) {
        if (SetNonBlocking(s->fd) != 0) return FailErrno(&s->state);
        s->state.nonBlocking = true;
    }
    if (events != 0 && !s->inPoll && (EnsurePollThread() != 0 || Watch(*s) != 0)) return -1;
    s->window = window;
    s->message = message;
    SetEvents(*s, events);
    s->readPosted = false;
    s->readSeen = 0;
    s->acceptArmed = s->state.listening;
    s->writeWanted = s->state.connected;
    s->closePosted = false;
    MarkDirty(*s);
    return 0;
}

ULONG ParseIPv4(const char* text)
{
    in_addr address{};
    if (text == nullptr || ::inet_aton(text, &address) == 0) return 0xffffffffu;
    return address.s_addr;
}

void SetTransferCaps(int sendCap, int receiveCap)
{
    g_sendCap = sendCap > 0 ? sendCap : 0;
    g_receiveCap = receiveCap > 0 ? receiveCap : 0;
}

void FailNextSends(int count)
{
    g_failSends = count > 0 ? count : 0;
}

int RegisteredCount()
{
    return g_registered.load();
}

} // namespace platform::winsock
