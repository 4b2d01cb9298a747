// libFuzzer: a media file's first bytes, the format the host's reader reports and its
// answers to every read, all of any value. A build never asks past the sample count, never
// appends more than the buffer holds, and the header describes exactly the data appended.
#include "hubcore/audio_format.h"

#include <cstring>

namespace {

int32_t le32(const uint8_t *p) {
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t n) {
    // The media file's head, then channels, rate and samples, then the reader's answers.
    size_t head = n < audio::kMediaHeadSize ? n : audio::kMediaHeadSize;
    bool wave = audio::isWaveFile(bytes, head);
    if (wave !=
        (head == 12 && !std::memcmp(bytes, "RIFF", 4) && !std::memcmp(bytes + 8, "WAVE", 4)))
        __builtin_trap();
    if (n < 24) return 0;
    int channels = le32(bytes + 12), rate = le32(bytes + 16), samples = le32(bytes + 20);
    // Small formats of at most 64 reads mostly; the raw values when the top bit asks.
    if (!(bytes[23] & 0x80)) {
        rate = 1 + (rate & 0xFFFF);
        samples = 1 + static_cast<int>(static_cast<uint32_t>(samples) % (64u * rate));
    }
    audio::CacheBuild b;
    if (!b.begin(channels, rate, samples)) return 0;
    if (b.channels() == 0 || b.bufferBytes() < 2u * b.chunkFrames() * b.channels() ||
        b.bufferBytes() > 0x7fffffff)
        __builtin_trap();
    const uint8_t *answer = bytes + 24, *end = bytes + n;
    uint64_t appended = 0;
    int expected = 0;
    for (int pos, reads = 0; b.nextChunk(pos); expected += rate) {
        if (pos != expected || pos >= samples) __builtin_trap();
        if (++reads > 4096) return 0; // a raw format of a billion reads: enough seen
        // Past the given answers the reader delivers whole seconds.
        int frames = answer + 4 <= end ? le32(answer) : rate;
        if (answer + 4 <= end && !(answer[3] & 0x80) && answer[3] != 0x7F)
            frames %= rate + 2; // mostly within what was asked, now and then one over
        answer += 4;
        uint32_t got = 0xDEADBEEF;
        if (!b.take(frames, got)) {
            if (frames >= 0 && frames <= rate &&
                appended + 2ull * frames * b.channels() <= audio::kMaxWaveData)
                __builtin_trap();
            return 0;
        }
        if (frames < 0 || frames > rate || got != 2ull * frames * b.channels() ||
            got > b.bufferBytes())
            __builtin_trap();
        appended += got;
    }
    if (b.dataLength() != appended || appended > audio::kMaxWaveData) __builtin_trap();
    uint8_t h[audio::kWaveHeaderSize];
    audio::makeWaveHeader(h, b.channels(), b.rate(), b.dataLength());
    if (!audio::isWaveFile(h, sizeof h) || le32(h + 40) != static_cast<int32_t>(appended) ||
        static_cast<uint32_t>(le32(h + 4)) != appended + 36)
        __builtin_trap();
    return 0;
}
