#include "hubcore/audio_cache.h"

#include "host/filter.h"
#include "hubcore/hub_state.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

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
    audio::CacheBuild plan;
    if (!plan.begin(info->audio_ch, info->audio_rate, info->audio_n)) return nullptr;
    b.buffer = static_cast<int16_t *>(std::malloc(plan.bufferBytes()));
    if (!b.buffer) return nullptr;
    b.workName = cache + ".tmp";
    b.work = CreateFileA(b.workName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (b.work == INVALID_HANDLE_VALUE) return nullptr;
    uint8_t header[audio::kWaveHeaderSize] = {};
    if (!writeAll(b.work, header, sizeof header)) return nullptr;

    for (int pos; plan.nextChunk(pos);) {
        uint32_t bytes = 0;
        if (!plan.take(host->media_read_audio(b.media, pos, plan.chunkFrames(), b.buffer), bytes))
            return nullptr;
        if (!writeAll(b.work, b.buffer, bytes)) return nullptr;
    }
    audio::makeWaveHeader(header, plan.channels(), plan.rate(), plan.dataLength());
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
    uint8_t head[audio::kMediaHeadSize] = {};
    DWORD got = 0;
    BOOL read = ReadFile(f, head, sizeof head, &got, nullptr);
    CloseHandle(f);
    bool wave = read && audio::isWaveFile(head, got);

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
