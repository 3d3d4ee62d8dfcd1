// Presenting into a window: a swap chain's back buffer drawn straight into the window's
// framebuffer (a present is one swap) or a texture drawn in; pacing presents at a refresh rate on
// the layer's clock, whatever the driver does with swap intervals.
#pragma once

#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "PlatformTypes.h"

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

// A swap chain's back buffer, `width` x `height` with its picture in `texture` (row 0 on top),
// whose picture is drawn straight into its window's default framebuffer in the frames in which
// its size equals the window's drawable (and GL can turn y for the window), so that presenting it
// is one swap. The picture is then in the window, in the texture, or in both; each use brings it
// to where it is needed: a draw into the window, a copy or read of the texture, a present.
// The window is found by its handle whenever the buffer needs it, so a destroyed window only
// loses the picture it held.
class WindowBuffer {
public:
    // A new (or resized) buffer whose texture holds its picture, presented into `window`.
    void Reset(GLuint texture, int width, int height, HWND window);

    // Prepares a draw (or clear) into the buffer. True: the window is the target, bound through
    // StateCache::BindWindowFramebuffer with the context current on it, and holds the picture
    // (brought over from the texture unless `covers`: the draw writes every pixel). False: the
    // buffer is drawn as its texture this frame (the picture is in the texture; the caller binds
    // its framebuffer object and the window's copy counts as stale).
    bool DrawIntoWindow(Context& context, bool covers);
    // Before the texture is read (copies, read-backs, sampling) or written as a texture: the
    // picture brought into it from the window; `write`: the window's copy then counts as stale.
    void UseTexture(Context& context, bool write);
    // Clears the whole picture to `color` (RGBA). The clear is made where the picture is next
    // wanted: in the window when the frame is drawn there, else in the texture, so that a frame
    // begun by a clear copies no earlier picture between the two.
    void Clear(const float color[4]);
    // The window held the picture last (a draw into it brings nothing over, unless the window lost
    // it since), or the picture is a clear not yet made.
    bool PictureInWindow() const { return clearPending_ || where_ != Where::Texture; }
    // Presents into `window` (null: the buffer's own) the `source` part of the picture (null: all)
    // over the `destination` part of the drawable (null: all; the rest black). The picture in the
    // window at the window's size, whole: one swap; otherwise the texture is drawn in first. With
    // `capture` the presented picture is read back before the swap. False when the window cannot
    // be drawn into.
    bool Present(Context& context, HWND window, const PresentRect* source, const PresentRect* destination, PresentedFrame* capture);

private:
    enum class Where { Texture, Window, Both };
    // Finds the window and settles whether this frame draws into it; null when it does not.
    SDL_Window* FrameWindow(Context& context);
    // The window's picture counts as gone once the context has been away from the window.
    void CheckHeld(const Context& context);
    void Blit(Context& context, bool intoWindow);
    // Makes a pending clear in the texture (the window's copy then counts as stale).
    void ClearTexture(Context& context);

    GLuint texture_ = 0;
    int width_ = 0, height_ = 0;
    HWND window_ = nullptr;
    SDL_Window* current_ = nullptr;  // the window drawn into this frame, while it is
    // The last window size whose GL surface was found to hold the buffer (a surface need not
    // follow its window's size: SDL's offscreen driver keeps the first).
    SDL_Window* fitWindow_ = nullptr;
    int fitWidth_ = 0, fitHeight_ = 0;
    int frame_ = -1;                 // this frame: 1 into the window, 0 into the texture, -1 not settled
    Where where_ = Where::Texture;
    uint64_t held_ = 0;  // the context's drawable switches when the window last held the picture
    // A clear of the whole picture not yet made anywhere (Clear), and its colour.
    bool clearPending_ = false;
    float clearColor_[4] = {};
};

// Copies of a back buffer's picture from its window into its texture since the process started.
long WindowToTextureCopyCount();

// Presents made by one swap (WindowBuffer::Present with the picture in the window) since the
// process started.
long SwapPresentCount();

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    // Waits until `intervals` refresh periods have passed since the previous paced present
    // (at once when they have); the first paced present waits for the next blank; 0 intervals
    // never wait and restart the schedule. `meanwhile` (when given) runs once the blank waited
    // for is fixed and before the wait: work done there takes nothing from the schedule unless it
    // outlasts the wait.
    void Wait(unsigned intervals, int refreshRate, const std::function<void()>& meanwhile = nullptr);
    // Waits for the next refresh boundary of the clock (vertical blank).
    static void WaitForBoundary(int refreshRate);
    // The tick of the vertical-blank clock the last paced present was due at.
    Clock::time_point LastDue() const { return last_; }

private:
    bool started_ = false;
    Clock::time_point last_{};
};

} // namespace platform::gl
