// The network module over loopback connections: accepting, block framing in both directions,
// refused headers, connection events, nested events and the module's end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "NetworkTestSupport.h"
#include "PlatformTest.h"
#include "SystemTestSupport.h"
#include "memory/VqMemory.h"
#include "system/VqWindow.h"

using namespace ViRez;
using namespace NetworkTestSupport;
using SystemTestSupport::LogText;

namespace {

// Fixture that starts the module for each test and ends it afterwards. Tests act as the remote
// peer through plain client sockets, pump the network window so that its socket messages reach
// Network_OnSocketMessage, and then judge the outcome by the handle's record, the messages kept in
// g_socketMessages and the log text.
class NetworkTest : public SystemTestSupport::LogFolderTest {
protected:
    NetworkTest() : LogFolderTest(1000) {}
    void SetUp() override
    {
        LogFolderTest::SetUp();
        ASSERT_EQ(StartNetwork(), 0);
    }
    // The caps and failing sends are settings of the platform layer and would otherwise carry over
    // into the next test. The clients close before StopNetwork because ending the module also ends
    // Winsock, after which closesocket fails.
    void TearDown() override
    {
        PlatformTest::SetSocketTransferCaps(0, 0);
        PlatformTest::FailNextSocketSends(0);
        for (SOCKET s : clients_) closesocket(s);
        StopNetwork();
        EXPECT_EQ(PlatformTest::RegisteredSocketCount(), 0);
        LogFolderTest::TearDown();
    }

    // The record points into the handle's own data, so it is good only while the handle lives;
    // after a deletion, look the handle up again with Record. The client socket stays owned by
    // clients_.
    struct Connection {
        int handle;
        NETWORK_HANDLE_DATA* record;  // null when the connection could not be made
        SOCKET client;
    };

    // A listening handle and one handle accepted from a plain client (closed at the end).
    Connection Accepted()
    {
        SOCKET client = INVALID_SOCKET;
        const int handle = AcceptedPair(&client);
        return Connection{handle, Record(handle), client};
    }

    // Listens on a fresh port, connects a plain client and pumps until the module has accepted it;
    // -1 if a step fails. The client's blocking connect completes from the listen backlog, before
    // the accept message is dispatched. Each call makes a new listening handle and makes it the
    // module's current one.
    int AcceptedPair(SOCKET* client)
    {
        USHORT port = 0;
        if (ListenHandle(0, &port) < 0) return -1;
        *client = PlainClient(port);
        if (*client == INVALID_SOCKET) return -1;
        // Stored before the wait, so that TearDown closes the client even when the accept does not
        // come in time.
        clients_.push_back(*client);
        // Taken after ListenHandle has added its own handle, so the rise by one can only be the
        // accepted connection.
        const int before = g_HandleTypeManagers[HANDLETYPE_NETWORK].LiveCount;
        if (!PumpUntil([&] { return g_HandleTypeManagers[HANDLETYPE_NETWORK].LiveCount == before + 1; })) return -1;
        return g_HandleTypeManagers[HANDLETYPE_NETWORK].First.Next->Handle;  // the newest
    }

