// Test-only program that faults at once: a crashing Windows test must end with a failure
// quickly, not wait for a crash dialog. With "--report", it only prints the report Wine
// prints for a crash and exits with 0, as a crashed process now and then does under Wine.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--report") == 0) {
        std::fputs("wine: Unhandled page fault on write access to 00000000 at address 00401000 "
                   "(thread 0120), starting debugger...\n",
                   stderr);
        return 0;
    }
    volatile int *nowhere = nullptr;
    *nowhere = argc;
    return 0;
}
