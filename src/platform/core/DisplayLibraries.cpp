// The GL driver loaded ahead: Mesa's driver and the LLVM it brings take some 80 ms to map,
// relocate and set up, which a program otherwise pays inside its first GL-capable window. A
// thread of its own starts a surfaceless EGL display when the display layer starts (the same
// driver file and compiler as the window system's GL); the display is kept, so the driver stays
// mapped and the window system's GL finds it set up. A program that ends while the driver is being
// set up waits for it, the starting thread before any exit handler runs; a child made by fork has
// no loading thread and never waits.
//
// The display system's libraries under the sanitizers. ThreadSanitizer leaves out reports from
// inside the GL driver, whose threads synchronise in code it does not see. D-Bus and the GL
// driver (Mesa with LLVM) keep some memory of their own until the process ends, and the GL
// driver is unloaded when the last GL-capable window goes; what it kept would then be reported
// from an unknown module. In sanitizer builds those libraries stay loaded, and the leak checker
// leaves out memory that they alone allocated. Everything the program allocates, SDL's windows
// and renderers included, stays checked.
#include <dlfcn.h>
#include <epoxy/egl.h>
#include <link.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

namespace {

enum class DriverLoad { NotStarted, Running, Ended };

std::mutex g_driverMutex;
std::condition_variable g_driverEnded;
DriverLoad g_driverLoad = DriverLoad::NotStarted;

// EGL through the loader's own lookups: libepoxy ends the process when a library it is asked
// for is missing, and a system without EGL simply has nothing to load ahead.
void LoadDriver()
{
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (egl == nullptr) return;
    using QueryString = const char* (*)(EGLDisplay, EGLint);
    using GetPlatformDisplay = EGLDisplay (*)(EGLenum, void*, const EGLAttrib*);
    using Initialize = EGLBoolean (*)(EGLDisplay, EGLint*, EGLint*);
    const auto queryString = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
    const auto getPlatformDisplay = reinterpret_cast<GetPlatformDisplay>(dlsym(egl, "eglGetPlatformDisplay"));
    const auto initialize = reinterpret_cast<Initialize>(dlsym(egl, "eglInitialize"));
    if (queryString == nullptr || getPlatformDisplay == nullptr || initialize == nullptr) return;
    const char* extensions = queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (extensions == nullptr || std::strstr(extensions, "EGL_MESA_platform_surfaceless") == nullptr) return;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    // Kept initialised (and libEGL loaded) until the process ends.
    if (display != EGL_NO_DISPLAY) initialize(display, &major, &minor);
}

// The thread that started the load waits for it when it ends the process. Its thread-local objects
// go first at the end of the process, before any exit handler, among them those the driver itself
// registers while it is being set up, which must not run while that setup goes on.
struct ExitWait {
    ~ExitWait() { AwaitDisplayDriver(); }
};

// A child made by fork has no loading thread: it never waits for one.
void BeforeFork() { g_driverMutex.lock(); }
void AfterForkInParent() { g_driverMutex.unlock(); }
void AfterForkInChild()
{
    if (g_driverLoad == DriverLoad::Running) g_driverLoad = DriverLoad::Ended;
    g_driverMutex.unlock();
}

}  // namespace

void LoadDisplayDriverAhead()
{
    std::lock_guard<std::mutex> lock(g_driverMutex);
    if (g_driverLoad != DriverLoad::NotStarted) return;
    g_driverLoad = DriverLoad::Running;
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    // A program that ends while the driver is still being set up waits for it (the first
    // GL-capable window waits for it before that): the starting thread before every exit handler,
    // any other among them.
    static thread_local ExitWait exitWait;
    (void)exitWait;
    std::atexit(AwaitDisplayDriver);
    try {
        std::thread([] {
            LoadDriver();
            std::lock_guard<std::mutex> ended(g_driverMutex);
            g_driverLoad = DriverLoad::Ended;
            g_driverEnded.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        g_driverLoad = DriverLoad::Ended;  // no thread: the first window loads the driver itself
    }
}

void AwaitDisplayDriver()
{
    std::unique_lock<std::mutex> lock(g_driverMutex);
    g_driverEnded.wait(lock, [] { return g_driverLoad != DriverLoad::Running; });
}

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

}  // namespace platform