    // Dispatches queued messages one by one until an FD_READ for the socket was handled.
    bool DispatchOneRead(SOCKET sock)
    {
        // The window procedure records a message before handling it, and DispatchMessageW returns
        // after the handling, so a higher count here means that the read has already run to its
        // end.
        const int before = CountEvents(sock, FD_READ);
        const ULONGLONG end = GetTickCount64() + 5000;
        MSG message;
        while (CountEvents(sock, FD_READ) == before) {
            // Other messages met on the way, such as the first FD_WRITE, are dispatched too. The
            // time limit is looked at only when the queue is empty.
            if (PeekMessageW(&message, g_NetworkState.window, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            } else {
                if (GetTickCount64() > end) return false;
                Sleep(1);
            }
        }
        return true;
    }

    // Closed by TearDown. A test that closes its client itself must clear this, or the same socket
    // value would be closed twice.
    std::vector<SOCKET> clients_;
};

// A plain TEST without the fixture, so StartNetwork has not run. Pumping and ending answer 0
// because there is nothing to do, while the entries that need a socket answer -1.
TEST(NetworkIdleTest, EveryEntryReturnsAtOnceWhileNotStarted)
{
    ASSERT_EQ(g_NetworkState.initialised, 0);
    EXPECT_EQ(Network_PumpMessages(1), 0);
    EXPECT_EQ(Network_Terminate(), 0);
    EXPECT_EQ(AcceptNetWork(), -1);
    EXPECT_EQ(RecvSocket(0x28000000), -1);
    EXPECT_EQ(SendSocket(0x28000000), -1);
}

// Gives the test a log to read but does not start the network, so handle type 10 stays
// unregistered.
class NetworkIdleLogTest : public SystemTestSupport::LogFolderTest {
protected:
    NetworkIdleLogTest() : LogFolderTest(0) {}
};

TEST_F(NetworkIdleLogTest, SocketMessageThroughTheMainWindowProcedureFindsNoOwner)
{
    ASSERT_EQ(g_HandleTypeManagers[HANDLETYPE_NETWORK].Initialised, 0);
    // With no handle type registered, no handle can own socket 0x104. The main window procedure
    // still passes the message on, which shows in the logged error and the answer 0.
    EXPECT_EQ(Window_Procedure(nullptr, NETWORK_SOCKET_MESSAGE, 0x104, WSAMAKESELECTREPLY(FD_READ, 0)), 0);
    EXPECT_NE(LogText().find(u"通信エラー No.1"), std::u16string::npos);
}

TEST_F(NetworkTest, AcceptFillsTheHandleThenWriteEventFollows)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    EXPECT_EQ(c.record->valid, 1);
    EXPECT_EQ(c.record->connected, 1);
    EXPECT_EQ(c.record->isUdp, 0);
    EXPECT_EQ(c.record->deleteArmed, 0);
    EXPECT_EQ(c.record->blockMode, 1);
    EXPECT_EQ(c.record->deleteWhenLost, 1);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(0, memcmp(c.record->ipv4Address, loopback, 4));
    EXPECT_EQ(c.record->port, PortOf(c.client));  // network order, as the address holds it
    // Winsock posts FD_WRITE once when an accepted socket first becomes writable. Tests that count
    // write events or queue bytes without sending wait for this one first.
    EXPECT_TRUE(PumpUntil([&] { return CountEvents(c.record->sock, FD_WRITE) == 1; }));
}

TEST_F(NetworkTest, StaleForeignOrUnknownHandlesAndSocketsAreRefused)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    // Copied before the deletion, since the record goes with the handle and the delete callback
    // closes the socket.
    const SOCKET sock = c.record->sock;
    ASSERT_EQ(Handle_Delete(c.handle), 0);
    EXPECT_EQ(RecvSocket(c.handle), -1);  // stale
    EXPECT_EQ(SendSocket(c.handle), -1);
    // Swaps the type bits for another type and keeps every other bit, so the type alone can cause
    // a refusal for a handle of this form.
    const int foreign = (c.handle & ~HANDLE_TYPE_MASK) | (HANDLETYPE_GRAPH << HANDLE_TYPE_SHIFT);
    EXPECT_EQ(RecvSocket(foreign), -1);
    EXPECT_EQ(SendSocket(-1), -1);

    // An event for a socket no handle owns (the deleted one's) is logged and answered with 0.
    EXPECT_EQ(Network_OnSocketMessage(g_NetworkState.window, NETWORK_SOCKET_MESSAGE, sock,
                                      WSAMAKESELECTREPLY(FD_READ, 0)),
              0);
    EXPECT_NE(LogText().find(u"通信エラー No.1"), std::u16string::npos);

    // INVALID_SOCKET gives the handle nothing to close, as the delete callback skips that value.
    const int invalid = NewHandle(INVALID_SOCKET, 0);
    Record(invalid)->valid = 0;
    EXPECT_EQ(RecvSocket(invalid), -1);
    EXPECT_NE(LogText().find(u"有効なネットワークハンドルではありません in RecvSocket"), std::u16string::npos);
    Record(invalid)->isUdp = 1;
    EXPECT_EQ(SendSocket(invalid), -1);
}

