// Rectangle helpers of the window and drawing side: empty test, union and intersection.
#pragma once

#include "PlatformWin32.h"

namespace platform {

// Counts a rectangle as empty when right or bottom does not lie beyond left or top; a union then
// ignores such an input, and an intersection turns such a result into all zeros.
inline bool RectEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
inline RECT RectUnion(const RECT& a, const RECT& b)
{
    if (RectEmpty(a)) return b;
    if (RectEmpty(b)) return a;
    return RECT{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}
inline RECT RectIntersect(const RECT& a, const RECT& b)
{
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    // Inputs that lie apart or merely touch give edges that cross or meet.
    if (RectEmpty(r)) return RECT{0, 0, 0, 0};
    return r;
}

} // namespace platform
