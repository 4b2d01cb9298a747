#include "hubcore/version_scan.h"

#include <cstring>

namespace hub {

const char kHostVersions[kHostVersionCount][kVersionTextSize] = {
    "1.10",   "1.10rc2", "1.10rc1", "1.00",   "0.99m",  "0.99l",  "0.99k2", "0.99k",
    "0.99j2", "0.99j",   "0.99i9",  "0.99i8", "0.99i7", "0.99i6", "0.99i5", "0.99i4",
    "0.99i3", "0.99i2",  "0.99i",   "0.99h4", "0.99h3", "0.99h2", "0.99h",  "0.99g4",
    "0.99g3", "0.99g2",  "0.99g",   "0.99f",  "0.99e2", "0.99e",  "0.99d3", "0.99d2",
    "0.99d",  "0.99c3",  "0.99c2",  "0.99c",  "0.99b",  "0.99a3", "0.99a2", "0.99a",
    "0.99",   "0.98d",   "0.98c",   "0.98b",  "0.98a",  "0.98",   "0.97f",  "0.97e",
    "0.97d",  "0.97c",   "0.97b",   "0.97a",  "0.97",   "0.96i",  "0.96h",  "0.96g",
};

const char kExeditVersions[kExeditVersionCount][kVersionTextSize] = {
    "0.92",   "0.91c",  "0.91b",  "0.91a",  "0.91",   "0.90e5", "0.90e4", "0.90e3", "0.90e2",
    "0.90e",  "0.90d3", "0.90d2", "0.90d",  "0.90c4", "0.90c3", "0.90c2", "0.90c",  "0.90b",
    "0.90a4", "0.90a3", "0.90a2", "0.90a",  "0.90",   "0.89p2", "0.89p",  "0.89o",  "0.89n",
    "0.89m2", "0.89m",  "0.89l3", "0.89l2", "0.89l",  "0.89k",  "0.89j2", "0.89j",  "0.89i",
    "0.89h",  "0.89g",  "0.89f",  "0.89e",  "0.89d",  "0.89c",  "0.89b",  "0.89a2", "0.89a",
    "0.89",   "0.88b",  "0.88a",  "0.88",   "0.87i",  "0.87h",  "0.87g",
};

int hostVersionIndexOf(const char *text) {
    for (int p = 0; p < kHostVersionCount; ++p)
        if (std::strcmp(kHostVersions[p], text) == 0) return kHostVersionCount - p;
    return 0;
}

int exeditVersionIndexOf(const char *text) {
    for (int p = 0; p < kExeditVersionCount; ++p)
        if (std::strcmp(kExeditVersions[p], text) == 0) return kExeditVersionCount - p;
    return 0;
}

namespace {

bool isDigit01(uint8_t c) {
    return c == '0' || c == '1';
}

// Appends data[from..to) to a bounded text, remembering when it did not fit.
void appendBounded(char *text, size_t capacity, size_t &length, bool &tooLong, const uint8_t *data,
                   size_t from, size_t to) {
    size_t n = to - from;
    size_t room = capacity - length;
    if (n > room) {
        tooLong = true;
        n = room;
    }
    std::memcpy(text + length, data + from, n);
    length += n;
}

} // namespace

// ---- host ----------------------------------------------------------------------------

void HostVersionScan::startCandidate(uint8_t digit) {
    candidate_[0] = static_cast<char>(digit);
    candidate_[1] = '.';
    candidateLength_ = 2;
    candidateTooLong_ = false;
    state_ = State::InCandidate;
}

size_t HostVersionScan::readCandidate(const uint8_t *data, size_t pos, size_t n) {
    const void *nul = std::memchr(data + pos, 0, n - pos);
    size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : n;
    appendBounded(candidate_, 15, candidateLength_, candidateTooLong_, data, pos, end);
    if (!nul) return n;
    endCandidate();
    return end + 1;
}

void HostVersionScan::endCandidate() {
    state_ = State::Testing;
    if (candidateTooLong_) return;
    candidate_[candidateLength_] = '\0';
    int index = hostVersionIndexOf(candidate_);
    if (index == 0) return;
    index_ = index;
    std::memcpy(text_, candidate_, candidateLength_ + 1);
    state_ = State::Done;
}

bool HostVersionScan::feed(const uint8_t *data, size_t n) {
    size_t pos = 0;
    while (pos < n && state_ != State::Done) {
        switch (state_) {
        case State::AfterDigit:
            // The byte after a tested digit is consumed either way.
            if (data[pos] == '.')
                startCandidate(digit_);
            else
                state_ = State::Testing;
            ++pos;
            break;
        case State::InCandidate: pos = readCandidate(data, pos, n); break;
        case State::Testing: {
            // data[pos] is tested. No candidate can start before the byte ahead of the next
            // '.', and whether that byte is a tested digit follows from the run of digits
            // it ends: from a tested start, every second digit is tested.
            const void *dot = std::memchr(data + pos, '.', n - pos);
            size_t d = dot ? static_cast<size_t>(static_cast<const uint8_t *>(dot) - data) : n;
            if (d == pos) {
                ++pos; // a tested '.'
                break;
            }
            size_t last = d - 1;
            bool testedDigit = false;
            if (isDigit01(data[last])) {
                size_t start = last;
                while (start > pos && isDigit01(data[start - 1]))
                    --start;
                testedDigit = (last - start) % 2 == 0;
            }
            if (!dot) {
                if (testedDigit) {
                    digit_ = data[last];
                    state_ = State::AfterDigit;
                }
                pos = n;
                break;
            }
            if (testedDigit) startCandidate(data[last]);
            pos = d + 1;
            break;
        }
        case State::Done: break;
        }
    }
    return state_ == State::Done;
}

int HostVersionScan::finish() {
    if (state_ == State::InCandidate) endCandidate();
    if (state_ != State::Done) state_ = State::Done;
    return index_;
}

// ---- exedit --------------------------------------------------------------------------

void ExeditVersionScan::endText() {
    done_ = true;
    if (versionTooLong_) return;
    version_[versionLength_] = '\0';
    int index = exeditVersionIndexOf(version_);
    if (index == 0) return;
    index_ = index;
    std::memcpy(text_, version_, versionLength_ + 1);
}

bool ExeditVersionScan::feed(const uint8_t *data, size_t n) {
    constexpr size_t kSignatureLength = sizeof kVersionSignature;
    size_t pos = 0;
    while (pos < n && !done_) {
        if (matched_ == 0) {
            // The signature's first byte appears nowhere else in it, so the next start is
            // simply its next occurrence.
            const void *p = std::memchr(data + pos, kVersionSignature[0], n - pos);
            if (!p) return false;
            pos = static_cast<size_t>(static_cast<const uint8_t *>(p) - data) + 1;
            matched_ = 1;
        } else if (matched_ < kSignatureLength) {
            matched_ = data[pos] == kVersionSignature[matched_] ? matched_ + 1 : 0;
            ++pos;
        } else {
            const void *nul = std::memchr(data + pos, 0, n - pos);
            size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : n;
            appendBounded(version_, 7, versionLength_, versionTooLong_, data, pos, end);
            if (nul) endText();
            pos = end;
        }
    }
    return done_;
}

int ExeditVersionScan::finish() {
    if (!done_ && matched_ == sizeof kVersionSignature) endText();
    done_ = true;
    return index_;
}

} // namespace hub
