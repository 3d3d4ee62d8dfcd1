// FindFirstFile / FindNextFile / FindClose: a folder's entries that match a pattern.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/KernelObject.h"
#include "core/PlatformPath.h"
#include "core/PlatformText.h"
#include "core/PlatformTime.h"

namespace platform {
namespace {

// The wildcards of a search pattern as Windows reads them: '*' followed by '.' stops before the
// name's last dot, '?' also matches nothing at a dot or the end of the name, and a '.' before a
// wildcard or at the end of the pattern also matches the end of the name ("*.*" matches "abc").
class Pattern {
public:
    explicit Pattern(std::u16string_view text)
    {
        // Each unit becomes one token, chosen by looking one unit ahead, with zero standing for
        // the end of the pattern. "*.txt" gives StarToDot and then Unit tokens for ".txt", since a
        // letter follows its dot; "*.*" gives StarToDot, DotOrEnd, Star.
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
            if (c == u'*')
                tokens_.push_back({next == u'.' ? Kind::StarToDot : Kind::Star, c});
            else if (c == u'?')
                tokens_.push_back({Kind::AnyOne, c});
            else if (c == u'.' && (next == u'*' || next == u'?' || next == u'\0'))
                tokens_.push_back({Kind::DotOrEnd, c});
            else
                tokens_.push_back({Kind::Unit, UpperUnit(c)});
        }
    }

    // The mutable fields are scratch space overwritten for each name, and name_ only views the
    // caller's text, so one Pattern must not match on two threads at once.
    bool Matches(std::u16string_view name) const
    {
        name_ = name;
        lastDot_ = name.rfind(u'.');
        // One cell per pair of token and name positions; both counts include the end position,
        // hence the + 1. The value -1 means not worked out yet.
        memo_.assign((tokens_.size() + 1) * (name.size() + 1), -1);
        return MatchAt(0, 0);
    }

private:
    enum class Kind { Star, StarToDot, AnyOne, DotOrEnd, Unit };
    struct Token {
        Kind kind;
        char16_t unit;
    };

    // Tells whether the tokens from t on match the name from n on. Several stars can reach the
    // same pair by many routes; the memo works each pair out once, which keeps the cost near
    // tokens times name length instead of exponential.
    bool MatchAt(size_t t, size_t n) const
    {
        // The reference survives the recursion below because memo_ is resized only in Matches.
        signed char& memo = memo_[t * (name_.size() + 1) + n];
        if (memo >= 0) return memo != 0;
        bool result = false;
        const bool atEnd = n == name_.size();
        if (t == tokens_.size()) {
            result = atEnd;
        } else {
            const Token& token = tokens_[t];
            switch (token.kind) {
            case Kind::Star:
                result = MatchAt(t + 1, n) || (!atEnd && MatchAt(t, n + 1));
                break;
            case Kind::StarToDot:
                // For "*.txt" and "a.b.txt" lastDot_ is 3, so the star can take "a.b" but not the
                // dot after it. Without a dot lastDot_ is npos, which n never equals, and the star
                // can run to the end.
                result = MatchAt(t + 1, n) || (!atEnd && n != lastDot_ && MatchAt(t, n + 1));
                break;
            case Kind::AnyOne:
                // Taking no character here lets "a?.txt" match "a.txt".
                if (atEnd || name_[n] == u'.')
                    result = MatchAt(t + 1, n);
                else
                    result = MatchAt(t + 1, n + 1);
                break;
            case Kind::DotOrEnd:
                result = atEnd ? MatchAt(t + 1, n) : (name_[n] == u'.' && MatchAt(t + 1, n + 1));
                break;
            case Kind::Unit:
                // The end test must come first, since name_[n] would lie outside the view there.
                result = !atEnd && UpperUnit(name_[n]) == token.unit && MatchAt(t + 1, n + 1);
                break;
            }
        }
        memo = result ? 1 : 0;
        return result;
    }

    std::vector<Token> tokens_;
    mutable std::u16string_view name_;
    mutable size_t lastDot_ = 0;
    mutable std::vector<signed char> memo_;
};

struct Entry {
    int rank;               // 0 ".", 1 "..", 2 every other name
    std::u16string upper;   // sort key
    std::string bytes;      // tie break: the name on disk
    WIN32_FIND_DATAW data;
};

// Holds a finished snapshot, so files created or deleted after Search do not change which entries
// the handle yields. The mutex guards next_ when several threads continue the same search.
class FindObject : public KernelObject {
public:
    explicit FindObject(std::vector<WIN32_FIND_DATAW> entries)
        : KernelObject(ObjectKind::Find), entries_(std::move(entries))
    {
    }

