// The system information written to the log at start-up, kept in the window settings
// (VqWindow.h) for the modules that read it.
#pragma once

namespace ViRez {

// Logs the library version, the processor count, the OS, the processor's features and speed;
// raises the timer resolution for the rest of the run. 0.
int Window_LogSystemInfo();
// Lowers the timer resolution the system information raised. 0.
int Window_EndSystemInfo();
// Logs the physical memory, total and available, and keeps both in the settings. 0.
int Window_LogMemoryStatus();
// The MMX flag the system information set from System_CpuHasMmx: 1 when the processor has MMX.
int System_IsMmxUsable();

}  // namespace ViRez
