// The peer of the start-up benchmark: a bare SDL GL window (a 3.3 core context, one cleared frame
// swapped), a program of its own that links only SDL and libepoxy, as a game without the library
// would. It reports its first presented frame through the benchmark's pipe (StartupProbe.h).
#include <SDL.h>
#include <epoxy/gl.h>

#include "StartupProbe.h"

int main(int, char**)
{
    using startup_probe::Report;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) Report(false);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("startup", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) Report(false);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) Report(false);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    glFinish();
    Report(true);
}
