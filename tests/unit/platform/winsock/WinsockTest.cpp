// Winsock over loopback: start counting, the platform's address layouts and error codes, socket
// values, and the socket events WSAAsyncSelect posts.
#include <gtest/gtest.h>

#include "TestPrecondition.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackAddress.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "PlatformWinsock.h"

namespace {

// Exercises stream sockets over real loopback connections, with posted window messages as the sign
// of asynchronous events. The fixture starts Winsock and opens a message-only window; tests
// register sockets on it with WSAAsyncSelect, Collect moves the queued messages into events_, and
// Count and WaitFor read that list. events_ only grows during a test, so counts are cumulative: a
// second read event is awaited as count 2. To show that an event does not come, a test calls
// Settle and then checks the exact count. The WinsockStartTest cases do without the fixture
// because they need Winsock not yet started.
constexpr UINT kSocketMessage = 0x505;

// Winsock started for the test, a message-only window for the events, and helpers.
class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
        EXPECT_EQ(data.wVersion, 0x0202);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DefWindowProcW;
        windowClass.lpszClassName = u"VqWinsockTestWindow";
        // The class is never unregistered, so later tests in the same process may find it already
        // there. The result is therefore not checked; the window's creation below proves that the
        // class is usable.
        RegisterClassExW(&windowClass);
        window_ = CreateWindowExW(0, u"VqWinsockTestWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        // The caps and the forced failures live outside the fixture, so they are put back here or
        // they would carry over into the next test.
        PlatformTest::SetSocketTransferCaps(0, 0);
        PlatformTest::FailNextSocketSends(0);
        EXPECT_EQ(WSACleanup(), 0);  // closes whatever the test left open
        EXPECT_EQ(PlatformTest::RegisteredSocketCount(), 0);
        // The window goes last: once the cleanup has dropped every registration, no socket is left
        // that could post to it.
        DestroyWindow(window_);
    }

    // Binds to port 0 so that the system picks a free port, then reads it back with getsockname.
    // The port stays in network byte order, the form in which Client hands it on to
    // LoopbackAddress.
    SOCKET Listener(int family, USHORT* port)
    {
        const SOCKET s = socket(family, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in6 address;
        const int length = LoopbackAddress(family, 0, &address);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(s, 128), 0);
        // The long address has room for both families, and its port sits at the same offset as in
        // sockaddr_in, so sin6_port is right for AF_INET too.
        sockaddr_in6 own{};
        int ownLength = sizeof own;
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&own), &ownLength), 0);
        *port = own.sin6_port;
        return s;
    }

    // The connect is a blocking one and completes without an accept, because the system finishes
    // the handshake into the listener's backlog. Tests can thus connect and accept in turn on one
    // thread.
    SOCKET Client(int family, USHORT port)
    {
        const SOCKET s = socket(family, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in6 address;
        const int length = LoopbackAddress(family, port, &address);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), length), 0) << WSAGetLastError();
        return s;
    }

    // A connected pair: (accepted, client).
    void Pair(SOCKET* accepted, SOCKET* client)
    {
        USHORT port;
        const SOCKET l = Listener(AF_INET, &port);
        *client = Client(AF_INET, port);
        *accepted = accept(l, nullptr, nullptr);
        ASSERT_NE(*accepted, INVALID_SOCKET);
        // The accepted socket does not depend on the listener, which has done its work.
        closesocket(l);
    }

    // Takes every queued socket message into events_ until the condition holds or the limit.
    bool Collect(const std::function<bool()>& condition, DWORD limitMs = 5000)
    {
        const ULONGLONG end = GetTickCount64() + limitMs;
        for (;;) {
            MSG message;
            // The filter takes just this one message number; anything posted under kSocketMessage
            // + 1 stays in the queue.
            while (PeekMessageW(&message, window_, kSocketMessage, kSocketMessage, PM_REMOVE))
                events_.push_back({message.wParam, WSAGETSELECTEVENT(message.lParam), WSAGETSELECTERROR(message.lParam)});
            // The condition is tried after each drain and before the deadline, so it runs at least
            // once and a late success still counts.
            if (condition()) return true;
            if (GetTickCount64() > end) return false;
            Sleep(1);
        }
    }
    int Count(SOCKET s, int event) const
    {
        int n = 0;
        for (const Event& e : events_)
            if (e.socket == s && e.event == event) ++n;
        return n;
    }
    // Waits for the event (bounded); then, for quiet checks, lets the poll thread catch up by
    // a round trip through a second socket's event.
    bool WaitFor(SOCKET s, int event, int count = 1)
    {
        // At least, not exactly: a surplus event passes here and shows up only in a later Count
        // comparison.
        return Collect([&] { return Count(s, event) >= count; });
    }
    // Collect takes the messages of every socket, so a stray event queued before this read event
    // is in events_ on return. The helper socket's own event is added as well, so checks on the
    // size, front or back of events_ have to come before this call.
    void Settle()
    {
        SOCKET a, b;
        Pair(&a, &b);
        ASSERT_EQ(WSAAsyncSelect(a, window_, kSocketMessage, FD_READ), 0);
        ASSERT_EQ(send(b, "!", 1, 0), 1);
        ASSERT_TRUE(WaitFor(a, FD_READ));
        closesocket(a);
        closesocket(b);
    }

    // One unpacked message: the socket comes from wParam, the event from the low word of lParam
    // and the error from its high word.
    struct Event {
        WPARAM socket;
        int event;
        int error;
    };
    HWND window_ = nullptr;
    std::vector<Event> events_;
};

