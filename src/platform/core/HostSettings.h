// What the layer changes in SDL's settings of its program's process, given back when the part of
// the layer that changed them ends: SDL's hints, the session bus address that keeps SDL from
// starting a session bus of its own, and the heap's freed pages (core/HostSettings.cpp).
#pragma once

#include <string>
#include <vector>

namespace platform {

// Hints set by one part of the layer (the display, the pads), each back at the program's value
// when the part ends. A hint that the program fixed in the environment or with a higher priority
// is left as it is (SDL refuses the change), and nothing is given back for it.
class HostHints {
public:
    void Set(const char* name, const char* value);
    // The program's values again (SDL's default where the program had none), newest first.
    void Restore();

private:
    struct Saved {
        std::string name;
        bool had = false;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// While alive, on a display without a session bus (DBUS_SESSION_BUS_ADDRESS unset), the address
// reads "disabled:": SDL's input-method and screen-saver code would otherwise start a session bus
// (dbus-launch --autolaunch, then a dbus-daemon) that outlives the program, and keep a
// connection to it until SDL_Quit. A program that has a session bus keeps it.
class NoAutolaunchedBus {
public:
    NoAutolaunchedBus();
    ~NoAutolaunchedBus();
    NoAutolaunchedBus(const NoAutolaunchedBus&) = delete;
    NoAutolaunchedBus& operator=(const NoAutolaunchedBus&) = delete;

private:
    bool set_ = false;
};

// Gives the heap's freed pages back to the system (malloc_trim), when the display ends: the GL
// driver and the display's libraries free tens of MiB there that the C library would otherwise
// keep behind a small block still in use. Not when the program asked the heap to keep what is
// freed (VQ_PLATFORM_KEEP_FREED_HEAP=1).
void ReturnFreedHeap();

}  // namespace platform