TEST_F(NetworkTest, FailedAcceptLogsItsErrorAndLeavesNoHandle)
{
    USHORT port;
    ASSERT_GE(ListenHandle(0, &port), 0);
    const int live = g_HandleTypeManagers[HANDLETYPE_NETWORK].LiveCount;
    // WSAAsyncSelect has made the listening socket non-blocking, so accept on an empty backlog
    // fails at once with WSAEWOULDBLOCK (10035) instead of waiting.
    EXPECT_EQ(AcceptNetWork(), -1);  // nobody is waiting: the accept would block
    EXPECT_EQ(g_HandleTypeManagers[HANDLETYPE_NETWORK].LiveCount, live);
    EXPECT_NE(LogText().find(u"ネットワークログ。acceptに失敗しました[10035]"), std::u16string::npos);

    // Only the module's reference is dropped; the handle stays registered under its type, and its
    // socket is closed when the module ends.
    g_NetworkState.listenHandle = -1;
    EXPECT_EQ(AcceptNetWork(), -1);
}

TEST_F(NetworkTest, HeaderInTwoPiecesWaitsForTheWhole)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    const std::string block = Framed("hello");
    // One of the four length bytes: too little to know the block's size, so the read event has to
    // end without starting a block.
    ASSERT_TRUE(SendAll(c.client, block.substr(0, 1)));
    ASSERT_TRUE(DispatchOneRead(c.record->sock));
    EXPECT_EQ(c.record->recvBlockLeft, 0);
    EXPECT_EQ(c.record->recvRing.Stored, 0);
    char peeked[4];
    EXPECT_EQ(recv(c.record->sock, peeked, 4, MSG_PEEK), 1);  // nothing consumed

    ASSERT_TRUE(SendAll(c.client, block.substr(1)));
    ASSERT_TRUE(PumpUntil([&] { return c.record->recvCompleteBytes == 5; }));
    std::string taken;
    EXPECT_TRUE(TakeBlock(c.handle, &taken));
    EXPECT_EQ(taken, "hello");
}

TEST_F(NetworkTest, OneReadEventTakesEveryWaitingBlockButStopsAfterAnEmptyOne)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    const std::string a(10, 'a'), b(20, 'b'), d(30, 'd');
    // One send of 14 + 24 + 34 = 72 bytes, of which 60 are payload. The single event has to go on
    // from block to block to reach that count.
    ASSERT_TRUE(SendAll(c.client, Framed(a) + Framed(b) + Framed(d)));
    ASSERT_TRUE(DispatchOneRead(c.record->sock));
    EXPECT_EQ(c.record->recvCompleteBytes, 60);
    std::string taken;
    EXPECT_TRUE(TakeBlock(c.handle, &taken));
    EXPECT_EQ(taken, a + b + d);

    // The event that ends after the empty block leaves the next block to an event that comes on
    // its own.
    ASSERT_TRUE(SendAll(c.client, Framed("12345") + Framed("") + Framed("1234567")));
    ASSERT_TRUE(WaitQueued());
    ASSERT_TRUE(DispatchOneRead(c.record->sock));
    // Only \"12345\" counts so far, as the empty block ended the event. The last seven bytes come
    // with a later event and make 5 + 0 + 7 = 12.
    EXPECT_EQ(c.record->recvCompleteBytes, 5);
    EXPECT_EQ(c.record->recvBlockLeft, 0);
    ASSERT_TRUE(PumpUntil([&] { return c.record->recvCompleteBytes == 12; }));
    EXPECT_TRUE(TakeBlock(c.handle, &taken));
    EXPECT_EQ(taken, "123451234567");
}

TEST_F(NetworkTest, ReceivesCutShortStillCompleteEveryBlock)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    // The values repeat only after 256 bytes, because 13 is odd, so a piece that is lost, doubled
    // or misplaced shows in the comparison.
    std::string payload(3000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13);
    // The second argument caps receives, here at 7 bytes, and 0 leaves sends uncapped. The
    // 3000-byte payload then needs at least 429 receives, since 428 of them bring only 2996 bytes.
    PlatformTest::SetSocketTransferCaps(0, 7);
    ASSERT_TRUE(SendAll(c.client, Framed(payload) + Framed("tail")));
    ASSERT_TRUE(PumpUntil([&] { return c.record->recvCompleteBytes == 3004; }));
    std::string taken;
    EXPECT_TRUE(TakeBlock(c.handle, &taken));
    EXPECT_EQ(taken, payload + "tail");
}

