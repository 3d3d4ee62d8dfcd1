// The message source that PeekMessageW asks first.
#include "core/MessageSource.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<MessageSourcePoll> g_messageSource{nullptr};

} // namespace

void SetMessageSource(MessageSourcePoll poll)
{
    g_messageSource.store(poll);
}

void PollMessageSource()
{
    const MessageSourcePoll poll = g_messageSource.load(std::memory_order_acquire);
    if (poll != nullptr) poll();
}

} // namespace platform
