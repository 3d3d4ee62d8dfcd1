// Length-prefixed blocks between two loopback network handles (queue, pump, take) against one
// thread doing the same framing on non-blocking system sockets with poll().
//   build/tests/bench/network_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "NetworkBenchPosix.h"
#include "NetworkTestSupport.h"

using namespace NetworkTestSupport;

namespace {

// Measures how fast length-prefixed blocks of 64 and 65536 bytes cross a loopback connection, once
// through the library's network handles and once through plain sockets. Both benchmarks send the
// same generated payload and move one whole block per iteration before the next begins.
// Connections are set up before the timed loop and closed after it.
std::string Payload(int size)
{
    std::string payload(static_cast<size_t>(size), '\0');
    // The factor 31 is odd, so 256 bytes in a row are all different: 7, 38, 69 and so on, wrapping
    // past 255.
    for (int i = 0; i < size; ++i) payload[static_cast<size_t>(i)] = static_cast<char>(i * 31 + 7);
    return payload;
}

void BM_Network_Blocks(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    USHORT port;
    if (StartNetwork() != 0 || ListenHandle(0, &port) < 0) {
        state.SkipWithError("no network");
        return;
    }
    const int sender = ConnectHandle(port);
    const auto& manager = ViRez::g_HandleTypeManagers[ViRez::HANDLETYPE_NETWORK];
    while (manager.LiveCount < 3 || Record(sender)->connected == 0) ViRez::Network_PumpMessages(0);
    // The pumping above lasts until three handles are live (listener, sender and accepted end) and
    // the sender is connected; before that there is no receiver to pick up here.
    const int receiver = manager.First.Next->Handle;
    NETWORK_HANDLE_DATA* in = Record(receiver);
    const std::string payload = Payload(size);
    std::string taken;
    for (auto _ : state) {
        QueueBytes(sender, payload.data(), size);
        while (in->recvCompleteBytes < size) ViRez::Network_PumpMessages(0);
        TakeBlock(receiver, &taken);
        benchmark::DoNotOptimize(taken.data());
    }
    // Only the last block is compared, outside the timed loop.
    if (taken != payload) state.SkipWithError("payload differs");
    // kAvgIterations divides the event totals by the iterations, giving events per block.
    state.counters["writes"] = benchmark::Counter(CountEvents(Record(sender)->sock, FD_WRITE), benchmark::Counter::kAvgIterations);
    state.counters["reads"] = benchmark::Counter(CountEvents(in->sock, FD_READ), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(state.iterations() * size);
    StopNetwork();
}

void BM_Posix_Blocks(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    if (!NetworkBenchPosix::Open()) {
        state.SkipWithError("no sockets");
        return;
    }
    const std::string payload = Payload(size);
    std::vector<char> received(static_cast<size_t>(size));
    for (auto _ : state) {
        if (!NetworkBenchPosix::MoveBlock(payload.data(), size, received.data())) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(received.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
    NetworkBenchPosix::Close();
}

BENCHMARK(BM_Network_Blocks)->Arg(64)->Arg(65536);
BENCHMARK(BM_Posix_Blocks)->Arg(64)->Arg(65536);

} // namespace
