// ClearDrawTarget with the rectangle record of ViRez.h, on each back end in a real window: the
// rectangle (right and bottom excluded) goes to the background colour and the rest of the screen
// keeps its picture; a negative left or top clears the whole target.

#include "BackEndTestSupport.h"
#include "DrawTargetPicture.h"

using namespace ViRez;

namespace {

using ClearDrawTargetTest = BackEndTest;

TEST_P(ClearDrawTargetTest, ARectangleOfViRezHClearsThatPartOnly)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const PIXEL_RECT part = {100, 60, 110, 65};
    ASSERT_EQ(ClearDrawTarget(&part), 0);
    const DrawTargetPicture p = DrawTargetPicture::ReadBackScreen();
    ASSERT_EQ(p.width, 640);
    const struct {
        int x, y;
        uint32_t rgb;
    } cases[] = {
        {100, 60, 0u}, {109, 64, 0u}, {105, 62, 0u},                     // inside
        {99, 60, 0xFFFFFFu}, {110, 64, 0xFFFFFFu}, {109, 65, 0xFFFFFFu},  // just outside
        {100, 59, 0xFFFFFFu}, {0, 0, 0xFFFFFFu}, {639, 479, 0xFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(p.At(c.x, c.y), c.rgb) << c.x << ", " << c.y;

    // A negative corner stands for the whole target.
    const PIXEL_RECT negative = {-1, 0, 10, 10};
    ASSERT_EQ(ClearDrawTarget(&negative), 0);
    const DrawTargetPicture all = DrawTargetPicture::ReadBackScreen();
    EXPECT_EQ(all.At(0, 0), 0u);
    EXPECT_EQ(all.At(639, 479), 0u);
    EXPECT_EQ(all.At(320, 240), 0u);
}

VQ_INSTANTIATE_BACK_END_TESTS(ClearDrawTargetTest);

}  // namespace
