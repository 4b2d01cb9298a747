// A heap for the replaceable allocators of the platform-neutral code: it counts the
// allocations, refuses the numbered one, and keeps the blocks still held, so that a native
// test can fail each allocation of an operation in turn and see what was left behind.
// Header only; the state is one per test executable.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace failheap {

struct State {
    size_t calls = 0;
    size_t failAt = 0; // from 1; 0: none
    size_t refusedSize = 0;
    bool refused = false;
    std::vector<size_t> asked; // every size asked for, the refused one too
    std::map<void *, size_t> held;
};
inline State &state() {
    static State s;
    return s;
}

// Starts counting again; the blocks held so far stay held.
inline void reset(size_t failAt) {
    State &s = state();
    s.calls = 0;
    s.failAt = failAt;
    s.refusedSize = 0;
    s.refused = false;
    s.asked.clear();
}
inline size_t calls() {
    return state().calls;
}
inline bool refused() {
    return state().refused;
}
inline size_t refusedSize() {
    return state().refusedSize;
}
inline const std::vector<size_t> &asked() {
    return state().asked;
}
inline size_t held() {
    return state().held.size();
}
// The size of a block still held; 0 for any other address.
inline size_t heldSize(const void *p) {
    auto it = state().held.find(const_cast<void *>(p));
    return it == state().held.end() ? 0 : it->second;
}

inline bool refuse(size_t n) {
    State &s = state();
    s.asked.push_back(n);
    if (++s.calls != s.failAt) return false;
    s.refused = true;
    s.refusedSize = n;
    return true;
}
inline void *allocate(size_t n) {
    if (refuse(n)) return nullptr;
    void *p = std::malloc(n ? n : 1);
    state().held[p] = n;
    return p;
}
inline void *zeroed(size_t count, size_t size) {
    if (refuse(count * size)) return nullptr;
    void *p = std::calloc(count ? count : 1, size ? size : 1);
    state().held[p] = count * size;
    return p;
}
inline void release(void *p) {
    if (!p) return;
    EXPECT_EQ(state().held.erase(p), 1u) << "released twice, or never allocated here";
    std::free(p);
}
// realloc: a refused resize leaves the old block held, as the C runtime does.
inline void *resize(void *p, size_t n) {
    if (refuse(n)) return nullptr;
    if (p) {
        EXPECT_EQ(state().held.erase(p), 1u) << "resized, but never allocated here";
    }
    void *q = std::realloc(p, n ? n : 1);
    state().held[q] = n;
    return q;
}

} // namespace failheap
