// COM on the main thread, started once at start-up and ended at shutdown.
#pragma once

namespace ViRez {

// Starts COM in the single-threaded apartment: 0, also when it runs already; -1 when it fails.
int Window_InitializeCom();
// Ends COM when Window_InitializeCom started it. 0.
int Window_TerminateCom();

}  // namespace ViRez
