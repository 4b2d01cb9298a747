/*
 * Converts between code page 932 and UTF-16 through iconv, and loads fixture files as raw bytes.
 * Both directions run through convert, with little-endian bytes on the UTF-16 side, and
 * nativeCodec hands out the pair as one codec.
 */
#include "tintbox/tests/native_codec.h"

#include <cstdlib>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace tintbox::testing {

namespace {

// unit is the number of input bytes dropped where iconv cannot go on: 2 for UTF-16, 1 for code
// page 932. Half a character at the end is treated the same way, so a lone 0x81 gives one '?'.
std::string convert(const char *to, const char *from, const char *in, size_t inLen, size_t unit) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
    // Closed also when appending runs out of memory (the memory tests make it).
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    std::string out;
    char buf[256];
    char *src = const_cast<char *>(in);
    size_t left = inLen;
    while (left > 0) {
        char *dst = buf;
        size_t room = sizeof buf;
        size_t rc = iconv(cd, &src, &left, &dst, &room);
        // Appended before the error check, since iconv may have converted part of the input. E2BIG
        // only means that buf is full, and the next round goes on from src.
        out.append(buf, dst - buf);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // Unconvertible input: one '?' for it, as the system's converter does.
            if (std::string(to) == "UTF-16LE")
                out.append("?\0", 2);
            else
                out.push_back('?');
            size_t skip = unit < left ? unit : left;
            src += skip;
            left -= skip;
        }
    }
    return out;
}

std::string toAnsi(const std::u16string &w) {
    std::string le;
    for (char16_t u : w) {
        le.push_back(static_cast<char>(u & 0xFF));
        le.push_back(static_cast<char>(u >> 8));
    }
    return convert("CP932", "UTF-16LE", le.data(), le.size(), 2);
}

std::u16string fromAnsi(const std::string &a) {
    std::string le = convert("UTF-16LE", "CP932", a.data(), a.size(), 1);
    std::u16string out;
    // The unsigned casts keep a byte such as 0x8D from being sign-extended over the other half: 64
    // 8D becomes 0x8D64.
    for (size_t i = 0; i + 1 < le.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(le[i]) |
                                            (static_cast<unsigned char>(le[i + 1]) << 8)));
    return out;
}

} // namespace

const AnsiCodec &nativeCodec() {
    static const AnsiCodec codec{toAnsi, fromAnsi};
    return codec;
}

std::vector<uint8_t> readFixture(const char *name) {
    const char *root = std::getenv("SUITE_SOURCE_DIR");
    std::string path = std::string(root ? root : ".") + "/tintbox/tests/fixtures/" + name;
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("missing fixture " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> bytesOf(const std::string &s) {
    return {s.begin(), s.end()};
}

} // namespace tintbox::testing
