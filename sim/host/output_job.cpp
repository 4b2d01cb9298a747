// Output jobs: the host's side of an output plug-in's output callback.
#include "sim/host/simhost.h"
#include "sim/host/stack_check.h"

#include <cstring>

namespace sim {

namespace {

// The letters go in lowest byte first, giving 0x32595559, so the value lies in memory as the four
// characters in reading order.
constexpr DWORD kYuy2 = 'Y' | ('U' << 8) | ('Y' << 16) | (static_cast<DWORD>('2') << 24);

// Owns the buffers behind the pointers that getVideo and getAudio return, so a pointer holds until
// the next call of the same function or the end of runOutput.
struct Job {
    OUTPUT_JOB job{};
    std::vector<uint8_t> video;
    std::vector<int16_t> audio;
    int lastFrame = -1;
};
// The job's callbacks get no context argument, so they find their job here; it is set just while
// the plug-in's output callback runs.
Job *g_job = nullptr;

void *getVideo(int frame, DWORD format) {
    Host &h = Host::get();
    int w, ht;
    std::vector<uint8_t> bgr;
    if (!g_job || !h.composeFrame(frame, bgr, w, ht)) return nullptr;
    // Noted before the format is checked, so a frame asked for in an unsupported format still
    // counts for isAbort.
    g_job->lastFrame = frame;
    if (format == 0) {
        g_job->video = std::move(bgr);
        return g_job->video.data();
    }
    if (format == kYuy2) {
        // Packed 4:2:2 from the composed rows (top-down), BT.601 studio range.
        int stride = (3 * w + 3) & ~3;
        g_job->video.assign(static_cast<size_t>(w) * ht * 2, 0);
        for (int y = 0; y < ht; ++y) {
            // composeFrame gives bottom-up rows: with ht = 480, output row 0 reads source row 479.
            const uint8_t *row = bgr.data() + static_cast<size_t>(ht - 1 - y) * stride;
            for (int x = 0; x < w; ++x) {
                int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
                // White gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235; black gives 16.
                int Y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
                int U = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
                int V = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
                uint8_t *o = g_job->video.data() + (static_cast<size_t>(y) * w + x) * 2;
                o[0] = static_cast<uint8_t>(Y);
                // Two pixels share one U and one V: U is taken from the even pixel, V from the odd
                // one, without averaging.
                o[1] = static_cast<uint8_t>((x & 1) ? V : U);
            }
        }
        return g_job->video.data();
    }
    return nullptr;
}

void *getAudio(int start, int length, int *got) {
    Host &h = Host::get();
    const Project &p = h.project();
    int n = 0;
    if (g_job && start >= 0 && length > 0 && start < p.audio_n) {
        n = std::min(length, p.audio_n - start);
        if (h.maxAudioChunk > 0) n = std::min(n, h.maxAudioChunk);
        g_job->audio.resize(static_cast<size_t>(n) * p.audio_ch);
        // Samples depend on their absolute position, so reading in small chunks gives the same
        // sound as one large read. Position 10 holds 370 in the first channel and 740 in the
        // second.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < p.audio_ch; ++c)
                g_job->audio[static_cast<size_t>(i) * p.audio_ch + c] =
                    static_cast<int16_t>(((start + i) * (c + 1) * 37) & 0x7fff);
    }
    if (got) *got = n;
    return n ? g_job->audio.data() : nullptr;
}

BOOL isAbort() {
    Host &h = Host::get();
    return g_job && h.abortAfter && h.abortAfter(g_job->lastFrame) ? TRUE : FALSE;
}

BOOL restTime(int, int) { return TRUE; }
BOOL updatePreview() { return TRUE; }

} // namespace

BOOL Host::runOutput(OUTPUT_TABLE *out, const std::string &path, int flags) {
    if (!out || !out->func_output || !editOpen_) return FALSE;
    Job job;
    const Project &p = project_;
    job.job.flag = static_cast<uint32_t>(flags);
    job.job.width = p.width;
    job.job.height = p.height;
    job.job.rate = p.rate;
    job.job.scale = p.scale;
    job.job.frame_n = p.frames;
    job.job.audio_rate = p.audio_rate;
    job.job.audio_ch = p.audio_ch;
    job.job.audio_n = p.audio_n;
    job.job.audio_size = p.audio_ch * 2;
    job.job.savefile = path.c_str();
    job.job.func_get_audio = getAudio;
    job.job.func_is_abort = isAbort;
    job.job.func_rest_time_disp = restTime;
    job.job.func_update_preview = updatePreview;
    job.job.func_get_video_ex = getVideo;
    g_job = &job;
    BOOL r = callC<BOOL>("output callback", out->func_output, &job.job);
    // The Job is a local of this function, so the pointer must not outlive it.
    g_job = nullptr;
    return r;
}

} // namespace sim
