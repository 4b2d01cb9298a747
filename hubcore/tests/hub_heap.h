// The C runtime heap as the built hubcore.auf sees it, for the Wine tests: its imports of
// malloc, calloc, realloc and free are pointed at a heap that counts the allocations, refuses
// the numbered one and keeps the blocks still held. operator new of the hub's C++ runtime
// allocates through the same imports, so every allocation of the hub is counted. The hub
// itself carries no test hook.
#pragma once

#include "sim/host/import_patch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <map>
#include <vector>

namespace hubheap {

struct State {
    void *(*malloc)(size_t) = nullptr;
    void *(*calloc)(size_t, size_t) = nullptr;
    void *(*realloc)(void *, size_t) = nullptr;
    void (*free)(void *) = nullptr;
    size_t calls = 0;
    size_t failAt = 0;      // from 1; 0: none
    size_t failAtLeast = 0; // refuse the first allocation of at least this size; 0: none
    size_t refusedSize = 0;
    bool refused = false;
    std::vector<size_t> asked;     // every size asked for, the refused one too
    std::map<void *, size_t> held; // blocks allocated since the count began
};
inline State &state() {
    static State s;
    return s;
}

inline bool refuse(size_t n) {
    State &s = state();
    s.asked.push_back(n);
    ++s.calls;
    bool bySize = s.failAtLeast && n >= s.failAtLeast && !s.refused;
    if (s.calls != s.failAt && !bySize) return false;
    s.refused = true;
    s.refusedSize = n;
    return true;
}
inline void *hookMalloc(size_t n) {
    if (refuse(n)) return nullptr;
    void *p = state().malloc(n);
    if (p) state().held[p] = n;
    return p;
}
inline void *hookCalloc(size_t count, size_t size) {
    if (refuse(count * size)) return nullptr;
    void *p = state().calloc(count, size);
    if (p) state().held[p] = count * size;
    return p;
}
inline void *hookRealloc(void *p, size_t n) {
    // A refused resize leaves the old block held, as the C runtime does.
    if (refuse(n)) return nullptr;
    void *q = state().realloc(p, n);
    if (q || n == 0) state().held.erase(p);
    if (q) state().held[q] = n;
    return q;
}
inline void hookFree(void *p) {
    state().held.erase(p); // a block from before the count began is not listed
    state().free(p);
}

// Installed over the hub's imports for the life of the scope.
class Hook {
  public:
    explicit Hook(HMODULE hub) : hub_(hub) {
        State &s = state();
        s = State();
        s.malloc = reinterpret_cast<void *(*)(size_t)>(
            swap("malloc", reinterpret_cast<void *>(hookMalloc)));
        s.calloc = reinterpret_cast<void *(*)(size_t, size_t)>(
            swap("calloc", reinterpret_cast<void *>(hookCalloc)));
        s.realloc = reinterpret_cast<void *(*)(void *, size_t)>(
            swap("realloc", reinterpret_cast<void *>(hookRealloc)));
        s.free =
            reinterpret_cast<void (*)(void *)>(swap("free", reinterpret_cast<void *>(hookFree)));
        installed_ = s.malloc && s.calloc && s.realloc && s.free;
        EXPECT_TRUE(installed_) << "the hub does not import the C runtime's heap functions";
    }
    ~Hook() {
        State &s = state();
        if (s.malloc) swap("malloc", reinterpret_cast<void *>(s.malloc));
        if (s.calloc) swap("calloc", reinterpret_cast<void *>(s.calloc));
        if (s.realloc) swap("realloc", reinterpret_cast<void *>(s.realloc));
        if (s.free) swap("free", reinterpret_cast<void *>(s.free));
    }
    Hook(const Hook &) = delete;
    Hook &operator=(const Hook &) = delete;
    bool installed() const { return installed_; }

    // Starts counting again from an empty list of held blocks; failAt 0 refuses nothing.
    void begin(size_t failAt, size_t failAtLeast = 0) {
        State &s = state();
        s.calls = 0;
        s.failAt = failAt;
        s.failAtLeast = failAtLeast;
        s.refused = false;
        s.refusedSize = 0;
        s.asked.clear();
        s.held.clear();
    }
    // Stops refusing; what is held stays listed.
    void end() {
        state().failAt = 0;
        state().failAtLeast = 0;
    }
    size_t calls() const { return state().calls; }
    bool refused() const { return state().refused; }
    size_t refusedSize() const { return state().refusedSize; }
    const std::vector<size_t> &asked() const { return state().asked; }
    size_t held() const { return state().held.size(); }

  private:
    void *swap(const char *function, void *with) {
        return sim::replaceImport(hub_, "msvcrt.dll", function, with);
    }
    HMODULE hub_;
    bool installed_ = false;
};

} // namespace hubheap
