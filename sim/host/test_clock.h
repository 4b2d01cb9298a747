// A wall clock the test sets: the loaded modules' imports of GetLocalTime are pointed at it,
// so tests of files named by the second neither wait for fresh seconds nor race the second
// turning. It stands still until the test moves it. One instance at a time; UI thread only.
#pragma once

#include "sim/host/import_patch.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class TestClock {
  public:
    // Starts at the current local time.
    explicit TestClock(std::vector<HMODULE> modules) {
        GetLocalTime(&state().now);
        state().reads = 0;
        for (HMODULE m : modules) {
            void *previous = replaceImport(m, "kernel32.dll", "GetLocalTime",
                                           reinterpret_cast<void *>(&onGetLocalTime));
            if (previous) patched_.push_back({m, previous});
        }
        all_ = patched_.size() == modules.size();
    }
    ~TestClock() {
        for (const Patched &p : patched_)
            replaceImport(p.module, "kernel32.dll", "GetLocalTime", p.previous);
    }
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    // Whether every module imported GetLocalTime (what it does not import keeps real time).
    bool patched() const { return all_; }
    SYSTEMTIME now() const { return state().now; }
    void advance(int seconds) {
        FILETIME f;
        SystemTimeToFileTime(&state().now, &f);
        ULARGE_INTEGER u{{f.dwLowDateTime, f.dwHighDateTime}};
        u.QuadPart += static_cast<int64_t>(seconds) * 10000000;
        f = {u.LowPart, u.HighPart};
        FileTimeToSystemTime(&f, &state().now);
    }
    // How often the modules asked for the time.
    size_t reads() const { return state().reads; }

  private:
    struct State {
        SYSTEMTIME now{};
        size_t reads = 0;
    };
    struct Patched {
        HMODULE module;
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

    std::vector<Patched> patched_;
    bool all_ = false;
};

} // namespace sim
