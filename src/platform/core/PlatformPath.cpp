// Platform paths to Linux paths and back: drive Z:, either separator, the search without regard to
// case for a name that does not exist as written; errno and stat results in the platform's terms.
#include "core/PlatformPath.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "core/FolderListings.h"
#include "core/PlatformText.h"

namespace platform {
namespace {

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A character Windows refuses in a file name.
inline bool IsRefusedInName(char16_t c)
{
    if (c < 0x20) return true;
    switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*':
        return true;
    default:
        return false;
    }
}

bool IsValidName(std::u16string_view name)
{
    for (char16_t c : name)
        if (IsRefusedInName(c)) return false;
    return true;
}

bool AllDots(std::u16string_view name)
{
    return name.find_first_not_of(u'.') == std::u16string_view::npos;
}

std::string Join(const std::vector<std::string>& components, size_t count)
{
    if (count == 0) return "/";
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        path += '/';
        path += components[i];
    }
    return path;
}

// Looks for the entry of a folder that equals name without regard to case. With several, the
// one whose bytes sort first, so that the choice does not depend on the folder's order.
// Returns 0 and the name, ENOENT, or the errno of reading the folder.
int FindNoCase(const std::string& folder, const std::string& name, bool wantFolder, std::string& found)
{
    ListedName listed = FindInFolder(folder, name, wantFolder);
    if (listed.error == 0) found = std::move(listed.found);
    return listed.error;
}

} // namespace

