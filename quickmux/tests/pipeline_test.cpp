// Output jobs end to end: the plug-in's calls into the recording sink writer, the samples it
// wrote, and the encoder it configured through its own factory.
#include "quickmux/tests/fixture.h"
#include "quickmux/tests/job_host.h"
#include "sim/host/handle_ledger.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The FOURCC for YUY2 as a little-endian number: its bytes in memory are the letters Y, U, Y, 2.
// Where the expected input is RGB24, the tests below use 0 as the format instead.
constexpr unsigned long kYuy2 = 0x32595559;
// 10,000,000 / 30 is 333333.33, cut to a whole number. The tests expect frame times to be
// multiples of this value, so frame 3 is due at 999999 and not at 1000000.
constexpr LONGLONG kFrame30 = 333333; // 100-ns units at 30 fps

using Job = QuickmuxTest;
using Calls = std::vector<std::string>;

// Builds the full attribute set of an H.264 output type. The result is compared as a whole map, so
// an attribute the plug-in adds or leaves out fails the test just as a wrong value does. The
// defaulted arguments are what a job with the default settings gives.
AttributeMap videoOutput(const std::string &profile, int w, int h, const std::string &rate,
                         const std::string &par = "1,1", const std::string &interlace = "2",
                         const std::string &bitrate = "1000000") {
    return {{"MF_MT_MAJOR_TYPE", "MFMediaType_Video"},
            {"MF_MT_SUBTYPE", "MFVideoFormat_H264"},
            {"MF_MT_MPEG2_PROFILE", profile},
            {"MF_MT_INTERLACE_MODE", interlace},
            {"MF_MT_AVG_BITRATE", bitrate},
            {"MF_MT_FRAME_SIZE", std::to_string(w) + "," + std::to_string(h)},
            {"MF_MT_FRAME_RATE", rate},
            {"MF_MT_PIXEL_ASPECT_RATIO", par}};
}

// The uncompressed side of the video stream. Profile, bit rate and pixel aspect ratio are left out
// on purpose: the whole-map comparison then fails if the plug-in puts them on the input type.
AttributeMap videoInput(const std::string &subtype, int w, int h, const std::string &rate,
                        const std::string &interlace = "2") {
    return {{"MF_MT_MAJOR_TYPE", "MFMediaType_Video"},
            {"MF_MT_SUBTYPE", subtype},
            {"MF_MT_INTERLACE_MODE", interlace},
            {"MF_MT_FRAME_SIZE", std::to_string(w) + "," + std::to_string(h)},
            {"MF_MT_FRAME_RATE", rate}};
}

// Samples are 16-bit, so the block alignment is channels x 2: 4 bytes for stereo, 2 for mono. The
// default of 16000 bytes per second is 128 kbit/s.
AttributeMap audioOutput(int rate, int channels, const std::string &level = "41",
                         const std::string &bytesPerSecond = "16000") {
    return {{"MF_MT_MAJOR_TYPE", "MFMediaType_Audio"},
            {"MF_MT_SUBTYPE", "MFAudioFormat_AAC"},
            {"MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION", level},
            {"MF_MT_AUDIO_BITS_PER_SAMPLE", "16"},
            {"MF_MT_AUDIO_SAMPLES_PER_SECOND", std::to_string(rate)},
            {"MF_MT_AUDIO_NUM_CHANNELS", std::to_string(channels)},
            {"MF_MT_AUDIO_BLOCK_ALIGNMENT", std::to_string(channels * 2)},
            {"MF_MT_AUDIO_AVG_BYTES_PER_SECOND", bytesPerSecond}};
}

// PCM carries no AAC level and no average byte rate here, so either of them on the input type
// makes the comparison fail.
AttributeMap audioInput(int rate, int channels) {
    return {{"MF_MT_MAJOR_TYPE", "MFMediaType_Audio"},
            {"MF_MT_SUBTYPE", "MFAudioFormat_PCM"},
            {"MF_MT_AUDIO_BITS_PER_SAMPLE", "16"},
            {"MF_MT_AUDIO_SAMPLES_PER_SECOND", std::to_string(rate)},
            {"MF_MT_AUDIO_NUM_CHANNELS", std::to_string(channels)},
            {"MF_MT_AUDIO_BLOCK_ALIGNMENT", std::to_string(channels * 2)}};
}

// Samples of one stream, in order.
std::vector<SampleRecord> samplesOf(DWORD stream) {
    // The records are copied with their raw sample and buffer pointers and no reference is added,
    // so the copies are good only until the recording releases its samples.
    std::vector<SampleRecord> r;
    for (const SampleRecord &s : rec().samples)
        if (s.stream == stream) r.push_back(s);
    return r;
}

// Each sample holds one buffer of its own, and the plug-in kept no reference to either.
void expectFreshBuffers() {
    // Must run while the recording still holds its samples, because it calls through the recorded
    // pointers.
    for (size_t i = 0; i < rec().samples.size(); ++i) {
        const SampleRecord &s = rec().samples[i];
        EXPECT_EQ(1u, s.buffers) << i;
        // AddRef returns the new count. The recording's own reference plus this one makes 2;
        // anything higher means somebody still holds the sample.
        EXPECT_EQ(2u, s.sample->AddRef()) << "sample " << i << " still held";
        s.sample->Release();
        // One more than for the sample, since a buffer is held both by its sample and by the
        // record: 2 + 1 = 3.
        EXPECT_EQ(3u, s.buffer->AddRef()) << "buffer " << i << " held beyond its sample";
        s.buffer->Release();
        // Compares with every earlier sample, so a buffer that is reused for a later frame is
        // found whichever frames share it.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(s.buffer, rec().samples[j].buffer) << i << j;
    }
}

