#include "quickmux/settings.h"

#include <cstring>

int copySettingsOut(const EncodeSettings &from, void *buffer, int size) {
    if (buffer && size >= kSettingsSize) std::memcpy(buffer, &from, sizeof from);
    return kSettingsSize;
}

int copySettingsIn(EncodeSettings &to, const void *buffer, int size) {
    if (!buffer || size != kSettingsSize) return 0;
    std::memcpy(&to, buffer, sizeof to);
    return kSettingsSize;
}

uint32_t h264ProfileValue(int32_t profile) {
    switch (profile) {
    case 0: return 66;
    case 1: return 77;
    case 2: return 100;
    default: return 0;
    }
}

int roundAudioKbps(int position) {
    return position - position % 32;
}

int audioSamplesPerFrame(int audio_rate, int rate, int scale) {
    if (rate == 0) return 0;
    return static_cast<int>(static_cast<int64_t>(audio_rate) * scale / rate);
}

uint32_t aacBytesPerSecond(int32_t audio_kbps) {
    return static_cast<uint32_t>(audio_kbps / 8) * 1000u;
}
