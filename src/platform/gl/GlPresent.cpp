// Presentation into a window's default framebuffer, and frame pacing.
#include "gl/GlPresent.h"

#include <SDL.h>

#include <thread>

#include "core/VBlankClock.h"
#include "gl/GlContext.h"
#include "gl/GlWindowSystem.h"

namespace platform::gl {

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
    {
        WindowSystemLock lock;
        SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
    }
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
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The window shows no transparency: alpha 1 everywhere, where its buffer keeps an alpha.
    GLint alphaBits = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                          &alphaBits);
    if (alphaBits > 0) {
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
    {
        WindowSystemLock lock;
        SDL_GL_SwapWindow(window);
    }
    return true;
}

void FramePacer::Wait(unsigned intervals, int refreshRate)
{
    if (intervals == 0) {
        started_ = false;
        return;
    }
    // Presents are due at ticks of the vertical-blank clock that DirectDraw's wait uses too.
    const Clock::time_point now = Clock::now();
    const auto period = VerticalBlankPeriod(refreshRate);
    if (started_) {
        Clock::time_point due = VerticalBlankTickAtOrBefore(last_, refreshRate) + period * intervals;
        // Far behind (a stall): the next blank starts a new schedule rather than rushing to catch up.
        if (due + period * 4 < now) due = VerticalBlankTickAtOrBefore(now, refreshRate) + period;
        SleepUntilVerticalBlank(due);
        last_ = due;
    } else {
        // The first paced present waits for the next blank too, as a vertical-blank wait does:
        // n paced presents then always span at least n - 1 whole periods.
        const Clock::time_point due = VerticalBlankTickAtOrBefore(now, refreshRate) + period;
        SleepUntilVerticalBlank(due);
        last_ = due;
        started_ = true;
    }
}

void FramePacer::WaitForBoundary(int refreshRate) { WaitForVerticalBlankTick(refreshRate); }

} // namespace platform::gl