// Expected WriteSample calls for a run of frames, video before audio within a frame. Stream
// numbers follow the order of AddStream, so audio is stream 1 behind video but stream 0 on its
// own. With both streams, two frames give 0, 1, 0, 1.
Calls frameCalls(int frames, bool video, bool audio) {
    Calls c;
    for (int i = 0; i < frames; ++i) {
        if (video) c.push_back("WriteSample 0");
        if (audio) c.push_back(video ? "WriteSample 1" : "WriteSample 0");
    }
    return c;
}

// The first list is taken by value and extended, so calls can be nested without changing the lists
// passed in.
Calls concat(Calls a, const Calls &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The argument is recorded in hex: fffffffe is MF_SINK_WRITER_ALL_STREAMS, so one call ends the
// segment for all streams at once. It has to come before Finalize.
const Calls kEnd = {"NotifyEndOfSegment fffffffe", "Finalize"};

TEST_F(Job, VideoAndAudio) {
    // 44100 / 30 gives 1470 audio samples per frame, and 3 x 1470 = 4410, so audio and video end
    // together.
    JobHost host(OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO, 8, 4, 30, 1, 3, 44100, 2, 4410);
    host.path = sim::scratchDir() + "\\出力.mp4";
    EXPECT_TRUE(host.run(out));

    // The writer: path in UTF-16, no byte stream, MP4 container without hardware transforms.
    EXPECT_EQ(1, rec().writersCreated);
    wchar_t wide[MAX_PATH];
    // The host's path is read as code page 932 whatever the system's own code page is. The length
    // of -1 makes the call convert the terminating zero as well, which the comparison with a C
    // string needs.
    MultiByteToWideChar(932, 0, host.path.c_str(), -1, wide, MAX_PATH);
    EXPECT_EQ(wide, rec().url);
    // Compares with a wide literal that did not go through the conversion above, so a name garbled
    // the same way on both sides is still noticed.
    EXPECT_NE(std::wstring::npos, rec().url.find(L"\\出力.mp4"));
    EXPECT_FALSE(rec().byteStream);
    EXPECT_EQ((AttributeMap{{"MF_TRANSCODE_CONTAINERTYPE", "MFTranscodeContainerType_MPEG4"}}),
              rec().writerAttributes);

    Calls setup = {"AddStream 0", "SetInputMediaType 0", "AddStream 1", "SetInputMediaType 1",
                   "BeginWriting"};
    // The exact order matters: both streams get their types before BeginWriting, the frames are
    // interleaved, and the end-of-segment notice comes before Finalize.
    EXPECT_EQ(concat(concat(setup, frameCalls(3, true, true)), kEnd), rec().calls);
    ASSERT_EQ(2u, rec().outputTypes.size());
    EXPECT_EQ(videoOutput("100", 8, 4, "30,1"), rec().outputTypes[0]);
    EXPECT_EQ(videoInput("MFVideoFormat_YUY2", 8, 4, "30,1"), rec().inputTypes[0]);
    EXPECT_EQ(audioOutput(44100, 2), rec().outputTypes[1]);
    EXPECT_EQ(audioInput(44100, 2), rec().inputTypes[1]);

    // Samples: one per frame and stream, stamped with the frame duration.
    auto video = samplesOf(0), audio = samplesOf(1);
    ASSERT_EQ(3u, video.size());
    ASSERT_EQ(3u, audio.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host.frameBytes(i, kYuy2), video[i].bytes) << i; // 8 x 2 x 4 bytes
        EXPECT_EQ(64u, video[i].bytes.size());
        EXPECT_EQ(i * kFrame30, video[i].time) << i;
        EXPECT_EQ(kFrame30, video[i].duration) << i;
        // The first argument is a position in audio samples and the second a count: frame 2 reads
        // 1470 samples from position 2940.
        EXPECT_EQ(host.audioBytes(i * 1470, 1470), audio[i].bytes) << i;
        EXPECT_EQ(i * kFrame30, audio[i].time) << i;
        EXPECT_EQ(kFrame30, audio[i].duration) << i;
    }
    expectFreshBuffers();
    EXPECT_EQ((std::vector<std::pair<int, unsigned long>>{{0, kYuy2}, {1, kYuy2}, {2, kYuy2}}),
              host.videoFetches);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1470}, {1470, 1470}, {2940, 1470}}),
              host.audioFetches);
    // Progress is reported with the index of the frame and the total, so the last report is 2 of 3
    // and not 3 of 3.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}), host.progress);
    EXPECT_EQ(3, host.updates);

    // The encoder came from our registration, configured from the defaults.
    ASSERT_EQ(1u, rec().registers.size());
    const RegisterCall &reg = rec().registers[0];
    EXPECT_EQ("MFT_CATEGORY_VIDEO_ENCODER", guidName(reg.category));
    EXPECT_EQ(L"Configured H264", reg.name);
    EXPECT_EQ(0u, reg.flags);
    ASSERT_EQ(1u, reg.inputs.size());
    EXPECT_EQ("MFMediaType_Video", guidName(reg.inputs[0].first));
    EXPECT_EQ("MFVideoFormat_YUY2", guidName(reg.inputs[0].second));
    ASSERT_EQ(1u, reg.outputs.size());
    EXPECT_EQ("MFMediaType_Video", guidName(reg.outputs[0].first));
    EXPECT_EQ("MFVideoFormat_H264", guidName(reg.outputs[0].second));
    // Only the address is compared, not used, because the factory may already be destroyed by the
    // time the job has returned.
    EXPECT_EQ(std::vector<IClassFactory *>{reg.factory}, rec().unregisters);

    EXPECT_EQ(1u, rec().encodersOffered); // our registration, found by the writer
    EXPECT_EQ(S_OK, rec().encoderResult);
    ASSERT_EQ(1u, rec().enums.size());
    EXPECT_EQ("MFT_CATEGORY_VIDEO_ENCODER", guidName(rec().enums[0].category));
    // MFT_ENUM_FLAG_SYNCMFT (0x01) with MFT_ENUM_FLAG_SORTANDFILTER (0x40). The settings test
    // below also expects 0x44, where MFT_ENUM_FLAG_HARDWARE (0x04) takes the place of the
    // synchronous flag.
    EXPECT_EQ(0x41u, rec().enums[0].flags);
    EXPECT_FALSE(rec().enums[0].inputType);
    EXPECT_EQ("MFMediaType_Video", guidName(rec().enums[0].outputMajor));
    EXPECT_EQ("MFVideoFormat_H264", guidName(rec().enums[0].outputSubtype));
    EXPECT_EQ(std::vector<std::string>{"IID_IMFTransform"}, rec().activations);
    EXPECT_EQ(1, rec().encodersCreated);
    // Every activation object the enumeration handed out must be released, including any that were
    // not used.
    EXPECT_EQ(rec().activatesCreated, rec().activatesReleased);
    ASSERT_EQ(5u, rec().codecSettings.size());
    // Compared by index, so the order in which the settings are applied is part of the check.
    // 0xffff is VARIANT_TRUE seen as an unsigned 16-bit value.
    const struct {
        const char *property;
        VARTYPE type;
        uint32_t value;
    } codec[] = {{"CODECAPI_AVEncCommonRateControlMode", VT_UI4, 3},
                 {"CODECAPI_AVEncCommonQuality", VT_UI4, 70},
                 {"CODECAPI_AVEncAdaptiveMode", VT_UI4, 0},
                 {"CODECAPI_AVEncH264CABACEnable", VT_BOOL, 0xffff},
                 {"CODECAPI_AVEncMPVDefaultBPictureCount", VT_UI4, 2}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(codec[i].property, rec().codecSettings[i].property) << i;
        EXPECT_EQ(codec[i].type, rec().codecSettings[i].type) << i;
        EXPECT_EQ(codec[i].value, rec().codecSettings[i].value) << i;
    }
    EXPECT_TRUE(rec().writerReleased);
    // Debug lines are for failures, so a clean export leaves none.
    EXPECT_TRUE(rec().debugLines.empty());
}

