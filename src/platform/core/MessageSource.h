// Posted messages that come from outside the window layer (socket events): the message queue
// asks the source before it looks at its posted messages, so that events the source has ready
// are posted by the pumping thread itself instead of waiting for the source's own thread. The
// source's family installs it; USER32 only calls it.
#pragma once

namespace platform {

using MessageSourcePoll = void (*)();

// One source; null removes it.
void SetMessageSource(MessageSourcePoll poll);
// Called by PeekMessageW on every pass, without any lock held.
void PollMessageSource();

} // namespace platform
