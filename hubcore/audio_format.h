// What the raw-audio cache reads and writes, apart from the files themselves: the media
// file's header, the reader's answers and the cache's WAVE header. No Windows header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

inline constexpr size_t kWaveHeaderSize = 44;
// Largest data length whose RIFF length (data + 36) still fits in 32 bits.
inline constexpr uint64_t kMaxWaveData = 0xFFFFFFFFull - 36;
// Bytes of the media file's start that tell a WAVE file.
inline constexpr size_t kMediaHeadSize = 12;

// The canonical PCM header for `dataLength` bytes of interleaved 16-bit samples.
void makeWaveHeader(uint8_t out[kWaveHeaderSize], uint16_t channels, uint32_t rate,
                    uint32_t dataLength);

// "RIFF" at 0 and "WAVE" at 8 of the first `n` bytes read from the file.
bool isWaveFile(const uint8_t *head, size_t n);

// One build of a cache, from the format the reader reported through its chunks of one
// second: the reads to make and what each answer adds to the data.
class CacheBuild {
  public:
    // False when the reader reported no audio, or more than a WAVE header can describe
    // (a cache is never refreshed, so a wrong one would stay).
    bool begin(int channels, int rate, int samples);
    // Bytes of the sample buffer: twice the second asked for, in case a reader writes past
    // what it reports.
    size_t bufferBytes() const { return static_cast<size_t>(chunkValues_) * 2 * sizeof(int16_t); }
    // Position of the next read, false once the sample count is reached.
    bool nextChunk(int &position) const;
    // The reader's answer to the read at the current position: the bytes to append. False
    // for a failed read (a negative count, or more than asked) or a data length past the
    // limit. A short or empty chunk is what the decoder has.
    bool take(int frames, uint32_t &bytes);
    int chunkFrames() const { return rate_; }
    uint16_t channels() const { return channels_; }
    uint32_t rate() const { return static_cast<uint32_t>(rate_); }
    uint32_t dataLength() const { return static_cast<uint32_t>(dataLength_); }

  private:
    uint16_t channels_ = 0;
    int rate_ = 0;
    int samples_ = 0;
    uint64_t chunkValues_ = 0;
    int64_t position_ = 0;
    uint64_t dataLength_ = 0;
};

} // namespace audio
