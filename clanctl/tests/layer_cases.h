// Scenes of timeline objects for the layer rule, laid out byte for byte as exedit 0.92 holds
// them, at any 32-bit address. Shared by the native tests and the tests that run the rule
// through the patched drawing call of the simulated exedit.
#pragma once

#include "clanctl/layer_rule.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace clanctl_test {

using namespace clanctl;

struct SceneObject {
    int layer;
    bool group = false; // group-control object
    int count = 0;      // target-layer count byte (0 means 100)
    int leader = -1;    // index of the leader among the scene's objects
    int nested = 0;     // nested-control switch
    int sameGroup = 0;  // same-group switch
    int grouping = 0;   // grouping word
    bool drawn = true;  // placed in the drawn-object table of its layer
};

struct LayerCase {
    LayerCase(std::string n, std::vector<SceneObject> o)
        : name(std::move(n)), objects(std::move(o)) {}
    std::string name;
    std::vector<SceneObject> objects;
    // (layer, index of the governing object); drawn layers not listed expect none.
    std::vector<std::pair<int, int>> governed;
};

inline void PrintTo(const LayerCase &c, std::ostream *os) {
    *os << c.name;
}

// What a layer without a drawn object holds before the call; it must survive.
inline uint32_t keepMark(int layer) {
    return 0xC0DE0000u + static_cast<uint32_t>(layer);
}

// exedit 0.92's layout, written out apart from the rule's own constants: scenes built with
// the rule's values would hide a wrong offset in them.
namespace layout {
inline constexpr uint32_t kObjectSize = 0x5C8, kKind = 0x02, kLeader = 0x50, kNested = 0x3F8,
                          kSameGroup = 0x3FC, kValues = 0x4B8, kGrouping = 0x4BC, kLayer = 0x5C0;
inline constexpr uint8_t kGroupControl = 0x1C;
inline constexpr uint32_t kCountInValues = 4, kDrawn = 0x4D0, kGoverning = 0x1B0;
inline constexpr int kLayers = 100;
} // namespace layout

inline constexpr uint32_t RECORD_SIZE = layout::kDrawn + 4 * layout::kLayers;
inline constexpr uint32_t VALUES_STRIDE = 8;

struct Scene {
    uint32_t record = 0, objects = 0, values = 0;
    std::vector<uint32_t> expected; // governing table after the rule ran

    uint32_t objectAt(int i) const {
        return objects + static_cast<uint32_t>(i) * layout::kObjectSize;
    }
};

inline size_t sceneSize(const LayerCase &c) {
    return RECORD_SIZE + c.objects.size() * (layout::kObjectSize + VALUES_STRIDE);
}

