/*
 * Checks the bytes of a generated WAV header, the recognition of a WAV file from its first bytes,
 * and the arithmetic of a cache build that works in chunks of one second. A build is driven in a
 * fixed order: begin accepts or refuses the format, then nextChunk gives a start position and take
 * turns the number of samples received into bytes, until nextChunk returns false. The tests make
 * up those sample numbers, so no real audio is needed.
 */
#include "hubcore/audio_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Goes from the last byte down, so the result doesn't depend on the machine's byte order: 44 AC
// gives 0xAC, then 0xAC44 = 44100.
uint32_t le(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

TEST(WaveHeader, FieldsAtTheirOffsets) {
    uint8_t h[audio::kWaveHeaderSize];
    audio::makeWaveHeader(h, 2, 44100, 1000);
    EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
    // The RIFF size leaves out its own first 8 bytes: 36 header bytes + 1000 of data.
    EXPECT_EQ(le(h + 4, 4), 1036u);
    EXPECT_EQ(std::memcmp(h + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le(h + 16, 4), 16u);
    EXPECT_EQ(le(h + 20, 2), 1u);
    EXPECT_EQ(le(h + 22, 2), 2u);
    EXPECT_EQ(le(h + 24, 4), 44100u);
    EXPECT_EQ(le(h + 28, 4), 44100u * 4);
    EXPECT_EQ(le(h + 32, 2), 4u);
    EXPECT_EQ(le(h + 34, 2), 16u);
    EXPECT_EQ(std::memcmp(h + 36, "data", 4), 0);
    EXPECT_EQ(le(h + 40, 4), 1000u);
}

TEST(WaveHeader, MediaFileStart) {
    struct Case {
        const char *head;
        size_t n;
        bool wave;
    } cases[] = {
        {"RIFF\x10\0\0\0WAVE", 12, true},  {"RIFFxxxxWAVEfmt ", 16, true},
        {"RIFF\x10\0\0\0WAV", 11, false},  {"RIFX\x10\0\0\0WAVE", 12, false},
        {"RIFF\x10\0\0\0AVI ", 12, false}, {"", 0, false},
        {"RIFF\x10\0\0\0WAVx", 12, false},
    };
    // The four size bytes are ignored ("xxxx" passes), but all of bytes 8 to 11 must be there and
    // match. The length is passed along because the heads contain zero bytes.
    for (const Case &c : cases)
        EXPECT_EQ(audio::isWaveFile(reinterpret_cast<const uint8_t *>(c.head), c.n), c.wave)
            << c.head;
}

TEST(CacheBuild, RefusesFormatsWithoutAudioOrBeyondTheHeader) {
    struct Case {
        int channels, rate, samples;
        bool ok;
    } cases[] = {
        {2, 48000, 1, true},
        {0, 48000, 100, false},
        {0x10000, 48000, 100, false}, // the count is 16-bit: 0x10000 reads as 0
        {0x10001, 48000, 100, true},
        {2, 0, 100, false},
        {2, 1, 100, true}, // 1 Hz is a rate like any other
        {2, -1, 100, false},
        {2, 48000, 0, false},
        {2, 48000, -5, false},
        {1, 48000, 0x7FFFFFED, true},  // 2 * samples = limit exactly
        {1, 48000, 0x7FFFFFEE, false}, // one frame more than the header can hold
        {65535, 8192, 1, true},
        {65535, 8193, 1, false}, // two seconds of buffer past 2 GB
        {1, 0x1FFFFFFF, 1, true},
        {1, 0x20000000, 1, false}, // the same at its exact edge
    };
    // At the header's limit, 2 * 0x7FFFFFED + 36 = 0xFFFFFFFE still fits 32 bits; one more sample
    // gives 0x100000000.
    for (const Case &c : cases) {
        audio::CacheBuild b;
        EXPECT_EQ(b.begin(c.channels, c.rate, c.samples), c.ok)
            << c.channels << " " << c.rate << " " << c.samples;
    }
}

TEST(CacheBuild, ChunksOfOneSecondAndWhatEachAnswerAdds) {
    audio::CacheBuild b;
    ASSERT_TRUE(b.begin(2, 10, 25));
    EXPECT_EQ(b.bufferBytes(), 2u * 10 * 2 * 2);
    std::vector<int> positions;
    const int answers[] = {10, 0, 5};
    // No answer below yields 99, so a take that left bytes unset would show, also for the answer
    // 0.
    uint32_t bytes = 99;
    for (int pos, i = 0; b.nextChunk(pos); ++i) {
        positions.push_back(pos);
        ASSERT_TRUE(b.take(answers[i], bytes));
        EXPECT_EQ(bytes, static_cast<uint32_t>(answers[i] * 4));
    }
    // Positions advance by a full second whatever take was told; only the data length follows the
    // answers: (10 + 0 + 5) * 4 = 60.
    EXPECT_EQ(positions, (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(b.dataLength(), 60u);

    // Samples that end on a chunk's edge: no chunk starts at the end.
    audio::CacheBuild whole;
    ASSERT_TRUE(whole.begin(1, 10, 20));
    positions.clear();
    for (int pos; whole.nextChunk(pos);) {
        positions.push_back(pos);
        ASSERT_TRUE(whole.take(10, bytes));
    }
    EXPECT_EQ(positions, (std::vector<int>{0, 10}));

    // A negative answer and one above a second's 10 samples are refused, and the build still
    // accepts a good answer afterwards.
    for (int bad : {-1, 11}) {
        audio::CacheBuild f;
        ASSERT_TRUE(f.begin(1, 10, 10));
        EXPECT_FALSE(f.take(bad, bytes)) << bad;
        EXPECT_TRUE(f.take(10, bytes));
    }
}

} // namespace
