// The tracked allocator against the C runtime's malloc/free: mixed-size alloc/free pairs over a
// working set of live blocks, in random order. Sizes are log-uniform from 16 bytes to 64 KiB
// (many small blocks, some large ones, as the library's modules ask for them).
//   MixedPairs/<live>:   one million pairs, 10,000 live blocks
//   SmallPairs/<live>:   cost per pair from 1k to 1M live blocks (sizes 16 B to 1 KiB)
//   ThreadSmallPairs, ThreadMixedPairs: 4 and 8 threads at once, each replacing blocks of its own
//                        working set of 1,000 (sizes 16 B to 1 KiB, or to 64 KiB); time per pair
//                        of one thread, wall clock, after one untimed round of the steps
//                        (cold_per_pair: that round)
//   LonePair/<size>:     allocating and freeing one block while nothing else is live
// The thread cases run twice: on the machine as it is (.../quiet) and while the benchmark keeps
// twice as many busy threads as there are cores running beside them (.../busy), started before
// the case and stopped after it, so that threads of the allocator are often descheduled while
// they hold a lock. Only the ratios within one run mean something on a shared machine.
// per_pair is measured once the memory both allocators hold has been touched; cold_per_pair is
// the first pass over fresh memory. mimalloc runs the small-block, thread and lone cases too where
// its library is installed (Mimalloc_...); it is loaded by name with its symbols kept to itself, so
// that malloc stays the C runtime's for the Glibc_ cases. (jemalloc's library cannot be loaded so:
// its thread-local storage must be laid out at program start.)
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "memory/VqHeap.h"
#include "memory/VqMemory.h"

