#include "hubcore/audio_cache.h"

#include "host/filter.h"
#include "hubcore/hub_state.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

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

} // namespace audio

namespace {

constexpr int kMediaFlags = 0x20;

// Set while a cache is being built: the host may run other plug-ins' code inside
// media_read_audio, and a second build from there must not start.
bool building = false;

HOST_FUNCS *hostFuncs() {
    FILTER *fp = hub::hubState().filter;
    HOST_FUNCS *f = fp ? fp->exfunc : nullptr;
    return f && f->media_open && f->media_close && f->media_read_audio ? f : nullptr;
}

bool canOpenForReading(const char *path) {
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    CloseHandle(f);
    return true;
}

bool writeAll(HANDLE f, const void *data, DWORD size) {
    DWORD done = 0;
    return WriteFile(f, data, size, &done, nullptr) && done == size;
}

// Everything a build holds, released on every way out.
struct Build {
    HOST_FUNCS *host;
    void *media = nullptr;
    HANDLE work = INVALID_HANDLE_VALUE;
    std::string workName;
    int16_t *buffer = nullptr;

    explicit Build(HOST_FUNCS *h) : host(h) { building = true; }
    ~Build() {
        if (work != INVALID_HANDLE_VALUE) {
            CloseHandle(work);
            DeleteFileA(workName.c_str());
        }
        if (media) host->media_close(media);
        std::free(buffer);
        building = false;
    }
};

// Decodes the whole audio of `path` into the working file, puts the header in front and
// moves the finished file under the cache name in one step, so that no incomplete cache
// ever stands under that name. Answers the opened cache, or 0 (and no file left).
void *buildCache(HOST_FUNCS *host, const char *path, const std::string &cache, MEDIA_INFO *info) {
    Build b(host);
    b.media = host->media_open(path, info, kMediaFlags);
    if (!b.media) return nullptr;
    uint16_t channels = static_cast<uint16_t>(info->audio_ch);
    int rate = info->audio_rate, samples = info->audio_n;
    if (channels == 0 || rate <= 0 || samples <= 0) return nullptr;
    // A cache is never refreshed, so one that could not be described by its header would
    // stay wrong: refuse more than 4 GB of samples.
    uint64_t frameBytes = 2ull * channels;
    if (static_cast<uint64_t>(samples) * frameBytes > audio::kMaxWaveData) return nullptr;
    uint64_t chunkValues = static_cast<uint64_t>(rate) * channels;
    if (chunkValues * 2 * sizeof(int16_t) > 0x7fffffff) return nullptr;

    // Twice the second asked for, in case a reader writes past what it reports.
    b.buffer = static_cast<int16_t *>(std::malloc(chunkValues * 2 * sizeof(int16_t)));
    if (!b.buffer) return nullptr;
    b.workName = cache + ".tmp";
    b.work = CreateFileA(b.workName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (b.work == INVALID_HANDLE_VALUE) return nullptr;
    uint8_t header[audio::kWaveHeaderSize] = {};
    if (!writeAll(b.work, header, sizeof header)) return nullptr;

    uint64_t dataLength = 0;
    for (int64_t pos = 0; pos < samples; pos += rate) {
        int got = host->media_read_audio(b.media, static_cast<int>(pos), rate, b.buffer);
        // The sample count of compressed audio is an estimate: a short or empty chunk is what
        // the decoder has, and the cache holds just that. Only a negative count, or more than
        // the buffer was asked to hold, is a failed read.
        if (got < 0 || got > rate) return nullptr;
        DWORD bytes = static_cast<DWORD>(got * frameBytes);
        if (!writeAll(b.work, b.buffer, bytes)) return nullptr;
        dataLength += bytes;
        if (dataLength > audio::kMaxWaveData) return nullptr;
    }
    audio::makeWaveHeader(header, channels, static_cast<uint32_t>(rate),
                          static_cast<uint32_t>(dataLength));
    if (SetFilePointer(b.work, 0, nullptr, FILE_BEGIN) != 0) return nullptr;
    if (!writeAll(b.work, header, sizeof header)) return nullptr;
    HANDLE work = b.work;
    b.work = INVALID_HANDLE_VALUE;
    if (!CloseHandle(work) ||
        !MoveFileExA(b.workName.c_str(), cache.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(b.workName.c_str());
        return nullptr;
    }
    host->media_close(b.media);
    b.media = nullptr;
    return host->media_open(cache.c_str(), info, kMediaFlags);
}

void *openAvi(const char *path, MEDIA_INFO *info) {
    HOST_FUNCS *host = hostFuncs();
    if (!path || !info || !host) return nullptr;

    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    char head[12] = {};
    DWORD got = 0;
    BOOL read = ReadFile(f, head, sizeof head, &got, nullptr);
    CloseHandle(f);
    bool wave = read && got == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
                std::memcmp(head + 8, "WAVE", 4) == 0;

    std::memset(info, 0, sizeof(MEDIA_INFO));
    if (wave) return host->media_open(path, info, kMediaFlags);

    std::string cache = std::string(path) + ".raudio";
    if (canOpenForReading(cache.c_str())) return host->media_open(cache.c_str(), info, kMediaFlags);

    if (building) return nullptr;
    return buildCache(host, path, cache, info);
}

} // namespace

extern "C" void *GetAviHandle(const char *path, MEDIA_INFO *info) {
    try {
        return openAvi(path, info);
    } catch (...) { // out of memory forming a file name
        return nullptr;
    }
}

extern "C" int32_t CloseAviHandle(void *handle) {
    HOST_FUNCS *host = hostFuncs();
    if (host && handle) host->media_close(handle);
    return 1;
}
