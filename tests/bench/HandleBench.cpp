// Typed handles against the C++ library doing the same job: looking up a record by its handle
// (a draw validates its handle every time) and creating and deleting records, with
// std::unordered_map of int to heap records as the peer.
//   build/tests/bench/handle_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <unordered_map>
#include <vector>

#include "handle/VqHandle.h"

using namespace ViRez;

namespace {

// Times two jobs against a std::unordered_map: lookups that cycle through a precomputed random
// order over 4096 live records, and rounds that create 4096 records and then delete them. The two
// lookup benchmarks share LookupOrder, so both visit the same positions in the same sequence. The
// handle benchmarks register kType before their first Handle_Create and unregister it after the
// timed loop, because the framework may call the function several times and each call registers it
// again.
constexpr int kType = 31;
constexpr int kLive = 4096;

// The map benchmarks allocate this same struct, header included, so both sides work with records
// of one size.
struct Record {
    HANDLE_HEADER Header;
    int Value[8];
};

std::vector<int> LookupOrder(const std::vector<int>& handles)
{
    // 65536 entries, the size the & 0xFFFF masks in the lookup loops count on; change both
    // together.
    std::vector<int> order(1 << 16);
    std::mt19937 random(7);
    // The fixed seed repeats the same picks on every call. The list must not be empty, as its size
    // is the divisor.
    for (int& h : order) h = handles[random() % handles.size()];
    return order;
}

void BM_Handle_GetData(benchmark::State& state)
{
    Handle_RegisterType(kType, sizeof(Record), 32768, nullptr, nullptr, u"Bench");
    std::vector<int> handles;
    for (int i = 0; i < kLive; ++i) handles.push_back(Handle_Create(kType, 0, -1));
    const std::vector<int> order = LookupOrder(handles);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Handle_GetTypedData(order[i++ & 0xFFFF], kType, 1));
    }
    state.SetItemsProcessed(state.iterations());
    Handle_UnregisterType(kType);
}
BENCHMARK(BM_Handle_GetData);

void BM_UnorderedMap_Find(benchmark::State& state)
{
    std::unordered_map<int, Record*> map;
    std::vector<int> handles;
    for (int i = 0; i < kLive; ++i) {
        map.emplace(i, static_cast<Record*>(std::calloc(1, sizeof(Record))));
        handles.push_back(i);
    }
    const std::vector<int> order = LookupOrder(handles);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the running index: 65535 is the last entry, and 65536 & 0xFFFF is 0
        // again.
        auto found = map.find(order[i++ & 0xFFFF]);
        benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
    }
    state.SetItemsProcessed(state.iterations());
    for (auto& entry : map) std::free(entry.second);
}
BENCHMARK(BM_UnorderedMap_Find);

void BM_Handle_CreateDelete(benchmark::State& state)
{
    Handle_RegisterType(kType, sizeof(Record), 32768, nullptr, nullptr, u"Bench");
    std::vector<int> handles(kLive);
    for (auto _ : state) {
        for (int& h : handles) h = Handle_Create(kType, 0, -1);
        for (int h : handles) Handle_Delete(h);
    }
    state.SetItemsProcessed(state.iterations() * kLive);
    Handle_UnregisterType(kType);
}
BENCHMARK(BM_Handle_CreateDelete);

void BM_UnorderedMap_CreateDelete(benchmark::State& state)
{
    std::unordered_map<int, Record*> map;
    // Runs on across rounds, so keys are fresh each time: 0 to 4095 first, then 4096 to 8191.
    int next = 0;
    std::vector<int> keys(kLive);
    for (auto _ : state) {
        for (int& k : keys) {
            k = next++;
            map.emplace(k, static_cast<Record*>(std::calloc(1, sizeof(Record))));
        }
        for (int k : keys) {
            auto found = map.find(k);
            // The map holds plain pointers, so the record is freed through the iterator before
            // erase makes that iterator invalid.
            std::free(found->second);
            map.erase(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_UnorderedMap_CreateDelete);

} // namespace
