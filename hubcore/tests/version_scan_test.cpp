#include "hubcore/version_scan.h"
#include "hubcore/tests/version_texts.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// The detections as described, reading one byte at a time and looking the texts up in the
// tests' own lists; the scanners must agree with them for any split of the file into blocks.
struct Answer {
    int index;
    std::string text;
    bool operator==(const Answer &o) const { return index == o.index && text == o.text; }
    friend void PrintTo(const Answer &a, std::ostream *os) { *os << a.index << " " << a.text; }
};

Answer referenceHost(const Bytes &f) {
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i++];
        if (c != '0' && c != '1') continue;
        if (i >= f.size()) break;
        char next = f[i++];
        if (next != '.') continue;
        i -= 2;
        std::string candidate;
        bool tooLong = false;
        while (i < f.size() && f[i] != '\0') {
            if (candidate.size() < 15)
                candidate += f[i];
            else
                tooLong = true;
            ++i;
        }
        if (i < f.size()) ++i; // the NUL
        if (tooLong) continue;
        int index = hubtest::indexIn(hubtest::kHostVersionTexts, candidate);
        if (index) return {index, candidate};
    }
    return {0, "NotYet"};
}

Answer referenceExedit(const Bytes &f) {
    size_t matched = 0, i = 0;
    while (i < f.size() && matched < 17) {
        unsigned char c = f[i++];
        matched = c == hub::kVersionSignature[matched] ? matched + 1 : 0;
    }
    if (matched < 17) return {0, "NotYet"};
    std::string text;
    bool tooLong = false;
    while (i < f.size() && f[i] != '\0') {
        if (text.size() < 7)
            text += f[i];
        else
            tooLong = true;
        ++i;
    }
    int index = tooLong ? 0 : hubtest::indexIn(hubtest::kExeditVersionTexts, text);
    return index ? Answer{index, text} : Answer{0, "NotYet"};
}

// The search loops the scans below use; the parameterised tests run with each kind the
// processor has.
hub::ScanLoops g_loops = hub::bestScanLoops();

// Each block ends its buffer, so the sanitizer sees a read past it; it starts `shift` bytes
// into the buffer (the loops step back to boundaries of the memory), and under the address
// sanitizer those bytes in front are out of bounds too (in whole granules of 8).
template <class Scan>
Answer scanInBlocks(const Bytes &f, const std::vector<size_t> &cuts, size_t shift = 0) {
    Scan scan(g_loops);
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        size_t to = i < cuts.size() ? cuts[i] : f.size();
        std::vector<uint8_t> buffer(shift + to - from);
        std::copy(f.begin() + static_cast<ptrdiff_t>(from), f.begin() + static_cast<ptrdiff_t>(to),
                  buffer.begin() + static_cast<ptrdiff_t>(shift));
        ASAN_POISON_MEMORY_REGION(buffer.data(), shift);
        bool done = scan.feed(buffer.data() + shift, to - from);
        ASAN_UNPOISON_MEMORY_REGION(buffer.data(), shift);
        if (done) break;
        from = to;
    }
    scan.finish();
    return {scan.index(), scan.text()};
}

template <class Scan> Answer scanWhole(const Bytes &f) {
    return scanInBlocks<Scan>(f, {});
}

// "拡張編集 version " in code page 932, byte by byte.
const std::string kSig("\x8A\x67\x92\xA3\x95\xD2\x8F\x57\x20\x76\x65\x72\x73\x69\x6F\x6E\x20", 17);

Bytes z(const char *s) {
    return Bytes(s, std::strlen(s) + 1);
} // with its NUL

