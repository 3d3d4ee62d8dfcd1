// Processor identification: the one MMX check of the library, the feature level, vendor and
// brand strings, and the time-stamp counter's rate.
#pragma once

#include <cstdint>

namespace ViRez {

struct CPU_INFO {
    int Level;  // 0 no identification, 1 without MMX, 3 MMX, 4 + SSE, 5 + SSE2
    int TimeStampCounter;
    char Vendor[13];
    char Brand[49];
};

// 1 when the processor identification instruction is there, its highest leaf is not 0 and leaf 1
// reports MMX; else 0.
int System_CpuHasMmx();
// The processor's feature level (its MMX step is System_CpuHasMmx), vendor and brand.
CPU_INFO System_IdentifyCpu();
// Counter ticks over 100 ms of the millisecond clock, or 0 without a time-stamp counter.
uint64_t System_MeasureTimeStampTicks();

}  // namespace ViRez
