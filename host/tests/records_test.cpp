// The host records are checked at compile time; here, the constants that are bytes.
#include "host/exedit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const char *s) {
    std::string out;
    char b[4];
    for (; *s; ++s) {
        wsprintfA(b, "%02X ", static_cast<unsigned char>(*s));
        out += b;
    }
    return out;
}

TEST(Records, ExeditTextsAreCodePage932) {
    EXPECT_EQ(hex(EXEDIT_FILTER_NAME), "8A 67 92 A3 95 D2 8F 57 ");
    // "拡張編集(exedit) version 0.92 by ＫＥＮくん"
    EXPECT_EQ(hex(EXEDIT_092_BANNER),
              "8A 67 92 A3 95 D2 8F 57 28 65 78 65 64 69 74 29 20 76 65 72 73 69 6F 6E 20 30 "
              "2E 39 32 20 62 79 20 82 6A 82 64 82 6D 82 AD 82 F1 ");
}

TEST(Records, CheckItemCommandsAndMessages) {
    EXPECT_EQ(CHECK_ITEM_COMMAND_BASE, 12004);
    EXPECT_EQ(HOST_MSG_WINDOW_INIT, 0x467u);
    EXPECT_EQ(HOST_MSG_COMMAND, 0x471u);
}

} // namespace
