// Native tests of code that allocates through operator new: while a Failing scope is alive,
// the allocation with the given number (counted from 1) throws std::bad_alloc (or gives
// null for the nothrow forms), so a test can make each allocation of an operation fail in
// turn. Linking alloc_failure.cpp replaces the global operator new of the test executable.
#pragma once

#include <cstddef>

namespace allocfail {

class Failing {
  public:
    explicit Failing(size_t failAt); // 0: count only
    ~Failing();
    Failing(const Failing &) = delete;
    Failing &operator=(const Failing &) = delete;
    size_t allocations() const; // made (or refused) since the scope began
    bool failed() const;        // the failing allocation was reached
};

} // namespace allocfail
