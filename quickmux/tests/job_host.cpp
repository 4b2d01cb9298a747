/*
 * Plays the host for one output job: the constructor fills the job record with its shape and
 * callbacks, and run passes it to the plug-in's output function. The callbacks get no context
 * argument, so they reach the running JobHost through one file-wide pointer, log what was asked
 * and hand back generated bytes that a test can recompute.
 */
#include "quickmux/tests/job_host.h"

#include "sim/host/stack_check.h"

namespace {

JobHost *current = nullptr;
// One buffer per kind: the next fetch of that kind overwrites the bytes handed out before.
std::string videoBuffer, audioBuffer;

void *getVideo(int frame, DWORD format) {
    current->videoFetches.push_back({frame, format});
    if (current->nullFrames.count(frame)) return nullptr;
    videoBuffer = current->frameBytes(frame, format);
    return videoBuffer.data();
}

void *getAudio(int first, int count, int *got) {
    current->audioFetches.push_back({first, count});
    // Like the editor: silence is handed out past the end, so the position moves on.
    int n = current->audioChunk > 0 && count > current->audioChunk ? current->audioChunk : count;
    *got = n;
    audioBuffer = current->audioBytes(first, n);
    return audioBuffer.data();
}

BOOL isAbort() {
    // Counts queries, not frames: with abortAt 2 the first two queries pass and the third and
    // later ones answer yes.
    int frame = current->abortQueries++;
    return current->abortAt >= 0 && frame >= current->abortAt;
}

BOOL restTime(int now, int total) {
    current->progress.push_back({now, total});
    return TRUE;
}

BOOL updatePreview() {
    ++current->updates;
    return TRUE;
}

} // namespace

JobHost::JobHost(int flags, int width, int height, int rate, int scale, int frames, int audioRate,
                 int channels, int audioSamples) {
    job.flag = static_cast<uint32_t>(flags);
    job.width = width;
    job.height = height;
    job.rate = rate;
    job.scale = scale;
    job.frame_n = frames;
    job.audio_rate = audioRate;
    job.audio_ch = channels;
    job.audio_n = audioSamples;
    // Two bytes per channel, so stereo takes 4 bytes per sample.
    job.audio_size = channels * 2;
    job.func_get_audio = getAudio;
    job.func_is_abort = isAbort;
    job.func_rest_time_disp = restTime;
    job.func_update_preview = updatePreview;
    job.func_get_video_ex = getVideo;
}

BOOL JobHost::run(const OUTPUT_TABLE *out) {
    job.savefile = path.c_str();
    // The callbacks dereference this, so they work only during the call below, and jobs cannot
    // overlap.
    current = this;
    BOOL r = sim::callC<BOOL>("output callback", out->func_output, &job);
    current = nullptr;
    return r;
}

std::string JobHost::frameBytes(int frame, unsigned long format) const {
    // Format 0 takes three bytes a pixel, others two, with no row padding.
    size_t row = static_cast<size_t>(job.width) * (format ? 2 : 3);
    std::string b(row * job.height, '\0');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>(frame * 31 + i * 7);
    return b;
}

std::string JobHost::audioBytes(int first, int count) const {
    std::string b(static_cast<size_t>(count) * job.audio_size, '\0');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>(first * 3 + i);
    return b;
}
