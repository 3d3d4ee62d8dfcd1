// The GL driver loaded ahead: Mesa's driver and the LLVM it brings take some 80 ms to map,
// relocate and set up, which a program otherwise pays inside its first GL-capable window. When the
// first such window is asked for, a thread of its own starts a surfaceless EGL display (the same
// driver file and compiler as the window system's GL) while the display layer starts and the
// window is set up; the window joins that thread before it is made, so the driver is set up by one
// thread at a time, and every thread started is joined by the call that started it. Once the
// window system's GL holds the driver, the EGL display is terminated and libEGL let go of. A
// program that only asks about the screen loads nothing; no exit or fork handler is registered.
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

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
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

#if defined(VQ_PLATFORM_LSAN)
namespace {
// GCC's UndefinedBehaviorSanitizer is a run-time of its own beside AddressSanitizer's, and its start
// sets where its reports go (UBSAN_OPTIONS' log_path) through a function that resolves to
// AddressSanitizer's: its reports would reach standard error only, where a parent that keeps a
// child's output to itself loses them. Its own function is called here, so that its reports go
// where the others' do.
__attribute__((constructor)) void SendUndefinedBehaviourReportsToTheirFile()
{
    const char* options = std::getenv("UBSAN_OPTIONS");
    const char* found = nullptr;
    for (const char* at = options; at != nullptr && (at = std::strstr(at, "log_path=")) != nullptr; at += 9)
        if (at == options || std::strchr(" :,\t\n", at[-1]) != nullptr) found = at + 9;
    if (found == nullptr) return;
    const std::string path(found, std::strcspn(found, " :,\t\n"));
    void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (ubsan == nullptr) return;
    if (auto set = reinterpret_cast<void (*)(const char*)>(dlsym(ubsan, "__sanitizer_set_report_path")))
        set(path.c_str());
    dlclose(ubsan);
}
}  // namespace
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
// without the sanitizer, where the sanitizer sees only some of it: when a context goes, the driver
// destroys the mutexes and condition variables of its threads, which the sanitizer still sees in
// use. Those reports are left out by the driver's modules (a frame of one of the accesses, or the
// allocation of the memory, in the driver), never by a function name: a race whose stacks lie in
// the program alone, such as one of its own threads using a lock or a condition variable of the
// program's while another destroys it, is reported.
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

using QueryString = const char* (*)(EGLDisplay, EGLint);
using GetPlatformDisplay = EGLDisplay (*)(EGLenum, void*, const EGLAttrib*);
using Initialize = EGLBoolean (*)(EGLDisplay, EGLint*, EGLint*);
using Terminate = EGLBoolean (*)(EGLDisplay);

std::mutex g_driverMutex;
// Until joined (never destroyed with the process: a thread still joinable then would end it).
std::thread* g_loader = nullptr;
pid_t g_loaderProcess = 0;  // the process that started it (a child made by fork has none)
bool g_started = false;
// What the loading thread left: libEGL and the display it initialised, until they are let go of.
void* g_egl = nullptr;
EGLDisplay g_display = EGL_NO_DISPLAY;
Terminate g_terminate = nullptr;

// EGL through the loader's own lookups: libepoxy ends the process when a library it is asked
// for is missing, and a system without EGL simply has nothing to load ahead.
void LoadDriver()
{
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (egl == nullptr) {
        std::fprintf(stderr,
                     "Display: libEGL.so.1 could not be loaded: the first window takes longer to open, and SDL's "
                     "offscreen driver has no GL\n");
        return;
    }
    const auto queryString = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
    const auto getPlatformDisplay = reinterpret_cast<GetPlatformDisplay>(dlsym(egl, "eglGetPlatformDisplay"));
    const auto initialize = reinterpret_cast<Initialize>(dlsym(egl, "eglInitialize"));
    const auto terminate = reinterpret_cast<Terminate>(dlsym(egl, "eglTerminate"));
    const char* extensions = queryString != nullptr ? queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS) : nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay != nullptr && initialize != nullptr && terminate != nullptr && extensions != nullptr &&
        std::strstr(extensions, "EGL_MESA_platform_surfaceless") != nullptr) {
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (display != EGL_NO_DISPLAY && !initialize(display, &major, &minor)) display = EGL_NO_DISPLAY;
    }
    // Read by the thread that joins this one.
    g_egl = egl;
    g_display = display;
    g_terminate = terminate;
}

}  // namespace

void LoadDisplayDriverAhead()
{
    std::lock_guard<std::mutex> lock(g_driverMutex);
    if (g_started) return;
    g_started = true;
    try {
        g_loader = new std::thread(LoadDriver);
        g_loaderProcess = getpid();
    } catch (const std::system_error&) {
        // No thread: the first window loads the driver itself.
    }
}

void AwaitDisplayDriver()
{
    // A child made by fork has no loading thread to wait for.
    if (g_loaderProcess != 0 && g_loaderProcess != getpid()) return;
    std::lock_guard<std::mutex> lock(g_driverMutex);
    if (g_loader == nullptr || g_loader->get_id() == std::this_thread::get_id()) return;
    g_loader->join();
    delete g_loader;
    g_loader = nullptr;
}

void ReleaseDisplayDriver()
{
    AwaitDisplayDriver();
    if (g_loaderProcess != 0 && g_loaderProcess != getpid()) return;
    std::lock_guard<std::mutex> lock(g_driverMutex);
    // In sanitizer builds what the EGL driver kept is named by the leak checker, not lost with it.
    if (g_egl != nullptr) KeepDisplayLibrariesLoaded();
    if (g_display != EGL_NO_DISPLAY) g_terminate(g_display);
    g_display = EGL_NO_DISPLAY;
    if (g_egl != nullptr) dlclose(g_egl);
    g_egl = nullptr;
}

namespace {
int g_displayUsers = 0;
void (*g_releaseSpare)() = nullptr;  // set while a spare user is kept
}

void AddDisplayUser() { ++g_displayUsers; }

bool RemoveDisplayUser()
{
    if (g_displayUsers == 0) return false;
    --g_displayUsers;
    if (g_displayUsers == 1 && g_releaseSpare != nullptr) {
        void (*release)() = g_releaseSpare;
        g_releaseSpare = nullptr;
        --g_displayUsers;
        release();
    }
    return g_displayUsers == 0;
}

bool KeepSpareDisplayUser(void (*release)())
{
    if (g_releaseSpare != nullptr || g_displayUsers < 2) return false;
    g_releaseSpare = release;
    return true;
}

void TakeSpareDisplayUser() { g_releaseSpare = nullptr; }

bool DisplayDriverThreadRunning()
{
    std::lock_guard<std::mutex> lock(g_driverMutex);
    return g_loader != nullptr;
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
    // never unloaded. Each is marked once: every ended window and GL context (a device loss ends
    // one) comes here, and a mark that is there already needs no second open.
    static std::mutex mutex;
    static std::set<std::string> kept;
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& name : loaded)
        if (kept.count(name) == 0 && dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr)
            kept.insert(name);
#endif
}

}  // namespace platform
