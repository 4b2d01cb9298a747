// A directory search handle closed however the walk over its entries ends: handling an entry
// can run out of memory and throw, and a search left open keeps its folder from being removed
// or renamed for as long as the host runs.
#pragma once

#include <windows.h>

class FindGuard {
  public:
    explicit FindGuard(HANDLE find) : find_(find) {}
    ~FindGuard() {
        if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
    }
    FindGuard(const FindGuard &) = delete;
    FindGuard &operator=(const FindGuard &) = delete;

  private:
    HANDLE find_;
};