inline void put32(uint8_t *p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Writes the scene into buf (sceneSize bytes), which the process sees at address addr.
inline Scene buildScene(const LayerCase &c, uint8_t *buf, uint32_t addr) {
    std::memset(buf, 0, sceneSize(c));
    Scene s;
    s.record = addr;
    s.objects = addr + RECORD_SIZE;
    s.values = s.objects + static_cast<uint32_t>(c.objects.size()) * layout::kObjectSize;
    for (int layer = 0; layer < layout::kLayers; ++layer)
        put32(buf + layout::kGoverning + 4 * layer, keepMark(layer));
    for (size_t i = 0; i < c.objects.size(); ++i) {
        const SceneObject &o = c.objects[i];
        uint8_t *rec = buf + RECORD_SIZE + i * layout::kObjectSize;
        rec[layout::kKind] = o.group ? layout::kGroupControl : 0x00;
        put32(rec + layout::kLeader, static_cast<uint32_t>(o.leader));
        put32(rec + layout::kNested, static_cast<uint32_t>(o.nested));
        put32(rec + layout::kSameGroup, static_cast<uint32_t>(o.sameGroup));
        put32(rec + layout::kValues, static_cast<uint32_t>(i * VALUES_STRIDE));
        put32(rec + layout::kGrouping, static_cast<uint32_t>(o.grouping));
        put32(rec + layout::kLayer, static_cast<uint32_t>(o.layer));
        buf[(s.values - addr) + i * VALUES_STRIDE + layout::kCountInValues] =
            static_cast<uint8_t>(o.count);
        if (o.drawn) put32(buf + layout::kDrawn + 4 * o.layer, s.objectAt(static_cast<int>(i)));
    }
    s.expected.resize(layout::kLayers);
    for (int layer = 0; layer < layout::kLayers; ++layer) {
        uint32_t drawn;
        std::memcpy(&drawn, buf + layout::kDrawn + 4 * layer, 4);
        s.expected[layer] = drawn ? 0 : keepMark(layer);
    }
    for (auto [layer, who] : c.governed)
        s.expected[layer] = s.objectAt(who);
    return s;
}

inline std::vector<std::pair<int, int>> range(int first, int last, int who) {
    std::vector<std::pair<int, int>> r;
    for (int l = first; l <= last; ++l)
        r.push_back({l, who});
    return r;
}

inline std::vector<std::pair<int, int>> join(std::vector<std::vector<std::pair<int, int>>> parts) {
    std::vector<std::pair<int, int>> r;
    for (auto &p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// A plain object on each of layers first..last.
inline void fill(std::vector<SceneObject> &objs, int first, int last) {
    for (int l = first; l <= last; ++l)
        objs.push_back({.layer = l});
}

inline std::vector<LayerCase> layerCases() {
    std::vector<LayerCase> cases;
    {
        // Count n on layer k governs k+1 .. k+n, and nothing after.
        LayerCase c{"count n governs the next n layers", {{.layer = 2, .group = true, .count = 3}}};
        fill(c.objects, 0, 1);
        fill(c.objects, 3, 8);
        c.governed = range(3, 5, 0);
        cases.push_back(c);
    }
    {
        LayerCase c{"count 0 governs down to layer 99", {{.layer = 5, .group = true, .count = 0}}};
        fill(c.objects, 6, 99);
        c.governed = range(6, 99, 0);
        cases.push_back(c);
    }
    {
        // Inner group 2..4 inside outer 0..99; layer 5 onwards falls back to the outer one.
        LayerCase c{"inner range ends, enclosing group takes over",
                    {{.layer = 0, .group = true, .count = 0},
                     {.layer = 1, .group = true, .count = 3, .nested = 1}}};
        fill(c.objects, 2, 7);
        c.governed = join({{{1, 0}}, range(2, 4, 1), range(5, 7, 0)});
        cases.push_back(c);
    }
    {
        LayerCase c{"nested group without its switch is governed by nothing",
                    {{.layer = 0, .group = true, .count = 0},
                     {.layer = 1, .group = true, .count = 0},
                     {.layer = 2, .group = true, .count = 2, .nested = 0}}};
        fill(c.objects, 3, 5);
        c.governed = join({range(3, 4, 2), range(5, 5, 1)});
        cases.push_back(c);
    }
    {
        LayerCase c{"nested group with its switch is governed by the enclosing one",
                    {{.layer = 0, .group = true, .count = 0},
                     {.layer = 1, .group = true, .count = 2, .nested = 1}}};
        fill(c.objects, 2, 4);
        c.governed = join({{{1, 0}}, range(2, 3, 1), {{4, 0}}});
        cases.push_back(c);
    }
    {
        // Outer group for everyone, inner one only for grouping word 7.
        LayerCase c{
            "same-group switch skips other grouping words",
            {{.layer = 0, .group = true, .count = 0},
             {.layer = 1, .group = true, .count = 0, .nested = 1, .sameGroup = 1, .grouping = 7},
             {.layer = 2, .grouping = 7},
             {.layer = 3, .grouping = 8},
             {.layer = 4, .grouping = 7}}};
        c.governed = {{1, 0}, {2, 1}, {3, 0}, {4, 1}};
        cases.push_back(c);
    }
    {
        // Only the words' top bytes set: each switch and grouping word is read whole.
        LayerCase c{"nested switch counts as a whole word",
                    {{.layer = 0, .group = true, .count = 0},
                     {.layer = 1, .group = true, .count = 0, .nested = 0x01000000},
                     {.layer = 2}}};
        c.governed = {{1, 0}, {2, 1}};
        cases.push_back(c);
    }
    {
        LayerCase c{"same-group switch and grouping words count as whole words",
                    {{.layer = 0,
                      .group = true,
                      .count = 0,
                      .sameGroup = 0x01000000,
                      .grouping = 0x01000000},
                     {.layer = 1, .grouping = 0x01000000},
                     {.layer = 2, .grouping = 0x02000000}}};
        c.governed = {{1, 0}};
        cases.push_back(c);
    }
    {
        LayerCase c{"same-group switch off ignores grouping words",
                    {{.layer = 0, .group = true, .count = 0, .grouping = 3},
                     {.layer = 1, .grouping = 4},
                     {.layer = 2, .grouping = 3}}};
        c.governed = {{1, 0}, {2, 0}};
        cases.push_back(c);
    }
    {
        LayerCase c{"empty layers keep their entries",
                    {{.layer = 10, .group = true, .count = 0},
                     {.layer = 12},
                     {.layer = 40},
                     {.layer = 99}}};
        c.governed = {{12, 0}, {40, 0}, {99, 0}};
        cases.push_back(c);
    }
    {
        // A split group: the drawn piece's own count (50) is ignored for its leader's (2);
        // the table names the piece, not the leader.
        LayerCase c{"count comes from the leader, the entry is the drawn piece",
                    {{.layer = 1, .group = true, .count = 2, .drawn = false},
                     {.layer = 1, .group = true, .count = 50, .leader = 0}}};
        fill(c.objects, 2, 6);
        c.governed = range(2, 3, 1);
        cases.push_back(c);
    }
    {
        // A piece on layer 0 of a group whose leader lies on layer 2: the entry ends at layer
        // 0 + 3 + 1 = 4, while the leader's range, 3-5, goes on; only the end drops it there.
        LayerCase c{"entry dropped at its end layer inside its leader's range",
                    {{.layer = 2, .group = true, .count = 3, .drawn = false},
                     {.layer = 0, .group = true, .count = 9, .leader = 0}}};
        fill(c.objects, 3, 5);
        c.governed = {{3, 1}};
        cases.push_back(c);
    }
    {
        // The nested-control switch is read on the leader of the inner group.
        LayerCase c{"nested switch is taken from the inner group's leader",
                    {{.layer = 0, .group = true, .count = 0},
                     {.layer = 1, .group = true, .count = 1, .nested = 1, .drawn = false},
                     {.layer = 1, .group = true, .count = 1, .leader = 1, .nested = 0}}};
        fill(c.objects, 2, 3);
        c.governed = {{1, 0}, {2, 2}, {3, 0}};
        cases.push_back(c);
    }
    {
        // A leader whose layer is at the 32-bit limit: its range must not wrap round to
        // the top layers.
        LayerCase c{"stray leader layer governs nothing",
                    {{.layer = INT32_MAX, .group = true, .count = 0, .drawn = false},
                     {.layer = 0, .group = true, .count = 0, .leader = 0}}};
        fill(c.objects, 1, 3);
        cases.push_back(c);
    }
    {
        // Group A (layers 1-5) stays open on the stack under the inner group B (layers 3-12,
        // grouping word 7 only): at layer 6 A's range has ended although A was not dropped,
        // so only the bound of A's range keeps it from governing.
        const std::vector<SceneObject> groups = {
            {.layer = 0, .group = true, .count = 5},
            {.layer = 2, .group = true, .count = 10, .sameGroup = 1, .grouping = 7}};
        struct Row {
            const char *name;
            int layer, grouping;
            std::vector<std::pair<int, int>> governed;
        } rows[] = {
            {"ended group does not govern past an inner group", 6, 9, {}},
            {"last layer of the ended group under an inner group", 5, 9, {{5, 0}}},
            {"inner group governs its grouping word past the ended group", 6, 7, {{6, 1}}},
        };
        for (const Row &r : rows) {
            LayerCase c{r.name, groups};
            c.objects.push_back({.layer = r.layer, .grouping = r.grouping});
            c.governed = r.governed;
            cases.push_back(c);
        }
    }
    for (int nested : {0, 1}) {
        // 100 layers of groups, each reaching to the bottom.
        LayerCase c{nested ? "100 nested groups, each governed by the one above"
                           : "100 groups without the nested switch, none governed",
                    {}};
        for (int l = 0; l < layout::kLayers; ++l)
            c.objects.push_back({.layer = l, .group = true, .count = 0, .nested = nested});
        if (nested)
            for (int l = 1; l < layout::kLayers; ++l)
                c.governed.push_back({l, l - 1});
        cases.push_back(c);
    }
    return cases;
}

} // namespace clanctl_test