// The settings that shape the streams and the encoder, one record per case.
TEST_F(Job, SettingsReachTypesAndEncoder) {
    const struct {
        EncodeRecord settings;
        const char *profile, *inputSubtype;
        unsigned long format;
        size_t frameBytes;
        UINT32 enumFlags;
        uint32_t cabac;
    } cases[] = {
        {{1, 0, 0, 1, 42, 2500, 4, 3, 0, 0, 0, 50, 0x2a, 96},
         "66",
         "MFVideoFormat_RGB24",
         0,
         6 * 4 * 3,
         0x44,
         0},
        {{0, 1, 1, 2, 100, 300, 1, 1, 7, 1, 3, 50, 0x29, 192},
         "77",
         "MFVideoFormat_YUY2",
         kYuy2,
         6 * 4 * 2,
         0x41,
         1},
        {{5, 1, 3, 0, 1, 1000, 10, 11, 2, -1, 1, 50, 0x29, 100},
         "0",
         "MFVideoFormat_YUY2",
         kYuy2,
         6 * 4 * 2,
         0x44,
         0xffff},
    };
    for (const auto &c : cases) {
        // The recording is shared by the whole program and its lists grow with each job. Without
        // the reset, the size checks below would count the previous case's calls too.
        resetRecording();
        setSettings(c.settings);
        const EncodeRecord &s = c.settings;
        // Two frames at 30000/1001 hold 48000 x 2 x 1001 / 30000 = 3203.2 audio samples, cut to
        // 3203.
        JobHost host(OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO, 6, 4, 30000, 1001, 2, 48000, 1, 3203);
        host.path = sim::scratchDir() + "\\settings.mp4";
        SCOPED_TRACE(c.profile);
        EXPECT_TRUE(host.run(out));

        AttributeMap writer = {{"MF_TRANSCODE_CONTAINERTYPE", "MFTranscodeContainerType_MPEG4"}};
        // The attribute must be absent, not 0, when hardware is off. Any non-zero setting is
        // expected as 1.
        if (s.hardware) writer["MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS"] = "1";
        EXPECT_EQ(writer, rec().writerAttributes);
        ASSERT_EQ(2u, rec().outputTypes.size());
        EXPECT_EQ(videoOutput(c.profile, 6, 4, "30000,1001",
                              std::to_string(s.par_num) + "," + std::to_string(s.par_den),
                              std::to_string(s.interlace), std::to_string(s.video_kbps * 1000)),
                  rec().outputTypes[0]);
        EXPECT_EQ(videoInput(c.inputSubtype, 6, 4, "30000,1001", std::to_string(s.interlace)),
                  rec().inputTypes[0]);
        // The division comes first and drops the remainder: 96 kbit/s gives 12 x 1000 = 12000
        // bytes per second, and 100 kbit/s gives 12000 too, not 12500.
        EXPECT_EQ(audioOutput(48000, 1, std::to_string(s.aac_level),
                              std::to_string(s.audio_kbps / 8 * 1000)),
                  rec().outputTypes[1]);
        ASSERT_EQ(1u, rec().registers.size());
        EXPECT_EQ(c.inputSubtype, guidName(rec().registers[0].inputs[0].second));

        auto video = samplesOf(0), audio = samplesOf(1);
        ASSERT_EQ(2u, video.size());
        // Rows are packed. An RGB24 row of 6 pixels takes 18 bytes and is not padded to 20, so the
        // frame is 72 bytes and not 80.
        EXPECT_EQ(c.frameBytes, video[1].bytes.size());
        EXPECT_EQ(host.frameBytes(1, c.format), video[1].bytes);
        EXPECT_EQ(c.format, host.videoFetches[0].second);
        // The exact value is 333666.67, so here the frame duration is rounded up, while the audio
        // count below is cut.
        EXPECT_EQ(333667, video[1].time); // 1001 / 30000 s
        ASSERT_EQ(2u, audio.size());
        EXPECT_EQ(1601u * 2, audio[0].bytes.size()); // 48000 x 1001 / 30000, truncated

        ASSERT_EQ(1u, rec().enums.size());
        EXPECT_EQ(c.enumFlags, rec().enums[0].flags);
        ASSERT_EQ(5u, rec().codecSettings.size());
        EXPECT_EQ(static_cast<uint32_t>(s.rate_control), rec().codecSettings[0].value);
        EXPECT_EQ(static_cast<uint32_t>(s.quality), rec().codecSettings[1].value);
        // The adaptive mode is expected to be 0 whatever the settings say.
        EXPECT_EQ(0u, rec().codecSettings[2].value);
        EXPECT_EQ(VT_BOOL, rec().codecSettings[3].type);
        // The value is compared as stored, not as true or false, so 1 and 0xffff count as
        // different results.
        EXPECT_EQ(c.cabac, rec().codecSettings[3].value);
        EXPECT_EQ(static_cast<uint32_t>(s.b_frames), rec().codecSettings[4].value);
    }
}

