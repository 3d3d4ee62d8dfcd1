// Presentation into a window's default framebuffer, and frame pacing.
#include "gl/GlPresent.h"

#include <SDL.h>

#include <atomic>
#include <thread>

#include "core/VBlankClock.h"
#include "gl/GlContext.h"
#include "gl/GlWindowSystem.h"

namespace platform::gl {

namespace {

std::atomic<long> g_swapPresents{0};
std::atomic<long> g_windowToTextureCopies{0};

// The drawable size of a window (under the window layer's lock).
void DrawableSize(SDL_Window* window, int& width, int& height)
{
    WindowSystemLock lock;
    SDL_GL_GetDrawableSize(window, &width, &height);
}

// The window behind a handle and its drawable size; null for a window that is gone.
SDL_Window* FindWindow(HWND handle, int& width, int& height)
{
    WindowSystemLock lock;
    SDL_Window* window = DisplayWindowOf(handle);
    if (window != nullptr) SDL_GL_GetDrawableSize(window, &width, &height);
    return window;
}

// Whether the GL surface of the window the context is current on reaches (width - 1,
// height - 1): a pixel outside the surface reads nothing, so two different guesses stay.
bool SurfaceReaches(int width, int height)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    uint32_t first = 0, second = 0xFFFFFFFFu;
    glReadPixels(width - 1, height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &first);
    glReadPixels(width - 1, height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &second);
    return first == second;
}

// Ends a frame in the window's back buffer: opaque, read back when asked, swapped.
void FinishFrame(Context& context, SDL_Window* window, int drawableWidth, int drawableHeight, PresentedFrame* capture)
{
    StateCache& state = context.State();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    state.BindDrawFramebuffer(0);
    glDrawBuffer(GL_BACK);
    // The window shows no transparency: alpha 1 everywhere, where its buffer keeps an alpha.
    GLint alphaBits = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alphaBits);
    if (alphaBits > 0) {
        state.PrepareClear();
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (capture != nullptr) {
        capture->width = drawableWidth;
        capture->height = drawableHeight;
        std::vector<uint8_t> rgba(static_cast<size_t>(drawableWidth) * static_cast<size_t>(drawableHeight) * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, drawableWidth, drawableHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        capture->pixels.resize(static_cast<size_t>(drawableWidth) * static_cast<size_t>(drawableHeight));
        for (int y = 0; y < drawableHeight; ++y)
            for (int x = 0; x < drawableWidth; ++x) {
                const uint8_t* p = rgba.data() + (static_cast<size_t>(drawableHeight - 1 - y) * static_cast<size_t>(drawableWidth) + static_cast<size_t>(x)) * 4;
                capture->pixels[static_cast<size_t>(y) * static_cast<size_t>(drawableWidth) + static_cast<size_t>(x)] =
                    (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
            }
    }
    WindowSystemLock lock;
    SDL_GL_SwapWindow(window);
}

} // namespace

bool PresentTexture(Context& context, SDL_Window* window, GLuint texture, int width, int height, PresentedFrame* capture)
{
    return PresentTexture(context, window, texture, width, height, nullptr, nullptr, capture);
}

bool PresentTexture(Context& context, SDL_Window* window, GLuint texture, int width, int height, const PresentRect* source, const PresentRect* destination,
                    PresentedFrame* capture)
{
    if (!context.MakeCurrentOn(window)) return false;
    StateCache& state = context.State();
    int drawableWidth = 0, drawableHeight = 0;
    DrawableSize(window, drawableWidth, drawableHeight);
    FramebufferKey key;
    key.colors[0].texture = texture;
    const GLuint fbo = context.Framebuffers().Get(key);  // kept while the texture lives
    if (fbo == 0) return false;
    const PresentRect from = source != nullptr ? *source : PresentRect{0, 0, width, height};
    const PresentRect to = destination != nullptr ? *destination : PresentRect{0, 0, drawableWidth, drawableHeight};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    state.BindDrawFramebuffer(0);
    glDrawBuffer(GL_BACK);
    state.PrepareClear();
    const bool covers = to.left <= 0 && to.top <= 0 && to.right >= drawableWidth && to.bottom >= drawableHeight;
    if (!covers) {  // the rest of the window black
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Row 0 of the texture is the top of the picture; GL's window row 0 is the bottom.
    const bool same = from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top;
    glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, drawableHeight - to.top, to.right, drawableHeight - to.bottom, GL_COLOR_BUFFER_BIT,
                      same ? GL_NEAREST : GL_LINEAR);
    FinishFrame(context, window, drawableWidth, drawableHeight, capture);
    return true;
}

// ---- The back buffer in the window ----------------------------------------------------------------

void WindowBuffer::Reset(GLuint texture, int width, int height, HWND window)
{
    texture_ = texture;
    width_ = width;
    height_ = height;
    window_ = window;
    current_ = nullptr;
    fitWindow_ = nullptr;
    frame_ = -1;
    where_ = Where::Texture;
    clearPending_ = false;
}

SDL_Window* WindowBuffer::FrameWindow(Context& context)
{
    if (frame_ == 0) return nullptr;
    if (frame_ == 1 && context.IsCurrentOn(current_)) return current_;
    // Settled once a frame, and again when the context left the window (another context, or the
    // window destroyed): the handle is looked up, never a window pointer kept from before.
    frame_ = 0;
    current_ = nullptr;
    int drawableWidth = 0, drawableHeight = 0;
    SDL_Window* window = FindWindow(window_, drawableWidth, drawableHeight);
    if (window == nullptr) {
        where_ = Where::Texture;  // the window's picture went with it
        return nullptr;
    }
    if (drawableWidth != width_ || drawableHeight != height_) {
        fitWindow_ = nullptr;  // its surface is looked at again once the sizes match
        return nullptr;
    }
    if (!StateCache::CanTurnWindow() || !context.MakeCurrentOn(window)) return nullptr;
    if (fitWindow_ != window || fitWidth_ != width_ || fitHeight_ != height_) {
        if (!SurfaceReaches(width_, height_)) return nullptr;  // asked again next frame
        fitWindow_ = window;
        fitWidth_ = width_;
        fitHeight_ = height_;
    }
    // A window surface may start out drawing into its front buffer.
    context.State().BindDrawFramebuffer(0);
    glDrawBuffer(GL_BACK);
    frame_ = 1;
    current_ = window;
    return window;
}

void WindowBuffer::Blit(Context& context, bool intoWindow)
{
    FramebufferKey key;
    key.colors[0].texture = texture_;
    const GLuint fbo = context.Framebuffers().Get(key);
    if (fbo == 0) return;
    StateCache& state = context.State();
    state.PrepareClear();  // a blit obeys the scissor test
    // The picture's top row is the texture's row 0 and the window's top row, GL's row h - 1.
    if (intoWindow) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        state.BindDrawFramebuffer(0);
        glDrawBuffer(GL_BACK);
        glBlitFramebuffer(0, 0, width_, height_, 0, height_, width_, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        ++g_windowToTextureCopies;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        state.BindDrawFramebuffer(fbo);
        glBlitFramebuffer(0, 0, width_, height_, 0, height_, width_, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void WindowBuffer::CheckHeld(const Context& context)
{
    // Drivers give a window a new back buffer when a context comes back to it.
    if (where_ != Where::Texture && context.DrawableSwitches() != held_) where_ = Where::Texture;
}

bool WindowBuffer::DrawIntoWindow(Context& context, bool covers)
{
    if (FrameWindow(context) == nullptr) {
        UseTexture(context, true);
        return false;
    }
    CheckHeld(context);
    if (where_ == Where::Texture && !covers && !clearPending_) Blit(context, true);
    where_ = Where::Window;
    held_ = context.DrawableSwitches();
    context.State().BindWindowFramebuffer(height_);
    if (clearPending_) {
        // By glClear: some drivers' glClearBuffer leaves a window's back buffer as it was.
        clearPending_ = false;
        context.State().PrepareClear();
        glClearColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    return true;
}

void WindowBuffer::Clear(const float color[4])
{
    for (int i = 0; i < 4; ++i) clearColor_[i] = color[i];
    clearPending_ = true;
}

void WindowBuffer::ClearTexture(Context& context)
{
    clearPending_ = false;
    where_ = Where::Texture;
    FramebufferKey key;
    key.colors[0].texture = texture_;
    const GLuint fbo = context.Framebuffers().Get(key);
    if (fbo == 0) return;
    context.State().BindDrawFramebuffer(fbo);
    context.State().PrepareClear();
    glClearBufferfv(GL_COLOR, 0, clearColor_);
}

void WindowBuffer::UseTexture(Context& context, bool write)
{
    if (clearPending_) {
        ClearTexture(context);
        return;
    }
    if (where_ == Where::Window) {
        // Only a window of the buffer's size holds its picture; one resized since lost it.
        int drawableWidth = 0, drawableHeight = 0;
        SDL_Window* window = FindWindow(window_, drawableWidth, drawableHeight);
        if (window != nullptr && drawableWidth == width_ && drawableHeight == height_ && context.MakeCurrentOn(window)) {
            CheckHeld(context);
            if (where_ == Where::Window) {
                Blit(context, false);
                where_ = Where::Both;
            }
        } else {
            where_ = Where::Texture;
            frame_ = -1;
            current_ = nullptr;
        }
    } else {
        CheckHeld(context);
    }
    if (write) where_ = Where::Texture;
}

bool WindowBuffer::Present(Context& context, HWND window, const PresentRect* source, const PresentRect* destination, PresentedFrame* capture)
{
    const HWND target = window != nullptr ? window : window_;
    int drawableWidth = 0, drawableHeight = 0;
    SDL_Window* display = FindWindow(target, drawableWidth, drawableHeight);
    if (display == nullptr) return false;
    const bool wholeSource = source == nullptr || (source->left == 0 && source->top == 0 && source->right == width_ && source->bottom == height_);
    const bool wholeTarget = destination == nullptr || (destination->left == 0 && destination->top == 0 && destination->right == drawableWidth &&
                                                        destination->bottom == drawableHeight);
    const bool swappable =
        target == window_ && drawableWidth == width_ && drawableHeight == height_ && wholeSource && wholeTarget;
    // A clear not yet made goes where this present shows the picture from.
    if (clearPending_ && !(swappable && DrawIntoWindow(context, true))) UseTexture(context, true);
    frame_ = -1;
    current_ = nullptr;
    if (swappable && where_ != Where::Texture) {
        if (!context.MakeCurrentOn(display)) return false;
        CheckHeld(context);
        if (where_ != Where::Texture) {
            // The swap leaves the picture in the window's back buffer (Mesa keeps it), where the
            // next frame's draws find it.
            FinishFrame(context, display, drawableWidth, drawableHeight, capture);
            held_ = context.DrawableSwitches();
            ++g_swapPresents;
            return true;
        }
    }
    UseTexture(context, false);
    if (!PresentTexture(context, display, texture_, width_, height_, source, destination, capture)) return false;
    if (target == window_) where_ = Where::Texture;  // the window shows the picture drawn in, not the buffer
    return true;
}

long SwapPresentCount() { return g_swapPresents.load(); }

long WindowToTextureCopyCount() { return g_windowToTextureCopies.load(); }

void FramePacer::Wait(unsigned intervals, int refreshRate, const std::function<void()>& meanwhile)
{
    if (intervals == 0) {
        started_ = false;
        return;
    }
    // Presents are due at ticks of the vertical-blank clock that DirectDraw's wait uses too.
    const Clock::time_point now = VerticalBlankNow();
    const auto period = VerticalBlankPeriod(refreshRate);
    if (started_) {
        Clock::time_point due = VerticalBlankTickAtOrBefore(last_, refreshRate) + period * intervals;
        // Far behind (a stall): the next blank starts a new schedule rather than rushing to catch up.
        if (due + period * 4 < now) due = VerticalBlankTickAtOrBefore(now, refreshRate) + period;
        if (meanwhile) meanwhile();
        SleepUntilVerticalBlank(due);
        last_ = due;
    } else {
        // The first paced present waits for the next blank too, as a vertical-blank wait does:
        // n paced presents then always span at least n - 1 whole periods.
        const Clock::time_point due = VerticalBlankTickAtOrBefore(now, refreshRate) + period;
        if (meanwhile) meanwhile();
        SleepUntilVerticalBlank(due);
        last_ = due;
        started_ = true;
    }
}

void FramePacer::WaitForBoundary(int refreshRate) { WaitForVerticalBlankTick(refreshRate); }

} // namespace platform::gl
