// Shared pieces of the heap and allocator tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "PlatformTest.h"
#include "memory/VqHeap.h"

namespace HeapTestSupport {

// UTF-8 text of a u8 literal (narrow literals of these tests are compiled as code page 932).
inline std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Exit status of a heap fault stop (-1).
inline ::testing::ExitedWithCode FaultExit() { return ::testing::ExitedWithCode(255); }

// Runs a statement that must end in a heap fault, with the log shown on standard error; the
// message (UTF-8 text) must appear there.
#define EXPECT_HEAP_FAULT(statement, message)                                                   \
    EXPECT_EXIT(                                                                                \
        {                                                                                       \
            PlatformTest::SetDebugOutputEnabled(true);                                          \
            statement;                                                                          \
            std::exit(0);                                                                       \
        },                                                                                      \
        ::HeapTestSupport::FaultExit(), ::testing::HasSubstr(message))

// Writes pattern bytes into a block and checks them later.
inline void FillPattern(void* block, size_t size, unsigned seed)
{
    auto* bytes = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed * 31 + i * 7);
}

inline bool HasPattern(const void* block, size_t size, unsigned seed)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(seed * 31 + i * 7)) return false;
    return true;
}

inline int MemoryCount(const ViRez::MEMORY_HEAP* heap)
{
    int count = 0;
    for (const ViRez::HeapMemInfo* info = heap->HeapMemList; info; info = info->Next) ++count;
    return count;
}

} // namespace HeapTestSupport
