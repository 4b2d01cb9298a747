// main() of every test executable under Wine: the dialog answerer first, then the tests.
#include "sim/host/simhost.h"
#include "sim/host/stack_check.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string describe(const sim::DialogRecord &r) {
    return std::string(r.kind == sim::DialogRecord::MessageBox ? "message box" : "modal dialog") +
           " \"" + r.caption + "\": \"" + r.text + "\"";
}

// A dialog that only the simulation answered fails the test it popped up in.
class UnansweredDialogs : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo &) override { sim::Dialogs::get().checkAnswered(); }
    void OnTestSuiteEnd(const testing::TestSuite &) override {
        sim::Dialogs::get().checkAnswered();
    }
};

} // namespace

int main(int argc, char **argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    sim::Dialogs &dialogs = sim::Dialogs::get();
    dialogs.install();
    dialogs.onUnanswered = [](const sim::DialogRecord &r) {
        ADD_FAILURE() << "unanswered " << describe(r)
                      << " (closed by the simulation; queue an answer or check Dialogs::seen())";
    };
    sim::StackCheck::get().onFault = [](const sim::StackFault &f) {
        ADD_FAILURE() << "calling convention broken at " << f.describe();
    };
    testing::InitGoogleTest(&argc, argv);
    // Appended after the result printer, so its end-of-test check runs before the verdict.
    testing::UnitTest::GetInstance()->listeners().Append(new UnansweredDialogs);
    int rc = RUN_ALL_TESTS();
    // Outside every test: a box at the last shutdown still fails the run.
    dialogs.onUnanswered = [&rc](const sim::DialogRecord &r) {
        std::fprintf(stderr, "unanswered %s at shutdown\n", describe(r).c_str());
        rc = 1;
    };
    sim::StackCheck::get().onFault = [&rc](const sim::StackFault &f) {
        std::fprintf(stderr, "calling convention broken at %s at shutdown\n", f.describe().c_str());
        rc = 1;
    };
    if (sim::Host::get().started()) sim::Host::get().stop();
    dialogs.checkAnswered();
    return rc;
}
