// System queries: version, code pages, debugger output and process exit.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PlatformKernel32.h"
#include "PlatformTest.h"
#include "core/PlatformText.h"

namespace {

// The platform presents itself as version 10.0, build 19045, without a service pack.
constexpr DWORD kMajorVersion = 10;
constexpr DWORD kMinorVersion = 0;
constexpr DWORD kBuildNumber = 19045;

// Unset, empty and exactly "0" mean off; any other value turns output on, even "00" or "false".
bool DebugOutputFromEnvironment()
{
    const char* value = std::getenv("VQ_PLATFORM_DEBUG_OUTPUT");
    return value != nullptr && *value != 0 && std::strcmp(value, "0") != 0;
}

std::atomic<bool>& DebugOutputEnabled()
{
    // The environment is read once, on first use; changing the variable later has no effect, and
    // only SetDebugOutputEnabled can still switch the output.
    static std::atomic<bool> enabled{DebugOutputFromEnvironment()};
    return enabled;
}

void WriteDebugOutput(const std::string& utf8)
{
    if (!DebugOutputEnabled().load()) return;
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

} // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    // The caller must fill in the size field first: it tells which of the two structures the
    // memory holds.
    if (info == nullptr ||
        (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    // Clears all but the leading size field, so fields not set below, such as the service pack,
    // read as zero.
    std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    info->dwMajorVersion = kMajorVersion;
    info->dwMinorVersion = kMinorVersion;
    info->dwBuildNumber = kBuildNumber;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // Only the larger structure has this field; writing it for the smaller one would run past the
    // caller's memory.
    if (size == sizeof(OSVERSIONINFOEXW)) reinterpret_cast<LPOSVERSIONINFOEXW>(info)->wProductType = 1;  // workstation
    return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, sizeof *info - sizeof(DWORD));
    info->dwMajorVersion = kMajorVersion;
    info->dwMinorVersion = kMinorVersion;
    info->dwBuildNumber = kBuildNumber;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

UINT GetACP()
{
    // Matches the Cp932ToUtf16 conversion that the A functions apply to their text.
    return 932;
}

UINT GetOEMCP()
{
    return 932;
}

void OutputDebugStringW(LPCWSTR text)
{
    if (text != nullptr) WriteDebugOutput(platform::Utf16ToUtf8(platform::WideView(text)));
}

void OutputDebugStringA(LPCSTR text)
{
    if (text != nullptr) WriteDebugOutput(platform::Utf16ToUtf8(platform::Cp932ToUtf16(text)));
}

void ExitProcess(UINT exitCode)
{
    // Streams are flushed as the platform's runtime does when its library is detached; no
    // exit handlers of the program run.
    std::fflush(nullptr);
    // _exit does not flush stdio, so the flush must come first. A parent process sees only the low
    // 8 bits: 256 arrives as 0.
    _exit(static_cast<int>(exitCode));
}

bool PlatformTest::SetDebugOutputEnabled(bool enabled)
{
    // Returns the previous setting so that a caller can restore it.
    return DebugOutputEnabled().exchange(enabled);
}