TEST(VersionTables, IndexesFollowTableOrder) {
    struct Case {
        const char *text;
        int host, exedit;
    };
    const Case cases[] = {
        {"1.10", 56, 0},
        {"0.96g", 1, 0},
        {"0.99i6", 43, 0},
        {"0.99i5", 42, 0},
        {"1.10rc2", 55, 0},
        {"0.92", 0, 52},
        {"0.91", 0, 48},
        {"0.90", 0, 30},
        {"0.89j", 0, 18},
        {"0.89i", 0, 17},
        {"0.90c", 0, 36},
        {"0.90c2", 0, 37},
        {"0.87g", 0, 1},
        {"0.90e5", 0, 47},
        {"", 0, 0},
        {"1.1", 0, 0},
        // a known text with more after it, or cut short, is none
        {"1.10rc2x", 0, 0},
        {"1.10rc", 0, 0},
        {"0.92 ", 0, 0},
        {"0.90e52", 0, 0},
        {"1.10rc2xyzw", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hub::hostVersionIndexOf(c.text), c.host) << c.text;
        EXPECT_EQ(hub::exeditVersionIndexOf(c.text), c.exedit) << c.text;
    }
}

// Each test of this kind runs once with every kind of search loop.
class WithLoops : public testing::TestWithParam<hub::ScanLoops> {
  protected:
    void SetUp() override {
        if (hub::usableScanLoops(GetParam()) != GetParam())
            GTEST_SKIP() << "this processor lacks those instructions";
        g_loops = GetParam();
    }
    void TearDown() override { g_loops = hub::bestScanLoops(); }
};
using VersionScans = WithLoops;
using HostScan = WithLoops;
using ExeditScan = WithLoops;

std::string loopsName(const testing::TestParamInfo<hub::ScanLoops> &info) {
    switch (info.param) {
    case hub::ScanLoops::Plain: return "Plain";
    case hub::ScanLoops::Sse2: return "Sse2";
    default: return "Avx2";
    }
}

#define EVERY_KIND_OF_LOOPS(suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Loops, suite,                                                                              \
        testing::Values(hub::ScanLoops::Plain, hub::ScanLoops::Sse2, hub::ScanLoops::Avx2),        \
        loopsName)
EVERY_KIND_OF_LOOPS(VersionScans);
EVERY_KIND_OF_LOOPS(HostScan);
EVERY_KIND_OF_LOOPS(ExeditScan);

// Every text found in a file, as the scanners see it: the host's among other text, exedit's
// behind the signature.
TEST_P(VersionScans, EveryTextGivesItsIndex) {
    EXPECT_EQ(kSig, "拡張編集 version ");
    EXPECT_EQ(kSig, std::string(reinterpret_cast<const char *>(hub::kVersionSignature), 17));
    for (const hubtest::VersionText &v : hubtest::kHostVersionTexts) {
        std::string text = hubtest::version(v.text);
        Answer want{v.index, text};
        EXPECT_EQ(hub::hostVersionIndexOf(text.c_str()), v.index) << text;
        EXPECT_EQ(hub::exeditVersionIndexOf(text.c_str()), 0) << text;
        EXPECT_EQ(scanWhole<hub::HostVersionScan>("ab" + z("0.9") + z(text.c_str()) + "x"), want);
    }
    for (const hubtest::VersionText &v : hubtest::kExeditVersionTexts) {
        std::string text = hubtest::version(v.text);
        Answer want{v.index, text};
        EXPECT_EQ(hub::exeditVersionIndexOf(text.c_str()), v.index) << text;
        EXPECT_EQ(hub::hostVersionIndexOf(text.c_str()), 0) << text;
        EXPECT_EQ(scanWhole<hub::ExeditVersionScan>("ab" + kSig + z(text.c_str()) + "x"), want);
    }
}

