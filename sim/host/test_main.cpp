// main() of every test executable under Wine: the dialog answerer first, then the tests.
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    sim::Dialogs::get().install();
    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (sim::Host::get().started()) sim::Host::get().stop();
    return rc;
}
