// Files, folders, the current and temporary folders and the program's path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "core/FolderListings.h"
#include "core/KernelObject.h"
#include "core/PlatformPath.h"
#include "core/PlatformText.h"
#include "core/PlatformTime.h"

namespace platform {
namespace {

// Access and share rights in one bit layout, so that a conflict is a simple mask test.
constexpr DWORD kRead = FILE_SHARE_READ;
constexpr DWORD kWrite = FILE_SHARE_WRITE;
constexpr DWORD kDelete = FILE_SHARE_DELETE;

// Names a file by device and inode rather than by path, so that hard links and different spellings
// of one path share the same entry in OpenFiles.
struct FileKey {
    dev_t device;
    ino_t inode;
    bool operator<(const FileKey& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

// What one handle does itself (access) and what it lets other handles do (share), both made of
// kRead, kWrite and kDelete.
struct OpenRights {
    DWORD access;
    DWORD share;
};

// The opens of one file within the process, for share modes and delete-on-close.
struct OpenFile {
    // One element per open handle; equal elements may occur more than once.
    std::vector<OpenRights> opens;
    bool deleteOnClose = false;   // some handle asked for it: delete with the last handle
    bool deletePending = false;   // such a handle was closed: no new opens
    // Linux path to unlink, set only by an open that asks for delete-on-close; the latest such
    // open replaces an earlier one.
    std::string path;
};

// Guards OpenFiles and each entry in it. As a function's static it is built at first use, whatever
// the order in which static objects start.
std::mutex& OpenFilesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Holds an entry only while the process has the file open: RegisterOpen adds it and the last
// FileObject to go erases it.
std::map<FileKey, OpenFile>& OpenFiles()
{
    static std::map<FileKey, OpenFile> files;
    return files;
}

// An open without read, write or delete access takes no part in sharing.
bool Conflicts(const OpenRights& a, const OpenRights& b)
{
    if (a.access == 0 || b.access == 0) return false;
    // The test runs both ways, since either side may forbid the other. With a first handle that
    // reads and shares reading (1, 1), a second that writes and shares both (2, 3) conflicts: 2 &
    // ~1 leaves 2.
    return (a.access & ~b.share) != 0 || (b.access & ~a.share) != 0;
}

// The object behind a file handle. It owns the descriptor and one element of the file's opens, and
// gives both back when destroyed. RegisterOpen must have succeeded with the same key and rights
// before one is made.
class FileObject : public KernelObject {
public:
    FileObject(int fd, FileKey key, OpenRights rights, bool deleteOnClose)
        : KernelObject(ObjectKind::File), fd_(fd), key_(key), rights_(rights), deleteOnClose_(deleteOnClose)
    {
    }

    ~FileObject() override
    {
        close(fd_);
        std::lock_guard<std::mutex> lock(OpenFilesMutex());
        auto it = OpenFiles().find(key_);
        if (it == OpenFiles().end()) return;
        OpenFile& file = it->second;
        // Elements with equal rights are interchangeable, so the first match is removed and the
        // search stops; going on would drop other handles' opens too.
        for (auto open = file.opens.begin(); open != file.opens.end(); ++open) {
            if (open->access == rights_.access && open->share == rights_.share) {
                file.opens.erase(open);
                break;
            }
        }
        // Set even while other handles remain: these go on working, but RegisterOpen refuses new
        // opens from now on.
        if (deleteOnClose_) file.deletePending = true;
        if (!file.opens.empty()) return;
        if (file.deleteOnClose) {
            struct stat status;
            // The path may by now name another file, after a rename or a replacement. Only the
            // file that was opened is removed, recognised by its device and inode; lstat keeps a
            // link from passing for its target.
            if (lstat(file.path.c_str(), &status) == 0 && status.st_dev == key_.device && status.st_ino == key_.inode)
                unlink(file.path.c_str());
        }
        // Ends the life of the entry that file refers to, so it has to stay the last step.
        OpenFiles().erase(it);
    }

    int Fd() const { return fd_; }
    bool CanRead() const { return (rights_.access & kRead) != 0; }
    bool CanWrite() const { return (rights_.access & kWrite) != 0; }

private:
    int fd_;
    FileKey key_;
    OpenRights rights_;
    bool deleteOnClose_;
};

// Refuses the open (ERROR_SHARING_VIOLATION, or ERROR_ACCESS_DENIED for a file waiting to be
// deleted) or records it.
bool RegisterOpen(FileKey key, OpenRights rights, bool deleteOnClose, const std::string& path)
{
    // The check and the recording share one lock; otherwise two threads could both pass the check
    // and then hold conflicting opens.
    std::lock_guard<std::mutex> lock(OpenFilesMutex());
    OpenFile& file = OpenFiles()[key];
    if (file.deletePending) {
        if (file.opens.empty()) OpenFiles().erase(key);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    for (const OpenRights& other : file.opens) {
        if (Conflicts(rights, other)) {
            if (file.opens.empty()) OpenFiles().erase(key);
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    // Reached only after every existing open has been checked, so a refused open leaves no trace
    // among them. The FileObject made afterwards removes this element.
    file.opens.push_back(rights);
    if (deleteOnClose) {
        file.deleteOnClose = true;
        file.path = path;
    }
    return true;
}

// Whether the file may be deleted now: every open of it must share deletion.
bool MayDelete(const struct stat& status)
{
    std::lock_guard<std::mutex> lock(OpenFilesMutex());
    auto it = OpenFiles().find(FileKey{status.st_dev, status.st_ino});
    // No entry means that this process does not have the file open. Opens by other processes are
    // not seen here.
    if (it == OpenFiles().end()) return true;
    for (const OpenRights& other : it->second.opens)
        if (other.access != 0 && (other.share & kDelete) == 0) return false;
    return true;
}

bool IsWritable(const std::string& path)
{
    // AT_EACCESS asks with the effective user and group, the ones open itself uses; plain access
    // would ask with the real ones.
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Calls the wide form of a function with a code page 932 path; a null path stays null, for the
// wide form to refuse.
template <class Function, class... Args>
auto WithWidePath(LPCSTR path, Function function, Args... args)
{
    // Keeps the converted text alive for the length of the call, so the function called must not
    // hold on to the pointer.
    const std::u16string wide = path != nullptr ? Cp932ToUtf16(path) : std::u16string();
    return function(path != nullptr ? wide.c_str() : nullptr, args...);
}

// The Linux path of a path argument; a null path is ERROR_INVALID_PARAMETER.
bool ResolveArgument(LPCWSTR path, PathPurpose purpose, std::string& linuxPath)
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return ResolvePath(WideView(path), purpose, linuxPath);
}

// Looks a file handle up; null with ERROR_INVALID_HANDLE when it is not one.
ObjectRef<FileObject> FileFromHandle(HANDLE handle)
{
    return ObjectRef<FileObject>(ReferenceHandle(handle, ObjectKind::File));
}

// Works out the absolute target first and moves only once it is known to be valid, so a refused
// seek leaves both the file position and the caller's position variable as they were.
bool SeekTo(FileObject* file, LONGLONG distance, DWORD method, LONGLONG& position)
{
    LONGLONG base = 0;
    if (method == FILE_CURRENT) {
        off_t current = lseek(file->Fd(), 0, SEEK_CUR);
        if (current < 0) {
            SetLastError(ErrnoToError(errno));
            return false;
        }
        base = current;
    } else if (method == FILE_END) {
        struct stat status;
        if (fstat(file->Fd(), &status) != 0) {
            SetLastError(ErrnoToError(errno));
            return false;
        }
        base = status.st_size;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    LONGLONG target;
    // The sum is checked because signed overflow is undefined in C++; from base 100, a distance of
    // the largest LONGLONG would overflow.
    if (__builtin_add_overflow(base, distance, &target)) {
        SetLastError(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
        return false;
    }
    // From position 10 a distance of -20 gives -10, which is refused. A target past the end is
    // accepted, and the file does not grow until something is written there or SetEndOfFile is
    // called.
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    if (lseek(file->Fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(ErrnoToError(errno));
        return false;
    }
    position = target;
    return true;
}

} // namespace
} // namespace platform

using namespace platform;

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    // The dispositions are consecutive numbers from CREATE_NEW to TRUNCATE_EXISTING, so two
    // comparisons cover them.
    if (path == nullptr || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Only the generic rights are looked at here. The same two flags choose the open mode and
    // later the rights that ReadFile and WriteFile check.
    const bool read = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool write = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    const bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (disposition == TRUNCATE_EXISTING && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    const bool creating = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    // Linux has no open without access, so a request with neither right opens O_RDONLY. Its handle
    // still records no read right, and ReadFile refuses it.
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    // Matters only when the file is created, and the umask narrows it further. A new read-only
    // file can still be written through the handle that created it, since the mode applies to
    // later opens.
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd = -1;
    bool existed = false;
    // An existing file is opened by its path as written first: where that succeeds, the lookup
    // without regard to case would have given the same path, and the open walked it once. Where
    // its folder's kept listing lacks the name as written, the lookup comes first instead: one stat
    // of the folder then answers a missing name, as most of a file layer's archive candidates are.
    const std::u16string_view wide = WideView(path);
    std::string linuxPath;
    // The dispositions that may create skip this first try and go straight to ResolvePath with the
    // Create purpose.
    if (!creating) {
        if (!WrittenPath(wide, linuxPath)) return INVALID_HANDLE_VALUE;
        if (ListingLacksName(linuxPath)) {
            std::string resolved;
            bool writtenMissing = false;
            if (ResolveWrittenPath(wide, linuxPath, PathPurpose::Existing, resolved, &writtenMissing))
                linuxPath = std::move(resolved);
            else if (writtenMissing)
                return INVALID_HANDLE_VALUE;  // as the open of the written path would have failed
        }
        fd = open(linuxPath.c_str(), flags);
        existed = fd >= 0;
    }
    // Only a missing name is worth the lookup without regard to case. After another error, such as
    // EACCES, linuxPath stays as it is and the open below fails again, which sets the errno to
    // report.
    if (fd < 0 && (creating || errno == ENOENT || errno == ENOTDIR) &&
        !ResolvePath(wide, creating ? PathPurpose::Create : PathPurpose::Existing, linuxPath))
        return INVALID_HANDLE_VALUE;

    if (fd >= 0) {
        // opened as written
    } else if (disposition == CREATE_NEW) {
        // O_EXCL makes the test and the creation one step, so of two callers only one gets the
        // file.
        fd = open(linuxPath.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd < 0) {
            SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(errno));
            return INVALID_HANDLE_VALUE;
        }
    } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        // Reached when the first open failed: tries the path the lookup found, or repeats the
        // written one for its error.
        fd = open(linuxPath.c_str(), flags);
        existed = true;
    } else {
        // Tell an existing file from a new one (the result differs), also against a race.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            fd = open(linuxPath.c_str(), flags);
            if (fd >= 0) {
                existed = true;
                break;
            }
            // Only a missing file leads on to creation; a file that exists but cannot be opened
            // ends the loop with its own error.
            if (errno != ENOENT) break;
            fd = open(linuxPath.c_str(), flags | O_CREAT | O_EXCL, mode);
            // EEXIST here means another process made the file between the two opens, so the next
            // round opens it as an existing one. A successful creation ends the loop with existed
            // still false. After eight lost rounds the EEXIST is reported.
            if (fd < 0 && errno != EEXIST) break;
        }
    }
    if (fd < 0) {
        SetLastError(ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
    }

    // Taken from the descriptor, not the path, so the key and size belong to the file actually
    // opened even if the path has changed hands since.
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);  // a folder is no file
        return INVALID_HANDLE_VALUE;
    }

    // Delete-on-close counts as delete access, so it conflicts with any handle that takes part in
    // sharing and does not share deletion.
    OpenRights rights{(read ? kRead : 0u) | (write ? kWrite : 0u) | (deleteOnClose ? kDelete : 0u),
                      shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)};
    FileKey key{status.st_dev, status.st_ino};
    // On refusal no FileObject exists yet, so the descriptor has to be closed here.
    if (!RegisterOpen(key, rights, deleteOnClose, linuxPath)) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // The object owns the fd and the registration from here on.
    HANDLE handle = InsertHandle(new FileObject(fd, key, rights, deleteOnClose));

    // Truncation waits until the open is registered, instead of passing O_TRUNC to open: an open
    // refused for sharing must not empty a file that another handle is using.
    const bool truncating = disposition == TRUNCATE_EXISTING || (disposition == CREATE_ALWAYS && existed);
    if (truncating && status.st_size != 0) {
        // CREATE_ALWAYS is allowed without write access, but ftruncate needs a descriptor open for
        // writing; that case truncates by path.
        int result = write ? ftruncate(fd, 0) : truncate(linuxPath.c_str(), 0);
        if (result != 0) {
            // Saved first, because closing the handle may change errno and the last error.
            // CloseHandle also gives back the descriptor and the registration.
            DWORD error = ErrnoToError(errno);
            CloseHandle(handle);
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Success sets the last error too: with CREATE_ALWAYS and OPEN_ALWAYS it is how the caller
    // tells an existing file from a new one.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    return WithWidePath(path, CreateFileW, access, shareMode, attributes, disposition, flagsAndAttributes, templateFile);
}

// Reads until the request is filled or the file ends, since one read may return less than asked.
// The end of the file is a success with a smaller count: 100 bytes asked for with 30 left gives 30
// and TRUE, and the next call gives 0 and TRUE.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    if (bytesRead != nullptr) *bytesRead = 0;
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    // Overlapped reads are refused. A null buffer passes only for a request of zero bytes, which
    // never touches it.
    if (overlapped != nullptr || (buffer == nullptr && bytesToRead != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->CanRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto* out = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        ssize_t count = read(file->Fd(), out + done, bytesToRead - done);
        if (count < 0) {
            // A signal that arrives before any data is no error; the read is simply repeated.
            if (errno == EINTR) continue;
            // Bytes read before the error are in the buffer and the file position has moved past
            // them, so the count is reported along with the failure.
            if (bytesRead != nullptr) *bytesRead = done;
            SetLastError(errno == EIO ? ERROR_READ_FAULT : ErrnoToError(errno));
            return FALSE;
        }
        if (count == 0) break;
        done += static_cast<DWORD>(count);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    if (bytesWritten != nullptr) *bytesWritten = 0;
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && bytesToWrite != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Checked against the rights recorded at opening, so that the answer is ERROR_ACCESS_DENIED
    // and not whatever EBADF would map to.
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    // A single write may take only part of the data, for example when the disk is nearly full; the
    // loop then offers the rest, and the next write either goes on or gives the error to report.
    while (done < bytesToWrite) {
        ssize_t count = write(file->Fd(), in + done, bytesToWrite - done);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (bytesWritten != nullptr) *bytesWritten = done;
            SetLastError(ErrnoToError(errno));
            return FALSE;
        }
        done += static_cast<DWORD>(count);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD moveMethod)
{
    auto file = FileFromHandle(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With a high part the two halves form one signed 64-bit distance. The low half goes through
    // DWORD so that its sign does not spread into the high half: high -1 and low -1 give -1, while
    // high 0 and low -1 give 4294967295.
    LONGLONG move = distanceHigh == nullptr
                        ? static_cast<LONGLONG>(distance)
                        : static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                static_cast<DWORD>(distance));
    // An unknown move method skips this branch and is refused by SeekTo below.
    if (distanceHigh == nullptr && moveMethod <= FILE_END) {
        // Without a high part the new position must fit the 32-bit result.
        LONGLONG position;
        // SeekTo moves before the size of the result can be judged, so the old position is kept to
        // go back to.
        off_t saved = lseek(file->Fd(), 0, SEEK_CUR);
        if (!SeekTo(file.get(), move, moveMethod, position)) return INVALID_SET_FILE_POINTER;
        if (position > 0xFFFFFFFFLL) {
            lseek(file->Fd(), saved, SEEK_SET);
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
        // This position is a valid one but looks the same as INVALID_SET_FILE_POINTER; the cleared
        // last error tells the caller that the call succeeded.
        if (position == 0xFFFFFFFFLL) SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(position);
    }
    LONGLONG position;
    if (!SeekTo(file.get(), move, moveMethod, position)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(position >> 32);
    // The low half alone can equal the failure value, as at position 0x1FFFFFFFF, so success is
    // marked in the same way.
    if (static_cast<DWORD>(position) == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod)
{
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    LONGLONG position;
    // The caller's newPosition is written only after a successful move.
    if (!SeekTo(file.get(), distance.QuadPart, moveMethod, position)) return FALSE;
    if (newPosition != nullptr) newPosition->QuadPart = position;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh)
{
    auto file = FileFromHandle(handle);
    if (!file) return INVALID_FILE_SIZE;
    struct stat status;
    if (fstat(file->Fd(), &status) != 0) {
        SetLastError(ErrnoToError(errno));
        return INVALID_FILE_SIZE;
    }
    // The size is split into halves: 5 GiB is 0x140000000, so the high part is 1 and the result
    // 0x40000000. A caller that passes no sizeHigh gets the low half with no sign that more was
    // cut off.
    const auto size = static_cast<ULONGLONG>(status.st_size);
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
    // A low half of 0xFFFFFFFF is also the failure value; the cleared last error tells the two
    // apart.
    if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size)
{
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat status;
    if (fstat(file->Fd(), &status) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    size->QuadPart = status.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle)
{
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The current position becomes the new size: at 10 a file of 50 bytes is cut to 10, and at 80
    // it grows to 80 with zeros in the gap. The position itself does not move.
    off_t position = lseek(file->Fd(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->Fd(), position) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle)
{
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // EINVAL and EROFS mean that the descriptor's file does not support syncing, so there is
    // nothing to flush and the call counts as a success.
    if (fsync(file->Fd()) != 0 && errno != EINVAL && errno != EROFS) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path)
{
    std::string linuxPath;
    if (!ResolveArgument(path, PathPurpose::Existing, linuxPath)) return FALSE;
    struct stat status;
    // Like unlink below, lstat acts on a link itself, so a link to a folder is deleted as a file
    // and its target stays.
    if (lstat(linuxPath.c_str(), &status) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    if (S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Linux would unlink an open file without complaint, so the share modes are enforced here.
    // When all opens share deletion, the name goes at once and their handles keep working.
    if (!MayDelete(status)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(linuxPath.c_str()) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path)
{
    return WithWidePath(path, DeleteFileW);
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags)
{
    std::string from, to;
    // Both paths are resolved before anything on disk is touched. The target need not exist, hence
    // the Create purpose.
    if (!ResolveArgument(existing, PathPurpose::Existing, from) || !ResolveArgument(target, PathPurpose::Create, to))
        return FALSE;
    struct stat status;
    // rename replaces an existing file silently, so without the flag the target has to be looked
    // for first. No other flag is read.
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && lstat(to.c_str(), &status) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags)
{
    // WithWidePath converts only the first path, so the second is converted here and kept alive
    // until the call returns. A null target stays null for MoveFileExW to refuse.
    const std::u16string wideTarget = target != nullptr ? Cp932ToUtf16(target) : std::u16string();
    return WithWidePath(existing, MoveFileExW, target != nullptr ? wideTarget.c_str() : nullptr, flags);
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES)
{
    std::string linuxPath;
    if (!ResolveArgument(path, PathPurpose::Create, linuxPath)) return FALSE;
    if (mkdir(linuxPath.c_str(), 0777) != 0) {
        // For mkdir, ENOENT means that a parent folder is missing, not a file.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes)
{
    return WithWidePath(path, CreateDirectoryW, attributes);
}

BOOL RemoveDirectoryW(LPCWSTR path)
{
    std::string linuxPath;
    if (!ResolveArgument(path, PathPurpose::Existing, linuxPath)) return FALSE;
    if (rmdir(linuxPath.c_str()) != 0) {
        // POSIX lets rmdir report a folder with contents as EEXIST, which here must not be taken
        // for a name that already exists.
        SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    std::string linuxPath;
    if (!ResolveArgument(path, PathPurpose::Existing, linuxPath)) return INVALID_FILE_ATTRIBUTES;
    struct stat status;
    // Follows links, so the attributes are those of the target, and a link that leads nowhere
    // counts as missing.
    if (stat(linuxPath.c_str(), &status) != 0) {
        SetLastError(ErrnoToError(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return FileAttributesFromStat(status, IsWritable(linuxPath));
}

BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    if (level != GetFileExInfoStandard || information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string linuxPath;
    if (!ResolveArgument(path, PathPurpose::Existing, linuxPath)) return FALSE;
    struct stat status;
    if (stat(linuxPath.c_str(), &status) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    // Clears the size fields too, which are not set for a folder and so read as 0.
    std::memset(data, 0, sizeof *data);
    // A folder's attributes do not depend on whether it can be written.
    data->dwFileAttributes = FileAttributesFromStat(status, !S_ISDIR(status.st_mode) && IsWritable(linuxPath));
    // struct stat has no time of birth, so the time of the last inode change is given; it moves
    // when the file's mode, name or contents change.
    data->ftCreationTime = FileTimeFromTimespec(status.st_ctim);
    data->ftLastAccessTime = FileTimeFromTimespec(status.st_atim);
    data->ftLastWriteTime = FileTimeFromTimespec(status.st_mtim);
    if (!S_ISDIR(status.st_mode)) {
        const auto size = static_cast<ULONGLONG>(status.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path)
{
    return WithWidePath(path, GetFileAttributesW);
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    // Asked on every open of the library's file layer: a current directory of plain ASCII (the
    // usual case) goes straight into the buffer. getcwd's answer is canonical (no doubled or
    // trailing '/' but the root's), so its Windows form is "Z:" and the path with '\'.
    char ascii[1024];
    // Fails when the path does not fit the array, among other reasons; the general way below then
    // answers.
    if (getcwd(ascii, sizeof ascii) != nullptr) {
        size_t length = 0;
        bool plain = true;
        for (; ascii[length] != 0; ++length) plain = plain && static_cast<unsigned char>(ascii[length]) < 0x80;
        if (plain && ascii[0] == '/') {
            // The root is "Z:\", 3 units; otherwise two units for "Z:" come before the path, so
            // "/home/a" with 7 characters gives "Z:\home\a" with 9.
            const DWORD units = static_cast<DWORD>(length == 1 ? 3 : 2 + length);
            // The two results differ by the terminator: a buffer too small gets the size needed
            // including it, 10 in that example, and a filled one gets the length without it, 9. A
            // size of 9 is therefore still too small.
            if (buffer == nullptr || size <= units) return units + 1;
            buffer[0] = u'Z';
            buffer[1] = u':';
            for (size_t i = 0; i < length; ++i)
                buffer[2 + i] = ascii[i] == '/' ? u'\\' : static_cast<char16_t>(ascii[i]);
            buffer[units] = 0;
            return units;
        }
    }
    std::string current;
    if (!CurrentLinuxDirectory(current)) return 0;
    return CopyToBuffer(ToWindowsPath(current), size, buffer);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    std::string current;
    if (!CurrentLinuxDirectory(current)) return 0;
    // Converted before it is measured, so the length is in code page 932 bytes and not in UTF-16
    // units.
    return CopyToBuffer(Utf16ToCp932(ToWindowsPath(current)), size, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR path)
{
    std::string linuxPath;
    if (!ResolveArgument(path, PathPurpose::Existing, linuxPath)) return FALSE;
    struct stat status;
    // Picks out an existing path that is no folder, to give it ERROR_DIRECTORY. When stat itself
    // fails, chdir is left to fail and supply the error.
    if (stat(linuxPath.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (chdir(linuxPath.c_str()) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    return WithWidePath(path, SetCurrentDirectoryW);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    const char* folder = getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative is passed over in favour of /tmp.
    std::string linuxPath = (folder != nullptr && folder[0] == '/') ? folder : "/tmp";
    std::u16string path = ToWindowsPath(linuxPath);
    // The result ends in exactly one added '\' where it had none, so that callers can append a
    // file name directly: "/tmp" gives "Z:\tmp\".
    if (path.back() != u'\\') path += u'\\';
    return CopyToBuffer(path, size, buffer);
}

// Builds folder, up to three characters of prefix, a hexadecimal number and ".TMP". With a unique
// number of 0 it also creates the file, to reserve the name.
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR tempFileName)
{
    if (folder == nullptr || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base(WideView(folder));
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
    base += WideView(prefix).substr(0, 3);

    auto build = [&](UINT number) {
        static const char16_t kDigits[] = u"0123456789ABCDEF";
        std::u16string hex;
        // Digits come out lowest first and are put in front: 26 gives "A", then "1A". The loop
        // runs at least once, so 0 becomes "0" and not an empty text.
        do {
            hex.insert(hex.begin(), kDigits[number & 15]);
            number >>= 4;
        } while (number != 0);
        return base + hex + u".TMP";
    };
    auto store = [&](const std::u16string& name) {
        // The caller's buffer is taken to hold MAX_PATH units, so the name must leave one for the
        // terminator. A longer name leaves the buffer untouched.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        name.copy(tempFileName, name.size());
        tempFileName[name.size()] = 0;
        return true;
    };

    // A given number only forms the name; no file is created or looked for. Just the low 16 bits
    // appear in it, while the result is the whole number: 0x12345 gives "2345.TMP" and returns
    // 0x12345.
    if (unique != 0) return store(build(unique & 0xFFFF)) ? unique : 0;

    // Start somewhere that differs between processes and calls, then count up.
    static unsigned s_counter = 0;
    UINT start = static_cast<UINT>((static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(time(nullptr)) +
                                    __atomic_fetch_add(&s_counter, 1u, __ATOMIC_RELAXED) * 257u) &
                                   0xFFFF);
    for (UINT attempt = 0; attempt < 0x10000; ++attempt) {
        UINT number = (start + attempt) & 0xFFFF;
        // 0 is the failure result, so it cannot serve as a number.
        if (number == 0) continue;
        const std::u16string name = build(number);
        if (!store(name)) return 0;
        // CREATE_NEW fails if the name is taken, so two callers cannot be given the same one. The
        // empty file is left in place after its handle is closed.
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        DWORD error = GetLastError();
        // Only a taken name is worth another number. Other errors, such as a missing folder, would
        // meet each attempt alike, so the last error is left for the caller.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    // Answers only for the program itself, given as null or by its own handle.
    if (module != nullptr && module != GetModuleHandleW(nullptr)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string program(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", program.data(), program.size());
        if (length < 0) {
            SetLastError(ErrnoToError(errno));
            return 0;
        }
        // readlink cuts a long path silently and adds no terminator. A result that fills the
        // buffer may have been cut, so the buffer doubles, from 256 to 512 and so on, until there
        // is room to spare.
        if (static_cast<size_t>(length) < program.size()) {
            program.resize(static_cast<size_t>(length));
            break;
        }
        program.resize(program.size() * 2);
    }
    const std::u16string path = ToWindowsPath(program);
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Strictly less, because the terminator needs a place too.
    if (path.size() < size) {
        path.copy(buffer, path.size());
        buffer[path.size()] = 0;
        return static_cast<DWORD>(path.size());
    }
    // A path that does not fit is cut but still terminated: 20 units into a buffer of 10 gives 9
    // units and the terminator, and the result is 10, the buffer's size.
    path.copy(buffer, size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}
