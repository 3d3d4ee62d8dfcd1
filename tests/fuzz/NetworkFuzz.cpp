// Raw bytes from a plain client socket into a network handle over loopback, written in chunks
// with the receives cut short: the blocks the handle completes must equal a reference parse of
// the stream, a refused length must mark the handle, and every pump must return.
//
// Input: byte 0 caps each receive (0: no cap, else 4 to 255 bytes), byte 1 sets the chunk size
// (1 to 256); the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NetworkTestSupport.h"
#include "PlatformTest.h"
#include "system/VqLog.h"

using namespace NetworkTestSupport;

namespace {

struct Expected {
    std::string payload;  // of the complete blocks
    bool refused = false;
};

// The blocks of the stream as the framing defines them.
Expected Parse(const uint8_t* data, size_t size)
{
    Expected expected;
    size_t position = 0;
    while (position + 4 <= size) {
        uint32_t length;
        std::memcpy(&length, data + position, 4);
        if (length > static_cast<uint32_t>(ViRez::NETWORK_MAX_BLOCK_BYTES)) {
            expected.refused = true;
            break;
        }
        if (size - position - 4 < length) break;
        expected.payload.append(reinterpret_cast<const char*>(data + position + 4), length);
        position += 4 + length;
    }
    return expected;
}

void Check(bool condition)
{
    if (!condition) std::abort();
}

USHORT g_port = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    if (g_port == 0) {
        ViRez::EnableLogFile(0);
        Check(StartNetwork() == 0 && ListenHandle(0, &g_port) >= 0);
    }
    const int cap = data[0] == 0 ? 0 : 4 + data[0] % 252;
    const size_t chunk = 1 + data[1];
    data += 2;
    size -= 2;

    g_socketMessages.clear();
    const auto& manager = ViRez::g_HandleTypeManagers[ViRez::HANDLETYPE_NETWORK];
    const int live = manager.LiveCount;
    const SOCKET client = PlainClient(g_port);
    Check(client != INVALID_SOCKET);
    Check(PumpUntil([&] { return manager.LiveCount == live + 1; }));
    const int handle = manager.First.Next->Handle;
    NETWORK_HANDLE_DATA* record = Record(handle);
    PlatformTest::SetSocketTransferCaps(0, cap);

    for (size_t sent = 0; sent < size;) {
        const size_t n = size - sent < chunk ? size - sent : chunk;
        Check(SendAll(client, std::string(reinterpret_cast<const char*>(data + sent), n)));
        sent += n;
        // Everything complete so far arrives without further prompting.
        const Expected expected = Parse(data, sent);
        Check(PumpUntil([&] {
            return record->recvCompleteBytes == static_cast<int>(expected.payload.size()) &&
                   record->hasError == (expected.refused ? 1 : 0);
        }));
        if (expected.refused) break;
    }

    const Expected expected = Parse(data, size);
    std::string taken;
    TakeBlock(handle, &taken);
    Check(taken == expected.payload);
    Check(record->hasError == (expected.refused ? 1 : 0));
    PlatformTest::SetSocketTransferCaps(0, 0);
    closesocket(client);
    ViRez::Handle_Delete(handle);
    ViRez::Network_PumpMessages(0);
    return 0;
}
