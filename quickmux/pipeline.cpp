/*
 * Encodes one output job into an MP4 file with a Media Foundation sink writer. encodeJob registers
 * the encoder factory first, so that it can be found when setupVideo sets the input type, then
 * opens the writer and lets writeFile set up the streams and run the frame loop. feedFrames pulls
 * pictures and sound from the host's callbacks, and writeSample copies each block into a sample
 * stamped with its stream's running time. The unregistering and the releases come last, whether or
 * not the writing succeeded.
 */
#include "quickmux/encoder_factory.h"
#include "quickmux/quickmux.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstring>
#include <new>

namespace {

constexpr DWORD kFourccYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

// index is assigned by AddStream. next_time is the start of the next sample in units of 100 ns and
// moves on by one frame duration per block.
struct StreamState {
    DWORD index = 0;
    LONGLONG next_time = 0;
    bool ready = false; // set up completely, so its samples may be written
};

// format is the value passed to the host's func_get_video_ex; row_bytes times the height is the
// size copied per frame.
struct VideoState : StreamState {
    DWORD format = 0;
    int64_t row_bytes = 0;
};

// position counts the audio samples received from the host so far, not bytes.
struct AudioState : StreamState {
    int position = 0;
};

// One block of the host's data into one fresh media sample.
HRESULT writeSample(const void *data, int64_t size, StreamState &stream, IMFSinkWriter *writer,
                    LONGLONG duration) {
    // Media buffers measure their length in a DWORD, so 4294967295 bytes is the largest block;
    // checked before the cast, which would cut a larger size short.
    if (size < 0 || size > 0xffffffffLL) return E_INVALIDARG;
    DWORD bytes = static_cast<DWORD>(size);
    IMFMediaBuffer *buffer = nullptr;
    HRESULT hr = MFCreateMemoryBuffer(bytes, &buffer);
    if (FAILED(hr)) return hr;
    BYTE *dst = nullptr;
    hr = buffer->Lock(&dst, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
        if (bytes) std::memcpy(dst, data, bytes);
        hr = buffer->Unlock();
    }
    // A new buffer has a current length of 0 whatever was copied into it; without this the sample
    // would pass for empty.
    if (SUCCEEDED(hr)) hr = buffer->SetCurrentLength(bytes);
    IMFSample *sample = nullptr;
    if (SUCCEEDED(hr)) hr = MFCreateSample(&sample);
    if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer);
    // The sample holds its own reference to the buffer once added, so ours can go here, on success
    // and failure alike.
    buffer->Release();
    if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(duration);
    if (SUCCEEDED(hr)) hr = sample->SetSampleTime(stream.next_time);
    if (SUCCEEDED(hr)) hr = writer->WriteSample(stream.index, sample);
    if (sample) sample->Release();
    // The time moves on only after a successful write.
    if (SUCCEEDED(hr)) stream.next_time += duration;
    return hr;
}

IMFSinkWriter *openWriter(const char *path, bool hardware) {
    // The length -1 makes the count include the terminating NUL, so an empty path gives 1 and a
    // result of 0 means failure.
    int length = MultiByteToWideChar(CP_THREAD_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    wchar_t *wide = new (std::nothrow) wchar_t[static_cast<size_t>(length)];
    if (!wide) return nullptr;
    MultiByteToWideChar(CP_THREAD_ACP, 0, path, -1, wide, length);

    IMFAttributes *attributes = nullptr;
    HRESULT hr = MFCreateAttributes(&attributes, 1);
    if (SUCCEEDED(hr))
        hr = attributes->SetGUID(MF_TRANSCODE_CONTAINERTYPE, MFTranscodeContainerType_MPEG4);
    if (SUCCEEDED(hr) && hardware)
        hr = attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, 1);
    IMFSinkWriter *writer = nullptr;
    if (SUCCEEDED(hr)) hr = MFCreateSinkWriterFromURL(wide, nullptr, attributes, &writer);
    if (attributes) attributes->Release();
    // The writer has been created or has failed by now, so the path is no longer needed.
    delete[] wide;
    if (FAILED(hr)) {
        debugLine(hr);
        if (writer) writer->Release();
        return nullptr;
    }
    return writer;
}

