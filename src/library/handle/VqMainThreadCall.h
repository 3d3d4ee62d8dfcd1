// Packing a call into a MAIN_THREAD_CALL and running it on the main thread: one pointer-sized slot
// per argument (pointers and integers as they are, floats by their bits). The device call layers'
// _AnyThread forms hand their calls over with MainThreadCall_Run; their _RunRequest functions
// unpack them with MainThreadCall_Invoke.
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "handle/VqASyncLoad.h"

namespace ViRez {

template <typename T> intptr_t MainThreadCall_ToSlot(T value)
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<intptr_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) <= sizeof(intptr_t));
        intptr_t slot = 0;
        std::memcpy(&slot, &value, sizeof value);
        return slot;
    } else {
        return static_cast<intptr_t>(value);
    }
}

template <typename T> T MainThreadCall_FromSlot(const MAIN_THREAD_CALL* call, int index)
{
    const intptr_t slot = call->Arguments[index];
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(slot);
    } else if constexpr (std::is_floating_point_v<T>) {
        T value;
        std::memcpy(&value, &slot, sizeof value);
        return value;
    } else {
        return static_cast<T>(slot);
    }
}

// Has the main thread run `function` with the arguments in their slots; its result.
template <typename... Args> int MainThreadCall_Run(MAIN_THREAD_FUNCTION function, Args... args)
{
    static_assert(sizeof...(Args) <= MAIN_THREAD_CALL_ARGUMENTS);
    MAIN_THREAD_CALL call{};
    call.Function = function;
    int index = 0;
    ((call.Arguments[index++] = MainThreadCall_ToSlot(args)), ...);
    return ASyncLoad_CallOnMainThread(&call);
}

namespace detail {

template <typename Result, typename... Args, std::size_t... I>
int MainThreadCall_Apply(Result (*function)(Args...), const MAIN_THREAD_CALL* call, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<Result>) {
        function(MainThreadCall_FromSlot<Args>(call, static_cast<int>(I))...);
        return 0;
    } else {
        return static_cast<int>(function(MainThreadCall_FromSlot<Args>(call, static_cast<int>(I))...));
    }
}

}  // namespace detail

// Unpacks the slots by the parameters of `Function`, calls it and gives its result as an int
// (0 for a function without result): the body of a _RunRequest.
template <auto Function> int MainThreadCall_Invoke(MAIN_THREAD_CALL* call)
{
    return [call]<typename Result, typename... Args>(Result (*function)(Args...)) {
        return detail::MainThreadCall_Apply(function, call, std::index_sequence_for<Args...>{});
    }(Function);
}

}  // namespace ViRez
