// The 56-byte settings record as the host stores it, word by word.
#pragma once

#include <cstdint>
#include <cstring>

struct EncodeRecord {
    int32_t hardware, yuy2_input, profile, rate_control, quality, video_kbps, par_num, par_den,
        interlace, cabac, b_frames, reserved, aac_level, audio_kbps;
    bool operator==(const EncodeRecord &o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
static_assert(sizeof(EncodeRecord) == 56);

inline constexpr EncodeRecord kDefaults = {0, 1, 2, 3, 70, 1000, 1, 1, 2, -1, 2, 50, 41, 128};
