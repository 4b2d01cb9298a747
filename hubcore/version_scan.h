// Telling the host's and exedit's versions from their files. No Windows header.
//
// Both scanners are fed the file in blocks of any size and give the same answer as reading
// it byte by byte; they pass over the stretches that cannot hold a match with vector
// compares, so a scan costs little more than reading the file.
#pragma once

#include "hubcore/hub_state.h"

#include <cstddef>
#include <cstdint>

namespace hub {

inline constexpr int kHostVersionCount = 56;
inline constexpr int kExeditVersionCount = 52;

// Host versions in table order; the entry at position p (1-based) has index 57 - p.
extern const char kHostVersions[kHostVersionCount][kVersionTextSize];
// exedit versions in the order they are tried; the first has index 52, each next one less.
extern const char kExeditVersions[kExeditVersionCount][kVersionTextSize];

// The bytes before the version text in exedit.auf: "拡張編集 version " in code page 932.
inline constexpr unsigned char kVersionSignature[17] = {0x8A, 0x67, 0x92, 0xA3, 0x95, 0xD2,
                                                        0x8F, 0x57, 0x20, 0x76, 0x65, 0x72,
                                                        0x73, 0x69, 0x6F, 0x6E, 0x20};

// The search loops a scan uses: the fastest the processor has, or fewer for tests. Every
// kind gives the same answers.
enum class ScanLoops { Plain, Sse2, Avx2 };
ScanLoops bestScanLoops();
ScanLoops usableScanLoops(ScanLoops wanted); // at most the best

// Index of an exact version text, or 0.
int hostVersionIndexOf(const char *text);
int exeditVersionIndexOf(const char *text);

// Looks for a host version text: at a tested '0' or '1' the next byte is consumed, and if it
// is '.' the text from the digit up to its NUL (or the end) is a candidate. A candidate that
// is no known version is passed over whole, and the byte after it is tested next.
class HostVersionScan {
  public:
    explicit HostVersionScan(ScanLoops loops = bestScanLoops()) : loops_(usableScanLoops(loops)) {}
    // Feeds the next block; returns true once a version is found (further blocks are not
    // needed).
    bool feed(const uint8_t *data, size_t n);
    // Ends the file: an unfinished candidate is compared. Returns the index, 0 if none.
    int finish();
    bool found() const { return index_ > 0; }
    int index() const { return index_; }
    const char *text() const { return text_; }

  private:
    enum class State { Testing, AfterDigit, InCandidate, Done };
    void startCandidate(uint8_t digit);
    // Consumes candidate bytes from data[pos..n); returns the position after its NUL, or n.
    size_t readCandidate(const uint8_t *data, size_t pos, size_t n);
    void endCandidate();
    // Walks the '.' bytes from data[pos] (tested) to the next candidate or the block's end.
    size_t testDots(const uint8_t *data, size_t pos, size_t n);

    ScanLoops loops_;
    State state_ = State::Testing;
    uint8_t digit_ = 0;    // the tested '0' or '1' at the end of the previous block
    char candidate_[16]{}; // at most 15 bytes stored
    size_t candidateLength_ = 0;
    bool candidateTooLong_ = false;
    int index_ = 0;
    char text_[kVersionTextSize] = "NotYet";
};

// Looks for the version signature with a simple matcher (a mismatching byte resets the match
// and is not tested again as a start) and compares the text after it, up to its NUL, with
// the exedit versions. Only the first signature counts.
class ExeditVersionScan {
  public:
    explicit ExeditVersionScan(ScanLoops loops = bestScanLoops())
        : loops_(usableScanLoops(loops)) {}
    bool feed(const uint8_t *data, size_t n); // true once the answer is known
    int finish();
    bool signatureSeen() const { return matched_ == sizeof kVersionSignature; }
    int index() const { return index_; }
    const char *text() const { return text_; }

  private:
    void endText();
    // From data[pos] with no match under way: to the next start of a match, or the end.
    size_t findStart(const uint8_t *data, size_t pos, size_t n);

    ScanLoops loops_;
    size_t matched_ = 0; // signature bytes matched so far
    bool done_ = false;
    char version_[8]{}; // at most 7 characters stored
    size_t versionLength_ = 0;
    bool versionTooLong_ = false;
    int index_ = 0;
    char text_[kVersionTextSize] = "NotYet";
};

// Reads a file through `read` in blocks of `blockSize` bytes into `buffer` and feeds `scan`
// until it has its answer or the file ends. `read` returns the bytes read, 0 at the end,
// negative on error (which ends the scan like the end of the file).
template <class Scan, class Read>
int scanBlocks(Scan &scan, Read &&read, uint8_t *buffer, size_t blockSize) {
    for (;;) {
        long n = read(buffer, blockSize);
        if (n <= 0) break;
        if (scan.feed(buffer, static_cast<size_t>(n))) break;
    }
    return scan.finish();
}

} // namespace hub
