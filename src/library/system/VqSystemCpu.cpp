// Processor identification: the MMX check, the feature level, vendor and brand, and the
// time-stamp counter's rate.
#include "system/VqSystemCpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VQ_HAS_CPUID 1
#else
#define VQ_HAS_CPUID 0
#endif

#include "memory/VqHelpers.h"
#include "system/VqSystem.h"

namespace ViRez {

int System_CpuHasMmx()
{
#if VQ_HAS_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid_max gives 0 when the instruction is absent or its highest leaf is 0.
    if (__get_cpuid_max(0, nullptr) == 0) return 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    // Bit 23 of leaf 1's EDX is the MMX flag.
    return (edx & (1u << 23)) != 0 ? 1 : 0;
#else
    return 0;
#endif
}

CPU_INFO System_IdentifyCpu()
{
    // Zeroed so that the 12 vendor bytes and 48 brand bytes copied below stay terminated in their
    // 13 and 49 byte arrays.
    CPU_INFO info = {};
#if VQ_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) return info;
    // The vendor text lies in EBX, EDX, ECX, in that order, hence b, d, c.
    Memory_Copy(info.Vendor, &b, 4);
    Memory_Copy(info.Vendor + 4, &d, 4);
    Memory_Copy(info.Vendor + 8, &c, 4);
    info.Level = 1;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) info.TimeStampCounter = (d >> 4) & 1;
    if (System_CpuHasMmx() != 0) {  // leaf 1 is there: d holds its feature word
        info.Level = 3;
        // The levels nest: SSE2 (bit 26) is looked at only when SSE (bit 25) is there, and neither
        // without MMX.
        if ((d >> 25) & 1) {
            info.Level = 4;
            if ((d >> 26) & 1) info.Level = 5;
        }
    }
    // The brand needs leaves 0x80000002 to 0x80000004; without them Brand stays empty.
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
        unsigned words[12];
        for (unsigned leaf = 0; leaf < 3; ++leaf)
            __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1], &words[leaf * 4 + 2],
                        &words[leaf * 4 + 3]);
        Memory_Copy(info.Brand, words, sizeof words);
    }
#endif
    return info;
}

// Busy-waits on the calling thread until the millisecond clock has advanced by 100.
uint64_t System_MeasureTimeStampTicks()
{
#if VQ_HAS_CPUID
    const int start = System_GetTimeMs();
    if (start < 0) return 0;
    const uint64_t first = __rdtsc();
    // The now >= start test ends the wait when the clock wraps to 0 or returns -1, which would
    // otherwise keep the difference negative.
    int now = start;
    while (now - start < 100 && now >= start) now = System_GetTimeMs();
    return __rdtsc() - first;
#else
    return 0;
#endif
}

}  // namespace ViRez