    // The next entry, for the narrow functions only those whose code page 932 name fits.
    bool Next(bool narrow, WIN32_FIND_DATAW& data, std::string& narrowName)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (next_ < entries_.size()) {
            const WIN32_FIND_DATAW& entry = entries_[next_++];
            if (narrow) {
                narrowName = Utf16ToCp932(WideView(entry.cFileName));
                // A name needs room for its terminating zero in MAX_PATH units. One that fits as
                // UTF-16 can still fail here: 130 two-byte characters make 260 bytes. Such an
                // entry is skipped, not cut short.
                if (narrowName.size() >= MAX_PATH) continue;
            }
            data = entry;
            return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<WIN32_FIND_DATAW> entries_;
    size_t next_ = 0;
};

// Looks the name up relative to the open folder and returns false if nothing can be read about it.
// wideName must be shorter than MAX_PATH, which Search checks beforehand.
bool FillEntry(int folder, const char* name, std::u16string_view wideName, WIN32_FIND_DATAW& data)
{
    struct stat status {};
    struct timespec created {};
    struct statx extended;
    // statx is tried first because struct stat has no creation time. When the file system reports
    // none, the status change time takes its place.
    if (statx(folder, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &extended) == 0) {
        status.st_mode = extended.stx_mode;
        status.st_size = static_cast<off_t>(extended.stx_size);
        status.st_atim = {static_cast<time_t>(extended.stx_atime.tv_sec), extended.stx_atime.tv_nsec};
        status.st_mtim = {static_cast<time_t>(extended.stx_mtime.tv_sec), extended.stx_mtime.tv_nsec};
        status.st_ctim = {static_cast<time_t>(extended.stx_ctime.tv_sec), extended.stx_ctime.tv_nsec};
        if (extended.stx_mask & STATX_BTIME)
            created = {static_cast<time_t>(extended.stx_btime.tv_sec), extended.stx_btime.tv_nsec};
        else
            created = status.st_ctim;
    } else if (fstatat(folder, name, &status, 0) == 0 || fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        created = status.st_ctim;
    } else {
        return false;
    }
    // Clearing also supplies the zero after cFileName, because copy below writes none, and leaves
    // a directory's size at 0.
    std::memset(&data, 0, sizeof data);
    const bool writable = faccessat(folder, name, W_OK, AT_EACCESS) == 0;
    data.dwFileAttributes = FileAttributesFromStat(status, writable);
    data.ftCreationTime = FileTimeFromTimespec(created);
    data.ftLastAccessTime = FileTimeFromTimespec(status.st_atim);
    data.ftLastWriteTime = FileTimeFromTimespec(status.st_mtim);
    if (!S_ISDIR(status.st_mode)) {
        const auto size = static_cast<ULONGLONG>(status.st_size);
        // The size is split into 32-bit halves: 5368709120 bytes (5 GiB) give high 1 and low
        // 1073741824.
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
    }
    wideName.copy(data.cFileName, wideName.size());
    return true;
}

// Lists the entries of the pattern's folder that match its last component, in order.
bool Search(std::u16string_view pattern, std::vector<WIN32_FIND_DATAW>& found)
{
    // The split falls just after the last separator, so "C:\data\*.csv" gives the folder
    // "C:\data\" and the pattern "*.csv".
    size_t split = pattern.size();
    while (split > 0 && !IsPathSeparator(pattern[split - 1])) --split;
    std::u16string folder(pattern.substr(0, split));
    std::u16string_view last = pattern.substr(split);
    if (split == 0) {
        if (last.size() >= 2 && last[1] == u':') {  // "Z:*.csv": the drive's current folder
            folder.assign(last.substr(0, 2));
            last.remove_prefix(2);
        } else {
            folder = u".";
        }
    }
    // Reached for an empty pattern, one that ends in a separator, or a bare "Z:".
    if (last.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }

    std::string linuxFolder;
    if (!ResolvePath(folder, PathPurpose::Existing, linuxFolder)) {
        // A missing folder is reported as a missing path, so callers can tell it from a folder
        // without matching entries.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    DIR* dir = opendir(linuxFolder.c_str());
    if (dir == nullptr) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(errno));
        return false;
    }