TEST_F(NetworkTest, PayloadWrappingTheRingArrivesInTwoPieces)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    ASSERT_TRUE(SendAll(c.client, Framed(std::string(1000, 'x'))));
    ASSERT_TRUE(PumpUntil([&] { return c.record->recvCompleteBytes == 1000; }));
    std::string taken;
    ASSERT_TRUE(TakeBlock(c.handle, &taken));
    ASSERT_EQ(c.record->recvRing.Capacity, 2000);  // empty ring: 1000 asked + 1000 spare
    // Taking the block empties the ring but leaves the write position at 1000, halfway through the
    // capacity. The next payload therefore has to wrap.
    ASSERT_EQ(c.record->recvRing.WritePosition, 1000);

    std::string payload(1500, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 1);
    ASSERT_TRUE(SendAll(c.client, Framed(payload)));
    ASSERT_TRUE(PumpUntil([&] { return c.record->recvCompleteBytes == 1500; }));
    EXPECT_EQ(c.record->recvRing.Capacity, 2000);
    // 1000 of the 1500 bytes fill the ring's tail and the other 500 go to its start. The empty
    // ring has room for them all, so its capacity stays at 2000.
    EXPECT_EQ(c.record->recvRing.WritePosition, 500);
    ASSERT_TRUE(TakeBlock(c.handle, &taken));
    EXPECT_EQ(taken, payload);
}

TEST_F(NetworkTest, HeaderCutBySendIsFinishedByTheNextWriteEvent)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    // Uses up the write event that follows the accept; otherwise it could finish the cut header,
    // and the count of 2 below would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return CountEvents(c.record->sock, FD_WRITE) == 1; }));

    // With sends capped at one byte, one byte of the four-byte header leaves and three remain. The
    // payload has not begun, so all 10 bytes are still to go.
    PlatformTest::SetSocketTransferCaps(1, 0);
    ASSERT_EQ(QueueBytes(c.handle, "0123456789", 10), 0);
    EXPECT_EQ(c.record->sendHeaderLeft, 3);
    EXPECT_EQ(c.record->sendBlockLeft, 10);
    PlatformTest::SetSocketTransferCaps(0, 0);
    // The header under way already promises 10 bytes, so these five cannot join that block and
    // travel under a header of their own.
    ASSERT_EQ(AppendBytes(c.handle, "abcde", 5), 0);  // queued mid-block: the next block
    ASSERT_TRUE(PumpUntil([&] { return c.record->sendRing.Stored == 0; }));
    // One further event was enough for the rest of the header, its payload and the whole second
    // block.
    EXPECT_EQ(CountEvents(c.record->sock, FD_WRITE), 2);
    EXPECT_EQ(c.record->sendHeaderLeft, 0);
    EXPECT_EQ(c.record->sendBlockLeft, 0);

    std::string received;
    ASSERT_TRUE(ReceiveExactly(c.client, 4 + 10 + 4 + 5, &received));
    EXPECT_EQ(received, Framed("0123456789") + Framed("abcde"));
}

TEST_F(NetworkTest, WouldBlockKeepsTheBlockForTheNextWriteEvent)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    PlatformTest::FailNextSocketSends(1);
    // The call still answers 0, because a send that would block is no error. Nothing of the header
    // has left, so no block is under way and the three bytes stay in the ring.
    ASSERT_EQ(QueueBytes(c.handle, "xyz", 3), 0);
    EXPECT_EQ(c.record->sendBlockLeft, 0);
    EXPECT_EQ(c.record->sendRing.Stored, 3);
    ASSERT_TRUE(PumpUntil([&] { return c.record->sendRing.Stored == 0; }));
    std::string received;
    ASSERT_TRUE(ReceiveExactly(c.client, 7, &received));
    EXPECT_EQ(received, Framed("xyz"));
}

