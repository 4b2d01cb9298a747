// A clock the test sets: the loaded modules' imports of GetLocalTime and GetTickCount are
// pointed at it, so tests of files named by the second or of what happens a second later
// neither wait for real time nor race it. It stands still until the test moves it; timers
// still fire in real time. One instance at a time; UI thread only.
#pragma once

#include "sim/host/import_patch.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace sim {

class TestClock {
  public:
    // Starts at the current local time and tick count.
    explicit TestClock(std::vector<HMODULE> modules) {
        GetLocalTime(&state().now);
        state().tick = GetTickCount();
        state().reads = 0;
        size_t both = 0;
        for (HMODULE m : modules) {
            size_t before = patched_.size();
            patch(m, "GetLocalTime", reinterpret_cast<void *>(&onGetLocalTime));
            patch(m, "GetTickCount", reinterpret_cast<void *>(&onGetTickCount));
            both += patched_.size() == before + 2;
        }
        all_ = both == modules.size();
    }
    ~TestClock() {
        for (const Patched &p : patched_)
            replaceImport(p.module, "kernel32.dll", p.function, p.previous);
    }
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    // Whether every module imported both (what a module does not import keeps real time).
    bool patched() const { return all_; }
    SYSTEMTIME now() const { return state().now; }
    DWORD tick() const { return state().tick; }
    void advance(DWORD milliseconds) {
        FILETIME f;
        SystemTimeToFileTime(&state().now, &f);
        ULARGE_INTEGER u{{f.dwLowDateTime, f.dwHighDateTime}};
        u.QuadPart += static_cast<uint64_t>(milliseconds) * 10000;
        f = {u.LowPart, u.HighPart};
        FileTimeToSystemTime(&f, &state().now);
        state().tick += milliseconds;
    }
    // How often the modules asked for the local time.
    size_t reads() const { return state().reads; }

  private:
    struct State {
        SYSTEMTIME now{};
        DWORD tick = 0;
        size_t reads = 0;
    };
    struct Patched {
        HMODULE module;
        const char *function;
        void *previous;
    };
    static State &state() {
        static State s;
        return s;
    }
    static void WINAPI onGetLocalTime(SYSTEMTIME *t) {
        ++state().reads;
        *t = state().now;
    }
    static DWORD WINAPI onGetTickCount() { return state().tick; }
    static_assert(std::is_same_v<decltype(&onGetLocalTime), decltype(&GetLocalTime)> &&
                  std::is_same_v<decltype(&onGetTickCount), decltype(&GetTickCount)>);
    void patch(HMODULE m, const char *function, void *with) {
        if (void *previous = replaceImport(m, "kernel32.dll", function, with))
            patched_.push_back({m, function, previous});
    }

    std::vector<Patched> patched_;
    bool all_ = false;
};

} // namespace sim
