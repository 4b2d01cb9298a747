// Every export of the built hubcore.auf called as a plug-in outside the suite calls it: its
// documented arguments as stack words, removed by the caller. The host's stack check fails
// the test when an export removes them itself or does not keep the registers it must.
// The hub's own declarations of its exports and of the callbacks it calls are pinned to the
// C convention, written out here.
#include "host/hub_memory_data.h"
#include "hubcore/audio_cache.h"
#include "hubcore/colour.h"
#include "hubcore/object_names.h"
#include "hubcore/region.h"
#include "hubcore/registry.h"
#include "hubcore/tests/hub_session.h"
#include "sim/host/stack_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

using std::is_same_v;
static_assert(is_same_v<decltype(&PelkoGetMemoryData), uint32_t(__cdecl *)(int32_t)>);
static_assert(is_same_v<PelkoGetMemoryDataFn, uint32_t(__cdecl *)(int32_t)>);
static_assert(is_same_v<decltype(&GetAviHandle), void *(__cdecl *)(const char *, MEDIA_INFO *)>);
static_assert(is_same_v<decltype(&CloseAviHandle), int32_t(__cdecl *)(void *)>);
static_assert(
    is_same_v<decltype(&GetObjectName), const char *(__cdecl *)(int32_t, int32_t *, int32_t *)>);
static_assert(is_same_v<decltype(&GetObjectProcessIndex), uint32_t(__cdecl *)(int32_t)>);
static_assert(
    is_same_v<decltype(&HSV2RGB), void(__cdecl *)(double, double, double, int *, int *, int *)>);
static_assert(
    is_same_v<decltype(&RGB2HSV), void(__cdecl *)(int, int, int, double *, double *, double *)>);
static_assert(
    is_same_v<decltype(&FileArea), uint8_t *(__cdecl *)(const void *, int, int, int, int, uint32_t,
                                                        int32_t, void **, int32_t *)>);
static_assert(is_same_v<hub::SaveCallback, int(__cdecl *)(void *, int32_t *, REGISTER_CONTEXT *)>);
static_assert(is_same_v<hub::LoadCallback, int(__cdecl *)(void *, int32_t, REGISTER_CONTEXT *)>);
static_assert(is_same_v<hub::NotifyCallback, int(__cdecl *)(REGISTER_CONTEXT *)>);

int g_exits = 0;
int savedNothing(void *, int32_t *, REGISTER_CONTEXT *) {
    return 0;
}
int loadNothing(void *, int32_t, REGISTER_CONTEXT *) {
    return 0;
}
int countExit(REGISTER_CONTEXT *c) {
    g_exits += c && c->user == 7;
    return 0;
}

struct HubExports : hubtest::Session {};

TEST_F(HubExports, EachKeepsTheCConvention) {
    using sim::callC;
    loadExedit();
    loadHub();
    sim::Host::get().start();
    HMODULE m = hub->module;
    auto at = [m](const char *name) {
        FARPROC f = GetProcAddress(m, name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    };
    EXPECT_EQ(callC<uint32_t>("PelkoGetMemoryData", at("PelkoGetMemoryData"), 100), 52u);
    EXPECT_EQ(callC<int>("PelkoSaveRegister", at("PelkoSaveRegister"), "conv", savedNothing, 3), 1);
    EXPECT_EQ(callC<int>("PelkoLoadRegister", at("PelkoLoadRegister"), "conv", loadNothing, 3,
                         static_cast<hub::NotifyCallback>(nullptr), 0),
              0);
    EXPECT_EQ(callC<int>("PelkoExitRegister", at("PelkoExitRegister"), countExit, 7), 1);
    EXPECT_EQ(callC<int>("PelkoBackupRegister", at("_Z19PelkoBackupRegisterP6FILTER"), hubFilter),
              1);
    MEDIA_INFO info{};
    std::string missing = sim::scratchDir() + "\\missing.avi";
    EXPECT_EQ(callC<void *>("GetAviHandle", at("GetAviHandle"), missing.c_str(), &info), nullptr);
    EXPECT_EQ(callC<int32_t>("CloseAviHandle", at("CloseAviHandle"), static_cast<void *>(nullptr)),
              1);
    int32_t kind = -2, nameIndex = -2;
    const char *name =
        callC<const char *>("GetObjectName", at("GetObjectName"), 0, &kind, &nameIndex);
    EXPECT_STREQ(name, "動画ファイル");
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(nameIndex, 0);
    callC<uint32_t>("GetObjectProcessIndex", at("GetObjectProcessIndex"), 1);
    // Doubles are two stack words each.
    int r = -1, g = -1, b = -1;
    callC<void>("HSV2RGB", at("HSV2RGB"), 120.0, 100.0, 100.0, &r, &g, &b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    double h = -1, s = -1, v = -1;
    callC<void>("RGB2HSV", at("RGB2HSV"), 0, 0, 255, &h, &s, &v);
    EXPECT_EQ(h, 240.0);
    EXPECT_EQ(s, 100.0);
    EXPECT_EQ(v, 100.0);
    const uint8_t pixel[4] = {0, 0, 0, 255};
    int32_t rect[4] = {};
    uint8_t *mask = callC<uint8_t *>("FileArea", at("FileArea"), static_cast<const void *>(pixel),
                                     1, 1, 0, 0, 0u, 128, static_cast<void **>(nullptr), rect);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(rect[2], 1);
    std::free(mask);
    // The hub calls the exit registration from the host filter's exit, inside the host's
    // checked call.
    sim::Host::get().stop();
    EXPECT_EQ(g_exits, 1);
}

} // namespace
