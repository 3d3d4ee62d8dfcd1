// KERNEL32 change notifications: what the waits need of them.
#pragma once

namespace platform {

// Reads the change events that arrived since the last call (without blocking) and signals the
// notification objects they concern. Call with WaitMutex() held.
void PollChangeNotifications();

} // namespace platform
