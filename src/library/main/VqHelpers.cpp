// Temporary stand-in until the memory helpers land.
#include "VqHelpers.h"

#include <cstring>

namespace ViRez {

// Wraps the C runtime's block operations so that a count of 0 never touches the pointers.
void Memory_Copy(void* d, const void* s, uint32_t n) { if (n) std::memcpy(d, s, n); }
void Memory_Move(void* d, const void* s, uint32_t n) { if (n) std::memmove(d, s, n); }
void Memory_Fill(void* d, uint8_t v, uint32_t n) { if (n) std::memset(d, v, n); }
// Here n counts 32-bit values, not bytes; memcpy lets d be unaligned.
void Memory_FillInt32(void* d, uint32_t v, uint32_t n) { for (uint32_t i = 0; i < n; ++i) std::memcpy(static_cast<char*>(d) + i * 4, &v, 4); }
// Reports only equal (0) or different (1), not an order.
int Memory_Compare(const void* a, const void* b, uint32_t n) { return n && std::memcmp(a, b, n) ? 1 : 0; }

} // namespace ViRez