namespace {

struct Workload {
    std::vector<uint32_t> sizes;  // size of the block allocated at each step
    std::vector<uint32_t> slots;  // live slot replaced at each step
};

Workload MakeWorkload(size_t steps, size_t live, double maxSize, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> exponent(std::log(16.0), std::log(maxSize));
    Workload work;
    work.sizes.resize(steps + live);
    for (uint32_t& size : work.sizes) size = static_cast<uint32_t>(std::exp(exponent(random)));
    work.slots.resize(steps);
    for (uint32_t& slot : work.slots) slot = static_cast<uint32_t>(random() % live);
    return work;
}

struct TrackedAllocator {
    static void* Alloc(size_t size) { return ViRez::Memory_Alloc(size, __FILE__, __LINE__); }
    static void Free(void* block) { ViRez::Memory_Free(block); }
};

struct RuntimeAllocator {
    static void* Alloc(size_t size) { return std::malloc(size); }
    static void Free(void* block) { std::free(block); }
};

// A peer allocator's allocation and free functions from its shared library, or nulls when it is not
// installed.
struct PeerFunctions {
    void* (*alloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
};

PeerFunctions LoadPeer(const char* library, const char* allocName, const char* freeName)
{
    PeerFunctions peer;
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (handle == nullptr) return peer;
    peer.alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(handle, allocName));
    peer.free = reinterpret_cast<void (*)(void*)>(dlsym(handle, freeName));
    if (peer.alloc == nullptr || peer.free == nullptr) peer = PeerFunctions{};
    return peer;
}

const PeerFunctions g_mimalloc = LoadPeer("libmimalloc.so.2", "mi_malloc", "mi_free");

template <const PeerFunctions& Peer>
struct PeerAllocator {
    static void* Alloc(size_t size) { return Peer.alloc(size); }
    static void Free(void* block) { Peer.free(block); }
};
using MimallocAllocator = PeerAllocator<g_mimalloc>;

// System memory held by both heaps of the tracked allocator.
size_t HeapSystemBytes()
{
    size_t bytes = 0;
    for (int large = 0; large < 2; ++large)
        for (const ViRez::HeapMemInfo* info = ViRez::Memory_GetHeap(large)->HeapMemList; info; info = info->Next) bytes += info->Size;
    return bytes;
}

// One pass of pairs over the live blocks; returns the seconds it took.
template <typename Allocator>
double RunSteps(const Workload& work, std::vector<void*>& blocks, std::vector<uint32_t>& blockSizes, size_t& liveBytes,
                size_t& peakSystem, size_t& peakLive, bool tracked)
{
    const size_t live = blocks.size(), steps = work.slots.size();
    const auto start = std::chrono::steady_clock::now();
    for (size_t step = 0; step < steps; ++step) {
        const uint32_t slot = work.slots[step];
        const uint32_t size = work.sizes[live + step];
        Allocator::Free(blocks[slot]);
        void* block = Allocator::Alloc(size);
        static_cast<char*>(block)[0] = 1;
        blocks[slot] = block;
        liveBytes = liveBytes - blockSizes[slot] + size;
        blockSizes[slot] = size;
        // Peak overhead: the highest ratio of system memory held to live bytes requested.
        if (tracked && (step & 0xFFFF) == 0) {
            const size_t system = HeapSystemBytes();
            if (static_cast<double>(system) / static_cast<double>(liveBytes) >
                static_cast<double>(peakSystem) / static_cast<double>(peakLive)) {
                peakSystem = system;
                peakLive = liveBytes;
            }
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration fills the live set, runs the pairs once untimed (the cold pass, which also
// faults in the memory both allocators keep), then runs them again timed.
template <typename Allocator, bool Tracked>
void RunPairs(benchmark::State& state, size_t steps, double maxSize)
{
    const size_t live = static_cast<size_t>(state.range(0));
    const Workload work = MakeWorkload(steps, live, maxSize, 42);
    std::vector<void*> blocks(live);
    std::vector<uint32_t> blockSizes(live);
    double peakOverhead = 0, coldSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        size_t liveBytes = 0;
        for (size_t i = 0; i < live; ++i) {
            blocks[i] = Allocator::Alloc(work.sizes[i]);
            blockSizes[i] = work.sizes[i];
            liveBytes += work.sizes[i];
            static_cast<char*>(blocks[i])[0] = 1;
        }
        size_t peakSystem = Tracked ? HeapSystemBytes() : 0, peakLive = liveBytes;
        coldSeconds += RunSteps<Allocator>(work, blocks, blockSizes, liveBytes, peakSystem, peakLive, Tracked);
        state.ResumeTiming();
        RunSteps<Allocator>(work, blocks, blockSizes, liveBytes, peakSystem, peakLive, Tracked);
        state.PauseTiming();
        if (Tracked) peakOverhead = std::max(peakOverhead, static_cast<double>(peakSystem) / static_cast<double>(peakLive) - 1.0);
        for (void* block : blocks) Allocator::Free(block);
        state.ResumeTiming();
    }
    // Seconds per pair (printed as e.g. "473n" for 473 ns).
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                                                    benchmark::Counter::kInvert);
    state.counters["cold_per_pair"] = coldSeconds / static_cast<double>(steps) / static_cast<double>(state.iterations());
    if (Tracked) state.counters["peak_overhead_pct"] = peakOverhead * 100.0;
}

void Tracked_MixedPairs(benchmark::State& state) { RunPairs<TrackedAllocator, true>(state, 1000000, 65536.0); }
void Glibc_MixedPairs(benchmark::State& state) { RunPairs<RuntimeAllocator, false>(state, 1000000, 65536.0); }
void Tracked_SmallPairs(benchmark::State& state) { RunPairs<TrackedAllocator, true>(state, 1000000, 1024.0); }
void Glibc_SmallPairs(benchmark::State& state) { RunPairs<RuntimeAllocator, false>(state, 1000000, 1024.0); }

BENCHMARK(Tracked_MixedPairs)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Glibc_MixedPairs)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Tracked_SmallPairs)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Glibc_SmallPairs)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Each thread replaces blocks of its own working set of 1,000; one pair per iteration.
template <typename Allocator>
void RunThreadPairs(benchmark::State& state, double maxSize)
{
    constexpr size_t kLive = 1000, kSteps = 1 << 16;
    const Workload work = MakeWorkload(kSteps, kLive, maxSize, 42u + static_cast<unsigned>(state.thread_index()));
    std::vector<void*> blocks(kLive);
    for (size_t i = 0; i < kLive; ++i) {
        blocks[i] = Allocator::Alloc(work.sizes[i]);
        static_cast<char*>(blocks[i])[0] = 1;
    }
    // The cold pass: one round of the steps before the timed ones, over memory the allocator takes
    // fresh from the system; timed apart.
    const auto coldStart = std::chrono::steady_clock::now();
    for (size_t step = 0; step < kSteps; ++step) {
        const uint32_t slot = work.slots[step];
        Allocator::Free(blocks[slot]);
        void* block = Allocator::Alloc(work.sizes[kLive + step]);
        static_cast<char*>(block)[0] = 1;
        blocks[slot] = block;
    }
    const double coldSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - coldStart).count();
    size_t step = 0;
    for (auto _ : state) {
        const uint32_t slot = work.slots[step];
        Allocator::Free(blocks[slot]);
        void* block = Allocator::Alloc(work.sizes[kLive + step]);
        static_cast<char*>(block)[0] = 1;
        blocks[slot] = block;
        step = (step + 1) & (kSteps - 1);
    }
    for (void* block : blocks) Allocator::Free(block);
    // Seconds per pair of the cold pass, averaged over the threads.
    state.counters["cold_per_pair"] = benchmark::Counter(coldSeconds / kSteps, benchmark::Counter::kAvgThreads);
}