// Describes the stream twice: the output type is what the file holds, the input type what the host
// delivers. The output comes first, because AddStream returns the index that SetInputMediaType
// needs. On failure ready stays false and feedFrames skips the stream.
HRESULT setupVideo(const OUTPUT_JOB &job, const EncodeSettings &s, IMFSinkWriter *writer,
                   VideoState &video) {
    IMFMediaType *output = nullptr;
    HRESULT hr = MFCreateMediaType(&output);
    if (SUCCEEDED(hr)) hr = output->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr)) hr = output->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    if (SUCCEEDED(hr)) hr = output->SetUINT32(MF_MT_MPEG2_PROFILE, h264ProfileValue(s.profile));
    if (SUCCEEDED(hr))
        hr = output->SetUINT32(MF_MT_INTERLACE_MODE, static_cast<UINT32>(s.interlace));
    // The setting is in kilobits, the attribute in bits per second: 5000 becomes 5000000.
    if (SUCCEEDED(hr))
        hr = output->SetUINT32(MF_MT_AVG_BITRATE, static_cast<UINT32>(s.video_kbps) * 1000u);
    if (SUCCEEDED(hr)) hr = MFSetAttributeSize(output, MF_MT_FRAME_SIZE, job.width, job.height);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(output, MF_MT_FRAME_RATE, job.rate, job.scale);
    if (SUCCEEDED(hr))
        hr = MFSetAttributeRatio(output, MF_MT_PIXEL_ASPECT_RATIO, s.par_num, s.par_den);
    if (SUCCEEDED(hr)) hr = writer->AddStream(output, &video.index);
    if (output) output->Release();
    if (FAILED(hr)) return hr;

    IMFMediaType *input = nullptr;
    hr = MFCreateMediaType(&input);
    if (SUCCEEDED(hr)) hr = input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr))
        hr = input->SetGUID(MF_MT_SUBTYPE, s.yuy2_input ? MFVideoFormat_YUY2 : MFVideoFormat_RGB24);
    if (SUCCEEDED(hr))
        hr = input->SetUINT32(MF_MT_INTERLACE_MODE, static_cast<UINT32>(s.interlace));
    if (SUCCEEDED(hr)) hr = MFSetAttributeSize(input, MF_MT_FRAME_SIZE, job.width, job.height);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(input, MF_MT_FRAME_RATE, job.rate, job.scale);
    // With differing input and output types, the sink writer looks for an encoder here, so the
    // factory must already be registered.
    if (SUCCEEDED(hr)) hr = writer->SetInputMediaType(video.index, input, nullptr);
    if (input) input->Release();
    if (FAILED(hr)) return hr;

    video.format = s.yuy2_input ? kFourccYuy2 : 0;
    // YUY2 takes 2 bytes per pixel and RGB24 takes 3: a width of 1280 gives 2560 or 3840 bytes a
    // row.
    video.row_bytes = static_cast<int64_t>(job.width) * (s.yuy2_input ? 2 : 3);
    video.ready = true;
    return S_OK;
}

// Follows the same order as setupVideo, with AAC as the output and 16-bit PCM as the input. Rate,
// channel count and block alignment come from the job and are the same on both sides.
HRESULT setupAudio(const OUTPUT_JOB &job, const EncodeSettings &s, IMFSinkWriter *writer,
                   AudioState &audio) {
    IMFMediaType *output = nullptr;
    HRESULT hr = MFCreateMediaType(&output);
    if (SUCCEEDED(hr)) hr = output->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = output->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    if (SUCCEEDED(hr))
        hr = output->SetUINT32(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION,
                               static_cast<UINT32>(s.aac_level));
    if (SUCCEEDED(hr)) hr = output->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    if (SUCCEEDED(hr))
        hr = output->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, static_cast<UINT32>(job.audio_rate));
    if (SUCCEEDED(hr))
        hr = output->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(job.audio_ch));
    if (SUCCEEDED(hr))
        hr = output->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, static_cast<UINT32>(job.audio_size));
    // This attribute counts bytes, while the setting is in kilobits, hence the conversion.
    if (SUCCEEDED(hr))
        hr = output->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, aacBytesPerSecond(s.audio_kbps));
    if (SUCCEEDED(hr)) hr = writer->AddStream(output, &audio.index);
    if (output) output->Release();
    if (FAILED(hr)) return hr;

    IMFMediaType *input = nullptr;
    hr = MFCreateMediaType(&input);
    if (SUCCEEDED(hr)) hr = input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = input->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    if (SUCCEEDED(hr)) hr = input->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    if (SUCCEEDED(hr))
        hr = input->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, static_cast<UINT32>(job.audio_rate));
    if (SUCCEEDED(hr))
        hr = input->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(job.audio_ch));
    if (SUCCEEDED(hr))
        hr = input->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, static_cast<UINT32>(job.audio_size));
    if (SUCCEEDED(hr)) hr = writer->SetInputMediaType(audio.index, input, nullptr);
    if (input) input->Release();
    if (FAILED(hr)) return hr;

    // Set last, so a stream added but refused its input type is never fed.
    audio.ready = true;
    return S_OK;
}