TEST_F(Job, AudioOnly) {
    // 48000 / 25 = 1920 audio samples per frame, three frames of them making 5760. A frame lasts
    // 10,000,000 / 25 = 400000 units.
    JobHost host(OUTPUT_JOB_AUDIO, 8, 4, 25, 1, 3, 48000, 2, 5760);
    host.path = sim::scratchDir() + "\\audio.mp4";
    EXPECT_TRUE(host.run(out));
    EXPECT_EQ(concat(concat({"AddStream 0", "SetInputMediaType 0", "BeginWriting"},
                            frameCalls(3, false, true)),
                     kEnd),
              rec().calls);
    ASSERT_EQ(1u, rec().outputTypes.size());
    EXPECT_EQ(audioOutput(48000, 2), rec().outputTypes[0]);
    EXPECT_TRUE(host.videoFetches.empty());
    // An audio job does register the factory, as the release test further down shows, but with no
    // video stream nothing asks it for an encoder.
    EXPECT_TRUE(rec().enums.empty()) << "no encoder is asked for";
    auto audio = samplesOf(0);
    ASSERT_EQ(3u, audio.size());
    for (int i = 0; i < 3; ++i) {
        // 1920 stereo samples of 2 x 2 bytes.
        EXPECT_EQ(1920u * 4, audio[i].bytes.size());
        EXPECT_EQ(i * 400000LL, audio[i].time);
        EXPECT_EQ(400000LL, audio[i].duration);
    }
    expectFreshBuffers();
}

