// The allocation-failure tests count on LeakSanitizer to report at exit whatever a failed
// operation left behind; this pins that it is on in the native tests.
#include <gtest/gtest.h>

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uintptr_t kMask = static_cast<uintptr_t>(0x5a5a5a5a5a5a5a5aull);
constexpr int kBlocks = 16;

// Blocks that only integers hiding their addresses keep: leaks, as far as the checker sees.
__attribute__((noinline)) void hideBlocks(uintptr_t (&hidden)[kBlocks]) {
    for (uintptr_t &h : hidden)
        h = reinterpret_cast<uintptr_t>(std::malloc(48)) ^ kMask;
}

} // namespace

TEST(LeakChecking, IsOnInTheNativeTests) {
    uintptr_t hidden[kBlocks];
    hideBlocks(hidden);
    // Prints a report of these blocks, which are then released.
    std::fprintf(stderr, "LeakChecking: the leak report below is expected\n");
    EXPECT_NE(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer is off";
    for (uintptr_t h : hidden)
        std::free(reinterpret_cast<void *>(h ^ kMask));
}