// False when a sample could not be written (the loop stops there); a cancel is no failure.
bool feedFrames(OUTPUT_JOB &job, IMFSinkWriter *writer, VideoState &video, AudioState &audio,
                LONGLONG duration) {
    // Each turn writes one frame's picture and then the sound belonging to it, which keeps the two
    // streams interleaved and close in time.
    for (int i = 0; i < job.frame_n; ++i) {
        // Leaves the loop before anything is fetched for this frame and still returns true, so
        // writeFile finalises the shortened file and can report success.
        if (job.func_is_abort()) break;
        job.func_rest_time_disp(i, job.frame_n);
        if (video.ready) {
            void *p = job.func_get_video_ex(i, video.format);
            if (p) {
                // At 1280 by 720 in RGB24 this is 720 * 3840 = 2764800 bytes; row_bytes is 64 bits
                // wide, so the product is too.
                HRESULT hr = writeSample(p, job.height * video.row_bytes, video, writer, duration);
                if (FAILED(hr)) {
                    debugLine(hr);
                    return false;
                }
            } else {
                // A missing frame leaves a gap; later frames keep their own times.
                video.next_time += duration;
            }
        }
        if (audio.ready && audio.position <= job.audio_n) {
            int got = 0;
            int count = audioSamplesOfFrame(i, job.audio_rate, job.rate, job.scale);
            void *p = job.func_get_audio(audio.position, count, &got);
            // Advances by what the host delivered, not by what was asked for, so a short read is
            // followed by the samples right after it.
            audio.position += got;
            if (p) {
                // audio_size is the bytes of one sample over all channels: 1600 samples of 4 bytes
                // make a block of 6400.
                HRESULT hr = writeSample(p, static_cast<int64_t>(got) * job.audio_size, audio,
                                         writer, duration);
                if (FAILED(hr)) {
                    debugLine(hr);
                    return false;
                }
            } else {
                // As with video, a missing block leaves a gap of one frame duration.
                audio.next_time += duration;
            }
        }
        job.func_update_preview();
    }
    return true;
}

// Streams, BeginWriting, the frames, the end of the file. False when writing never began,
// the video the job asked for could not be set up (the file would hold none of it), a
// sample could not be written or the file could not be finalised (a full disk, say): the
// file then is not the one the job asked for.
bool writeFile(OUTPUT_JOB &job, const EncodeSettings &s, IMFSinkWriter *writer) {
    VideoState video;
    AudioState audio;
    UINT64 duration = 0;
    // The duration is in units of 100 ns: 25 frames a second, rate 25 and scale 1, gives 400000.
    HRESULT hr = MFFrameRateToAverageTimePerFrame(static_cast<UINT32>(job.rate),
                                                  static_cast<UINT32>(job.scale), &duration);
    if (SUCCEEDED(hr)) {
        bool videoOk = true;
        if (job.flag & OUTPUT_JOB_VIDEO) {
            hr = setupVideo(job, s, writer, video);
            if (FAILED(hr)) {
                debugLine(hr);
                videoOk = false;
            }
        }
        // Audio is pointless once the requested video has failed, as the job is then reported as
        // failed anyway. A failure of the audio setup itself is only logged and does not enter the
        // result.
        if (videoOk && (job.flag & OUTPUT_JOB_AUDIO)) {
            hr = setupAudio(job, s, writer, audio);
            if (FAILED(hr)) debugLine(hr);
        }
    } else {
        debugLine(hr);
    }

    // Streams and input types must be settled before this call, and samples are accepted only
    // after it.
    hr = writer->BeginWriting();
    if (FAILED(hr)) {
        debugLine(hr);
        return false;
    }
    // What was written is still finalised, so that it can be played.
    bool complete = feedFrames(job, writer, video, audio, static_cast<LONGLONG>(duration));
    hr = writer->NotifyEndOfSegment(MF_SINK_WRITER_ALL_STREAMS);
    if (FAILED(hr)) debugLine(hr);
    // Runs after a cancel or a failed sample too: an MP4 file cannot be played until its index has
    // been written.
    hr = writer->Finalize();
    if (FAILED(hr)) {
        debugLine(hr);
        complete = false;
    }
    // An audio-only job passes without video.ready, since it never asked for video.
    return complete && (video.ready || !(job.flag & OUTPUT_JOB_VIDEO));
}

// The job's result as far as the registration goes.
BOOL endRegistration(CConfiguredH264 *factory) {
    // Reports a factory that is not registered as a failure instead of asking the platform to
    // remove it.
    if (!factory->registered()) {
        debugLine(E_UNEXPECTED);
        return FALSE;
    }
    HRESULT hr = factory->Unregister();
    if (FAILED(hr)) {
        debugLine(hr);
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Media Foundation must already be started, as nothing here calls MFStartup. The factory and the
// writer setup both read g_settings, so it must not change while a job runs.
BOOL encodeJob(OUTPUT_JOB *job) {
    if (!job) return FALSE;
    auto *factory = new (std::nothrow) CConfiguredH264(&g_settings);
    if (!factory) return FALSE;
    // The count starts at 0; this reference keeps the factory alive until the last Release below,
    // whatever the platform does with its own.
    factory->AddRef();
    HRESULT hr = factory->Register();
    if (FAILED(hr)) {
        debugLine(hr);
        factory->Release();
        return FALSE;
    }

    bool written = false;
    // A null savefile becomes an empty path, so openWriter always gets a valid string.
    IMFSinkWriter *writer = openWriter(job->savefile ? job->savefile : "", g_settings.hardware);
    if (writer) written = writeFile(*job, g_settings, writer);
    // Unregistered on every path: the platform holds the factory while it stays registered.
    BOOL result = endRegistration(factory);
    // Applied after endRegistration, so a failed write still unregisters, and success needs both
    // to have worked.
    if (!written) result = FALSE;
    if (writer) writer->Release();
    factory->Release();
    return result;
}
