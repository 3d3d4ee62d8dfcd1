// The display system's libraries: the GL driver loaded ahead on a thread of its own while the
// program starts, and (sanitizer builds) the libraries loaded so far kept until the process ends,
// so that the leak checker can name them (core/DisplayLibraries.cpp).
#pragma once

namespace platform {

void KeepDisplayLibrariesLoaded();

// Starts loading the GL driver (and the compiler it brings) on a thread of its own, once per
// process; the first GL-capable window calls it before the display starts, so that the loading
// runs beside the display's start and the window's set-up. Does nothing where the system has no
// EGL with a surfaceless display (a missing libEGL is said on standard error once).
void LoadDisplayDriverAhead();

// Joins the loading thread started by LoadDisplayDriverAhead (at once when none runs, and in a
// child made by fork, which has no loading thread). Called before a GL-capable window or context
// is made, so that the driver is set up by one thread at a time, and by the window's creation
// when it fails: the thread never outlives the call that started it.
void AwaitDisplayDriver();

// Once a GL-capable window or context holds the driver: joins the loading thread and terminates
// the EGL display it set up, letting go of libEGL (the driver stays with the window system's GL).
void ReleaseDisplayDriver();

// The display's users: the windows shown on it and the GL contexts made on it, counted with
// UserMutex held (core/UserLock.h). RemoveDisplayUser is true for the last one: the display can
// end, and with it the connection, the GL driver's screen and its threads.
void AddDisplayUser();
bool RemoveDisplayUser();
// A user let go of but kept to be used again (the GL layer's spare hidden window): it stays
// counted while other users remain, and true is returned. When it is the only user left,
// RemoveDisplayUser calls `release` (UserMutex held), which ends it without counting it off, and
// the display can end. False when no other user remains or a spare is kept already: the caller
// ends its user as usual. TakeSpareDisplayUser makes the spare an ordinary user again.
bool KeepSpareDisplayUser(void (*release)());
void TakeSpareDisplayUser();

// Whether the loading thread has not been joined yet (tests).
bool DisplayDriverThreadRunning();

} // namespace platform
