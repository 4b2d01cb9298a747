// Raw-audio cache: media audio decoded once into a 16-bit PCM WAVE file beside the media.
#pragma once

#include <cstddef>
#include <cstdint>

struct MEDIA_INFO;

namespace audio {

inline constexpr size_t kWaveHeaderSize = 44;
// Largest data length whose RIFF length (data + 36) still fits in 32 bits.
inline constexpr uint64_t kMaxWaveData = 0xFFFFFFFFull - 36;

// The canonical PCM header for `dataLength` bytes of interleaved 16-bit samples.
void makeWaveHeader(uint8_t out[kWaveHeaderSize], uint16_t channels, uint32_t rate,
                    uint32_t dataLength);

} // namespace audio

// Exports. GetAviHandle answers a media handle of the host's reader, or 0.
extern "C" void *GetAviHandle(const char *path, MEDIA_INFO *info);
extern "C" int32_t CloseAviHandle(void *handle);
