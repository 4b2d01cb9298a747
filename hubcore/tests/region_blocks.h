// The two ways the hue and saturation kinds decide 16 pixels at once, for tests that must
// get the same results from both: with AVX2 (skipped on a processor without it) and with
// SSE2. The tests link the region code itself, so they can switch between them; the shipped
// plug-in takes the first its processor has. No Windows header.
#pragma once

#include "hubcore/region.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace region_blocks {

enum class Blocks { Avx2, Sse2 };

inline std::string nameOf(Blocks b) {
    return b == Blocks::Avx2 ? "Avx2" : "Sse2";
}

// Turns the blocks of the test's parameter on for the test and gives the processor its own
// choice back after it.
template <class Param> struct Fixture : testing::TestWithParam<Param> {
    static Blocks blocksOf(Blocks b) { return b; }
    template <class... T> static Blocks blocksOf(const std::tuple<T...> &t) {
        return std::get<Blocks>(t);
    }
    Blocks blocks() const { return blocksOf(this->GetParam()); }
    void SetUp() override {
        bool avx2 = blocks() == Blocks::Avx2;
        if (region::useAvx2Blocks(avx2) != avx2) GTEST_SKIP() << "this processor has no AVX2";
    }
    void TearDown() override { region::useAvx2Blocks(true); }
};

inline const auto kBoth = testing::Values(Blocks::Avx2, Blocks::Sse2);

inline std::string testName(const testing::TestParamInfo<Blocks> &info) {
    return nameOf(info.param);
}
inline std::string partName(const testing::TestParamInfo<std::tuple<int, Blocks>> &info) {
    return "Part" + std::to_string(std::get<int>(info.param)) +
           nameOf(std::get<Blocks>(info.param));
}
inline void PrintTo(Blocks b, std::ostream *os) {
    *os << nameOf(b);
}

} // namespace region_blocks
