/*
 * Plans the chunks of a 16-bit WAVE cache and lays out its header, without touching files. After
 * begin, nextChunk and take alternate until nextChunk answers false; take adds up the data length
 * that the final header needs.
 */
#include "hubcore/audio_format.h"

#include <cstring>

namespace audio {
namespace {

void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

} // namespace

void makeWaveHeader(uint8_t out[kWaveHeaderSize], uint16_t channels, uint32_t rate,
                    uint32_t dataLength) {
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, dataLength + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1); // PCM
    put16(out + 22, channels);
    put32(out + 24, rate);
    put32(out + 28, rate * 2u * channels);
    put16(out + 32, static_cast<uint16_t>(channels * 2u));
    put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, dataLength);
}

bool isWaveFile(const uint8_t *head, size_t n) {
    return head && n >= kMediaHeadSize && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

bool CacheBuild::begin(int channels, int rate, int samples) {
    channels_ = static_cast<uint16_t>(channels); // the reader's count is a 16-bit value
    rate_ = rate;
    samples_ = samples;
    position_ = 0;
    dataLength_ = 0;
    if (channels_ == 0 || rate <= 0 || samples <= 0) return false;
    uint64_t frameBytes = 2ull * channels_;
    if (static_cast<uint64_t>(samples) * frameBytes > kMaxWaveData) return false;
    chunkValues_ = static_cast<uint64_t>(rate) * channels_;
    // Keeps the doubled buffer within a signed 32-bit size: 48000 Hz stereo gives 96000 values and
    // 384000 bytes.
    return chunkValues_ * 2 * sizeof(int16_t) <= 0x7fffffff;
}

bool CacheBuild::nextChunk(int &position) const {
    if (position_ >= samples_) return false;
    position = static_cast<int>(position_);
    return true;
}

bool CacheBuild::take(int frames, uint32_t &bytes) {
    if (frames < 0 || frames > rate_) return false;
    uint64_t n = static_cast<uint64_t>(frames) * 2 * channels_;
    // Checked again because the last chunk may bring more frames than samples_ had left.
    if (dataLength_ + n > kMaxWaveData) return false;
    dataLength_ += n;
    bytes = static_cast<uint32_t>(n);
    // Moves a full second even after a short or empty answer, so the loop always ends: 100000
    // samples at 48000 are read at 0, 48000 and 96000.
    position_ += rate_;
    return true;
}

} // namespace audio
