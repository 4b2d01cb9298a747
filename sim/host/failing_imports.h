// Memory running out inside one loaded plug-in: its imports of the C runtime's allocator
// (which its operator new also calls) and of GlobalAlloc are pointed at stand-ins that count
// the allocations made while armed and refuse the one with the given number (from 1), as
// when memory runs out. Blocks made while armed and not given back by the module are kept,
// so a test can tell what an operation left held. One instance at a time; UI thread only.
#pragma once

#include "sim/host/import_patch.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <set>
#include <type_traits>
#include <vector>

namespace sim {

class FailingImports {
  public:
    explicit FailingImports(HMODULE module) : module_(module) {
        state() = State{};
        real() = Real{};
        patch("msvcrt.dll", "malloc", reinterpret_cast<void *>(&onMalloc), &real().malloc);
        patch("msvcrt.dll", "calloc", reinterpret_cast<void *>(&onCalloc), &real().calloc);
        patch("msvcrt.dll", "realloc", reinterpret_cast<void *>(&onRealloc), &real().realloc);
        patch("msvcrt.dll", "free", reinterpret_cast<void *>(&onFree), &real().free);
        patch("kernel32.dll", "GlobalAlloc", reinterpret_cast<void *>(&onGlobalAlloc),
              &real().globalAlloc);
        patch("kernel32.dll", "GlobalFree", reinterpret_cast<void *>(&onGlobalFree),
              &real().globalFree);
    }
    ~FailingImports() {
        state().armed = false;
        unpatch("msvcrt.dll", "malloc", real().malloc);
        unpatch("msvcrt.dll", "calloc", real().calloc);
        unpatch("msvcrt.dll", "realloc", real().realloc);
        unpatch("msvcrt.dll", "free", real().free);
        unpatch("kernel32.dll", "GlobalAlloc", real().globalAlloc);
        unpatch("kernel32.dll", "GlobalFree", real().globalFree);
    }
    FailingImports(const FailingImports &) = delete;
    FailingImports &operator=(const FailingImports &) = delete;

    // Whether the C runtime's malloc and free, and GlobalAlloc and GlobalFree, were found
    // among the module's imports (what it does not import cannot be made to fail).
    bool heapPatched() const { return real().malloc && real().free; }
    bool globalPatched() const { return real().globalAlloc && real().globalFree; }
    // Starts counting from 0; allocation failAt fails (0: none fails), or else the first
    // one of at least failAtLeast bytes (0: none). Forgets held blocks and sizes.
    void arm(size_t failAt, size_t failAtLeast = 0) {
        State &s = state();
        s.heap.clear();
        s.global.clear();
        s.asked.clear();
        s.count = 0;
        s.failAt = failAt;
        s.failAtLeast = failAtLeast;
        s.refusedSize = 0;
        s.reached = false;
        s.refusedGlobal = false;
        s.armed = true;
    }
    void disarm() { state().armed = false; }
    size_t allocations() const { return state().count; }
    bool failed() const { return state().reached; }
    size_t refusedSize() const { return state().refusedSize; }
    // The refused allocation was a GlobalAlloc (else one of the C runtime's).
    bool refusedGlobal() const { return state().refusedGlobal; }
    // Every size asked for while armed, the refused one too.
    const std::vector<size_t> &asked() const { return state().asked; }
    size_t heldHeapBlocks() const { return state().heap.size(); }
    size_t heldGlobalBlocks() const { return state().global.size(); }

  private:
    struct Real {
        void *malloc = nullptr, *calloc = nullptr, *realloc = nullptr, *free = nullptr;
        void *globalAlloc = nullptr, *globalFree = nullptr;
    };
    struct State {
        bool armed = false, reached = false, refusedGlobal = false;
        size_t count = 0, failAt = 0, failAtLeast = 0, refusedSize = 0;
        std::vector<size_t> asked;
        std::set<void *> heap;
        std::set<HGLOBAL> global;
    };
    static Real &real() {
        static Real r;
        return r;
    }
    static State &state() {
        static State s;
        return s;
    }
    // True when the allocation now asked for is to fail.
    static bool refuse(size_t n) {
        State &s = state();
        if (!s.armed) return false;
        ++s.count;
        s.asked.push_back(n);
        bool bySize = s.failAtLeast && n >= s.failAtLeast && !s.reached;
        if (s.count != s.failAt && !bySize) return false;
        s.reached = true;
        s.refusedSize = n;
        return true;
    }
    static void *__cdecl onMalloc(size_t n) {
        if (refuse(n)) return nullptr;
        void *p = reinterpret_cast<void *(__cdecl *)(size_t)>(real().malloc)(n);
        if (p && state().armed) state().heap.insert(p);
        return p;
    }
    static void *__cdecl onCalloc(size_t n, size_t size) {
        if (refuse(n * size)) return nullptr;
        void *p = reinterpret_cast<void *(__cdecl *)(size_t, size_t)>(real().calloc)(n, size);
        if (p && state().armed) state().heap.insert(p);
        return p;
    }
    static void *__cdecl onRealloc(void *old, size_t n) {
        if (n && refuse(n)) return nullptr; // the old block stays, as when memory runs out
        void *p = reinterpret_cast<void *(__cdecl *)(void *, size_t)>(real().realloc)(old, n);
        if (p || !n) {
            bool held = state().heap.erase(old) > 0;
            if (p && (held || state().armed)) state().heap.insert(p);
        }
        return p;
    }
    static void __cdecl onFree(void *p) {
        state().heap.erase(p);
        reinterpret_cast<void(__cdecl *)(void *)>(real().free)(p);
    }
    static HGLOBAL WINAPI onGlobalAlloc(UINT flags, SIZE_T n) {
        if (refuse(n)) {
            state().refusedGlobal = true;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        HGLOBAL h = reinterpret_cast<HGLOBAL(WINAPI *)(UINT, SIZE_T)>(real().globalAlloc)(flags, n);
        if (h && state().armed) state().global.insert(h);
        return h;
    }
    static HGLOBAL WINAPI onGlobalFree(HGLOBAL h) {
        state().global.erase(h);
        return reinterpret_cast<HGLOBAL(WINAPI *)(HGLOBAL)>(real().globalFree)(h);
    }
    // The stand-ins take the place of the real functions: the same types, conventions included
    // (malloc's own attributes keep it and its kin out of the comparison).
    static_assert(std::is_same_v<decltype(&onFree), decltype(&free)> &&
                  std::is_same_v<decltype(&onGlobalAlloc), decltype(&GlobalAlloc)> &&
                  std::is_same_v<decltype(&onGlobalFree), decltype(&GlobalFree)>);

    void patch(const char *dll, const char *name, void *with, void **previous) {
        *previous = replaceImport(module_, dll, name, with);
    }
    void unpatch(const char *dll, const char *name, void *previous) {
        if (previous) replaceImport(module_, dll, name, previous);
    }

    HMODULE module_;
};

} // namespace sim
