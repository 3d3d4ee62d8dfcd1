// The desktop's list of top-level windows across processes, so that FindWindowW in a second
// instance finds the first. Each window is a small file named after its process and handle in
// a folder per user and desktop; the owning process holds an exclusive lock on it while the
// window lives, so the files of a process that died are recognised (no lock) and removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "PlatformTest.h"
#include "core/PlatformText.h"
#include "user32/User32Internal.h"

using namespace platform;

namespace {

// Publishes this process's windows as locked files and searches those of other processes.
// RegisterDesktopWindow writes a file and keeps its locked descriptor in g_entries; title updates
// go through that descriptor, and UnregisterDesktopWindow deletes the file and closes it.
// FindDesktopWindow and DesktopWindowAlive open files by name and let Held test the lock. This
// mutex guards g_entries and g_desktopName, so DesktopFolder must be called with it held.
std::mutex g_registryMutex;
std::string g_desktopName;  // set by the test interface
struct Entry {
    // Stays open while the window is registered, because closing it releases the lock that marks
    // the window as alive.
    int fd;
    std::string path;
};
std::map<HWND, Entry> g_entries;

// Replacing the slash, among others, keeps the name a single path component; the display ":0"
// becomes "_0".
std::string Sanitize(const std::string& name)
{
    std::string out;
    for (char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    return out.empty() ? "default" : out;
}

std::string DesktopFolder()
{
    std::string name = g_desktopName;
    if (name.empty()) {
        const char* env = std::getenv("VQ_PLATFORM_DESKTOP");
        const char* display = std::getenv("DISPLAY");
        // An empty variable counts as unset. For user 1000 with DISPLAY ":0" and no usable runtime
        // folder, the result is /tmp/vq-desktop-1000-_0.
        name = env != nullptr && *env ? env : display != nullptr && *display ? display : "default";
    }
    std::string base = "/tmp";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime && access(runtime, W_OK) == 0)
        base = runtime;
    const std::string folder = base + "/vq-desktop-" + std::to_string(getuid()) + "-" + Sanitize(name);
    mkdir(folder.c_str(), 0700);
    return folder;
}

// Process in decimal and handle in hexadecimal: 4242 and 0x10010 give "4242-10010".
// FindDesktopWindow parses this format, so the two must change together.
std::string EntryName(long pid, uint64_t handle)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%ld-%llx", pid, static_cast<unsigned long long>(handle));
    return buffer;
}

// The reader splits at the first newline, so a title may contain newlines but a class name must
// not.
std::string Content(const std::u16string& className, const std::u16string& title)
{
    return Utf16ToUtf8(className) + "\n" + Utf16ToUtf8(title);
}

// Whether another process holds the entry's lock; an entry nobody holds is removed.
bool Held(const std::string& path, int fd)
{
    // The shared lock fails while the owner has its exclusive one. Being shared, it lets two
    // searching processes test the same file without taking each other for the owner. If it is
    // granted, it lasts until the caller closes fd.
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        unlink(path.c_str());
        return false;
    }
    return true;
}

// Reads in steps of 512 bytes and stops once 4096 or more are collected, which bounds the work on
// an oversized file.
std::string ReadAll(int fd)
{
    std::string content;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && content.size() < 4096) content.append(buffer, static_cast<size_t>(n));
    return content;
}

} // namespace

namespace platform {

void RegisterDesktopWindow(HWND window, const std::u16string& className, const std::u16string& title)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    const std::string path = DesktopFolder() + "/" + EntryName(getpid(), reinterpret_cast<uintptr_t>(window));
    // The suffix also hides the unfinished file from FindDesktopWindow, whose pattern rejects
    // names with anything after the handle.
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Locked before it gets its name, so that nobody sees it unlocked.
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        unlink(temporary.c_str());
        return;
    }
    const std::string content = Content(className, title);
    if (write(fd, content.data(), content.size()) < 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        close(fd);
        unlink(temporary.c_str());
        return;
    }
    g_entries[window] = Entry{fd, path};
}

void UpdateDesktopWindowTitle(HWND window, const std::u16string& title)
{
    std::u16string className;
    {
        // The class name is needed because the file is rewritten whole. The window object is let
        // go before the registry mutex is taken.
        auto w = FindWindowObject(window);
        if (!w) return;
        className = w->windowClass->name;
    }
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = g_entries.find(window);
    if (it == g_entries.end()) return;
    const std::string content = Content(className, title);
    // The descriptor's own position is still behind the first write, so the text is written at an
    // explicit offset 0. Keeping the file and descriptor keeps the lock.
    if (ftruncate(it->second.fd, 0) == 0) (void)!pwrite(it->second.fd, content.data(), content.size(), 0);
}

void UnregisterDesktopWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = g_entries.find(window);
    if (it == g_entries.end()) return;
    // Deleted before the close releases the lock, so the name does not lead to an unlocked file.
    unlink(it->second.path.c_str());
    close(it->second.fd);
    g_entries.erase(it);
}

// A null class or title matches anything. pid and remote are written only on a match, and the
// first match in directory order wins.
bool FindDesktopWindow(const std::u16string* className, const std::u16string* title, long& pid, uint64_t& remote)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    const std::string folder = DesktopFolder();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    const long self = getpid();
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        long entryPid = 0;
        unsigned long long handle = 0;
        char rest = 0;
        // Exactly two conversions are wanted: "4242-10010" gives 2, while "4242-10010.new" also
        // fills rest and gives 3. This process's own windows are skipped.
        if (std::sscanf(entry->d_name, "%ld-%llx%c", &entryPid, &handle, &rest) != 2 || entryPid == self) continue;
        const std::string path = folder + "/" + entry->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (!Held(path, fd)) {
            close(fd);
            continue;
        }
        const std::string content = ReadAll(fd);
        close(fd);
        const size_t newline = content.find('\n');
        // Without a newline, the whole content is the class name and the caption is empty.
        const std::u16string cls = Utf8ToUtf16(content.substr(0, newline));
        const std::u16string caption = newline == std::string::npos ? u"" : Utf8ToUtf16(content.substr(newline + 1));
        if (className != nullptr && !EqualNoCase(cls, *className)) continue;
        if (title != nullptr && caption != *title) continue;
        pid = entryPid;
        remote = handle;
        found = true;
        break;
    }
    closedir(dir);
    return found;
}

bool DesktopWindowAlive(long pid, uint64_t remote)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    const std::string path = DesktopFolder() + "/" + EntryName(pid, remote);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool alive = Held(path, fd);
    close(fd);
    return alive;
}

} // namespace platform

void PlatformTest::SetDesktopName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_desktopName = name;
}
