// Mapping between the platform's paths (drive Z:, '\\' or '/', no regard to case) and Linux
// paths, and the small conversions the file functions share.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "PlatformKernel32.h"

namespace platform {

// '\\' and '/' both separate path components.
inline bool IsPathSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

enum class PathPurpose {
    Existing,  // every component must exist
    Create,    // the last component may be missing: its folder must exist
};

// Turns a platform path into the absolute components of a Linux path (UTF-8, or the bytes of
// the current directory as they are), the way Windows makes a path absolute: drive Z: (any
// case) is "/", other drives do not exist, "\\foo" starts at the root, "Z:foo" and "foo" at the
// current directory, a "\\\\?\\" prefix is dropped, both separators separate and repeat freely,
// "." and ".." are resolved on the text (never above the root), a single trailing dot of a
// folder component and the trailing dots and spaces of the last component are dropped.
// False with GetLastError set (ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME ...) on failure.
bool NormalizePath(std::u16string_view windowsPath, std::vector<std::string>& components);

// The Linux path a platform path names. A path that does not exist as written is looked up
// component by component: a component that exists exactly is taken, otherwise the single name
// of its folder that equals it without regard to case (with several, the one whose bytes sort
// first). With PathPurpose::Create a missing last component keeps its name as written.
// A missing folder on the way gives ERROR_PATH_NOT_FOUND, a missing last component
// ERROR_FILE_NOT_FOUND. On failure GetLastError is set and false returned, and *writtenMissing
// (when given) says whether the path's folder exists as written, may be searched and surely lacks
// the last name as written, so that opening the path as written fails with ENOENT.
// A folder's listing is read once and kept while the folder's stat shows no change (see
// core/FolderListings.h).
bool ResolvePath(std::u16string_view windowsPath, PathPurpose purpose, std::string& linuxPath,
                 bool* writtenMissing = nullptr);
// ResolvePath for a path whose WrittenPath the caller has already taken (not linuxPath itself).
bool ResolveWrittenPath(std::u16string_view windowsPath, const std::string& written, PathPurpose purpose,
                        std::string& linuxPath, bool* writtenMissing = nullptr);
// The Linux path of a platform path exactly as written (NormalizePath's components joined), with
// nothing on disk looked at: what ResolvePath gives whenever that path exists.
bool WrittenPath(std::u16string_view windowsPath, std::string& linuxPath);

// "Z:\\home\\user" for "/home/user"; "Z:\\" for "/". Names that are not UTF-8 show U+FFFD.
std::u16string ToWindowsPath(const std::string& linuxAbsolutePath);

// The process's current directory as a Linux path, or false with GetLastError set.
bool CurrentLinuxDirectory(std::string& path);

// The platform error code for an errno value of a file operation.
DWORD ErrnoToError(int error);

// FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_ARCHIVE for other files, plus
// FILE_ATTRIBUTE_READONLY for a file that we may not write or that has no write permission
// for anyone.
DWORD FileAttributesFromStat(const struct stat& status, bool writable);

// Copies a length-counted result into a caller's buffer with the rules of
// GetCurrentDirectoryW: the length without the terminator when it fits, otherwise the size
// needed including the terminator (nothing written).
template <class Char>
DWORD CopyToBuffer(const std::basic_string<Char>& text, DWORD size, Char* buffer)
{
    if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

} // namespace platform