    const Pattern matcher(last);
    std::vector<Entry> entries;
    // Matching comes before FillEntry, so names that do not match cost no file system call. An
    // entry deleted since it was read makes FillEntry fail and is left out. Needs dir still open,
    // for dirfd.
    auto consider = [&](const char* name, int rank) {
        std::u16string wide = DiskNameToUtf16(name);
        if (wide.size() >= MAX_PATH || !matcher.Matches(wide)) return;
        Entry entry;
        if (!FillEntry(dirfd(dir), name, wide, entry.data)) return;
        entry.rank = rank;
        entry.upper.resize(wide.size());
        std::transform(wide.begin(), wide.end(), entry.upper.begin(), UpperUnit);
        entry.bytes = name;
        entries.push_back(std::move(entry));
    };
    // The root folder lists neither "." nor "..", like the root of a drive on Windows. Elsewhere
    // they too must match the pattern.
    if (linuxFolder != "/") {
        consider(".", 0);
        consider("..", 1);
    }
    while (dirent* item = readdir(dir)) {
        // Already considered above with their own ranks; without this they would appear twice.
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        consider(item->d_name, 2);
    }
    closedir(dir);

    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // readdir promises no order. Names that differ only in case, such as "A.txt" and "a.txt", have
    // equal keys on a case-sensitive disk, so the bytes decide and the order stays the same from
    // run to run.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.upper != b.upper) return a.upper < b.upper;
        return a.bytes < b.bytes;
    });
    found.clear();
    found.reserve(entries.size());
    for (const Entry& entry : entries) found.push_back(entry.data);
    return true;
}

// The name comes already converted from FindObject::Next, which guarantees it is shorter than
// MAX_PATH; the clearing supplies its terminating zero.
void ToNarrow(const WIN32_FIND_DATAW& wide, const std::string& name, WIN32_FIND_DATAA& narrow)
{
    std::memset(&narrow, 0, sizeof narrow);
    narrow.dwFileAttributes = wide.dwFileAttributes;
    narrow.ftCreationTime = wide.ftCreationTime;
    narrow.ftLastAccessTime = wide.ftLastAccessTime;
    narrow.ftLastWriteTime = wide.ftLastWriteTime;
    narrow.nFileSizeHigh = wide.nFileSizeHigh;
    narrow.nFileSizeLow = wide.nFileSizeLow;
    name.copy(narrow.cFileName, name.size());
}

HANDLE StartFind(std::u16string_view pattern, bool narrow, WIN32_FIND_DATAW& data, std::string& narrowName)
{
    std::vector<WIN32_FIND_DATAW> entries;
    if (!Search(pattern, entries)) return INVALID_HANDLE_VALUE;
    auto* find = new FindObject(std::move(entries));
    HANDLE handle = InsertHandle(find);
    // Search never succeeds with an empty list, so this fails only for a narrow search whose names
    // were all too long. The error is set after CloseHandle, which may set one of its own.
    if (!find->Next(narrow, data, narrowName)) {
        CloseHandle(handle);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Clears any error left by the steps above on the way to success.
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool ContinueFind(HANDLE handle, bool narrow, WIN32_FIND_DATAW& data, std::string& narrowName)
{
    // ReferenceHandle adds a reference, so a FindClose on another thread cannot delete the object
    // during Next. It also sets the error for a bad handle.
    ObjectRef<FindObject> find(ReferenceHandle(handle, ObjectKind::Find));
    if (!find) return false;
    if (!find->Next(narrow, data, narrowName)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    return true;
}

} // namespace
} // namespace platform

using namespace platform;

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string unused;
    return StartFind(WideView(pattern), false, *data, unused);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string unused;
    return ContinueFind(find, false, *data, unused) ? TRUE : FALSE;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    WIN32_FIND_DATAW wide;
    std::string name;
    HANDLE handle = StartFind(Cp932ToUtf16(pattern), true, wide, name);
    // wide and name are filled only on success; on failure the caller's data stays untouched.
    if (handle != INVALID_HANDLE_VALUE) ToNarrow(wide, name, *data);
    return handle;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data)
{
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WIN32_FIND_DATAW wide;
    std::string name;
    if (!ContinueFind(find, true, wide, name)) return FALSE;
    ToNarrow(wide, name, *data);
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    {
        // Refuses live handles of other kinds, which RemoveHandle alone would close. The inner
        // scope ends this temporary reference before the removal.
        ObjectRef<FindObject> object(ReferenceHandle(find, ObjectKind::Find));
        if (!object) return FALSE;
    }
    // Another thread may have closed the handle since the check above.
    if (!RemoveHandle(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
