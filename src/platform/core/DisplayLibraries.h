// The display system's libraries: the GL driver loaded ahead on a thread of its own while the
// program starts, and (sanitizer builds) the libraries loaded so far kept until the process ends,
// so that the leak checker can name them (core/DisplayLibraries.cpp).
#pragma once

namespace platform {

void KeepDisplayLibrariesLoaded();

// Starts loading the GL driver (and the compiler it brings) on a thread of its own, once per
// process; the display layer calls it when it starts, so that the loading runs beside whatever
// the program does before it makes its first GL-capable window. Does nothing where the system
// has no EGL with a surfaceless display. The driver stays loaded until the process ends.
void LoadDisplayDriverAhead();

// Waits until the loading started by LoadDisplayDriverAhead has ended (at once when none was
// started, and in a child made by fork, which has no loading thread). Called before the first GL-capable window or context is made, so that the driver is
// set up by one thread at a time, and before the process ends.
void AwaitDisplayDriver();

} // namespace platform
