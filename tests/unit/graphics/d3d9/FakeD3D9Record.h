// The recording core of the Direct3D 9 fake: the call log, scripted results and the live-object
// count (see FakeD3D9.h).
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "PlatformWin32.h"

namespace FakeD3D9 {

struct Call {
    std::string Name;
    std::vector<std::string> Args;
    std::vector<unsigned char> Data;   // constant values, Clear's rectangles, SetViewport's viewport
    DWORD Thread;                      // the calling thread
    std::vector<const void*> Objects;  // per argument: the pointer passed (compare only), else null
};

extern std::vector<Call> g_Log;
// Per method: results to answer first, one per call, then the lasting result (0 when unset).
extern std::map<std::string, std::deque<long>> g_NextResults;
extern std::map<std::string, long> g_Results;
// Fake objects alive.
extern long g_Live;

long TakeResult(const std::string& name);

template <typename T> std::string Text(const T& value)
{
    if constexpr (std::is_pointer_v<T>) {
        return value == nullptr ? "null" : "ptr";
    } else if constexpr (std::is_floating_point_v<T>) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
        return buffer;
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        return std::to_string(static_cast<long long>(value));
    } else {
        return "?";
    }
}

template <typename T> const void* Object(const T& value)
{
    if constexpr (std::is_pointer_v<T>) return static_cast<const void*>(value);
    else return nullptr;
}

template <typename R, typename... Args> R Default(const char* name, const Args&... args)
{
    g_Log.push_back(Call{name, {Text(args)...}, {}, GetCurrentThreadId(), {Object(args)...}});
    const long result = TakeResult(name);
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else if constexpr (std::is_arithmetic_v<R> || std::is_enum_v<R>) {
        return static_cast<R>(result);
    } else {
        return R{};
    }
}

// Reference counting of a fake object; deleted at 0.
class Counted {
public:
    Counted() { ++g_Live; }
    virtual ~Counted() { --g_Live; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

protected:
    unsigned long CountedAddRef() { return ++references_; }
    unsigned long CountedRelease()
    {
        const unsigned long left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    unsigned long references_ = 1;
};

}  // namespace FakeD3D9
