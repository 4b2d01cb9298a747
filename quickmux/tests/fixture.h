// Loads the built quickmux.auo into the simulated host with the media stand-ins patched in.
#pragma once

#include "quickmux/tests/encode_record.h"
#include "quickmux/tests/media_fakes.h"
#include "sim/host/simhost.h"
#include "sim/host/stack_check.h"

#include <gtest/gtest.h>

#include <cstring>

class QuickmuxTest : public testing::Test {
  protected:
    // When an assertion in here fails, gtest skips the test body but still runs TearDown.
    void SetUp() override {
        resetRecording();
        sim::Host &host = sim::Host::get();
        host.setFolder(sim::freshDir("host"));
        plugin = host.load(sim::distDir() + "\\quickmux.auo");
        ASSERT_TRUE(plugin->module) << plugin->error;
        ASSERT_EQ("GetOutputPluginTable", plugin->entry);
        out = plugin->output;
        ASSERT_TRUE(out);
        ASSERT_TRUE(installFakes(plugin->module));
        beforeStart();
        host.start();
    }
    void TearDown() override {
        // Stopping comes first, so that calls the plug-in makes on its way out are wiped too and
        // the next test begins with an empty recording.
        sim::Host::get().stop();
        resetRecording();
    }
    // Patches that init must already see.
    virtual void beforeStart() {}

    EncodeRecord settings() const {
        EncodeRecord r;
        EXPECT_EQ(56, sim::callC<int>("settings get", out->func_config_get, &r, 56));
        return r;
    }
    void setSettings(const EncodeRecord &r) {
        // A failed assertion leaves only this method; the calling test goes on.
        ASSERT_EQ(56, sim::callC<int>("settings set", out->func_config_set, &r, 56));
    }

    sim::Plugin *plugin = nullptr;
    OUTPUT_TABLE *out = nullptr;
};
