/*
 * Calls the settings and audio functions directly, with no host or dialog in between. The record
 * is treated as 56 raw bytes: copySettingsOut and copySettingsIn are tried with sizes around that
 * number, and the bytes are compared to see what moved. The remaining tests are tables of inputs
 * and results for the profile, slider and sample arithmetic, including values that would overflow
 * or divide by zero.
 */
#include "quickmux/settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fills the record with 100 to 113, so a field that is lost or misplaced in a copy shows up. This
// relies on the record being 14 words of 32 bits.
EncodeSettings numbered() {
    EncodeSettings s;
    auto *words = reinterpret_cast<int32_t *>(&s);
    for (int i = 0; i < 14; ++i)
        words[i] = 100 + i;
    return s;
}

TEST(Settings, DefaultsAsStored) {
    const int32_t expected[14] = {0, 1, 2, 3, 70, 1000, 1, 1, 2, -1, 2, 50, 0x29, 128};
    EXPECT_EQ(0, std::memcmp(expected, &kDefaultSettings, sizeof expected));
}

TEST(Settings, GetCopiesOnlyIntoABufferLargeEnough) {
    EncodeSettings s = numbered();
    EXPECT_EQ(56, copySettingsOut(s, nullptr, 0));
    EXPECT_EQ(56, copySettingsOut(s, nullptr, 56));

    unsigned char buffer[64];
    struct Case {
        int size;
        bool copied;
    } cases[] = {{56, true}, {57, true}, {64, true}, {55, false}, {0, false}, {-1, false}};
    for (const Case &c : cases) {
        std::memset(buffer, 0xcc, sizeof buffer);
        EXPECT_EQ(56, copySettingsOut(s, buffer, c.size)) << c.size;
        if (c.copied) {
            EXPECT_EQ(0, std::memcmp(buffer, &s, 56)) << c.size;
        } else {
            EXPECT_EQ(0xcc, buffer[0]) << c.size;
        }
        EXPECT_EQ(0xcc, buffer[56]) << "never more than the record, size " << c.size;
    }
}

// 112 is two whole records and longer than the buffer, so the size has to be refused before
// anything is read.
TEST(Settings, SetTakesExactlyOneRecord) {
    EncodeSettings incoming = numbered();
    unsigned char buffer[64] = {};
    std::memcpy(buffer, &incoming, sizeof incoming);
    for (int size : {55, 57, 0, -56, 112}) {
        EncodeSettings s = kDefaultSettings;
        EXPECT_EQ(0, copySettingsIn(s, buffer, size)) << size;
        EXPECT_EQ(0, std::memcmp(&s, &kDefaultSettings, sizeof s)) << size;
    }
    EncodeSettings s = kDefaultSettings;
    EXPECT_EQ(0, copySettingsIn(s, nullptr, 56));
    EXPECT_EQ(0, std::memcmp(&s, &kDefaultSettings, sizeof s));
    EXPECT_EQ(56, copySettingsIn(s, buffer, 56));
    EXPECT_EQ(0, std::memcmp(&s, &incoming, sizeof s));
}

// Only 0, 1 and 2 are valid indexes. 100 is a result, not an index, and gives 0 like other unknown
// input.
TEST(Settings, ProfileValues) {
    const struct {
        int32_t profile;
        uint32_t value;
    } cases[] = {{0, 66}, {1, 77}, {2, 100}, {3, 0}, {-1, 0}, {100, 0}};
    for (auto c : cases)
        EXPECT_EQ(c.value, h264ProfileValue(c.profile)) << c.profile;
}

// Rounds down to a multiple of 32: 159 holds four whole steps, so it gives 128.
TEST(Settings, AudioSliderStepsOf32) {
    const struct {
        int position, kbps;
    } cases[] = {{96, 96},   {97, 96},   {127, 96},  {128, 128},
                 {159, 128}, {160, 160}, {191, 160}, {192, 192}};
    for (auto c : cases)
        EXPECT_EQ(c.kbps, roundAudioKbps(c.position)) << c.position;
}

TEST(Settings, AudioArithmetic) {
    const struct {
        int frame, audioRate, rate, scale, samples;
    } frames[] = {
        {0, 44100, 30, 1, 1470},
        {1000, 44100, 30, 1, 1470},
        // 1601.6 per frame: frame i runs from floor(1601.6 i) to floor(1601.6 (i + 1)).
        {0, 48000, 30000, 1001, 1601},
        {1, 48000, 30000, 1001, 1602},
        {2, 48000, 30000, 1001, 1601},
        {4, 48000, 30000, 1001, 1602},
        {0, 48000, 3000000, 100100, 1601}, // no 32-bit overflow
        {1, 48000, 3000000, 100100, 1602},
        // Frame 2^31 - 2: 1601 x frame + 0.6 x frame, no 64-bit overflow.
        {2147483646, 48000, 30000, 1001, 1602},
        {2147483645, 48000, 30000, 1001, 1601},
        {0, 48000, 1, 2147483647, 2147483647}, // clamped, not wrapped
        {0, 48000, 0, 1, 0},                   // no division by zero
        {3, 48000, -30, 1, 0},
        {3, 48000, 30, 0, 0},
        {-1, 48000, 30, 1, 0},
    };
    for (auto c : frames)
        EXPECT_EQ(c.samples, audioSamplesOfFrame(c.frame, c.audioRate, c.rate, c.scale))
            << c.frame << " at " << c.audioRate << ", " << c.rate << "/" << c.scale;
    // Over many frames the blocks add up to the job's audio exactly.
    int64_t sum = 0;
    // Frames of 1601.6 samples cut to 1601 each would lose 64735 samples over this hour. Taking
    // differences of running totals loses only the final fraction.
    for (int i = 0; i < 107892; ++i) // one hour at 29.97 fps
        sum += audioSamplesOfFrame(i, 48000, 30000, 1001);
    EXPECT_EQ(int64_t{107892} * 48000 * 1001 / 30000, sum);
    EXPECT_EQ(16000u, aacBytesPerSecond(128));
    // The division by 8 comes before the multiplication by 1000, so the result is 12000 and not
    // 12500.
    EXPECT_EQ(12000u, aacBytesPerSecond(100)); // 100 / 8 truncates to 12
    EXPECT_EQ(24000u, aacBytesPerSecond(192));
}

} // namespace
