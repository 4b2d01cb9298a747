// The encoder settings record that the host stores for us, and the arithmetic around it
// that needs no platform headers.
#pragma once

#include <cstddef>
#include <cstdint>

// 14 words; the host keeps these bytes in its project and profile data as they stand.
struct EncodeSettings {
    int32_t hardware;     // 0x00: prefer hardware encoders
    int32_t yuy2_input;   // 0x04: fetch frames as YUY2, else 24-bit RGB
    int32_t profile;      // 0x08: 0 Baseline, 1 Main, 2 High
    int32_t rate_control; // 0x0C
    int32_t quality;      // 0x10: 1-100
    int32_t video_kbps;   // 0x14
    int32_t par_num;      // 0x18
    int32_t par_den;      // 0x1C
    int32_t interlace;    // 0x20
    int32_t cabac;        // 0x24: boolean in the low 16 bits
    int32_t b_frames;     // 0x28
    int32_t reserved;     // 0x2C: kept for the host, unused
    int32_t aac_level;    // 0x30
    int32_t audio_kbps;   // 0x34
};
static_assert(sizeof(EncodeSettings) == 56);
static_assert(offsetof(EncodeSettings, hardware) == 0x00);
static_assert(offsetof(EncodeSettings, yuy2_input) == 0x04);
static_assert(offsetof(EncodeSettings, profile) == 0x08);
static_assert(offsetof(EncodeSettings, rate_control) == 0x0C);
static_assert(offsetof(EncodeSettings, quality) == 0x10);
static_assert(offsetof(EncodeSettings, video_kbps) == 0x14);
static_assert(offsetof(EncodeSettings, par_num) == 0x18);
static_assert(offsetof(EncodeSettings, par_den) == 0x1C);
static_assert(offsetof(EncodeSettings, interlace) == 0x20);
static_assert(offsetof(EncodeSettings, cabac) == 0x24);
static_assert(offsetof(EncodeSettings, b_frames) == 0x28);
static_assert(offsetof(EncodeSettings, reserved) == 0x2C);
static_assert(offsetof(EncodeSettings, aac_level) == 0x30);
static_assert(offsetof(EncodeSettings, audio_kbps) == 0x34);

inline constexpr EncodeSettings kDefaultSettings = {
    .hardware = 0,
    .yuy2_input = 1,
    .profile = 2,
    .rate_control = 3,
    .quality = 70,
    .video_kbps = 1000,
    .par_num = 1,
    .par_den = 1,
    .interlace = 2,
    .cabac = -1,
    .b_frames = 2,
    .reserved = 50,
    .aac_level = 0x29,
    .audio_kbps = 128,
};

inline constexpr int kSettingsSize = static_cast<int>(sizeof(EncodeSettings));

// Settings get: the size is the answer in every case; a buffer that says it is smaller
// than the record is left alone rather than overrun.
int copySettingsOut(const EncodeSettings &from, void *buffer, int size);
// Settings set: only a record of exactly our size is taken; returns the bytes taken.
int copySettingsIn(EncodeSettings &to, const void *buffer, int size);

// MF_MT_MPEG2_PROFILE value for the `profile` field (0 for anything unknown).
uint32_t h264ProfileValue(int32_t profile);
// The audio slider moves in steps of 32 kbit/s.
int roundAudioKbps(int position);
// Audio sample frames of video frame `frame`: those from frame x audio rate x scale / rate
// up to the next frame's start, so that frames of a rate that does not divide (1601.6 at
// 29.97 fps and 48 kHz) take 1601 or 1602 and the audio keeps pace with the picture.
// 0 when a rate or the scale is not positive or the frame is negative.
int audioSamplesOfFrame(int frame, int audio_rate, int rate, int scale);
// Average AAC bytes per second for the slider value in kbit/s.
uint32_t aacBytesPerSecond(int32_t audio_kbps);
