// The mouse in the main window's terms: the cursor position in draw coordinates and the wheel's
// notches.
#include "graphics/VqGraphics.h"
#include "input/VqInput.h"
#include "input/VqInputWin.h"
#include "system/VqWindow.h"

namespace ViRez {

// Turns the desktop cursor position into draw coordinates, in window mode by taking off the clip
// origin and toolbar height and dividing by the draw scale, and reports wheel movement as whole
// notches.
int GetMousePosition(int* x, int* y)
{
    POINT point = {};
    GetCursorPos(&point);
    int outX = point.x;
    int outY = point.y;
    if (g_Window.Settings.WindowMode != 0) {
        double scaleX = 1.0;
        double scaleY = 1.0;
        Window_GetDrawScale(&scaleX, &scaleY);
        const RECT& clip = g_Window.Run.ClipArea;
        outX = static_cast<int>((point.x - clip.left) / scaleX);
        outY = static_cast<int>((point.y - clip.top - Window_GetToolbarHeight()) / scaleY);
    } else if (Graphics_ClientToScreenPos(point.x, point.y, &outX, &outY) != 0) {
        outX = point.x;
        outY = point.y;
    }
    if (x != nullptr) *x = outX;
    if (y != nullptr) *y = outY;
    return 0;
}

int GetMouseWheelNotches(int reset)
{
    if (Input_IsDirectInputMouseUsed() != 0) return Input_Platform_GetWheelNotches(reset);
    int& accumulator = g_Window.Run.WheelVertical;
    // WHEEL_DELTA is 120: an accumulated 300 gives 2 notches and a reset keeps the remaining 60;
    // -300 gives -2 and keeps -60.
    const int notches = accumulator / WHEEL_DELTA;
    if (reset != 0) accumulator %= WHEEL_DELTA;
    return notches;
}

}  // namespace ViRez
