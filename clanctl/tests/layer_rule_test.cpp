// The layer rule over scenes laid out as exedit holds them, in a bounded fake address space:
// a read outside the scene fails the test instead of reading stray memory.
#include "clanctl/tests/layer_cases.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace clanctl_test;

namespace {

// Gives LayerRule its view of memory: addresses start at base and map onto bytes, and strayRead
// stays set once an access falls outside.
struct SceneMemory {
    uint32_t base;
    std::vector<uint8_t> bytes;
    bool strayRead = false;

    // Compares the bytes left with n rather than computing addr + n, which could wrap at these
    // high addresses. In a 4608-byte scene, offset 4604 leaves 4 bytes and passes a word read;
    // offset 4606 leaves 2 and is stray. The earlier size test keeps that subtraction from
    // underflowing.
    uint8_t *at(uint32_t addr, uint32_t n) {
        if (addr < base || addr - base > bytes.size() || bytes.size() - (addr - base) < n) {
            strayRead = true;
            static uint8_t scratch[4];
            // Cleared on each stray access, since setWord may have written here before. It holds 4
            // bytes, so n must not exceed 4.
            std::memset(scratch, 0, sizeof scratch);
            return scratch;
        }
        return bytes.data() + (addr - base);
    }
    uint32_t word(uint32_t addr) {
        uint32_t v;
        std::memcpy(&v, at(addr, 4), 4);
        return v;
    }
    int32_t i32(uint32_t addr) { return static_cast<int32_t>(word(addr)); }
    uint8_t byte(uint32_t addr) { return *at(addr, 1); }
    void setWord(uint32_t addr, uint32_t v) { std::memcpy(at(addr, 4), &v, 4); }
};

std::vector<uint32_t> governingTable(SceneMemory &mem, const Scene &s) {
    std::vector<uint32_t> t;
    for (int l = 0; l < layout::kLayers; ++l)
        t.push_back(mem.word(s.record + layout::kGoverning + 4 * l));
    return t;
}

// High addresses, so address arithmetic that wraps or truncates shows.
constexpr uint32_t SCENE_ADDRESS = 0xF0001000u;

} // namespace

class LayerRuleCases : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerRuleCases, GoverningTableMatches) {
    const LayerCase &c = GetParam();
    // Sized exactly to the scene, so reading even one byte past the last values entry counts as
    // stray.
    SceneMemory mem{SCENE_ADDRESS, std::vector<uint8_t>(sceneSize(c))};
    Scene s = buildScene(c, mem.bytes.data(), SCENE_ADDRESS);
    clanctl::LayerRule<SceneMemory> rule(mem, s.objects, s.values);
    rule.apply(s.record);
    EXPECT_FALSE(mem.strayRead);
    std::vector<uint32_t> got = governingTable(mem, s);
    for (int l = 0; l < layout::kLayers; ++l)
        EXPECT_EQ(got[l], s.expected[l]) << "layer " << l;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// two cases must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Scenes, LayerRuleCases, ::testing::ValuesIn(layerCases()),
                         [](const auto &info) {
                             std::string n;
                             for (char ch : info.param.name)
                                 n += (std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                             return n;
                         });

TEST(LayerRule, LeaderAndCountReadAsStored) {
    LayerCase c{"",
                {{.layer = 3, .group = true, .count = 0}, {.layer = 4, .count = 9, .leader = 0}}};
    SceneMemory mem{SCENE_ADDRESS, std::vector<uint8_t>(sceneSize(c))};
    Scene s = buildScene(c, mem.bytes.data(), SCENE_ADDRESS);
    clanctl::LayerRule<SceneMemory> rule(mem, s.objects, s.values);
    EXPECT_EQ(rule.leader(s.objectAt(0)), s.objectAt(0)); // negative index: itself
    EXPECT_EQ(rule.leader(s.objectAt(1)), s.objectAt(0));
    EXPECT_EQ(rule.count(s.objectAt(0)), 100); // 0 is read as 100
    // The object's own byte, not its leader's 100: count does not follow the leader index itself.
    EXPECT_EQ(rule.count(s.objectAt(1)), 9);
    EXPECT_TRUE(rule.isGroupControl(s.objectAt(0)));
    EXPECT_FALSE(rule.isGroupControl(s.objectAt(1)));
}