TEST_F(Job, FrameRateThatCannotBeConverted) {
    rec().frameRateFails = true;
    JobHost host(OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO, 8, 4, 30, 1, 3, 44100, 2, 4410);
    host.path = sim::scratchDir() + "\\rate.mp4";
    EXPECT_FALSE(host.run(out));
    // The failed conversion comes before any AddStream, yet the job still goes on to BeginWriting.
    // The writer refuses that because it has no stream, which ends the job before any frame is
    // fetched.
    EXPECT_EQ(Calls{"BeginWriting"}, rec().calls);
    EXPECT_TRUE(host.videoFetches.empty());
    EXPECT_TRUE(host.audioFetches.empty());
    EXPECT_TRUE(host.progress.empty());
    // The factory does not outlive the job in the platform's list.
    ASSERT_EQ(1u, rec().registers.size());
    EXPECT_EQ(std::vector<IClassFactory *>{rec().registers[0].factory}, rec().unregisters);
    EXPECT_TRUE(rec().writerReleased);

    // Debug lines: "%x: %s" with the system's text.
    char *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so it has to be freed with LocalFree. IGNORE_INSERTS is needed because no arguments
    // are passed for placeholders in the message.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, static_cast<DWORD>(E_INVALIDARG), 0x400, reinterpret_cast<LPSTR>(&text),
                   0, nullptr);
    ASSERT_FALSE(rec().debugLines.empty());
    // The text depends on the system's language, so it is looked up at run time instead of being
    // written here. If the lookup fails, the pointer stays null and an empty text is expected.
    EXPECT_EQ(std::string("80070057: ") + (text ? text : ""), rec().debugLines[0]);
    LocalFree(text);
    ASSERT_EQ(2u, rec().debugLines.size());
    // A find result of 0 means the line starts with this code, the one that goes with
    // BeginWriting; the text after it is left open.
    EXPECT_EQ(0u, rec().debugLines[1].find("c00d36b2: ")) << rec().debugLines[1];
}

TEST_F(Job, CancelAfterFrameK) {
    for (int k : {0, 2}) {
        resetRecording();
        JobHost host(OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO, 8, 4, 30, 1, 5, 44100, 2, 7350);
        host.path = sim::scratchDir() + "\\cancel.mp4";
        host.abortAt = k;
        // Cancelling is not a failure: the job returns TRUE, and the file is closed properly with
        // the frames written so far, even when there are none.
        EXPECT_TRUE(host.run(out)) << k;
        EXPECT_EQ(concat(concat({"AddStream 0", "SetInputMediaType 0", "AddStream 1",
                                 "SetInputMediaType 1", "BeginWriting"},
                                frameCalls(k, true, true)),
                         kEnd),
                  rec().calls)
            << k;
        EXPECT_EQ(static_cast<size_t>(k), samplesOf(0).size());
        EXPECT_EQ(static_cast<size_t>(k), host.progress.size());
        EXPECT_EQ(k, host.updates);
        // The abort question comes before each frame's work. For k = 2 it is asked for frames 0, 1
        // and 2, and the third answer stops the job before frame 2 is fetched.
        EXPECT_EQ(k + 1, host.abortQueries);
        EXPECT_EQ(1u, rec().unregisters.size());
    }
}

// Where a frame does not hold a whole number of audio samples (29.97 fps at 48 kHz holds
// 1601.6), frame i's audio runs from i x audio rate x scale / rate to the next frame's start:
// the job's audio is written whole and each block starts where its frame does.
TEST_F(Job, AudioOfEveryFrameWhenTheRatesDoNotDivide) {
    const struct {
        int rate, scale, audioRate, frames;
    } cases[] = {
        {30000, 1001, 48000, 30}, // 1601.6 per frame
        {60000, 1001, 48000, 30}, // 800.8
        {24000, 1001, 44100, 30}, // 1839.3375
        {30, 1, 44100, 30},       // 1470: every frame the same
        {25, 1, 48000, 1},        // one frame only
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.scale << " at " << c.audioRate);
        resetRecording();
        // First audio sample of a frame, multiplied in 64 bits before the one division at the end.
        // At 30000/1001 and 48 kHz the starts are 0, 1601, 3203 and 4804, so the blocks hold 1601,
        // 1602 and 1601 samples. Adding up a rounded block size instead would drift away from the
        // video.
        const auto start = [&](int64_t frame) {
            return static_cast<int>(frame * c.audioRate * c.scale / c.rate);
        };
        // The audio ends where the frame after the last would start, so the last block is a full
        // one: 48048 samples for the first case.
        const int total = start(c.frames);
        JobHost host(OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO, 8, 4, c.rate, c.scale, c.frames,
                     c.audioRate, 2, total);
        host.path = sim::scratchDir() + "\\rates.mp4";
        EXPECT_TRUE(host.run(out));

        std::vector<std::pair<int, int>> fetches;
        for (int i = 0; i < c.frames; ++i)
            fetches.push_back({start(i), start(i + 1) - start(i)});
        // Each block is the difference of two neighbouring starts, so the blocks join without gap
        // or overlap and their sizes add up to the total.
        EXPECT_EQ(fetches, host.audioFetches);
        auto audio = samplesOf(1);
        ASSERT_EQ(static_cast<size_t>(c.frames), audio.size());
        size_t bytes = 0;
        for (int i = 0; i < c.frames; ++i) {
            // Compared with == inside EXPECT_TRUE so that a failure prints the block number and
            // not thousands of raw bytes.
            EXPECT_TRUE(host.audioBytes(start(i), start(i + 1) - start(i)) == audio[i].bytes)
                << "block " << i;
            bytes += audio[i].bytes.size();
        }
        // 4 bytes per stereo sample: 48048 samples make 192192 bytes.
        EXPECT_EQ(static_cast<size_t>(total) * 4, bytes) << "the job's audio, all of it";
    }
}