bool CurrentLinuxDirectory(std::string& path)
{
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            path.assign(buffer.c_str());
            return true;
        }
        if (errno != ERANGE) {
            SetLastError(ErrnoToError(errno));
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool NormalizePath(std::u16string_view path, std::vector<std::string>& components)
{
    components.clear();
    // "\\?\" only asks Windows not to parse the rest; the rest is a plain path here.
    if (path.size() >= 4 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && path[2] == u'?' &&
        IsPathSeparator(path[3]))
        path.remove_prefix(4);
    else if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        SetLastError(ERROR_PATH_NOT_FOUND);  // network shares and devices do not exist here
        return false;
    }
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }

    bool absolute = false;
    if (path.size() >= 2 && path[1] == u':' && IsAsciiLetter(path[0])) {
        if (UpperUnit(path[0]) != u'Z') {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        path.remove_prefix(2);
        absolute = !path.empty() && IsPathSeparator(path[0]);
    } else {
        absolute = IsPathSeparator(path[0]);
    }

    if (!absolute) {
        std::string current;
        if (!CurrentLinuxDirectory(current)) return false;
        size_t start = 0;
        while (start < current.size()) {
            size_t end = current.find('/', start);
            if (end == std::string::npos) end = current.size();
            if (end > start) components.emplace_back(current, start, end - start);
            start = end + 1;
        }
    }

    std::vector<std::u16string_view> segments;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = start;
        while (end < path.size() && !IsPathSeparator(path[end])) ++end;
        if (end > start) segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    const bool endsWithSeparator = !path.empty() && IsPathSeparator(path.back());

    for (size_t i = 0; i < segments.size(); ++i) {
        std::u16string_view segment = segments[i];
        if (segment == u".") continue;
        if (segment == u"..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        if (i + 1 == segments.size() && !endsWithSeparator) {
            // The last name loses all its trailing dots and spaces.
            while (!segment.empty() && (segment.back() == u'.' || segment.back() == u' '))
                segment.remove_suffix(1);
        } else if (!AllDots(segment) && segment.size() >= 2 && segment.back() == u'.' &&
                   segment[segment.size() - 2] != u'.') {
            segment.remove_suffix(1);  // "foo.\\" is "foo\\"
        }
        if (segment.empty()) continue;
        if (!IsValidName(segment)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        components.push_back(Utf16ToDiskName(segment));
    }
    return true;
}

namespace {

// The Linux path of an absolute path ("Z:\\..." or "\\...") of plain ASCII names that
// NormalizePath would take as they are (none ends in a dot or a space, none holds a character Windows
// refuses): the same text with '/' for each run of separators. False for any other path.
bool PlainAbsolutePath(std::u16string_view path, std::string& linuxPath)
{
    size_t at = 0;
    if (path.size() >= 3 && (path[0] | 0x20) == u'z' && path[1] == u':' && IsPathSeparator(path[2])) at = 2;
    else if (path.empty() || !IsPathSeparator(path[0]) || (path.size() >= 2 && IsPathSeparator(path[1]))) return false;
    // Every unit gives at most one byte, and a separator before it: written in place (every open
    // comes here, once for each folder that may hold an archive).
    linuxPath.resize(path.size() - at + 1);
    char* const start = linuxPath.data();
    char* out = start;
    char16_t previous = u'/';
    for (; at < path.size(); ++at) {
        const char16_t c = path[at];
        if (IsPathSeparator(c)) {
            if (previous == u'.' || previous == u' ') return false;
            previous = u'/';
            continue;
        }
        if (c >= 0x7F || IsRefusedInName(c)) return false;
        if (previous == u'/') *out++ = '/';
        *out++ = static_cast<char>(c);
        previous = c;
    }
    if (previous == u'.' || previous == u' ') return false;
    if (out == start) *out++ = '/';
    linuxPath.resize(static_cast<size_t>(out - start));
    return true;
}

} // namespace

bool WrittenPath(std::u16string_view windowsPath, std::string& linuxPath)
{
    // Every open of an existing file comes here first: a plain absolute path is written out as it
    // stands, without taking it apart.
    if (PlainAbsolutePath(windowsPath, linuxPath)) return true;
    std::vector<std::string> components;
    if (!NormalizePath(windowsPath, components)) return false;
    linuxPath = Join(components, components.size());
    return true;
}

bool ResolvePath(std::u16string_view windowsPath, PathPurpose purpose, std::string& linuxPath, bool* writtenMissing)
{
    std::string written;
    if (!WrittenPath(windowsPath, written)) {
        if (writtenMissing != nullptr) *writtenMissing = false;
        return false;
    }
    return ResolveWrittenPath(windowsPath, written, purpose, linuxPath, writtenMissing);
}

bool ResolveWrittenPath(std::u16string_view windowsPath, const std::string& written, PathPurpose purpose,
                        std::string& linuxPath, bool* writtenMissing)
{
    if (writtenMissing != nullptr) *writtenMissing = false;
    if (written == "/") {
        linuxPath = written;
        return true;
    }

    // Most lookups name an entry of a folder that exists as written. Where that folder's listing is
    // kept, one stat of the folder lets the listing answer; otherwise the name is asked as written
    // first, and the folder read only when it is not there.
    const size_t slash = written.rfind('/');
    const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(written).substr(0, slash);
    const std::string_view name = std::string_view(written).substr(slash + 1);
    struct stat status;
    ListedName listed;
    if (FindInKeptListing(folder, name, false, listed)) {
        // Where the listing does not speak for the system's lookup, the name is asked as written.
        if (!listed.noFolder && (listed.authoritative ? listed.exact : lstat(written.c_str(), &status) == 0)) {
            linuxPath = written;
            return true;
        }
    } else {
        if (lstat(written.c_str(), &status) == 0) {
            linuxPath = written;
            return true;
        }
        listed = FindInFolder(folder, name, false);
    }
    if (!listed.noFolder) {
        if (listed.error == 0) {
            linuxPath.assign(written, 0, slash + 1).append(listed.found);
        } else if (listed.error == ENOENT && purpose == PathPurpose::Create) {
            linuxPath = written;
        } else {
            // The open of the path as written fails with ENOENT, unless the name or the path is
            // too long for the system to look at.
            if (writtenMissing != nullptr)
                *writtenMissing = listed.authoritative && listed.error == ENOENT && name.size() <= NAME_MAX &&
                                  written.size() < PATH_MAX;
            SetLastError(listed.error == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
            return false;
        }
        return true;
    }

    // A folder on the way is written in another case (or missing): component by component.
    std::vector<std::string> components;
    if (!NormalizePath(windowsPath, components)) return false;
    if (lstat(written.c_str(), &status) == 0) {
        linuxPath = written;
        return true;
    }

    std::string current;  // "" stands for the root
    for (size_t i = 0; i < components.size(); ++i) {
        const bool lastComponent = i + 1 == components.size();
        const std::string folderNow = current.empty() ? std::string("/") : current;
        std::string candidate = current + '/' + components[i];
        if (!lastComponent) {
            if (stat(candidate.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                current = std::move(candidate);
                continue;
            }
            std::string found;
            int error = FindNoCase(folderNow, components[i], true, found);
            if (error != 0) {
                SetLastError(error == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
                return false;
            }
            current += '/' + found;
        } else {
            if (lstat(candidate.c_str(), &status) == 0) {
                current = std::move(candidate);
                break;
            }
            std::string found;
            int error = FindNoCase(folderNow, components[i], false, found);
            if (error == 0) {
                current += '/' + found;
            } else if (error == ENOENT && purpose == PathPurpose::Create) {
                current = std::move(candidate);
            } else {
                SetLastError(error == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
                return false;
            }
        }
    }
    linuxPath = current.empty() ? std::string("/") : std::move(current);
    return true;
}

std::u16string ToWindowsPath(const std::string& linuxAbsolutePath)
{
    std::u16string path = u"Z:";
    for (char16_t c : DiskNameToUtf16(linuxAbsolutePath)) {
        if (c == u'/') {
            if (path.back() != u'\\') path += u'\\';
        } else {
            path += c;
        }
    }
    if (path.size() == 2) path += u'\\';
    if (path.size() > 3 && path.back() == u'\\') path.pop_back();
    return path;
}

DWORD ErrnoToError(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EIO: return ERROR_WRITE_FAULT;
    case ELOOP: return ERROR_INVALID_NAME;
    default: return ERROR_ACCESS_DENIED;
    }
}

DWORD FileAttributesFromStat(const struct stat& status, bool writable)
{
    if (S_ISDIR(status.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (!writable || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

} // namespace platform