TEST_F(NetworkTest, RefusedHeaderMarksTheHandleAndKeepsEarlierBlocks)
{
    struct Case {
        uint32_t length;
        const char16_t* logged;
    };
    // The lengths are read as signed: 0x80000000 turns negative, 0x7FFFFFFF is the largest int,
    // and 0x04000001 is 67108865, one byte more than 64 MiB.
    const Case cases[] = {
        {0x80000000u, u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ -2147483648 byte)"},
        {0x7FFFFFFFu, u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ 2147483647 byte)"},
        {0x04000001u, u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ 67108865 byte)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Each case needs a connection of its own, since a handle marked with an error takes no
        // more data.
        const Connection pair = Accepted();
        ASSERT_NE(pair.record, nullptr);
        const int handle = pair.handle;
        NETWORK_HANDLE_DATA* record = pair.record;
        const std::string bad(reinterpret_cast<const char*>(&c.length), 4);
        ASSERT_TRUE(SendAll(pair.client, Framed("kept") + bad + "trailing"));
        ASSERT_TRUE(PumpUntil([&] { return record->hasError == 1; }));
        EXPECT_NE(LogText().find(c.logged), std::u16string::npos);
        EXPECT_EQ(record->recvCompleteBytes, 4);
        // The refused block keeps the counts its header gave; the ring holds only the earlier block.
        EXPECT_EQ(record->recvBlockLeft, static_cast<int>(c.length));
        EXPECT_EQ(record->recvBlockSize, static_cast<int>(c.length));
        EXPECT_LT(record->recvRing.Capacity, 4096);  // nothing reserved for the refused block
        EXPECT_EQ(record->recvRing.Stored, 4);
        EXPECT_EQ(RecvSocket(handle), -1);
        EXPECT_EQ(SendSocket(handle), -1);
        // Nothing of what follows the refused header is taken into the ring that cannot hold it.
        EXPECT_EQ(record->recvRing.Stored, 4);
        char waiting[16];
        // The four header bytes were consumed, but the 8 bytes of \"trailing\" still wait in the
        // socket.
        EXPECT_EQ(recv(record->sock, waiting, sizeof waiting, MSG_PEEK), 8);
        std::string taken;
        EXPECT_TRUE(TakeBlock(handle, &taken));
        EXPECT_EQ(taken, "kept");

        Network_PumpMessages(0);
        EXPECT_NE(Record(handle), nullptr);
        // The argument decides: a pump with 0 leaves the failed handle alone, while one with 1
        // deletes it. The record pointer is dead from here on, hence the fresh lookup.
        Network_PumpMessages(1);
        EXPECT_EQ(Record(handle), nullptr);
    }
}

TEST_F(NetworkTest, ConnectToAClosedPortReportsRefusalAndChangesNothing)
{
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in6 address;
    const int length = LoopbackAddress(AF_INET, 0, &address);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Bound but not listening, the port refuses connections, and no test running beside this one
    // can take it meanwhile (as it could a port closed again).
    const USHORT closedPort = PortOf(probe);

    const int handle = ConnectHandle(closedPort);
    // The outcome is kept and checked later because a failed ASSERT leaves the test at once, and
    // the probe has to be closed first.
    const bool answered = handle >= 0 && PumpUntil([&] { return CountEvents(Record(handle)->sock, FD_CONNECT) == 1; });
    closesocket(probe);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(answered);
    NETWORK_HANDLE_DATA* record = Record(handle);
    // The low word of lParam holds the event and the high word its error, so the refusal arrives
    // as an ordinary FD_CONNECT message.
    EXPECT_EQ(WSAGETSELECTERROR(g_socketMessages.back().lParam), WSAECONNREFUSED);
    EXPECT_EQ(record->connected, 0);
    EXPECT_EQ(record->connectPending, 1);
}

TEST_F(NetworkTest, ConnectingHandleExchangesBlocksWithAnAcceptedOne)
{
    USHORT port;
    ASSERT_GE(ListenHandle(0, &port), 0);
    const int connecting = ConnectHandle(port);
    ASSERT_GE(connecting, 0);
    ASSERT_TRUE(PumpUntil([&] { return Record(connecting)->connected == 1; }));
    EXPECT_EQ(Record(connecting)->connectPending, 0);
    // Three handles are alive once the accept has run: the listening one, the connecting one and
    // the accepted one, which is then first in the list as the newest.
    ASSERT_TRUE(PumpUntil([&] { return g_HandleTypeManagers[HANDLETYPE_NETWORK].LiveCount == 3; }));
    const int accepted = g_HandleTypeManagers[HANDLETYPE_NETWORK].First.Next->Handle;

    ASSERT_EQ(QueueBytes(connecting, "ping", 4), 0);
    ASSERT_TRUE(PumpUntil([&] { return Record(accepted)->recvCompleteBytes == 4; }));
    ASSERT_EQ(QueueBytes(accepted, "pong!", 5), 0);
    ASSERT_TRUE(PumpUntil([&] { return Record(connecting)->recvCompleteBytes == 5; }));
    std::string taken;
    EXPECT_TRUE(TakeBlock(accepted, &taken));
    EXPECT_EQ(taken, "ping");
    EXPECT_TRUE(TakeBlock(connecting, &taken));
    EXPECT_EQ(taken, "pong!");
}

