// The C runtime's fopen_s and _wfopen_s over glibc's fopen, with the platform's paths.
#include "PlatformCrt.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "PlatformKernel32.h"
#include "core/PlatformPath.h"
#include "core/PlatformText.h"

namespace {

// Used only when the path lookup fails, which reports through GetLastError; a failing fopen
// already leaves an errno. A code without a case here becomes EINVAL.
int ErrorToErrno(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EINVAL;
    }
}

// The C runtime's mode ("r", "w+b", "rt, ccs=UTF-8", "wx" ...) as glibc reads it, or false for
// a mode the C runtime refuses. Text mode and the runtime's hints have no meaning here.
bool TranslateMode(std::string_view mode, std::string& translated, bool& creating)
{
    // "rt, ccs=UTF-8" is cut to "rt" and comes out as "rbe"; "w+b" comes out as "w+be" and "wx" as
    // "wbxe".
    const size_t comma = mode.find(',');
    if (comma != std::string_view::npos) mode = mode.substr(0, comma);  // ", ccs=..."
    while (!mode.empty() && mode.front() == ' ') mode.remove_prefix(1);
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
    bool plus = false, exclusive = false;
    for (char c : mode.substr(1)) {
        switch (c) {
        case '+': plus = true; break;
        case 'x': exclusive = true; break;
        case 'b': case 't': case 'c': case 'n': case 'N': case 'S': case 'R': case 'T': case 'D': case ' ': break;
        default: return false;
        }
    }
    if (exclusive && mode[0] != 'w') return false;
    translated.assign(1, mode[0]);
    if (plus) translated += '+';
    translated += 'b';
    if (exclusive) translated += 'x';
    // glibc's 'e' opens with O_CLOEXEC, so that programs started later do not inherit the file.
    translated += 'e';
    creating = mode[0] != 'r' || plus;
    return true;
}

// Writes the stream only on success; both callers set it to null beforehand, so a failure leaves
// them null.
errno_t Open(FILE** stream, std::u16string_view path, std::string_view mode)
{
    std::string glibcMode;
    bool creating = false;
    if (!TranslateMode(mode, glibcMode, creating)) return EINVAL;
    std::string linuxPath;
    if (!platform::ResolvePath(path, creating ? platform::PathPurpose::Create : platform::PathPurpose::Existing,
                               linuxPath))
        return ErrorToErrno(GetLastError());
    FILE* file = std::fopen(linuxPath.c_str(), glibcMode.c_str());
    // Opening a folder for writing fails with EISDIR, which is turned into the EACCES that a
    // folder opened for reading gets below.
    if (file == nullptr) return errno == EISDIR ? EACCES : errno;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {  // glibc opens folders to read
        std::fclose(file);
        return EACCES;
    }
    *stream = file;
    return 0;
}

} // namespace

errno_t fopen_s(FILE** stream, const char* path, const char* mode)
{
    // Without a place for the result nothing can be cleared, so this test comes before the others.
    if (stream == nullptr) return EINVAL;
    *stream = nullptr;
    if (path == nullptr || mode == nullptr) return EINVAL;
    return Open(stream, platform::Cp932ToUtf16(path), mode);
}

errno_t _wfopen_s(FILE** stream, const char16_t* path, const char16_t* mode)
{
    if (stream == nullptr) return EINVAL;
    *stream = nullptr;
    if (path == nullptr || mode == nullptr) return EINVAL;
    // Open takes views, and the converted mode is a temporary that lives until Open returns; Open
    // must not keep a view of it.
    return Open(stream, platform::WideView(path), platform::Utf16ToUtf8(platform::WideView(mode)));
}
