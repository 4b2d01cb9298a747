/*
 * Routes the global operator new forms through one counter over malloc, so a chosen allocation can
 * be refused. Failing's constructor arms and resets the file-wide variables and its destructor
 * disarms them, so scopes must not overlap.
 */
#include "host/tests/alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {

bool armed = false;
size_t failAt = 0;
size_t count = 0;
bool reached = false;

void *allocate(size_t n) {
    // Counting happens only while armed; once the count has passed failAt, later allocations
    // succeed again.
    if (armed && ++count == failAt) {
        reached = true;
        return nullptr;
    }
    // malloc(0) may return null, which allocateOrThrow would take for a failure.
    return std::malloc(n ? n : 1);
}

void *allocateOrThrow(size_t n) {
    void *p = allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

namespace allocfail {

Failing::Failing(size_t at) {
    armed = true;
    failAt = at;
    count = 0;
    reached = false;
}
Failing::~Failing() {
    armed = false;
}
size_t Failing::allocations() const {
    return count;
}
bool Failing::failed() const {
    return reached;
}

} // namespace allocfail

void *operator new(size_t n) {
    return allocateOrThrow(n);
}
void *operator new[](size_t n) {
    return allocateOrThrow(n);
}
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    return allocate(n);
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept {
    return allocate(n);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, size_t) noexcept {
    std::free(p);
}
