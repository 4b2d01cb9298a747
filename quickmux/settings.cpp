/*
 * Copies the settings record to and from the host's buffer, checked by size, and turns its fields
 * and slider positions into encoder values with integer arithmetic alone.
 */
#include "quickmux/settings.h"

#include <algorithm>
#include <climits>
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
    // Rounds down for positions from 0 up: 100 gives 96.
    return position - position % 32;
}

int audioSamplesOfFrame(int frame, int audio_rate, int rate, int scale) {
    if (frame < 0 || audio_rate <= 0 || rate <= 0 || scale <= 0) return 0;
    // Whole and fractional samples per frame apart, so that no product leaves 64 bits.
    const int64_t total = int64_t{audio_rate} * scale;
    const int64_t whole = std::min<int64_t>(total / rate, INT_MAX);
    const int64_t part = total % rate;
    // At 48000 Hz, rate 30000 and scale 1001, whole is 1601 and part 18000, so frame 0 takes 1601
    // samples and frame 1 takes 3203 - 1601 = 1602.
    const auto before = [&](int64_t f) { return f * whole + f * part / rate; };
    return static_cast<int>(std::min<int64_t>(before(int64_t{frame} + 1) - before(frame), INT_MAX));
}

uint32_t aacBytesPerSecond(int32_t audio_kbps) {
    return static_cast<uint32_t>(audio_kbps / 8) * 1000u;
}
