// The display system's libraries under the leak checker of sanitizer builds. D-Bus and the GL
// driver (Mesa with LLVM) keep some memory of their own until the process ends, and the GL
// driver is unloaded when the last GL-capable window goes; what it kept would then be reported
// from an unknown module. In sanitizer builds those libraries stay loaded, and the leak checker
// leaves out memory that they alone allocated. Everything the program allocates, SDL's windows
// and renderers included, stays checked.
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#include "core/DisplayLibraries.h"

#if defined(__SANITIZE_ADDRESS__)
#define VQ_PLATFORM_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_PLATFORM_LSAN 1
#endif
#endif

#if defined(VQ_PLATFORM_LSAN)
// Read by LeakSanitizer at the end of the process, whichever way the program was started.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libLLVM\n"
           "leak:_dri.so\n"
           "leak:libgallium\n"
           "leak:libGLX_mesa.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libglapi.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
#define VQ_PLATFORM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VQ_PLATFORM_TSAN 1
#endif
#endif

#if defined(VQ_PLATFORM_TSAN)
// Read by ThreadSanitizer. The GL driver (llvmpipe) synchronises its own threads in code built
// without the sanitizer, where the sanitizer sees only some of it: reports from inside the
// driver are left out.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:_dri.so\n"
           "race:libgallium\n"
           "mutex:_dri.so\n"
           "mutex:libgallium\n";
}
#endif

namespace platform {

void KeepDisplayLibrariesLoaded()
{
#if defined(VQ_PLATFORM_LSAN)
    std::vector<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* names) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
            return 0;
        },
        &loaded);
    // The loader's lock is not held here; each library already loaded becomes one that is
    // never unloaded.
    for (const std::string& name : loaded) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

} // namespace platform
