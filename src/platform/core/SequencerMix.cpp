// The sequencers' renderers as the mixer finds them: a few slots read without a lock from the
// audio thread.
#include "core/SequencerMix.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {
constexpr int kSlots = 4;
std::atomic<SequencerMixFunction> g_mix[kSlots];
std::mutex g_changeLock;  // Add and Remove among themselves
} // namespace

bool SequencerMix_Add(SequencerMixFunction mix)
{
    if (mix == nullptr) return false;
    std::lock_guard<std::mutex> guard(g_changeLock);
    for (auto& slot : g_mix)
        if (slot.load(std::memory_order_relaxed) == mix) return true;
    for (auto& slot : g_mix) {
        if (slot.load(std::memory_order_relaxed) == nullptr) {
            slot.store(mix, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void SequencerMix_Remove(SequencerMixFunction mix)
{
    std::lock_guard<std::mutex> guard(g_changeLock);
    for (auto& slot : g_mix)
        if (slot.load(std::memory_order_relaxed) == mix) slot.store(nullptr, std::memory_order_release);
}

void SequencerMix_Run(float* out, int frames)
{
    for (auto& slot : g_mix)
        if (const SequencerMixFunction mix = slot.load(std::memory_order_acquire)) mix(out, frames);
}

} // namespace platform
