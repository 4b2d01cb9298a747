// The two files the detection benchmarks scan, natively and under Wine alike: a 1 MB host
// file and a 2.5 MB exedit file, each once of random bytes and once of machine code, with the
// texts the scans look for near the end.
#pragma once

#include "hubcore/version_scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace detect_files {

inline constexpr size_t kHostSize = 1 << 20, kExeditSize = 2560 * 1024;

// Machine code (random bytes, so 0x8A and digits come up as often as in code), stretches of
// text with version-like numbers and dots, and `tail` at `tailAt`.
inline std::string makeFile(size_t size, const std::string &tail, size_t tailAt, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string f(size, '\0');
    for (size_t i = 0; i < size; ++i)
        f[i] = static_cast<char>(rng());
    const char *texts[] = {"Version 1.0", "0.5", "1.2.3", "10.0.0.1", "msvcrt.dll", "%d.%02d"};
    for (size_t at = 4096; at + 64 < size; at += 8192) {
        const char *t = texts[rng() % 6];
        std::memcpy(&f[at], t, std::strlen(t) + 1);
    }
    f.replace(tailAt, tail.size(), tail);
    return f;
}

// The first `size` bytes of a file, or "" when it is not there or shorter.
inline std::string head(const std::string &path, size_t size) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string bytes(size, '\0');
    size_t n = std::fread(&bytes[0], 1, size, f);
    std::fclose(f);
    return n == size ? bytes : "";
}

inline void write(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (std::fclose(f) != 0) std::abort();
}

struct FilePair {
    std::string host, exedit; // paths
    bool ok = false;
    std::string hostBytes, exeditBytes;
};

// Writes the files as `prefix` + "host.random" and so on. The machine code is that of Wine's
// own 32-bit DLLs (user32.dll, kernelbase.dll) in the folder `wineDlls` (ending in a
// separator), which the build machine has; without them `pe` is not ok.
struct Files {
    FilePair random, pe;
    Files(const std::string &prefix, const std::string &wineDlls) {
        const std::string hostText("1.10\0", 5);
        const std::string exeditText =
            std::string(reinterpret_cast<const char *>(hub::kVersionSignature), 17) +
            std::string("0.92\0", 5);
        const size_t hostAt = kHostSize - 4096, exeditAt = 2400 * 1024;
        random = {prefix + "host.random", prefix + "exedit.random", true,
                  makeFile(kHostSize, hostText, hostAt, 1),
                  makeFile(kExeditSize, exeditText, exeditAt, 2)};
        write(random.host, random.hostBytes);
        write(random.exedit, random.exeditBytes);
        std::string h = head(wineDlls + "user32.dll", kHostSize),
                    e = head(wineDlls + "kernelbase.dll", kExeditSize);
        if (!h.empty() && !e.empty()) {
            pe = {prefix + "host.pe", prefix + "exedit.pe", true,
                  h.replace(hostAt, hostText.size(), hostText),
                  e.replace(exeditAt, exeditText.size(), exeditText)};
            write(pe.host, pe.hostBytes);
            write(pe.exedit, pe.exeditBytes);
        }
    }
};

} // namespace detect_files
