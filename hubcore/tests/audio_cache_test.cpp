// The raw-audio cache of hubcore.auf, driven through the simulated host's media reader.
#include "host/filter.h"
#include "hubcore/tests/hub_session.h"
#include "sim/host/failing_imports.h"
#include "sim/host/handle_ledger.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef void *(*GetAviHandleFn)(const char *, MEDIA_INFO *);
typedef int32_t (*CloseAviHandleFn)(void *);

struct ReadCall {
    int first, count, got;
};

// Reads go through the host's reader; a test can record them and make one of them fail.
std::vector<ReadCall> g_reads;
int g_failAtRead = -1; // index of the read that answers g_failWith
int g_failWith = 0;
// >= 0: the decoder has only this many frames, whatever the sample count says.
int g_available = -1;
int (*g_hostRead)(void *, int, int, void *) = nullptr;

int recordingRead(void *handle, int first, int count, void *buffer) {
    int n = static_cast<int>(g_reads.size());
    if (g_available >= 0) count = std::max(0, std::min(count, g_available - first));
    int got = n == g_failAtRead ? g_failWith
              : count == 0      ? 0
                                : g_hostRead(handle, first, count, buffer);
    g_reads.push_back({first, count, got});
    return got;
}

struct HubSession : hubtest::Session {
    void SetUp() override {
        hubtest::Session::SetUp();
        sim::Host &h = sim::Host::get();
        dir = sim::freshDir(std::string("media-") +
                            testing::UnitTest::GetInstance()->current_test_info()->name());
        loadExedit();
        loadHub();
        ASSERT_TRUE(hub->error.empty()) << hub->error;
        getAvi = hubtest::exportOf<GetAviHandleFn>(hub->module, "GetAviHandle");
        closeAvi = hubtest::exportOf<CloseAviHandleFn>(hub->module, "CloseAviHandle");
        ASSERT_NE(getAvi, nullptr);
        ASSERT_NE(closeAvi, nullptr);
        h.start();
        g_reads.clear();
        g_failAtRead = -1;
        g_available = -1;
        g_hostRead = h.funcs()->media_read_audio;
        h.funcs()->media_read_audio = recordingRead;
        h.mediaOpenFlags.clear();
    }
    void TearDown() override {
        sim::Host &h = sim::Host::get();
        if (g_hostRead) h.funcs()->media_read_audio = g_hostRead;
        h.onReadAudio = nullptr;
        hubtest::Session::TearDown();
    }

    // A media file on disk (not a WAVE file) whose audio the reader knows.
    std::string addMedia(const std::string &name, int channels, int rate, int samples) {
        std::string path = dir + "\\" + name;
        EXPECT_TRUE(sim::writeFile(path, "not a RIFF file, the reader decodes it"));
        sim::Media m;
        m.info.audio_ch = channels;
        m.info.audio_rate = rate;
        m.info.audio_n = samples;
        m.samples.resize(static_cast<size_t>(samples) * channels);
        for (size_t i = 0; i < m.samples.size(); ++i)
            m.samples[i] = static_cast<int16_t>(i * 7919 + 13);
        sim::Host::get().addMedia(path, m);
        media[path] = m.samples;
        return path;
    }

    std::string dir;
    GetAviHandleFn getAvi = nullptr;
    CloseAviHandleFn closeAvi = nullptr;
    std::map<std::string, std::vector<int16_t>> media;
};

uint32_t le32(const std::string &s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint16_t le16(const std::string &s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}

// A small PCM WAVE file, written out by hand.
std::string waveFile(uint16_t channels, uint32_t rate, const std::string &data) {
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); };
    return "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(channels) +
           u32(rate) + u32(rate * 2 * channels) + u16(channels * 2) + u16(16) + "data" +
           u32(data.size()) + data;
}

