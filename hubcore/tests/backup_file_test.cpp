// Names, folder and record format of the companion backup files.
#include "hubcore/backup_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

TEST(BackupNames, TimeStampAndFolder) {
    EXPECT_EQ(hub::timeStamp(2014, 3, 7, 9, 5, 30), "2014-03-07_09-05-30");
    EXPECT_EQ(hub::timeStamp(2026, 12, 31, 23, 59, 59), "2026-12-31_23-59-59");
    struct Case {
        const char *module, *folder;
    };
    const Case cases[] = {
        {"C:\\AviUtl\\exedit.auf", "C:\\AviUtl\\backup\\"},
        {"C:\\動画\\exedit.auf", "C:\\動画\\backup\\"},
        {"C:\\AviUtl\\plugins\\exedit.auf", "C:\\AviUtl\\plugins\\backup\\"},
        {"C:\\AviUtl\\myexedit.auf", ""}, // not a backslash before the name
        {"exedit.auf", ""},
        {"C:\\AviUtl\\exedit.auf.bak", ""},
        {"C:\\AviUtl\\aviutl.exe", ""},
        {"", ""},
    };
    // The folder comes only from a path that ends in a backslash and exedit.auf; anything else, a
    // bare file name included, gives an empty string.
    for (const Case &c : cases)
        EXPECT_EQ(hub::backupFolderOf(c.module), c.folder) << c.module;
    EXPECT_EQ(hub::backupFolderOf(nullptr), "");
}

// Collects records until the header reader reports something other than Record. That final step
// goes to the caller in last, which tells a clean End from a Malformed file.
std::vector<std::pair<std::string, std::string>> readAll(const std::string &file,
                                                         hub::CompanionStep &last) {
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<char> exact(file.begin(), file.end()); // the sanitizer sees reads past it
    hub::MemorySource in(exact.data(), exact.size());
    char name[hub::kMaxCompanionName + 1];
    int32_t size;
    while ((last = hub::readCompanionHeader(in, name, size)) == hub::CompanionStep::Record) {
        // The cast relies on readCompanionHeader having refused negative sizes and sizes beyond
        // the remaining bytes, as the bad-record cases below check.
        std::string data(static_cast<size_t>(size), '\0');
        if (!in.read(&data[0], data.size())) break;
        out.emplace_back(name, data);
    }
    return out;
}

// Builds a record by hand, without appendCompanionRecord, so that the size field can disagree with
// the data: a size of -4 is stored as FC FF FF FF.
std::string raw(const std::string &name, int32_t size, const std::string &data) {
    std::string r = name;
    r += '\0';
    uint32_t n = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        r += static_cast<char>(n >> (8 * i));
    return r + data;
}

TEST(CompanionFile, RecordsRoundTrip) {
    std::string file;
    hub::appendCompanionRecord(file, "pelkoメモリ管理プラグイン", "abc", 3);
    hub::appendCompanionRecord(file, "b", "", 0);
    hub::appendCompanionRecord(file, "c", "\0\1", 2);
    // Looks at the end of the file, so it must run before "d" is appended. The 8 bytes are the
    // name with its zero, four size bytes with the lowest first, and two data bytes; the explicit
    // lengths keep the zeros.
    EXPECT_EQ(file.substr(file.size() - 8), std::string("c\0\2\0\0\0\0\1", 8));
    hub::appendCompanionRecord(file, "d", "z", 1);
    hub::CompanionStep last;
    auto records = readAll(file, last);
    EXPECT_EQ(last, hub::CompanionStep::End);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].first, "pelkoメモリ管理プラグイン");
    EXPECT_EQ(records[0].second, "abc");
    EXPECT_EQ(records[1].second, "");
    EXPECT_EQ(records[2].second, std::string("\0\1", 2));
    EXPECT_EQ(records[3].second, "z");
}

// A source that holds the header only and claims the data after it.
struct HeaderThenClaim : hub::ByteSource {
    explicit HeaderThenClaim(std::string h, uint64_t c) : head(std::move(h)), claimed(c) {}
    bool read(void *p, size_t n) override {
        // pos never passes the end of head, so this subtraction can't wrap, whereas pos + n could
        // for a huge n.
        if (n > head.size() - pos) return false;
        std::memcpy(p, head.data() + pos, n);
        pos += n;
        return true;
    }
    // Counting the claimed bytes lets a header announcing about 16 MB pass the size check without
    // that data being built.
    uint64_t remaining() override { return head.size() - pos + claimed; }
    bool skip(uint64_t) override { return false; }
    std::string head;
    size_t pos = 0;
    uint64_t claimed;
};

TEST(CompanionFile, SizeTakesAllFourBytes) {
    // Four different bytes, so a dropped or swapped one changes the result.
    const int32_t size = 0x01020304;
    char header[hub::kMaxCompanionName + 1 + 4];
    size_t n = hub::companionHeader(header, "big", size);
    EXPECT_EQ(std::string(header, n), std::string("big\0\x04\x03\x02\x01", 8));
    HeaderThenClaim in(std::string(header, n), size);
    char name[hub::kMaxCompanionName + 1];
    int32_t got = 0;
    EXPECT_EQ(hub::readCompanionHeader(in, name, got), hub::CompanionStep::Record);
    EXPECT_EQ(got, size);
    EXPECT_STREQ(name, "big");
}

TEST(CompanionFile, SkipReachesTheEndAndNoFurther) {
    const char bytes[3] = {1, 2, 3};
    hub::MemorySource in(bytes, sizeof bytes);
    EXPECT_TRUE(in.skip(1));
    // Two bytes are left here. The refused skip must not move the position, or the skip of 2 after
    // it would fail.
    EXPECT_FALSE(in.skip(3));
    EXPECT_TRUE(in.skip(2));
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(CompanionFile, BadRecordsEndTheReadingAfterTheGoodOnes) {
    std::string good = raw("a", 2, "xy");
    struct Case {
        const char *what;
        std::string tail;
    };
    const Case cases[] = {
        {"name cut", "nam"},
        {"size cut", std::string("n\0\1\0", 4)},
        {"size beyond the file", raw("n", 10, "short")},
        {"negative size", raw("n", -4, "abcd")},
        {"name of 256 bytes", raw(std::string(256, 'n'), 0, "")},
    };
    // Each bad tail follows one good record, which must still come out whole before the reading
    // ends as Malformed.
    for (const Case &c : cases) {
        hub::CompanionStep last;
        auto records = readAll(good + c.tail, last);
        EXPECT_EQ(last, hub::CompanionStep::Malformed) << c.what;
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].second, "xy");
    }
    hub::CompanionStep last;
    // A name of 255 bytes is the longest that is read; the same record with 256 is among the
    // malformed cases above.
    EXPECT_EQ(readAll(good + raw(std::string(255, 'n'), 0, ""), last).size(), 2u);
    EXPECT_EQ(last, hub::CompanionStep::End);
}

} // namespace
