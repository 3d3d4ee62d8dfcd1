// ViRez.h in a source file that also includes a Windows-style header first: the platform layer's
// own type header, read the way a program that has its own Windows declarations reads it (without
// the library's build definitions), declares a global `struct tagRECT` and `RECT`. ViRez.h adds no
// global name, so both stand side by side, and the rectangle a program passes keeps its layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "../../src/platform/include/PlatformTypes.h"
#include "ViRez.h"

static_assert(!std::is_same_v<::RECT, ViRez::RECT>, "the program's own RECT stays its own");
static_assert(sizeof(ViRez::RECT) == sizeof(::RECT) && offsetof(ViRez::RECT, bottom) == offsetof(::RECT, bottom),
              "ViRez::RECT has the Windows rectangle's layout");

TEST(WindowsHeaderBesideTest, ViRezNamesStayInTheirNamespace)
{
    const ::RECT windows = {1, 2, 3, 4};
    const ViRez::RECT part = {windows.left, windows.top, windows.right, windows.bottom};
    // With the library down there is no target to clear; the call links and returns.
    EXPECT_EQ(ViRez::ClearDrawTarget(&part), 0);
}