TEST_F(HubSession, BuildsTheCacheWithAShortLastChunk) {
    const int rate = 8000, channels = 3, samples = 2 * rate + 123;
    std::string path = addMedia("clip.avi", channels, rate, samples);
    MEDIA_INFO info;
    std::memset(&info, 0xcc, sizeof info);
    void *handle = getAvi(path.c_str(), &info);
    ASSERT_NE(handle, nullptr);

    // One-second chunks; the last one delivers what is left.
    ASSERT_EQ(g_reads.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_reads[i].first, i * rate);
        EXPECT_EQ(g_reads[i].count, rate);
    }
    EXPECT_EQ(g_reads[2].got, 123);

    std::string cache = sim::readFile(path + ".raudio");
    const uint32_t data = samples * 2 * channels;
    ASSERT_EQ(cache.size(), 44 + data);
    EXPECT_EQ(cache.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(cache, 4), data + 36);
    EXPECT_EQ(cache.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(cache, 16), 16u);
    EXPECT_EQ(le16(cache, 20), 1);
    EXPECT_EQ(le16(cache, 22), channels);
    EXPECT_EQ(le32(cache, 24), uint32_t(rate));
    EXPECT_EQ(le32(cache, 28), uint32_t(rate * 2 * channels));
    EXPECT_EQ(le16(cache, 32), channels * 2);
    EXPECT_EQ(le16(cache, 34), 16);
    EXPECT_EQ(cache.substr(36, 4), "data");
    EXPECT_EQ(le32(cache, 40), data);
    EXPECT_EQ(std::memcmp(cache.data() + 44, media[path].data(), data), 0);
    EXPECT_FALSE(sim::fileExists(path + ".raudio.tmp"));

    // The caller's record describes the cache that was finally opened.
    EXPECT_EQ(info.audio_ch, channels);
    EXPECT_EQ(info.audio_rate, rate);
    EXPECT_EQ(info.audio_n, samples);
    for (int f : sim::Host::get().mediaOpenFlags)
        EXPECT_EQ(f, 0x20);
    EXPECT_EQ(sim::Host::get().mediaOpenFlags.size(), 2u) << "the media, then its cache";
    EXPECT_EQ(sim::Host::get().openMediaCount(), 1) << "the media itself is closed";
    EXPECT_EQ(closeAvi(handle), 1);
    EXPECT_EQ(sim::Host::get().openMediaCount(), 0);
}

TEST_F(HubSession, SecondCallOpensTheCacheWithoutDecoding) {
    std::string path = addMedia("second.mp4", 2, 1000, 2500);
    MEDIA_INFO info{};
    void *first = getAvi(path.c_str(), &info);
    ASSERT_NE(first, nullptr);
    closeAvi(first);
    std::string cache = sim::readFile(path + ".raudio");
    g_reads.clear();
    sim::Host::get().mediaOpenFlags.clear();
    MEDIA_INFO again;
    std::memset(&again, 0xcc, sizeof again);
    void *second = getAvi(path.c_str(), &again);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(g_reads.empty());
    EXPECT_EQ(sim::Host::get().mediaOpenFlags, std::vector<int>{0x20});
    EXPECT_EQ(again.audio_n, 2500);
    EXPECT_EQ(again.width, 0) << "the record is cleared before the host fills it";
    EXPECT_EQ(sim::readFile(path + ".raudio"), cache);
    closeAvi(second);
}

TEST_F(HubSession, WaveFilesAreOpenedDirectlyWhateverTheirName) {
    // A real WAVE file named .avi: opened as it is.
    std::string wave = waveFile(1, 8000, std::string("\1\0\2\0\3\0\4\0", 8));
    std::string direct = dir + "\\sound.avi";
    ASSERT_TRUE(sim::writeFile(direct, wave));
    MEDIA_INFO info{};
    void *h = getAvi(direct.c_str(), &info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.audio_n, 4);
    EXPECT_FALSE(sim::fileExists(direct + ".raudio"));
    EXPECT_TRUE(g_reads.empty());
    closeAvi(h);

    // A .wav without the RIFF/WAVE header gets a cache.
    std::string fake = addMedia("fake.wav", 1, 100, 150);
    h = getAvi(fake.c_str(), &info);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(sim::fileExists(fake + ".raudio"));
    closeAvi(h);

    // "RIFF" with another form type is no WAVE file either.
    std::string avi = addMedia("riff.avi", 1, 100, 50);
    ASSERT_TRUE(sim::writeFile(avi, std::string("RIFF\0\0\0\0AVI LIST", 16)));
    h = getAvi(avi.c_str(), &info);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(sim::fileExists(avi + ".raudio"));
    closeAvi(h);
}