TEST_P(HostScan, CandidatesAndTheirEnds) {
    struct Case {
        const char *what;
        Bytes file;
        Answer want;
    };
    const Case cases[] = {
        {"plain", "xx" + z("1.10") + "yy", {56, "1.10"}},
        {"earlier 1.0 passed over", "ab" + z("1.0") + "cd" + z("1.10"), {56, "1.10"}},
        {"at the very end without NUL", Bytes("zz1.10"), {56, "1.10"}},
        {"digit before '.' was consumed", "0" + z("1.10"), {0, "NotYet"}},
        {"tested digit after a consumed one", "10" + z("1.10"), {56, "1.10"}},
        {"suffix makes another text", "q" + z("1.10rc1"), {54, "1.10rc1"}},
        {"text inside a longer candidate is not found", z("0.1.10"), {0, "NotYet"}},
        {"next candidate starts after the NUL", z("1.x") + z("0.99i6"), {43, "0.99i6"}},
        {"15 bytes stored, no match", z("1.1000000000000"), {0, "NotYet"}},
        {"16 bytes, no match, no overrun", z("1.10000000000000") + z("1.00"), {53, "1.00"}},
        {"very long candidate", "1." + Bytes(5000, 'a') + z("x") + z("1.10"), {56, "1.10"}},
        {"a tested '.' before the digit", z(".1.10"), {56, "1.10"}},
        {"digit at end of file", Bytes("abc1"), {0, "NotYet"}},
        {"nothing", Bytes(300, '\xff'), {0, "NotYet"}},
        {"empty", Bytes(), {0, "NotYet"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(referenceHost(c.file), c.want) << c.what;
        EXPECT_EQ(scanWhole<hub::HostVersionScan>(c.file), c.want) << c.what;
        // every place to split it in two, and one byte per block
        for (size_t cut = 0; cut <= c.file.size() && c.file.size() < 100; ++cut)
            EXPECT_EQ(scanInBlocks<hub::HostVersionScan>(c.file, {cut}), c.want)
                << c.what << " cut at " << cut;
        std::vector<size_t> every;
        for (size_t i = 1; i < c.file.size(); ++i)
            every.push_back(i);
        EXPECT_EQ(scanInBlocks<hub::HostVersionScan>(c.file, every), c.want) << c.what;
    }
}

TEST_P(ExeditScan, SignatureAndText) {
    struct Case {
        const char *what;
        Bytes file;
        Answer want;
    };
    const Case cases[] = {
        {"0.92", "abc" + kSig + z("0.92") + "tail", {52, "0.92"}},
        {"0.90c and 0.90c2 differ", kSig + z("0.90c"), {36, "0.90c"}},
        {"0.90c2", kSig + z("0.90c2"), {37, "0.90c2"}},
        {"0.90c2x is no version", kSig + z("0.90c2x"), {0, "NotYet"}},
        {"text of 8 characters", kSig + z("0.90c234"), {0, "NotYet"}},
        {"long text, no overrun", kSig + Bytes(4000, '9') + z(""), {0, "NotYet"}},
        {"no signature", z("0.92"), {0, "NotYet"}},
        {"only the first signature counts", kSig + z("9.99") + kSig + z("0.92"), {0, "NotYet"}},
        {"partial signature then the real one",
         kSig.substr(0, 9) + "x" + kSig + z("0.91"),
         {48, "0.91"}},
        // the byte that breaks a match is not tried as a start
        {"mismatching lead byte is not a new start", "\x8A" + kSig + z("0.92"), {0, "NotYet"}},
        {"text ends at end of file", kSig + "0.89j", {18, "0.89j"}},
        {"signature at end of file", "x" + kSig, {0, "NotYet"}},
        {"empty", Bytes(), {0, "NotYet"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(referenceExedit(c.file), c.want) << c.what;
        EXPECT_EQ(scanWhole<hub::ExeditVersionScan>(c.file), c.want) << c.what;
        for (size_t cut = 0; cut <= c.file.size() && c.file.size() < 100; ++cut)
            EXPECT_EQ(scanInBlocks<hub::ExeditVersionScan>(c.file, {cut}), c.want)
                << c.what << " cut at " << cut;
        std::vector<size_t> every;
        for (size_t i = 1; i < c.file.size(); ++i)
            every.push_back(i);
        EXPECT_EQ(scanInBlocks<hub::ExeditVersionScan>(c.file, every), c.want) << c.what;
    }
}

// Files made of the bytes that matter, small and long (the long ones cross the scans'
// 64-byte strides), split at random: the block scanners and the byte readers agree.
TEST_P(VersionScans, AgreeWithByteReadingOnRandomFiles) {
    std::mt19937 rng(12345);
    const std::vector<Bytes> pieces = {"0",
                                       "1",
                                       ".",
                                       Bytes(1, '\0'),
                                       "10",
                                       "x",
                                       "1.10",
                                       "0.99i6",
                                       "0.92",
                                       "0.90c2",
                                       kSig,
                                       kSig.substr(0, 5),
                                       "\x8A",
                                       "1.",
                                       "0.",
                                       Bytes(37, 'f'),
                                       Bytes(70, '\x8A'),
                                       Bytes(65, '.'),
                                       "0101010101."};
    int hostFound = 0, exeditFound = 0;
    for (int round = 0; round < 6000; ++round) {
        Bytes f;
        int n = round < 3000 ? rng() % 40 : rng() % 200;
        for (int i = 0; i < n; ++i)
            f += pieces[rng() % pieces.size()];
        std::vector<size_t> cuts;
        int every = 1 + rng() % 200;
        for (size_t i = 1; i < f.size(); ++i)
            if (rng() % every == 0) cuts.push_back(i);
        Answer host = referenceHost(f), exedit = referenceExedit(f);
        hostFound += host.index != 0;
        exeditFound += exedit.index != 0;
        ASSERT_EQ(scanInBlocks<hub::HostVersionScan>(f, cuts), host) << f;
        ASSERT_EQ(scanInBlocks<hub::ExeditVersionScan>(f, cuts), exedit) << f;
        ASSERT_EQ(scanWhole<hub::HostVersionScan>(f), host) << f;
        ASSERT_EQ(scanWhole<hub::ExeditVersionScan>(f), exedit) << f;
    }
    // the random files exercise both outcomes
    EXPECT_GT(hostFound, 100);
    EXPECT_GT(exeditFound, 10);
    EXPECT_LT(hostFound, 5900);
}

// `n` bytes of `pattern` over and over.
Bytes filled(const Bytes &pattern, size_t n) {
    Bytes f;
    while (f.size() < n)
        f += pattern;
    f.resize(n);
    return f;
}

// A text at every place in and around the loops' strides of 64 and 256 bytes, after bytes that
// hold no hit: bytes the loops pass over on one compare ('a') and bytes that make them compare
// in full (the '.' of the host's texts, the first byte of exedit's signature). The byte readers
// decide what is found; with 'a' it is always the text.
TEST_P(VersionScans, TextAtEveryOffset) {
    const Answer host110{56, "1.10"}, exedit092{52, "0.92"};
    for (size_t at = 0; at < 600; ++at) {
        for (size_t after : {size_t{0}, size_t{1}, size_t{300}}) {
            for (const Bytes &fill : {Bytes("a"), Bytes("."), Bytes("\x8A"), Bytes("\x8A\x01")}) {
                Bytes host = filled(fill, at) + z("1.10") + filled(fill, after);
                Answer want = referenceHost(host);
                if (fill == "a") {
                    ASSERT_EQ(want, host110);
                }
                ASSERT_EQ(scanWhole<hub::HostVersionScan>(host), want) << at << " " << after;
                Bytes exedit = filled(fill, at) + kSig + z("0.92") + filled(fill, after);
                want = referenceExedit(exedit);
                if (fill == "a") {
                    ASSERT_EQ(want, exedit092);
                }
                ASSERT_EQ(scanWhole<hub::ExeditVersionScan>(exedit), want) << at << " " << after;
            }
        }
        // the text ends at the file's end, without its NUL
        ASSERT_EQ(scanWhole<hub::HostVersionScan>(Bytes(at, 'a') + "1.10"), host110);
        ASSERT_EQ(scanWhole<hub::ExeditVersionScan>(Bytes(at, 'a') + kSig + "0.92"), exedit092);
    }
}

// The same files with each block at every place of a 32-byte boundary in memory, so the
// loops step back over each distance to it, and split so that a block starts inside a text,
// right after one or in a stretch that makes the loops compare in full.
TEST_P(VersionScans, BlocksAtEveryPlaceInMemory) {
    std::mt19937 rng(4242);
    const Bytes fills[] = {Bytes("a"), Bytes("."), Bytes("\x8A"), Bytes("0.")};
    for (int round = 0; round < 40; ++round) {
        const Bytes &fill = fills[round % 4];
        size_t at = rng() % 700, after = rng() % 300;
        Bytes host =
            filled(fill, at) + z("0.99") + filled(fill, 40) + z("1.10") + filled(fill, after);
        Bytes exedit = filled(fill, at) + kSig.substr(0, 9) + filled(fill, 40) + kSig + z("0.92") +
                       filled(fill, after);
        Answer wantHost = referenceHost(host), wantExedit = referenceExedit(exedit);
        if (fill == "a") {
            ASSERT_EQ(wantHost, (Answer{16, "0.99"}));
            ASSERT_EQ(wantExedit, (Answer{52, "0.92"}));
        }
        for (size_t shift = 0; shift < 32; ++shift) {
            std::vector<size_t> hostCuts, exeditCuts;
            for (size_t cut = 1 + rng() % 90; cut < host.size(); cut += 1 + rng() % 300)
                hostCuts.push_back(cut);
            for (size_t cut = 1 + rng() % 90; cut < exedit.size(); cut += 1 + rng() % 300)
                exeditCuts.push_back(cut);
            ASSERT_EQ(scanInBlocks<hub::HostVersionScan>(host, {}, shift), wantHost) << shift;
            ASSERT_EQ(scanInBlocks<hub::HostVersionScan>(host, hostCuts, shift), wantHost)
                << round << " " << shift;
            ASSERT_EQ(scanInBlocks<hub::ExeditVersionScan>(exedit, {}, shift), wantExedit) << shift;
            ASSERT_EQ(scanInBlocks<hub::ExeditVersionScan>(exedit, exeditCuts, shift), wantExedit)
                << round << " " << shift;
        }
    }
}

// Long stretches that make the loops compare in full, then bytes that do not, then the text:
// the text is found however far the change lies before it.
TEST_P(VersionScans, TextAfterAChangeOfBytes) {
    for (size_t gap = 0; gap < 20000; gap += 97) {
        Bytes host = Bytes(5000, '.') + Bytes(gap, 'a') + z("1.10");
        ASSERT_EQ(scanWhole<hub::HostVersionScan>(host), (Answer{56, "1.10"})) << gap;
        ASSERT_EQ(scanWhole<hub::HostVersionScan>(Bytes(gap, 'a') + Bytes(5000, '.') + z("1.10")),
                  (Answer{56, "1.10"}))
            << gap;
        Bytes exedit = filled("\x8A\x01", 5000) + Bytes(gap, 'a') + kSig + z("0.92");
        ASSERT_EQ(scanWhole<hub::ExeditVersionScan>(exedit), (Answer{52, "0.92"})) << gap;
        exedit = Bytes(gap, 'a') + filled("\x8A\x01", 5000) + kSig + z("0.92");
        ASSERT_EQ(scanWhole<hub::ExeditVersionScan>(exedit), (Answer{52, "0.92"})) << gap;
    }
}

TEST(ScanBlocks, StopsAtTheAnswer) {
    Bytes f = z("1.10") + Bytes(10000, 'a');
    size_t offset = 0, reads = 0;
    auto read = [&](uint8_t *buffer, size_t n) -> long {
        ++reads;
        size_t k = std::min(n, f.size() - offset);
        std::memcpy(buffer, f.data() + offset, k);
        offset += k;
        return static_cast<long>(k);
    };
    uint8_t buffer[64];
    hub::HostVersionScan scan;
    EXPECT_EQ(hub::scanBlocks(scan, read, buffer, sizeof buffer), 56);
    EXPECT_EQ(reads, 1u);
    EXPECT_STREQ(scan.text(), "1.10");
}

} // namespace
