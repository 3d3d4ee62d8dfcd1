// The sequencer's renderer as the mixer finds it.
#include "core/SequencerMix.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<SequencerMixFunction> g_mix{nullptr};
} // namespace

void SequencerMix_Set(SequencerMixFunction mix)
{
    g_mix.store(mix, std::memory_order_release);
}

SequencerMixFunction SequencerMix_Get()
{
    return g_mix.load(std::memory_order_acquire);
}

} // namespace platform