TEST_F(HubSession, MediaWithoutAudioGivesNothingAndTheNextStillBuilds) {
    struct Case {
        int channels, rate, samples;
    } cases[] = {{0, 8000, 100}, {2, 0, 100}, {2, 8000, 0}, {0x10000, 8000, 100}, {2, -5, 100}};
    for (const Case &c : cases) {
        std::string path = addMedia("silent.avi", c.channels, c.rate, c.samples);
        MEDIA_INFO info{};
        EXPECT_EQ(getAvi(path.c_str(), &info), nullptr) << c.channels << " " << c.rate;
        EXPECT_FALSE(sim::fileExists(path + ".raudio"));
        EXPECT_FALSE(sim::fileExists(path + ".raudio.tmp"));
        EXPECT_EQ(sim::Host::get().openMediaCount(), 0);
    }
    std::string next = addMedia("next.avi", 1, 100, 100);
    MEDIA_INFO info{};
    void *h = getAvi(next.c_str(), &info);
    EXPECT_NE(h, nullptr);
    closeAvi(h);
}

// A disk that fills up mid-way, and a cache name held open by another handle without
// sharing: no cache appears, no working file is left, and nothing that was there changes.
TEST_F(HubSession, UnwritableCacheLeavesNothingBehind) {
    MEDIA_INFO info{};
    std::string held = addMedia("held.avi", 2, 100, 300);
    ASSERT_TRUE(sim::writeFile(held + ".raudio", "somebody else's"));
    HANDLE lock = CreateFileA((held + ".raudio").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(getAvi(held.c_str(), &info), nullptr);
    CloseHandle(lock);
    EXPECT_EQ(sim::readFile(held + ".raudio"), "somebody else's");
    EXPECT_FALSE(sim::fileExists(held + ".raudio.tmp"));
    EXPECT_EQ(sim::Host::get().openMediaCount(), 0);

    std::string why;
    std::string root = sim::fullDiskRoot(&why);
    if (root.empty()) GTEST_SKIP() << why;
    dir = sim::freshDirOn(root, "audio");
    const int rate = 8000, channels = 2;
    std::string path = addMedia("long.avi", channels, rate, 4 * rate);
    {
        // Room for the header and the first second (32000 bytes), not for all four.
        sim::DiskFiller filler(root, 40000);
        ASSERT_TRUE(filler.full());
        g_reads.clear();
        EXPECT_EQ(getAvi(path.c_str(), &info), nullptr);
        EXPECT_GE(g_reads.size(), 2u) << "the disk filled up after the first chunk";
        EXPECT_FALSE(sim::fileExists(path + ".raudio"));
        EXPECT_FALSE(sim::fileExists(path + ".raudio.tmp"));
        EXPECT_EQ(sim::Host::get().openMediaCount(), 0);
    }
    // With room again the cache is built.
    void *h = getAvi(path.c_str(), &info);
    ASSERT_NE(h, nullptr);
    closeAvi(h);
    EXPECT_EQ(sim::readFile(path + ".raudio").size(), 44u + 4 * rate * 2 * channels);
    sim::removeFolder(dir);
}

TEST_F(HubSession, FailedBuildsLeaveNoFileUnderTheCacheName) {
    MEDIA_INFO info{};
    // The working file cannot be created: a folder stands in its place.
    std::string blocked = addMedia("blocked.avi", 2, 100, 300);
    ASSERT_TRUE(CreateDirectoryA((blocked + ".raudio.tmp").c_str(), nullptr));
    EXPECT_EQ(getAvi(blocked.c_str(), &info), nullptr);
    EXPECT_FALSE(sim::fileExists(blocked + ".raudio"));
    EXPECT_EQ(sim::Host::get().openMediaCount(), 0);

    // The reader fails mid-way: by an error, or by more than asked.
    for (int failWith : {-1, 101}) {
        std::string path = addMedia("broken" + std::to_string(failWith) + ".avi", 2, 100, 300);
        g_reads.clear();
        g_failAtRead = 1;
        g_failWith = failWith;
        EXPECT_EQ(getAvi(path.c_str(), &info), nullptr) << failWith;
        EXPECT_EQ(g_reads.size(), 2u) << "the build stops at the failing read";
        EXPECT_FALSE(sim::fileExists(path + ".raudio")) << failWith;
        EXPECT_FALSE(sim::fileExists(path + ".raudio.tmp")) << failWith;
        EXPECT_EQ(sim::Host::get().openMediaCount(), 0);
    }
    g_failAtRead = -1;

    // The guard was cleared each time: a good file builds now.
    std::string good = addMedia("good.avi", 2, 100, 300);
    void *h = getAvi(good.c_str(), &info);
    EXPECT_NE(h, nullptr);
    closeAvi(h);
}

// Each allocation of the hub failing in turn, through its heap imports: the build gives 0,
// leaves no file under either name, closes the media, holds no block and clears its guard.
TEST_F(HubSession, EachAllocationFailingInTurnLeavesNothing) {
    sim::FailingImports heap(hub->module);
    ASSERT_TRUE(heap.heapPatched());
    MEDIA_INFO info{};
    const int rate = 1000, channels = 2;
    const size_t bufferBytes = 2 * rate * channels * sizeof(int16_t);
    std::string path = addMedia("clip.avi", channels, rate, 2 * rate + 7);
    const std::string cacheName = path + ".raudio", workName = cacheName + ".tmp";
    // The first exception thrown in the hub has its unwinder build tables that it keeps
    // until the hub is unloaded: thrown once here, so that they are not taken for a leak.
    heap.arm(1);
    EXPECT_EQ(getAvi(path.c_str(), &info), nullptr);
    heap.disarm();
    ASSERT_TRUE(heap.failed());

    heap.arm(0);
    void *h = getAvi(path.c_str(), &info);
    heap.disarm();
    ASSERT_NE(h, nullptr);
    closeAvi(h);
    EXPECT_EQ(heap.heldHeapBlocks(), 0u);
    const size_t count = heap.allocations();
    std::vector<size_t> sizes = heap.asked();
    ASSERT_EQ(std::count(sizes.begin(), sizes.end(), bufferBytes), 1) << "the sample buffer";
    const std::string built = sim::readFile(cacheName);
    ASSERT_EQ(built.size(), 44u + (2 * rate + 7) * 2 * channels);
    ASSERT_TRUE(DeleteFileA(cacheName.c_str()));

    for (size_t k = 1; k <= count; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
        heap.arm(k);
        h = getAvi(path.c_str(), &info);
        heap.disarm();
        ASSERT_TRUE(heap.failed());
        EXPECT_EQ(h, nullptr) << "refused " << heap.refusedSize() << " bytes";
        if (h) closeAvi(h);
        EXPECT_FALSE(sim::fileExists(cacheName));
        EXPECT_FALSE(sim::fileExists(workName));
        EXPECT_EQ(sim::Host::get().openMediaCount(), 0);
        EXPECT_EQ(heap.heldHeapBlocks(), 0u) << "leaked";
        DeleteFileA(cacheName.c_str());
    }
    // The guard was cleared each time: the cache builds now, as before.
    h = getAvi(path.c_str(), &info);
    ASSERT_NE(h, nullptr);
    closeAvi(h);
    EXPECT_EQ(sim::readFile(cacheName), built);
}

TEST_F(HubSession, ShortReadsBuildACacheOfWhatWasDelivered) {
    // Two channels at 100 frames a second, 300 frames claimed: reads at 0, 100 and 200.
    struct Case {
        const char *name;
        int available;         // frames the decoder really has (-1: all 300)
        int zeroAt;            // read that delivers 0 frames (-1: none)
        std::vector<int> got;  // frames each read delivers
        std::vector<int> kept; // first frame of each 100-frame run in the cache
        int lastRun;           // frames in the last run
    } cases[] = {
        {"overstated", 150, -1, {100, 50, 0}, {0, 100}, 50},
        {"emptyInTheMiddle", -1, 1, {100, 0, 100}, {0, 200}, 100},
        {"emptyAtTheStart", -1, 0, {0, 100, 100}, {100, 200}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = addMedia(std::string(c.name) + ".m4a", 2, 100, 300);
        g_reads.clear();
        g_available = c.available;
        g_failAtRead = c.zeroAt;
        g_failWith = 0;
        MEDIA_INFO info{};
        void *h = getAvi(path.c_str(), &info);
        g_available = -1;
        g_failAtRead = -1;
        ASSERT_NE(h, nullptr) << "a cache of what the decoder delivered";
        ASSERT_EQ(g_reads.size(), c.got.size());
        for (size_t i = 0; i < c.got.size(); ++i)
            EXPECT_EQ(g_reads[i].got, c.got[i]) << i;

        // The cache holds exactly the delivered frames, in order, and its header says so.
        std::vector<int16_t> expected;
        const std::vector<int16_t> &all = media[path];
        for (size_t r = 0; r < c.kept.size(); ++r) {
            int frames = r + 1 == c.kept.size() ? c.lastRun : 100;
            expected.insert(expected.end(), all.begin() + c.kept[r] * 2,
                            all.begin() + (c.kept[r] + frames) * 2);
        }
        const uint32_t data = static_cast<uint32_t>(expected.size() * 2);
        std::string cache = sim::readFile(path + ".raudio");
        ASSERT_EQ(cache.size(), 44 + data);
        EXPECT_EQ(le32(cache, 4), data + 36);
        EXPECT_EQ(le32(cache, 40), data);
        EXPECT_EQ(std::memcmp(cache.data() + 44, expected.data(), data), 0);
        EXPECT_FALSE(sim::fileExists(path + ".raudio.tmp"));
        EXPECT_EQ(info.audio_n, static_cast<int>(expected.size() / 2)) << "the cache's count";
        closeAvi(h);

        // Later calls find the cache instead of decoding again.
        g_reads.clear();
        h = getAvi(path.c_str(), &info);
        EXPECT_NE(h, nullptr);
        EXPECT_TRUE(g_reads.empty());
        closeAvi(h);
    }
}

TEST_F(HubSession, NoSecondBuildWhileOneRuns) {
    std::string outer = addMedia("outer.avi", 1, 100, 250);
    std::string inner = addMedia("inner.avi", 1, 100, 100);
    std::string wave = waveFile(1, 100, std::string("\1\0", 2));
    std::string innerWave = dir + "\\inner.wav";
    ASSERT_TRUE(sim::writeFile(innerWave, wave));

    std::vector<void *> fromInside;
    sim::Host::get().onReadAudio = [&] {
        MEDIA_INFO info{};
        fromInside.push_back(getAvi(inner.c_str(), &info));
        void *w = getAvi(innerWave.c_str(), &info); // opening a WAVE file builds nothing
        EXPECT_NE(w, nullptr);
        closeAvi(w);
    };
    MEDIA_INFO info{};
    void *h = getAvi(outer.c_str(), &info);
    sim::Host::get().onReadAudio = nullptr;
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(fromInside.size(), 3u);
    for (void *p : fromInside)
        EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(sim::fileExists(inner + ".raudio"));
    closeAvi(h);
    // Once the build is over, the inner file builds its own cache.
    h = getAvi(inner.c_str(), &info);
    EXPECT_NE(h, nullptr);
    closeAvi(h);
}

TEST_F(HubSession, BadArguments) {
    MEDIA_INFO info;
    std::memset(&info, 0xcc, sizeof info);
    const std::string untouched(reinterpret_cast<const char *>(&info), sizeof info);
    auto record = [&] { return std::string(reinterpret_cast<const char *>(&info), sizeof info); };
    // A file that cannot be opened is refused before the caller's record is cleared.
    EXPECT_EQ(getAvi((dir + "\\missing.avi").c_str(), &info), nullptr);
    EXPECT_EQ(record(), untouched);
    std::string path = addMedia("args.avi", 1, 100, 100);
    EXPECT_EQ(getAvi(nullptr, &info), nullptr);
    EXPECT_EQ(getAvi(path.c_str(), nullptr), nullptr);
    EXPECT_FALSE(sim::fileExists(path + ".raudio"));
    // A file the reader cannot open.
    std::string unknown = dir + "\\unknown.avi";
    ASSERT_TRUE(sim::writeFile(unknown, "????"));
    EXPECT_EQ(getAvi(unknown.c_str(), &info), nullptr);
    EXPECT_EQ(record(), std::string(sizeof info, '\0')) << "the whole record is cleared";
    EXPECT_EQ(closeAvi(nullptr), 1);
}

// Every way through GetAviHandle, each paired with CloseAviHandle, gives back the files it
// opened: a cache the hub kept open could not be deleted by the user, nor rebuilt.
TEST_F(HubSession, NoWayThroughTheCacheKeepsAFileOpen) {
    auto ledger = std::make_unique<sim::HandleLedger>(hub->module);
    ASSERT_TRUE(ledger->watches("CreateFileA"));
    ASSERT_TRUE(ledger->watches("CloseHandle"));
    auto heap = std::make_unique<sim::FailingImports>(hub->module);
    ASSERT_TRUE(heap->heapPatched());
    const int rate = 100, channels = 2;
    const size_t bufferBytes = 2 * rate * channels * sizeof(int16_t);
    std::string built = addMedia("built.avi", channels, rate, 3 * rate);
    std::string found = addMedia("found.avi", channels, rate, 3 * rate);
    std::string wave = dir + "\\sound.wav";
    ASSERT_TRUE(sim::writeFile(wave, waveFile(1, 8000, std::string("\1\0\2\0", 4))));
    std::string blocked = addMedia("blocked.avi", channels, rate, 3 * rate);
    ASSERT_TRUE(CreateDirectoryA((blocked + ".raudio.tmp").c_str(), nullptr));
    std::string broken = addMedia("broken.avi", channels, rate, 3 * rate);
    std::string refused = addMedia("refused.avi", channels, rate, 3 * rate);
    const std::string missing = dir + "\\missing.avi";
    // Opens and closes; answers whether a handle came.
    auto pair = [&](const std::string &path) {
        MEDIA_INFO info{};
        void *h = getAvi(path.c_str(), &info);
        closeAvi(h);
        return h != nullptr;
    };
    struct Case {
        const char *what;
        std::function<void()> cycle;
    } cases[] = {
        {"a cache built",
         [&] {
             EXPECT_TRUE(pair(built));
             EXPECT_TRUE(DeleteFileA((built + ".raudio").c_str())) << "the cache is held";
         }},
        {"a cache found", [&] { EXPECT_TRUE(pair(found)); }},
        {"a WAVE file", [&] { EXPECT_TRUE(pair(wave)); }},
        {"a missing file", [&] { EXPECT_FALSE(pair(missing)); }},
        {"no working file", [&] { EXPECT_FALSE(pair(blocked)); }},
        {"the reader failing",
         [&] {
             g_failAtRead = static_cast<int>(g_reads.size()) + 1;
             g_failWith = -1;
             EXPECT_FALSE(pair(broken));
             g_failAtRead = -1;
         }},
        {"the sample buffer refused",
         [&] {
             heap->arm(0, bufferBytes);
             EXPECT_FALSE(pair(refused));
             heap->disarm();
             EXPECT_TRUE(heap->failed());
         }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ledger->growth(c.cycle), "") << c.what;
        EXPECT_EQ(ledger->count(), 0u) << c.what << ": " << ledger->describe();
        EXPECT_EQ(sim::Host::get().openMediaCount(), 0) << c.what;
    }

    std::string why;
    std::string root = sim::fullDiskRoot(&why);
    if (!root.empty()) {
        // The disk fills up after the first chunk, with the working file open.
        dir = sim::freshDirOn(root, "audio_handles");
        std::string full = addMedia("full.avi", 2, 8000, 4 * 8000);
        {
            sim::DiskFiller filler(root, 40000);
            ASSERT_TRUE(filler.full());
            EXPECT_EQ(ledger->growth([&] { EXPECT_FALSE(pair(full)); }), "");
            EXPECT_EQ(ledger->count(), 0u) << ledger->describe();
            EXPECT_FALSE(sim::fileExists(full + ".raudio.tmp"));
        }
        sim::removeFolder(dir);
    }
    heap.reset(); // before the hub is freed
    EXPECT_EQ(sim::heldAtExit(ledger), "");
    if (root.empty()) GTEST_SKIP() << "no full disk: " << why;
}

// ---- benchmark (run by bench/run.sh, not by the test suite) -------------------------------
// One hour of 48 kHz stereo from a reader that costs nothing, against writing the same
// bytes once with a plain WriteFile loop.
constexpr int kBenchRate = 48000, kBenchChannels = 2, kBenchSamples = kBenchRate * 3600;
int g_fakeHandle;
void *freeOpen(const char *, MEDIA_INFO *mi, int) {
    if (mi) {
        std::memset(mi, 0, sizeof *mi);
        mi->audio_rate = kBenchRate;
        mi->audio_ch = kBenchChannels;
        mi->audio_n = kBenchSamples;
    }
    return &g_fakeHandle;
}
BOOL freeClose(void *) {
    return TRUE;
}
int freeRead(void *, int first, int count, void *) {
    return count < kBenchSamples - first ? count : kBenchSamples - first;
}

// Seconds on the performance counter (<chrono> does not build with the CP932 charset).
double now() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

std::string readHead(const std::string &path) {
    std::string head(44, '\0');
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD got = 0;
    if (f != INVALID_HANDLE_VALUE) {
        ReadFile(f, &head[0], 44, &got, nullptr);
        CloseHandle(f);
    }
    head.resize(got);
    return head.size() == 44 ? head : std::string(44, '\0');
}

double plainWriteSeconds(const std::string &path) {
    std::vector<int16_t> chunk(kBenchRate * kBenchChannels);
    double t0 = now();
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD done;
    WriteFile(f, chunk.data(), 44, &done, nullptr);
    for (int pos = 0; pos < kBenchSamples; pos += kBenchRate)
        WriteFile(f, chunk.data(), chunk.size() * 2, &done, nullptr);
    CloseHandle(f);
    return now() - t0;
}

TEST_F(HubSession, DISABLED_BenchCacheOfOneHour) {
    HOST_FUNCS *f = sim::Host::get().funcs();
    auto open = f->media_open;
    auto close = f->media_close;
    f->media_open = freeOpen;
    f->media_close = freeClose;
    f->media_read_audio = freeRead;
    std::string media = dir + "\\hour.avi";
    ASSERT_TRUE(sim::writeFile(media, "not a wave"));
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        double plain = plainWriteSeconds(dir + "\\plain.bin");
        DeleteFileA((dir + "\\plain.bin").c_str());
        MEDIA_INFO info{};
        double t0 = now();
        void *h = getAvi(media.c_str(), &info);
        double cache = now() - t0;
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(le32(readHead(media + ".raudio"), 40), uint32_t(kBenchSamples) * 4);
        DeleteFileA((media + ".raudio").c_str());
        best[0] = std::min(best[0], plain);
        best[1] = std::min(best[1], cache);
    }
    f->media_open = open;
    f->media_close = close;
    std::printf("one hour, 48 kHz stereo (%u bytes): plain WriteFile loop %.3f s, cache %.3f s, "
                "ratio %.2f\n",
                unsigned(kBenchSamples) * 4 + 44, best[0], best[1], best[1] / best[0]);
    EXPECT_LE(best[1] / best[0], 1.3);
}

} // namespace
