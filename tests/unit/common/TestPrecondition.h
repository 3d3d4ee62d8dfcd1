// A test's precondition (a display, a GL device, an installed font, a built tool). scripts/test
// sets VQ_TEST_REQUIRE_ALL, because there every precondition is present: a missing one fails the
// test there. A hand run without it (no display, say) skips the test instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace testprecondition {

inline bool Required() { return std::getenv("VQ_TEST_REQUIRE_ALL") != nullptr; }

}  // namespace testprecondition

// Use at the top of a test body or of SetUp: returns from it when the condition does not hold.
#define VQ_REQUIRE_PRECONDITION(condition, reason)                                     \
    do {                                                                               \
        if (!(condition)) {                                                            \
            if (testprecondition::Required()) FAIL() << "missing precondition: " << reason; \
            GTEST_SKIP() << reason;                                                    \
        }                                                                              \
    } while (0)
