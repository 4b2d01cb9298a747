// Calls across the host boundary with the stack checked: the simulation calls a plug-in
// the way the editor does, with the arguments as 32-bit stack words and the cleanup the
// interface documents, and then compares the stack pointer, the registers the callee must
// keep (ebx, esi, edi, ebp), the direction flag and the x87 stack with what that
// convention leaves. Optimised code often hides a wrong convention behind a frame pointer;
// this does not depend on how either side was compiled. 32-bit only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace sim {

// Who removes the arguments: the caller (the C convention of every host, exedit and hub
// interface) or the callee (the platform's callbacks: window, dialog, hook and timer
// procedures).
enum class Cleanup { Caller, Callee };

struct StackFault {
    std::string what;      // the boundary, as the caller named it
    int espShift = 0;      // ESP after the call minus what the convention leaves there
    std::string registers; // registers the callee did not keep, e.g. "ebx esi"
    bool directionFlag = false;
    int x87Shift = 0; // x87 registers left pushed (negative: popped)
    std::string describe() const;
};

class StackCheck {
  public:
    static StackCheck &get();
    // Every fault is kept here and handed to onFault (test main: a failure of the test).
    std::vector<StackFault> faults;
    std::function<void(const StackFault &)> onFault;
    long calls = 0; // checked calls made

    void report(const StackFault &fault);
};

// The registers a callee must keep, ebx, esi, edi and ebp in this order, that differ between
// `before` and `after`, by name: "" or e.g. "ebx esi".
inline std::string changedRegisters(const uint32_t *before, const uint32_t *after) {
    static const char *const names[4] = {"ebx", "esi", "edi", "ebp"};
    std::string changed;
    for (int i = 0; i < 4; ++i)
        if (before[i] != after[i]) changed += (changed.empty() ? "" : " ") + std::string(names[i]);
    return changed;
}

// Calls fn with `count` words on the stack; returns edx:eax. The host guarantees no more than
// the platform's 4-byte stack alignment, so the callee is entered with its stack 8 bytes off
// a 16-byte boundary: code that assumes more faults here as it would in the editor. Calls from a thread other than
// the first one to call are made unchecked.
uint64_t checkedCall(const char *what, const void *fn, Cleanup cleanup, const uint32_t *words,
                     int count);

namespace detail {
template <typename T> constexpr size_t wordsOf() {
    return (sizeof(T) + 3) / 4;
}
template <typename T> void putWords(uint32_t *&at, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    uint32_t w[wordsOf<T>()]{};
    std::memcpy(w, &value, sizeof(T));
    for (uint32_t x : w)
        *at++ = x;
}
template <typename R> R fromRegisters(uint64_t edxEax) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else {
        static_assert(!std::is_floating_point_v<R> && sizeof(R) <= 8,
                      "results come back in eax or edx:eax");
        R r;
        std::memcpy(&r, &edxEax, sizeof(R));
        return r;
    }
}
template <typename R, typename F, typename... A>
R call(const char *what, F fn, Cleanup cleanup, A... args) {
    static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
    constexpr size_t count = (wordsOf<A>() + ... + 0);
    uint32_t words[count + 1]{};
    uint32_t *at = words;
    (putWords(at, args), ...);
    (void)at; // no arguments
    return fromRegisters<R>(checkedCall(what, reinterpret_cast<const void *>(fn), cleanup, words,
                                        static_cast<int>(count)));
}
} // namespace detail

// The C convention: the caller removes the arguments. The argument list is what the
// interface documents, written at the call; the function pointer's own type is not used.
template <typename R, typename F, typename... A> R callC(const char *what, F fn, A... args) {
    return detail::call<R>(what, fn, Cleanup::Caller, args...);
}
// The platform's callback convention: the callee removes its arguments.
template <typename R, typename F, typename... A> R callStd(const char *what, F fn, A... args) {
    return detail::call<R>(what, fn, Cleanup::Callee, args...);
}

// Window and dialog procedures that lie in one of `modules` (plug-ins put them on their own
// windows and on others' as subclasses), on every window of this thread, each called once
// with WM_NULL as the platform calls them: the callee removes its four arguments. The
// platform itself forgives a wrong convention here, so only this call can show it.
void checkWindowProcedures(const std::vector<HMODULE> &modules);

} // namespace sim
