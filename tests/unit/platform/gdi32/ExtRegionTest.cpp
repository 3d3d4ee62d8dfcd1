// Regions from rectangle lists (ExtCreateRegion): rows of rectangles taken in one pass, any other
// list combined, and bad data refused; resources, which no program here has.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PlatformWin32.h"

namespace {

// Regions made from a whole rectangle list in one ExtCreateRegion call are compared with the same
// list added up one rectangle at a time, which serves as the reference. Both helpers return a
// region that the caller deletes. The malformed blocks skip the helpers, since they need a header
// that contradicts its data. The resource test stands on its own.
HRGN FromRects(const std::vector<RECT>& rects)
{
    // The vector starts zeroed, so the header fields not set below, the bounding rectangle among
    // them, are 0.
    std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(rects.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!rects.empty()) std::memcpy(data.data() + sizeof(RGNDATAHEADER), rects.data(), rects.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

// Starts from an empty region, so an empty list gives a valid empty region and not null. Each part
// can go at once because CombineRgn writes the result into the target.
HRGN Combined(const std::vector<RECT>& rects)
{
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& r : rects) {
        HRGN part = CreateRectRgnIndirect(&r);
        CombineRgn(region, region, part, RGN_OR);
        DeleteObject(part);
    }
    return region;
}

TEST(ExtCreateRegion, RowsAndAnyOrderGiveTheUnion)
{
    const std::vector<std::vector<RECT>> lists = {
        {{0, 0, 2, 1}, {4, 0, 6, 1}, {0, 1, 2, 2}, {4, 1, 6, 2}, {1, 3, 3, 4}},  // rows, two alike
        {{0, 0, 2, 1}, {2, 0, 5, 1}},                                            // touching in a row
        {{4, 1, 6, 2}, {0, 0, 2, 1}, {1, 0, 5, 3}},                              // any order, overlapping
        {{0, 0, 0, 5}, {3, 3, 1, 1}},                                            // empty and reversed
        {},
    };
    for (size_t i = 0; i < lists.size(); ++i) {
        HRGN fast = FromRects(lists[i]);
        HRGN slow = Combined(lists[i]);
        // The empty list too must give a region: null is kept for refused data.
        ASSERT_NE(fast, nullptr) << i;
        EXPECT_TRUE(EqualRgn(fast, slow)) << i;
        DeleteObject(fast);
        DeleteObject(slow);
    }
}

TEST(ExtCreateRegion, BadDataIsRefused)
{
    std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + sizeof(RECT), 0);
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = 2;  // one more than the data holds
    const auto* region = reinterpret_cast<const RGNDATA*>(data.data());
    EXPECT_EQ(ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), region), nullptr);
    // The count is right again, so only the unknown type can cause the next refusal.
    header->nCount = 1;
    header->iType = 2;
    EXPECT_EQ(ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), region), nullptr);
    // Four bytes cannot even hold the header, whatever its fields say.
    EXPECT_EQ(ExtCreateRegion(nullptr, 4, region), nullptr);
    EXPECT_EQ(ExtCreateRegion(nullptr, 0, nullptr), nullptr);
}

TEST(Resources, NoneAreFound)
{
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_BITMAP), nullptr);
    // The error code belongs to the FindResourceW call just above, so no other call may come
    // between.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
}

} // namespace
