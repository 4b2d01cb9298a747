// libFuzzer: a file of any bytes, cut into blocks anywhere, gives both version scans, with
// every kind of search loop, the answer of reading it one byte at a time as the detection is
// described.
#include "hubcore/version_scan.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Answer {
    int index;
    std::string text;
};

int lookup(const char (*table)[hub::kVersionTextSize], int count, int first, int step,
           const std::string &text) {
    for (int i = 0; i < count; ++i)
        if (text == table[i]) return first + step * i;
    return 0;
}

Answer hostByBytes(const std::string &f) {
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i++];
        if ((c != '0' && c != '1') || i >= f.size() || f[i++] != '.') continue;
        i -= 2;
        std::string candidate;
        while (i < f.size() && f[i] != '\0')
            candidate += f[i++];
        if (i < f.size()) ++i;
        int index = candidate.size() > 15
                        ? 0
                        : lookup(hub::kHostVersions, hub::kHostVersionCount, 56, -1, candidate);
        if (index) return {index, candidate};
    }
    return {0, "NotYet"};
}

Answer exeditByBytes(const std::string &f) {
    size_t matched = 0, i = 0;
    while (i < f.size() && matched < sizeof hub::kVersionSignature)
        matched =
            static_cast<unsigned char>(f[i++]) == hub::kVersionSignature[matched] ? matched + 1 : 0;
    if (matched < sizeof hub::kVersionSignature) return {0, "NotYet"};
    std::string text;
    while (i < f.size() && f[i] != '\0')
        text += f[i++];
    int index =
        text.size() > 7 ? 0 : lookup(hub::kExeditVersions, hub::kExeditVersionCount, 52, -1, text);
    return index ? Answer{index, text} : Answer{0, "NotYet"};
}

template <class Scan>
Answer scanInBlocks(const std::string &f, const std::vector<size_t> &cuts, hub::ScanLoops loops) {
    Scan scan(loops);
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        size_t to = i < cuts.size() ? cuts[i] : f.size();
        // Each block in a buffer of its own size, so a read past it is seen.
        std::vector<uint8_t> block(f.begin() + from, f.begin() + to);
        if (scan.feed(block.data(), block.size())) break;
        from = to;
    }
    scan.finish();
    return {scan.index(), scan.text()};
}

void check(const Answer &got, const Answer &want) {
    if (got.index != want.index || got.text != want.text) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t n) {
    // First byte: the seed of the cuts; the rest is the file.
    if (n < 1) return 0;
    std::string file(reinterpret_cast<const char *>(bytes) + 1, n - 1);
    std::vector<size_t> cuts;
    unsigned seed = bytes[0];
    for (size_t at = 0; seed && at < file.size();) {
        at += 1 + (seed * 7 + at) % 23;
        if (at < file.size()) cuts.push_back(at);
        seed = seed * 1103515245u + 12345u;
        seed = (seed >> 16) & 0xFF;
    }
    Answer host = hostByBytes(file), exedit = exeditByBytes(file);
    // every kind of search loop the processor has
    for (hub::ScanLoops loops :
         {hub::ScanLoops::Plain, hub::ScanLoops::Sse2, hub::ScanLoops::Avx2}) {
        if (hub::usableScanLoops(loops) != loops) continue;
        check(scanInBlocks<hub::HostVersionScan>(file, {}, loops), host);
        check(scanInBlocks<hub::HostVersionScan>(file, cuts, loops), host);
        check(scanInBlocks<hub::ExeditVersionScan>(file, {}, loops), exedit);
        check(scanInBlocks<hub::ExeditVersionScan>(file, cuts, loops), exedit);
    }
    return 0;
}