// Needs Winsock not started on entry, and leaves it so: three successful starts are matched by
// three successful cleanups.
TEST(WinsockStartTest, CallsFailBeforeStartAndTheLastCleanupClosesTheRest)
{
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // WSAStartup returns its error directly instead of leaving it for WSAGetLastError.
    EXPECT_EQ(WSAStartup(0x0202, nullptr), WSAEFAULT);

    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    // A second start raises the count to 2 and answers with the version asked for this time, 1.1.
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_NE(s, 0u);
    // The count drops from 2 to 1, so s stays open and new sockets can still be made.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(closesocket(socket(AF_INET, SOCK_STREAM, 0)), 0);  // still started once
    EXPECT_EQ(WSACleanup(), 0);
    // Without a running Winsock the missing start is reported, not the dead socket; after the
    // restart below the same call gives WSAENOTSOCK.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);  // closed by the last cleanup, not reused
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(socket(AF_INET, 2, 0), INVALID_SOCKET);  // datagram sockets are not provided
    EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST(WinsockStartTest, ErrorsArePerThreadAndOnlyStreamCallsAreExported)
{
    // Sets a value on this thread that the new thread must not see, and that the new thread's own
    // error must not overwrite.
    WSASetLastError(WSAEINVAL);
    std::thread([] {
        EXPECT_EQ(WSAGetLastError(), 0);
        EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);  // not started
        EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    }).join();
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    HMODULE module = LoadLibraryW(u"ws2_32.dll");
    ASSERT_NE(module, nullptr);
    for (const char* name : {"WSAStartup", "WSAAsyncSelect", "accept", "recv", "send", "getsockname", "inet_addr"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    for (const char* name : {"gethostbyname", "getaddrinfo", "sendto", "recvfrom"})
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    FreeLibrary(module);
}

TEST(WinsockStartTest, ByteOrderAndAddressText)
{
    // The expected values are those of a little-endian machine, where conversion swaps the bytes.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohs(0x3412), 0x1234);
    EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
    // In memory the address is 7F 00 00 01; read as a little-endian number that is 0x0100007F.
    EXPECT_EQ(inet_addr("127.0.0.1"), 0x0100007Fu);
    EXPECT_EQ(inet_addr("10.1.2.3"), 0x0302010Au);
    // 400 does not fit in one byte, and the name below is not looked up: only dotted numbers are
    // parsed.
    EXPECT_EQ(inet_addr("1.2.3.400"), INADDR_NONE);
    EXPECT_EQ(inet_addr("localhost"), INADDR_NONE);
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

TEST_F(WinsockTest, StreamOverLoopbackWithPlatformLayoutsAndValues)
{
    USHORT port;
    const SOCKET l = Listener(AF_INET, &port);
    const SOCKET c = Client(AF_INET, port);

    sockaddr_in small{};
    // 15 bytes, one short of the 16 that an IPv4 address takes. The refused accept must leave the
    // connection queued, which the next accept relies on.
    int smallLength = sizeof small - 1;
    EXPECT_EQ(accept(l, reinterpret_cast<sockaddr*>(&small), &smallLength), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    sockaddr_in6 peer{};
    int peerLength = sizeof peer;
    const SOCKET a = accept(l, reinterpret_cast<sockaddr*>(&peer), &peerLength);  // still waiting
    ASSERT_NE(a, INVALID_SOCKET);
    // The length is cut from the 28 bytes offered to the 16 that were written.
    EXPECT_EQ(peerLength, 16);
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
    EXPECT_EQ(v4->sin_family, AF_INET);
    EXPECT_EQ(v4->sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_NE(a, l);
    EXPECT_NE(a, c);

    EXPECT_EQ(send(c, "abcdef", 6, 0), 6);
    char buffer[8] = {};
    // The peek leaves all six bytes in place, so the reads below get 4 and then the last 2.
    EXPECT_EQ(recv(a, buffer, 8, MSG_PEEK), 6);
    EXPECT_EQ(recv(a, buffer, 4, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(recv(a, buffer, 8, 0), 2);
    EXPECT_EQ(recv(a, buffer, 8, 1 /* MSG_OOB */), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
    EXPECT_EQ(recv(a, buffer, -1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(recv(a, nullptr, 8, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(send(c, nullptr, 8, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(bind(c, nullptr, 16), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(shutdown(c, SD_SEND), 0);
    // With all data read and the peer's sending side shut, 0 marks the end of the stream. The
    // other direction stays open.
    EXPECT_EQ(recv(a, buffer, 8, 0), 0);
    EXPECT_EQ(send(c, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);

    EXPECT_EQ(closesocket(a), 0);
    const SOCKET next = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(next, a);  // a value is not handed out again
    // Since the value was not given to next, the old handle fails instead of reading from a
    // stranger's socket.
    EXPECT_EQ(recv(a, buffer, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinsockTest, Ipv6AcceptFillsTheLongAddress)
{
    const SOCKET probe = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in6 address;
    const int length = LoopbackAddress(AF_INET6, 0, &address);
    // Binding to the IPv6 loopback shows whether this machine has one; without it the rest of the
    // test has nothing to run on.
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (!bound) closesocket(probe);
    VQ_REQUIRE_PRECONDITION(bound, "no IPv6 loopback");
    closesocket(probe);

    USHORT port;
    const SOCKET l = Listener(AF_INET6, &port);
    const SOCKET c = Client(AF_INET6, port);
    sockaddr_in6 peer{};
    // 27 bytes, one short of the 28 an IPv6 address takes; as with IPv4, the connection stays
    // queued for the second accept.
    int peerLength = sizeof peer - 1;
    EXPECT_EQ(accept(l, reinterpret_cast<sockaddr*>(&peer), &peerLength), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    peerLength = sizeof peer;
    ASSERT_NE(accept(l, reinterpret_cast<sockaddr*>(&peer), &peerLength), INVALID_SOCKET);
    EXPECT_EQ(peerLength, 28);
    // 23 is the Windows value of AF_INET6. Linux uses 10, so a native address passed through
    // unconverted would fail here.
    EXPECT_EQ(peer.sin6_family, 23);
    // The loopback address ::1 is fifteen zero bytes followed by a 1.
    EXPECT_EQ(peer.sin6_addr.u.Byte[15], 1);
    sockaddr_in6 own{};
    int ownLength = sizeof own;
    ASSERT_EQ(getsockname(c, reinterpret_cast<sockaddr*>(&own), &ownLength), 0);
    EXPECT_EQ(peer.sin6_port, own.sin6_port);
}

// Follows the rule for FD_READ: an arrival posts one event, and a recv that consumes bytes posts
// another only if some remain. Of 10 bytes, reading 4 leaves 6 and gives event 2; reading those 6
// leaves none and gives no event.
TEST_F(WinsockTest, ReadEventOncePerArrivalAgainAfterConsumingRecv)
{
    SOCKET a, c;
    Pair(&a, &c);
    ASSERT_EQ(WSAAsyncSelect(a, window_, kSocketMessage, FD_READ), 0);
    ASSERT_EQ(send(c, "0123456789", 10, 0), 10);
    ASSERT_TRUE(WaitFor(a, FD_READ, 1));

    char buffer[16];
    ASSERT_EQ(recv(a, buffer, 4, MSG_PEEK), 4);  // a peek consumes nothing: no new event
    Settle();
    EXPECT_EQ(Count(a, FD_READ), 1);

    ASSERT_EQ(recv(a, buffer, 4, 0), 4);  // bytes remain
    ASSERT_TRUE(WaitFor(a, FD_READ, 2));
    ASSERT_EQ(recv(a, buffer, 16, 0), 6);  // nothing remains
    Settle();
    EXPECT_EQ(Count(a, FD_READ), 2);

    ASSERT_EQ(send(c, "x", 1, 0), 1);
    ASSERT_TRUE(WaitFor(a, FD_READ, 3));
    ASSERT_EQ(send(c, "y", 1, 0), 1);  // a new arrival behind unread bytes
    ASSERT_TRUE(WaitFor(a, FD_READ, 4));
}

TEST_F(WinsockTest, WriteEventAtRegistrationAndAfterAShortOrBlockedSend)
{
    SOCKET a, c;
    Pair(&a, &c);
    ASSERT_EQ(WSAAsyncSelect(a, window_, kSocketMessage, FD_WRITE), 0);
    ASSERT_TRUE(WaitFor(a, FD_WRITE, 1));
    EXPECT_EQ(send(a, "abc", 3, 0), 3);  // a whole send arms nothing
    Settle();
    EXPECT_EQ(Count(a, FD_WRITE), 1);

    // Makes just the next send fail as if the buffer were full, which arms the write event without
    // having to fill it.
    PlatformTest::FailNextSocketSends(1);
    EXPECT_EQ(send(a, "abc", 3, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(WaitFor(a, FD_WRITE, 2));

    // The first cap limits sends and the second receives, with 0 for no limit. Here one of three
    // bytes goes out, and the short send arms the event like a blocked one.
    PlatformTest::SetSocketTransferCaps(1, 0);
    EXPECT_EQ(send(a, "abc", 3, 0), 1);
    ASSERT_TRUE(WaitFor(a, FD_WRITE, 3));
    PlatformTest::SetSocketTransferCaps(0, 2);
    char buffer[8];
    // Four bytes wait at c, three from the whole send and one from the short one. The capped read
    // takes 2, so the peek finds the 2 that are left.
    EXPECT_EQ(recv(c, buffer, 8, 0), 2);  // capped
    EXPECT_EQ(recv(c, buffer, 8, MSG_PEEK), 2);  // peeks are not
}

TEST_F(WinsockTest, SendFillingTheBufferGetsWriteEventWhenRoomFrees)
{
    SOCKET a, c;
    Pair(&a, &c);
    ASSERT_EQ(WSAAsyncSelect(a, window_, kSocketMessage, FD_WRITE), 0);
    ASSERT_TRUE(WaitFor(a, FD_WRITE, 1));
    const std::string chunk(65536, 'z');
    int sent = 0;
    // Nobody reads from c, so the buffers fill and a send blocks long before the bound. Even 10000
    // whole chunks are 655,360,000 bytes, which fits the int in sent.
    for (int i = 0; i < 10000; ++i) {
        const int n = send(a, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (n == SOCKET_ERROR) {
            ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            break;
        }
        sent += n;
    }
    ASSERT_GT(sent, 0);
    std::vector<char> sink(1 << 20);
    int drained = 0;
    // c is not registered and so still blocks: the loop has to stop at exactly the number of bytes
    // sent, as one more recv would wait for ever.
    while (drained < sent) {
        const int n = recv(c, sink.data(), static_cast<int>(sink.size()), 0);
        ASSERT_GT(n, 0);
        drained += n;
    }
    // The first write event came from the registration; the second needs the room freed by the
    // draining.
    EXPECT_TRUE(WaitFor(a, FD_WRITE, 2));
}

TEST_F(WinsockTest, AcceptEventAgainAfterAccept)
{
    USHORT port;
    const SOCKET l = Listener(AF_INET, &port);
    ASSERT_EQ(WSAAsyncSelect(l, window_, kSocketMessage, FD_ACCEPT), 0);
    // Both connections complete into the backlog without an accept, so two are waiting behind a
    // single event.
    const SOCKET c1 = Client(AF_INET, port);
    const SOCKET c2 = Client(AF_INET, port);
    (void)c1;
    (void)c2;
    ASSERT_TRUE(WaitFor(l, FD_ACCEPT, 1));
    Settle();
    EXPECT_EQ(Count(l, FD_ACCEPT), 1);
    ASSERT_NE(accept(l, nullptr, nullptr), INVALID_SOCKET);
    // The first accept leaves one connection waiting, which posts the event again. The second
    // leaves none, so the count stays at 2.
    ASSERT_TRUE(WaitFor(l, FD_ACCEPT, 2));
    ASSERT_NE(accept(l, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(accept(l, nullptr, nullptr), INVALID_SOCKET);  // non-blocking now
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    Settle();
    EXPECT_EQ(Count(l, FD_ACCEPT), 2);
}

TEST_F(WinsockTest, ConnectEventCarriesItsOutcome)
{
    USHORT port;
    const SOCKET l = Listener(AF_INET, &port);
    const SOCKET good = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(WSAAsyncSelect(good, window_, kSocketMessage, FD_CONNECT | FD_WRITE), 0);
    sockaddr_in6 address;
    int length = LoopbackAddress(AF_INET, port, &address);
    // Registering with WSAAsyncSelect made the socket non-blocking, so connect returns at once and
    // the outcome arrives as an event.
    EXPECT_EQ(connect(good, reinterpret_cast<sockaddr*>(&address), length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(WaitFor(good, FD_WRITE));
    // Waiting for the write event and then finding the connect event already counted shows that
    // the connect is reported no later than the write.
    EXPECT_EQ(Count(good, FD_CONNECT), 1);
    // Only this socket has posted so far, so the front entry is its first event.
    EXPECT_EQ(events_.front().error, 0);

    closesocket(l);
    // Nobody listens on a port bound without listen; held, no test running beside this one can
    // take it meanwhile (as it could the listener's port, closed again).
    const SOCKET held = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    length = LoopbackAddress(AF_INET, 0, &address);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), length), 0);
    sockaddr_in6 own{};
    int ownLength = sizeof own;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&own), &ownLength), 0);
    length = LoopbackAddress(AF_INET, own.sin6_port, &address);
    const SOCKET refused = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(WSAAsyncSelect(refused, window_, kSocketMessage, FD_CONNECT | FD_WRITE), 0);
    EXPECT_EQ(connect(refused, reinterpret_cast<sockaddr*>(&address), length), SOCKET_ERROR);
    // The result is kept rather than asserted at once, so that held is closed even when the wait
    // fails. It must stay bound until the answer comes.
    const bool answered = WaitFor(refused, FD_CONNECT);
    closesocket(held);
    ASSERT_TRUE(answered);
    // Read before Settle, which would put its own event at the back.
    EXPECT_EQ(events_.back().error, WSAECONNREFUSED);
    Settle();
    EXPECT_EQ(Count(refused, FD_CONNECT), 1);
    // A refused connection can't be written to, so its failure must not bring a write event
    // although FD_WRITE was asked for.
    EXPECT_EQ(Count(refused, FD_WRITE), 0);
}

TEST_F(WinsockTest, CloseEventComesOnceBehindTheReadForEarlierData)
{
    SOCKET a, c;
    Pair(&a, &c);
    ASSERT_EQ(WSAAsyncSelect(a, window_, kSocketMessage, FD_READ | FD_CLOSE), 0);
    ASSERT_EQ(send(c, "bye", 3, 0), 3);
    closesocket(c);
    ASSERT_TRUE(WaitFor(a, FD_CLOSE));
    // Exactly two events, checked before Settle adds its own. As the close was waited for and the
    // read is at index 0, index 1 is the close.
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].event, FD_READ);
    EXPECT_EQ(events_[1].error, 0);
    char buffer[8];
    // The close event does not discard data: the three bytes can still be read, and only then does
    // recv return 0.
    EXPECT_EQ(recv(a, buffer, 8, 0), 3);
    EXPECT_EQ(recv(a, buffer, 8, 0), 0);
    Settle();
    EXPECT_EQ(Count(a, FD_CLOSE), 1);
}

TEST_F(WinsockTest, ResetPeerIsReportedAndSendingToItKeepsTheProcessAlive)
{
    SOCKET a, c;
    Pair(&a, &c);
    ASSERT_EQ(WSAAsyncSelect(a, window_, kSocketMessage, FD_CLOSE), 0);
    ASSERT_EQ(send(a, "unread", 6, 0), 6);
    char buffer[8];
    // The blocking peek waits until data has arrived. Closing c earlier could find nothing unread
    // and end the connection in the ordinary way.
    ASSERT_EQ(recv(c, buffer, 1, MSG_PEEK), 1);  // arrived, left unread
    closesocket(c);  // unread data: the close resets the connection
    ASSERT_TRUE(WaitFor(a, FD_CLOSE));
    EXPECT_EQ(events_.back().error, WSAECONNRESET);
    // On POSIX systems, writing to a broken connection raises SIGPIPE, which by default ends the
    // process. Reaching the checks shows that it doesn't here, and the second send that the error
    // stays the same.
    EXPECT_EQ(send(a, "more", 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(send(a, "more", 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(WinsockTest, NewMaskReplacesZeroCancelsCloseDropsButQueuedMessagesStay)
{
    SOCKET a, c;
    Pair(&a, &c);
    ASSERT_EQ(WSAAsyncSelect(a, window_, kSocketMessage, FD_READ), 0);
    ASSERT_EQ(WSAAsyncSelect(c, window_, kSocketMessage, FD_READ), 0);
    EXPECT_EQ(PlatformTest::RegisteredSocketCount(), 2);
    // A socket has one registration, so this one takes the place of the first, and the arrival
    // below is reported under the new message number.
    ASSERT_EQ(WSAAsyncSelect(a, window_, kSocketMessage + 1, FD_READ), 0);  // replaces
    ASSERT_EQ(send(c, "1", 1, 0), 1);
    MSG message;
    // Collect takes only kSocketMessage, so this loop looks for the other number itself.
    // PM_NOREMOVE leaves the message queued, to be found again after the close.
    const ULONGLONG end = GetTickCount64() + 5000;
    while (!PeekMessageW(&message, window_, kSocketMessage + 1, kSocketMessage + 1, PM_NOREMOVE) && GetTickCount64() < end) Sleep(1);
    ASSERT_EQ(message.wParam, a);
    EXPECT_EQ(closesocket(a), 0);  // queued message stays
    // Closing a dropped its registration at once, leaving the one for c.
    EXPECT_EQ(PlatformTest::RegisteredSocketCount(), 1);
    EXPECT_TRUE(PeekMessageW(&message, window_, kSocketMessage + 1, kSocketMessage + 1, PM_REMOVE));

    ASSERT_EQ(WSAAsyncSelect(c, window_, 0, 0), 0);  // cancels
    EXPECT_EQ(PlatformTest::RegisteredSocketCount(), 0);
    // The handle belongs to no window, so the registration is refused with an error.
    EXPECT_EQ(WSAAsyncSelect(c, reinterpret_cast<HWND>(0x12345), kSocketMessage, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

// Sockets made, registered, written and closed from several threads while the poll thread
// posts; run under ThreadSanitizer.
TEST_F(WinsockTest, ThreadsShareTheSocketsWithThePollThread)
{
    USHORT port;
    const SOCKET l = Listener(AF_INET, &port);
    // This also makes the listener non-blocking, which lets the accept loop below end when no
    // connection is waiting.
    ASSERT_EQ(WSAAsyncSelect(l, window_, kSocketMessage, FD_ACCEPT), 0);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
                sockaddr_in6 address;
                const int length = LoopbackAddress(AF_INET, port, &address);
                if (connect(s, reinterpret_cast<sockaddr*>(&address), length) == 0) send(s, "hi", 2, 0);
                closesocket(s);
            }
            ++done;
        });
    }
    int accepted = 0;
    // The accepting is done inside the condition, on this thread, so accepted can be a plain int
    // while done, written by the workers, is atomic. Each pass empties the backlog, whether or not
    // an accept event has been collected.
    Collect([&] {
        for (;;) {
            const SOCKET s = accept(l, nullptr, nullptr);
            if (s == INVALID_SOCKET) break;
            ++accepted;
            // Accepted sockets are not closed here; they stay registered until the cleanup in
            // TearDown, which then checks that no registration is left.
            WSAAsyncSelect(s, window_, kSocketMessage, FD_READ | FD_CLOSE);
        }
        // Four threads make 20 connections each, 80 in all. Both parts are needed, as the workers
        // may be done while their last connections still wait in the backlog.
        return done == 4 && accepted == 80;
    }, 20000);
    // The workers hold references to port and done, so they are joined before these go out of
    // scope, even when the wait has timed out.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(accepted, 80);
}

} // namespace