TEST_F(Job, ShortAudioFetchesAdvanceByWhatCame) {
    JobHost host(OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO, 8, 4, 30, 1, 5, 44100, 2, 2500);
    host.path = sim::scratchDir() + "\\short.mp4";
    // The host now hands out 1000 samples per fetch, although the job goes on asking for 1470.
    host.audioChunk = 1000;
    EXPECT_TRUE(host.run(out));
    // 0, 1000, 2000 (2000 <= 2500), then the position 3000 has passed the end.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1470}, {1000, 1470}, {2000, 1470}}),
              host.audioFetches);
    auto audio = samplesOf(1);
    ASSERT_EQ(3u, audio.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host.audioBytes(i * 1000, 1000), audio[i].bytes) << i;
        // The time still follows the frame and not the amount of audio received, so short blocks
        // do not shift later ones.
        EXPECT_EQ(i * kFrame30, audio[i].time) << i;
        EXPECT_EQ(kFrame30, audio[i].duration) << i;
    }
    // Video carries on to the last frame after the audio has stopped.
    EXPECT_EQ(5u, samplesOf(0).size());
}

TEST_F(Job, NullVideoFrameWritesNoSample) {
    JobHost host(OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO, 8, 4, 30, 1, 4, 44100, 2, 5880);
    host.path = sim::scratchDir() + "\\null.mp4";
    host.nullFrames = {1};
    EXPECT_TRUE(host.run(out));
    // The frame without a picture is still asked for, and the job goes on to the frames after it.
    EXPECT_EQ(4u, host.videoFetches.size());
    EXPECT_EQ(3, host.videoFetches[3].first);
    auto video = samplesOf(0);
    ASSERT_EQ(3u, video.size());
    // Frames 0, 2, 3 keep their own times: a missing frame leaves a gap.
    const int frames[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host.frameBytes(frames[i], kYuy2), video[i].bytes) << i;
        EXPECT_EQ(frames[i] * kFrame30, video[i].time) << i;
    }
    // Audio and display updates do not depend on the picture, so frame 1 still has both.
    EXPECT_EQ(4u, samplesOf(1).size());
    EXPECT_EQ(4, host.updates);
}