TEST_F(NetworkTest, BlocksSentBeforeACloseAreTakenBeforeTheHandleIsLost)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    ASSERT_TRUE(SendAll(c.client, Framed("first") + Framed("second")));
    // Closes with both blocks possibly still unread on the module's side; the handle has to take 5
    // + 6 = 11 bytes before it counts as disconnected.
    closesocket(c.client);
    clients_.clear();
    ASSERT_TRUE(PumpUntil([&] { return c.record->connected == 0; }));
    EXPECT_EQ(c.record->recvCompleteBytes, 11);
    EXPECT_EQ(c.record->deleteArmed, 0);

    Network_PumpMessages(1);
    ASSERT_NE(Record(c.handle), nullptr);  // not armed: kept
    std::string taken;
    EXPECT_TRUE(TakeBlock(c.handle, &taken));
    EXPECT_EQ(taken, "firstsecond");
    // TakeBlock arms the handle itself when it finds the connection closed. A pump with 1 deletes
    // a closed handle only after that, so the user has time to collect the received data.
    EXPECT_EQ(c.record->deleteArmed, 1);  // closed and nothing left
    Network_PumpMessages(1);
    EXPECT_EQ(Record(c.handle), nullptr);
}

TEST_F(NetworkTest, EventsInsideAReceiveAreRefusedForReadingButSendAtOnce)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    // Without this wait the first write event could send the reply before the nested call gets its
    // chance.
    ASSERT_TRUE(PumpUntil([&] { return CountEvents(c.record->sock, FD_WRITE) == 1; }));
    ASSERT_EQ(AppendBytes(c.handle, "reply", 5), 0);

    // The starting values all differ from the expected ones, so the test also fails if the
    // callback does not run.
    int nestedReceive = 0;
    int nestedSend = 1;
    int blockLeftSeen = -1;
    g_onUserMessage = [&] {
        blockLeftSeen = c.record->recvBlockLeft;
        nestedReceive = RecvSocket(c.handle);
        nestedSend = SendSocket(c.handle);
    };
    ASSERT_TRUE(SendAll(c.client, Framed("data")));
    ASSERT_TRUE(WaitQueued());
    // A receive dispatches window messages while it works, so this one is handled inside it and
    // the callback runs nested.
    PostMessageW(g_NetworkState.window, WM_USER, 0, 0);  // behind the read event
    ASSERT_TRUE(PumpUntil([&] { return c.record->recvCompleteBytes == 4; }));
    EXPECT_EQ(nestedReceive, -1);
    EXPECT_EQ(blockLeftSeen, 0);
    // The guard is kept per direction: a receive under way refuses another receive but lets a send
    // through.
    EXPECT_EQ(nestedSend, 0);
    EXPECT_EQ(c.record->sendRing.Stored, 0);
    std::string received;
    ASSERT_TRUE(ReceiveExactly(c.client, 9, &received));
    EXPECT_EQ(received, Framed("reply"));
    std::string taken;
    EXPECT_TRUE(TakeBlock(c.handle, &taken));
    EXPECT_EQ(taken, "data");
}

