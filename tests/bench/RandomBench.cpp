// The library's random numbers against the standard library's Mersenne Twister doing the same job:
// raw 31-bit draws and draws scaled into a small range.
#include <benchmark/benchmark.h>

#include <random>

#include "ViRez.h"

namespace {

void BM_GetRandomNumber_Full(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ViRez::GetRandomNumber(0x7FFFFFFF));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRandomNumber_Full);

void BM_StdMt19937_Full(benchmark::State& state)
{
    std::mt19937 engine(4357);
    for (auto _ : state) benchmark::DoNotOptimize(static_cast<int>(engine() >> 1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMt19937_Full);

void BM_GetRandomNumber_Range(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ViRez::GetRandomNumber(99));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRandomNumber_Range);

void BM_StdMt19937_Range(benchmark::State& state)
{
    std::mt19937 engine(4357);
    std::uniform_int_distribution<int> range(0, 99);
    for (auto _ : state) benchmark::DoNotOptimize(range(engine));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMt19937_Range);

} // namespace
