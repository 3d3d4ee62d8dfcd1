// SDL's hints set by the layer and given back, the session bus SDL is kept from starting, and the
// heap's freed pages given back.
#include "core/HostSettings.h"

#include <SDL.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace platform {

void HostHints::Set(const char* name, const char* value)
{
    const char* before = SDL_GetHint(name);
    Saved saved{name, before != nullptr, before != nullptr ? before : ""};
    // Refused where the environment or a higher priority holds the program's value.
    if (SDL_SetHint(name, value) == SDL_TRUE) saved_.push_back(std::move(saved));
}

void HostHints::Restore()
{
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->had) SDL_SetHint(it->name.c_str(), it->value.c_str());
        else SDL_ResetHint(it->name.c_str());
    }
    saved_.clear();
}

namespace {
constexpr char kSessionBus[] = "DBUS_SESSION_BUS_ADDRESS";
}

NoAutolaunchedBus::NoAutolaunchedBus()
{
    const char* address = std::getenv(kSessionBus);
    if (address != nullptr && *address != 0) return;
    set_ = setenv(kSessionBus, "disabled:", 1) == 0;
}

NoAutolaunchedBus::~NoAutolaunchedBus()
{
    if (set_) unsetenv(kSessionBus);
}

void ReturnFreedHeap()
{
    const char* keep = std::getenv("VQ_PLATFORM_KEEP_FREED_HEAP");
    if (keep != nullptr && std::strcmp(keep, "1") == 0) return;
    malloc_trim(0);
}

}  // namespace platform