TEST_F(NetworkTest, ReadOrWriteRefusedInsideATransferIsPostedAgainAfterIt)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return CountEvents(c.record->sock, FD_WRITE) == 1; }));
    ASSERT_TRUE(SendAll(c.client, Framed("") + Framed("x")));
    ASSERT_TRUE(WaitQueued());  // the arrival's read event: taken away unseen
    MSG message;
    // Removes the messages without dispatching them. The data stays in the socket, and the direct
    // RecvSocket call below becomes its first reader.
    while (PeekMessageW(&message, g_NetworkState.window, 0, 0, PM_REMOVE)) {}

    // The receive stops after the empty block with the next one waiting; every read event that
    // came inside it was refused, so one is posted again.
    int nested = 0;
    // The nested call plays the part of a read event that arrives during the receive.
    g_onUserMessage = [&] { nested = RecvSocket(c.handle); };
    PostMessageW(g_NetworkState.window, WM_USER, 0, 0);
    EXPECT_EQ(RecvSocket(c.handle), 0);
    EXPECT_EQ(nested, -1);
    EXPECT_EQ(c.record->recvCompleteBytes, 0);
    // Looked for once and without waiting, because the message has to be in the queue by the time
    // RecvSocket returns.
    ASSERT_TRUE(PeekMessageW(&message, g_NetworkState.window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, NETWORK_SOCKET_MESSAGE);
    EXPECT_EQ(message.wParam, c.record->sock);
    EXPECT_EQ(message.lParam, FD_READ);
    DispatchMessageW(&message);
    EXPECT_EQ(c.record->recvCompleteBytes, 1);

    g_onUserMessage = [&] { nested = SendSocket(c.handle); };
    PostMessageW(g_NetworkState.window, WM_USER, 0, 0);
    // The send ring is empty, yet the call still dispatches messages, so the nested send is
    // refused and an FD_WRITE is posted in its place.
    EXPECT_EQ(SendSocket(c.handle), 0);
    EXPECT_EQ(nested, -1);
    ASSERT_TRUE(PeekMessageW(&message, g_NetworkState.window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, NETWORK_SOCKET_MESSAGE);
    EXPECT_EQ(message.wParam, c.record->sock);
    EXPECT_EQ(message.lParam, FD_WRITE);
}

std::atomic<int> g_networkThreadEnded{0};

// Stands in for the module's network thread: it runs until it is told to stop, then reports that
// it is done.
DWORD WINAPI NetworkThread(LPVOID)
{
    while (g_NetworkState.netThreadStop.load() == 0) Sleep(1);
    // Set before the done flag, so the test's mark is already in place when the thread reports its
    // end.
    g_networkThreadEnded = 1;
    g_NetworkState.netThreadDone = 1;
    return 0;
}

TEST_F(NetworkTest, TerminateEndsEverythingOnce)
{
    const Connection c = Accepted();
    ASSERT_NE(c.record, nullptr);
    // Kept because the module clears its own copy, and the test still has to ask whether the
    // window is gone.
    HWND window = g_NetworkState.window;
    g_NetworkState.netThread = CreateThread(nullptr, 0, &NetworkThread, nullptr, 0, nullptr);
    ASSERT_NE(g_NetworkState.netThread, nullptr);
    const int blocks = Memory_GetAllocCount();
    g_NetworkState.workBuffer = VQ_ALLOC(64);
    EXPECT_EQ(Network_Terminate(), 0);  // the thread's handle is closed: the fixture counts handles
    EXPECT_EQ(g_networkThreadEnded, 1);
    EXPECT_LE(Memory_GetAllocCount(), blocks - 3);  // the work buffer and both handles' records
    const std::u16string log = LogText();
    EXPECT_NE(log.find(u"ネットワークログ。ネットワーク関連の終了処理を行います"), std::u16string::npos);
    EXPECT_NE(log.find(u"ネットワーク関連の終了処理は完了しました"), std::u16string::npos);
    EXPECT_EQ(g_HandleTypeManagers[HANDLETYPE_NETWORK].Initialised, 0);
    EXPECT_EQ(g_NetworkState.initialised, 0);
    EXPECT_EQ(g_NetworkState.window, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(PlatformTest::RegisteredSocketCount(), 0);
    char byte;
    EXPECT_EQ(recv(c.client, &byte, 1, 0), SOCKET_ERROR);  // Winsock itself was cleaned up
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // These sockets ended with Winsock, so TearDown has nothing left to close.
    clients_.clear();
    // A second end finds the module down and answers 0, which TearDown relies on when it ends the
    // module once more.
    EXPECT_EQ(Network_Terminate(), 0);
}

TEST_F(NetworkTest, LogLineIsCutAtItsBuffer)
{
    const std::u16string longText(600, u'x');
    EXPECT_EQ(Network_Log(u"%s", longText.c_str()), -1);
    const std::u16string log = LogText();
    // 511 characters and a terminator make 512. The bracket of the error number follows directly,
    // so the cut shortens the message but not the rest of the line.
    EXPECT_NE(log.find(u"ネットワークログ。" + std::u16string(511, u'x') + u"["), std::u16string::npos);
    EXPECT_EQ(log.find(std::u16string(512, u'x')), std::u16string::npos);
}

} // namespace
