// Raw-audio cache: media audio decoded once into a 16-bit PCM WAVE file beside the media.
#pragma once

#include "hubcore/audio_format.h"

#include <cstdint>

struct MEDIA_INFO;

// Exports. GetAviHandle answers a media handle of the host's reader, or 0.
extern "C" void *GetAviHandle(const char *path, MEDIA_INFO *info);
extern "C" int32_t CloseAviHandle(void *handle);
