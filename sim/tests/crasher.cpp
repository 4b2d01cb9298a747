// Test-only program that faults at once: a crashing Windows test must end with a failure
// quickly, not wait for a crash dialog.
int main(int argc, char **) {
    volatile int *nowhere = nullptr;
    *nowhere = argc;
    return 0;
}
