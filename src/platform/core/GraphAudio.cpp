// The mixer's voice operations as DirectShow's audio renderer finds them.
#include "core/GraphAudio.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<const GraphAudioOps*> g_ops{nullptr};
} // namespace

void GraphAudio_Set(const GraphAudioOps* ops) { g_ops.store(ops, std::memory_order_release); }

const GraphAudioOps* GraphAudio_Get() { return g_ops.load(std::memory_order_acquire); }

} // namespace platform
