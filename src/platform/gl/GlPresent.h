// Presenting a texture into a window and pacing presents at a refresh rate on the layer's
// clock, whatever the driver does with swap intervals.
#pragma once

#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <vector>

struct SDL_Window;

namespace platform::gl {

class Context;

// A picture read from a window: 0xAARRGGBB per pixel, rows top to bottom.
struct PresentedFrame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// A rectangle of a picture, rows from the top: [left, right) x [top, bottom).
struct PresentRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Draws the texture (row 0 on top) over the whole drawable of the window, turned upright for
// the display, with alpha 1, and swaps. With `capture` the picture is read back before the swap.
// False when the context cannot be made current on the window.
bool PresentTexture(Context& context, SDL_Window* window, GLuint texture, int width, int height, PresentedFrame* capture);
// The same with a part of the texture (`source`, null: all of it) drawn into a part of the
// drawable (`destination`, rows from the top; null: all of it), stretched, the rest black.
bool PresentTexture(Context& context, SDL_Window* window, GLuint texture, int width, int height, const PresentRect* source, const PresentRect* destination,
                    PresentedFrame* capture);

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    // Waits until `intervals` refresh periods have passed since the previous paced present
    // (at once when they have); the first paced present waits for the next blank; 0 intervals
    // never wait and restart the schedule.
    void Wait(unsigned intervals, int refreshRate);
    // Waits for the next refresh boundary of the clock (vertical blank).
    static void WaitForBoundary(int refreshRate);
    // The tick of the vertical-blank clock the last paced present was due at.
    Clock::time_point LastDue() const { return last_; }

private:
    bool started_ = false;
    Clock::time_point last_{};
};

} // namespace platform::gl
