// The peer of the network benchmark: one thread moving length-prefixed blocks between two
// non-blocking loopback sockets with poll(), on the system's sockets directly.
#pragma once

#include <cstddef>

namespace NetworkBenchPosix {

// Opens a connected loopback pair; false when that fails.
bool Open();
void Close();
// Sends one block of the given size from one end and receives it whole at the other; false on
// an error.
bool MoveBlock(const char* payload, int size, char* received);

} // namespace NetworkBenchPosix