void Tracked_ThreadSmallPairs(benchmark::State& state) { RunThreadPairs<TrackedAllocator>(state, 1024.0); }
void Glibc_ThreadSmallPairs(benchmark::State& state) { RunThreadPairs<RuntimeAllocator>(state, 1024.0); }
void Tracked_ThreadMixedPairs(benchmark::State& state) { RunThreadPairs<TrackedAllocator>(state, 65536.0); }
void Glibc_ThreadMixedPairs(benchmark::State& state) { RunThreadPairs<RuntimeAllocator>(state, 65536.0); }

// Busy threads beside a case: twice as many as there are cores, each spinning on arithmetic until
// the case ends.
class BusyLoad {
public:
    void Start()
    {
        stop_.store(false, std::memory_order_relaxed);
        const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this, i] {
                uint64_t value = i + 1;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int n = 0; n < 4096; ++n) value = value * 6364136223846793005ull + 1442695040888963407ull;
                benchmark::DoNotOptimize(value);
            });
    }
    void Stop()
    {
        stop_.store(true, std::memory_order_relaxed);
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

BusyLoad g_busyLoad;

void StartBusyLoad(const benchmark::State&) { g_busyLoad.Start(); }
void StopBusyLoad(const benchmark::State&) { g_busyLoad.Stop(); }

// A thread case, quiet and busy.
void RegisterThreadCase(const std::string& name, void (*run)(benchmark::State&))
{
    benchmark::RegisterBenchmark((name + "/quiet").c_str(), run)->Threads(4)->Threads(8)->UseRealTime();
    benchmark::RegisterBenchmark((name + "/busy").c_str(), run)
        ->Threads(4)
        ->Threads(8)
        ->UseRealTime()
        ->Setup(StartBusyLoad)
        ->Teardown(StopBusyLoad);
}

const bool g_threadCasesRegistered = [] {
    RegisterThreadCase("Tracked_ThreadSmallPairs", Tracked_ThreadSmallPairs);
    RegisterThreadCase("Glibc_ThreadSmallPairs", Glibc_ThreadSmallPairs);
    RegisterThreadCase("Tracked_ThreadMixedPairs", Tracked_ThreadMixedPairs);
    RegisterThreadCase("Glibc_ThreadMixedPairs", Glibc_ThreadMixedPairs);
    return true;
}();

// One block allocated and freed while no other block is live.
template <typename Allocator>
void RunLonePair(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = Allocator::Alloc(size);
        static_cast<char*>(block)[0] = 1;
        benchmark::DoNotOptimize(block);
        Allocator::Free(block);
    }
}

void Tracked_LonePair(benchmark::State& state) { RunLonePair<TrackedAllocator>(state); }
void Glibc_LonePair(benchmark::State& state) { RunLonePair<RuntimeAllocator>(state); }

BENCHMARK(Tracked_LonePair)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Glibc_LonePair)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1 << 20);

// The peer's cases, registered where its library loads.
template <typename Allocator>
void RegisterPeer(const char* name)
{
    const std::string prefix = name;
    benchmark::RegisterBenchmark((prefix + "_SmallPairs").c_str(),
                                 [](benchmark::State& state) { RunPairs<Allocator, false>(state, 1000000, 1024.0); })
        ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterThreadCase(prefix + "_ThreadSmallPairs", [](benchmark::State& state) { RunThreadPairs<Allocator>(state, 1024.0); });
    RegisterThreadCase(prefix + "_ThreadMixedPairs", [](benchmark::State& state) { RunThreadPairs<Allocator>(state, 65536.0); });
    benchmark::RegisterBenchmark((prefix + "_LonePair").c_str(), [](benchmark::State& state) { RunLonePair<Allocator>(state); })
        ->Arg(64)->Arg(1024);
}

const bool g_peersRegistered = [] {
    if (g_mimalloc.alloc != nullptr) RegisterPeer<MimallocAllocator>("Mimalloc");
    return true;
}();

} // namespace