// Failures along the way: what the job reports and that it always cleans up.
TEST_F(Job, FailuresAreReportedAndCleanedUp) {
    const struct {
        const char *name;
        void (*arrange)();
        BOOL result;
        int writers;    // sink writers asked for
        bool finalised; // Finalize called
        // Writes alternate video and audio, so write 2 is frame 1's video and write 3 its audio.
        // Writing stops at the failure, which is why the number of samples equals the index that
        // failed. A job that writes everything has 3 x 2 = 6.
        size_t samples; // samples written
        // Registration is undone once wherever it succeeded, and not at all when it failed.
        size_t unregisters;
        HRESULT debugLine; // first debug line; 0: what the writer's encoder set-up gave
    } cases[] = {
        {"registration fails", [] { rec().registerResult = E_OUTOFMEMORY; }, FALSE, 0, false, 0, 0,
         E_OUTOFMEMORY},
        {"writer not opened", [] { rec().createWriterResult = E_ACCESSDENIED; }, FALSE, 1, false, 0,
         1, E_ACCESSDENIED},
        {"BeginWriting fails", [] { rec().beginResult = MF_E_INVALIDMEDIATYPE; }, FALSE, 1, false,
         0, 1, MF_E_INVALIDMEDIATYPE},
        // The file is finalised with what was written, but it is not the job's file.
        {"an audio write fails", [] { rec().failWriteAt = 3; }, FALSE, 1, true, 3, 1, E_FAIL},
        {"a video write fails", [] { rec().failWriteAt = 2; }, FALSE, 1, true, 2, 1, E_FAIL},
        {"Finalize fails (disk full)",
         [] { rec().finalizeResult = HRESULT_FROM_WIN32(ERROR_DISK_FULL); }, FALSE, 1, true, 6, 1,
         HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {"no H.264 encoder", [] { rec().enumCount = 0; }, FALSE, 1, true, 0, 1, 0},
        {"encoder enumeration fails", [] { rec().enumResult = E_FAIL; }, FALSE, 1, true, 0, 1, 0},
        {"encoder not activated", [] { rec().activateResult = E_FAIL; }, FALSE, 1, true, 0, 1, 0},
        // 2: the test's own clean-up below lets the platform drop the factory, whose
        // destructor then unregisters it.
        {"unregistration fails", [] { rec().unregisterResults = {E_FAIL}; }, FALSE, 1, true, 6, 2,
         E_FAIL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetRecording();
        // Has to follow the reset, which would otherwise put the default behaviour back.
        c.arrange();
        JobHost host(OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO, 8, 4, 30, 1, 3, 44100, 2, 4410);
        host.path = sim::scratchDir() + "\\fail.mp4";
        EXPECT_EQ(c.result, host.run(out));
        // Must come before the counts below: the second of the two expected unregister calls is
        // made by the factory's destructor, which runs when the platform lets go here.
        if (std::string(c.name) == "unregistration fails") {
            // The platform still holds the factory; take it back before the plug-in unloads.
            EXPECT_EQ(S_OK, MFTUnregisterLocal(rec().registers.at(0).factory));
        }
        EXPECT_EQ(c.writers, rec().writersCreated);
        // The list is empty when no writer was opened, so that is tested before looking at its
        // last entry.
        bool finalised = !rec().calls.empty() && rec().calls.back() == "Finalize";
        EXPECT_EQ(c.finalised, finalised);
        EXPECT_EQ(c.samples, rec().samples.size());
        EXPECT_EQ(c.unregisters, rec().unregisters.size());
        // Where no writer was handed out, none may be recorded as released; where one was, it must
        // have been released in spite of the failure.
        EXPECT_EQ(rec().writerObjects > 0, rec().writerReleased);
        EXPECT_EQ(rec().activatesCreated, rec().activatesReleased);
        HRESULT first = c.debugLine;
        // 0 can serve as the marker because S_OK is not a failure to report. In these cases the
        // expected code is the one the writer got when it tried to create the encoder.
        if (!first) {
            // The factory failed, so the writer found no encoder for the video stream.
            EXPECT_EQ(1u, rec().encodersOffered);
            // The registration itself was found, so the failure lies in creating the encoder
            // through it.
            EXPECT_TRUE(FAILED(rec().encoderResult));
            EXPECT_EQ(0, rec().encodersCreated);
            first = rec().encoderResult;
        }
        // Eight hex digits, a colon, a space and the terminator need 11 bytes.
        char prefix[16];
        snprintf(prefix, sizeof prefix, "%lx: ", static_cast<unsigned long>(first));
        ASSERT_FALSE(rec().debugLines.empty());
        EXPECT_EQ(0u, rec().debugLines[0].find(prefix)) << rec().debugLines[0];
    }
}

// Exports that succeed and exports that fail, again and again, leave no handle or module
// reference of the plug-in's own behind; the writer that holds the file is released each time
// (checked above).
TEST_F(Job, ExportsKeepNoHandleOpen) {
    auto ledger = std::make_unique<sim::HandleLedger>(plugin->module);
    // If the ledger did not watch the plug-in's handle calls, it would see no growth and the test
    // would pass without testing anything.
    ASSERT_TRUE(ledger->watches("CloseHandle"));
    const struct {
        const char *name;
        void (*arrange)();
        BOOL result;
    } cases[] = {
        {"written", [] {}, TRUE},
        {"writer not opened", [] { rec().createWriterResult = E_ACCESSDENIED; }, FALSE},
        {"Finalize fails (disk full)",
         [] { rec().finalizeResult = HRESULT_FROM_WIN32(ERROR_DISK_FULL); }, FALSE},
    };
    for (const auto &c : cases) {
        // The host object lives inside the measured function, so whatever it holds is gone before
        // the growth is worked out. An empty text means nothing was left behind.
        EXPECT_EQ(ledger->growth([&] {
            resetRecording();
            c.arrange();
            JobHost host(OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO, 8, 4, 30, 1, 3, 44100, 2, 4410);
            host.path = sim::scratchDir() + "\\handles.mp4";
            EXPECT_EQ(c.result, host.run(out)) << c.name;
            EXPECT_EQ(rec().writerObjects > 0, rec().writerReleased) << c.name;
        }),
                  "")
            << c.name;
        // Growth compares before and after; this also requires that nothing at all is held, so an
        // amount that stays constant is noticed too.
        EXPECT_EQ(ledger->count(), 0u) << c.name << ": " << ledger->describe();
    }
    EXPECT_EQ(sim::heldAtExit(ledger), "");
}

// With the platform holding no reference, the job's release destroys the factory, and the
// destructor takes back a registration that step 9 could not.
TEST_F(Job, ReleasingTheFactoryWhileRegisteredUnregistersIt) {
    // The platform gets no reference to the factory this way, which leaves the job's own as the
    // last one.
    rec().forwardRegistration = false;
    // One failure is queued and the first call uses it up, so the call from the destructor gets
    // S_OK.
    rec().unregisterResults = {E_FAIL};
    JobHost host(OUTPUT_JOB_AUDIO, 8, 4, 30, 1, 2, 44100, 2, 2940);
    host.path = sim::scratchDir() + "\\release.mp4";
    // The samples are written, but the failed unregistration still makes the job report failure.
    EXPECT_FALSE(host.run(out));
    ASSERT_EQ(1u, rec().registers.size());
    IClassFactory *factory = rec().registers[0].factory;
    // The same factory twice: first the job's own attempt, then the destructor's. Only addresses
    // are compared, as the factory is gone by now.
    EXPECT_EQ((std::vector<IClassFactory *>{factory, factory}), rec().unregisters);
}

// The factory as the platform sees it, called directly while the job runs.
struct FactoryProbe {
    // Filled in by probeFactory while the job runs and checked after it has returned. It is a
    // global because the hook is a plain function pointer without arguments.
    HRESULT nullOut, outerOther, outerUnknown, queryFactory, lockServer;
    void *outerOtherResult;
    bool outerUnknownGotObject;
    HRESULT noEncoder, enumFails, activationFails, noCodecApi;
    // These two count what was added by the one call without a codec interface, not the totals.
    size_t codecSettingsWithoutApi;
    size_t debugLinesWithoutApi;
    int activatesLeft;
} probe;

// Calls the factory from inside BeginWriting, while the job keeps it registered. It changes the
// recording's behaviour step by step and has to put it back before it returns.
void probeFactory() {
    IClassFactory *f = rec().registers.at(0).factory;
    FactoryProbe &p = probe;
    p.nullOut = f->CreateInstance(nullptr, IID_IMFTransform, nullptr);
    IUnknown *outer = f; // any object will do as an outer one
    // A non-null start value shows whether the failing call clears the caller's pointer; with null
    // the check would prove nothing.
    p.outerOtherResult = reinterpret_cast<void *>(1);
    // COM lets an aggregated object be asked for IUnknown alone at creation, so this request must
    // fail and the next one must work.
    p.outerOther = f->CreateInstance(outer, IID_IMFTransform, &p.outerOtherResult);
    void *obj = nullptr;
    p.outerUnknown = f->CreateInstance(outer, IID_IUnknown, &obj);
    p.outerUnknownGotObject = obj != nullptr;
    if (obj) static_cast<IUnknown *>(obj)->Release();
    IClassFactory *again = nullptr;
    p.queryFactory = f->QueryInterface(IID_IClassFactory, reinterpret_cast<void **>(&again));
    if (again) again->Release();
    p.lockServer = f->LockServer(TRUE);
    // Balances the lock above, so that no lock count is left on the factory.
    f->LockServer(FALSE);

    // Creates an encoder without an outer object and drops it at once, so that the result code is
    // what remains. The pointer stays null on failure and is then not released.
    auto create = [f]() {
        IMFTransform *t = nullptr;
        HRESULT hr = f->CreateInstance(nullptr, IID_IMFTransform, reinterpret_cast<void **>(&t));
        if (t) t->Release();
        return hr;
    };
    rec().enumCount = 0;
    p.noEncoder = create();
    // With three encoders on offer, the failing activation below leaves several objects to
    // release, not just one.
    rec().enumCount = 3;
    rec().enumResult = E_FAIL;
    p.enumFails = create();
    rec().enumResult = S_OK;
    rec().activateResult = E_FAIL;
    p.activationFails = create();
    rec().activateResult = S_OK;
    rec().encoderHasCodecApi = false;
    // Taken here because the failing calls above may have added lines of their own.
    size_t settingsBefore = rec().codecSettings.size();
    size_t linesBefore = rec().debugLines.size();
    p.noCodecApi = create();
    p.codecSettingsWithoutApi = rec().codecSettings.size() - settingsBefore;
    p.debugLinesWithoutApi = rec().debugLines.size() - linesBefore;
    // Counted after the failing and the succeeding calls, so a leak on any of these paths shows up
    // as a number above 0.
    p.activatesLeft = rec().activatesCreated - rec().activatesReleased;
    // The job continues with this same recording after the hook returns and is expected to
    // succeed, so it needs a working encoder again.
    rec().encoderHasCodecApi = true;
    rec().enumCount = 1;
}

TEST_F(Job, FactoryCreateInstance) {
    // Clears results from an earlier run, such as when the test is repeated in one process.
    probe = FactoryProbe{};
    rec().duringJob = probeFactory;
    JobHost host(OUTPUT_JOB_VIDEO, 8, 4, 30, 1, 1, 44100, 2, 0);
    host.path = sim::scratchDir() + "\\factory.mp4";
    EXPECT_TRUE(host.run(out));
    EXPECT_EQ(E_POINTER, probe.nullOut);
    EXPECT_EQ(E_NOINTERFACE, probe.outerOther);
    EXPECT_EQ(nullptr, probe.outerOtherResult);
    EXPECT_EQ(S_OK, probe.outerUnknown);
    EXPECT_TRUE(probe.outerUnknownGotObject);
    EXPECT_EQ(S_OK, probe.queryFactory);
    EXPECT_EQ(S_OK, probe.lockServer);
    // An empty list, a failed enumeration and a failed activation all reach the caller as
    // E_NOINTERFACE; the underlying error code is not passed on.
    EXPECT_EQ(E_NOINTERFACE, probe.noEncoder);
    EXPECT_EQ(E_NOINTERFACE, probe.enumFails);
    EXPECT_EQ(E_NOINTERFACE, probe.activationFails);
    EXPECT_EQ(0, probe.activatesLeft) << "every activation object is released";
    // An encoder without codec settings is still handed out, with a debug line.
    EXPECT_EQ(S_OK, probe.noCodecApi);
    EXPECT_EQ(0u, probe.codecSettingsWithoutApi);
    EXPECT_EQ(1u, probe.debugLinesWithoutApi);
}

// The simulated host's own output job over a project.
TEST_F(Job, ThroughTheHostsOutputJob) {
    // Here the simulated host drives the plug-in itself, in place of the JobHost the other tests
    // use.
    sim::Host &h = sim::Host::get();
    sim::Project p;
    p.width = 16;
    p.height = 8;
    p.frames = 4;
    p.audio_rate = 44100;
    p.audio_ch = 2;
    // Four frames of 44100 / 30 = 1470 samples each.
    p.audio_n = 4 * 1470;
    h.newProject(p);
    EXPECT_TRUE(h.runOutput(out, sim::scratchDir() + "\\project.mp4"));
    auto video = samplesOf(0);
    ASSERT_EQ(4u, video.size());
    for (const SampleRecord &s : video)
        EXPECT_EQ(16u * 8 * 2, s.bytes.size());
    EXPECT_EQ(4u, samplesOf(1).size());
    EXPECT_EQ(1u, rec().unregisters.size());
}

} // namespace
