// The rule that decides which group-control object governs each layer of exedit 0.92.
// No Windows header: the rule reads exedit's records through a memory adapter, so the same
// code runs in the plug-in (direct 32-bit addresses) and natively under the sanitizers.
#pragma once

#include <cstdint>

namespace clanctl {

inline constexpr int LAYER_COUNT = 100;

// ExeditObject fields (exedit 0.92).
inline constexpr uint32_t OBJECT_SIZE = 0x5C8;
inline constexpr uint32_t OBJ_KIND = 0x02;        // byte
inline constexpr uint32_t OBJ_LEADER = 0x50;      // index in the object array; < 0: itself
inline constexpr uint32_t OBJ_NESTED = 0x3F8;     // enclosing groups may govern this group
inline constexpr uint32_t OBJ_SAME_GROUP = 0x3FC; // only objects with the same grouping word
inline constexpr uint32_t OBJ_VALUES = 0x4B8;     // offset of the values in the value area
inline constexpr uint32_t OBJ_GROUPING = 0x4BC;
inline constexpr uint32_t OBJ_LAYER = 0x5C0;
inline constexpr uint8_t KIND_GROUP_CONTROL = 0x1C;
inline constexpr uint32_t COUNT_IN_VALUES = 4; // byte: target-layer count, 0 read as 100

// Draw record handed to the drawing call: per layer, the drawn object and the governing group.
inline constexpr uint32_t DRAWN_TABLE = 0x4D0;
inline constexpr uint32_t GOVERNING_TABLE = 0x1B0;

// Memory must provide: uint32_t word(uint32_t addr), int32_t i32(uint32_t addr),
// uint8_t byte(uint32_t addr), void setWord(uint32_t addr, uint32_t value).
// Addresses wrap at 32 bits as they do in the editor's process.
template <class Memory> class LayerRule {
  public:
    LayerRule(Memory &mem, uint32_t objects, uint32_t values)
        : mem_(mem), objects_(objects), values_(values) {}

    uint32_t leader(uint32_t x) const { return leaderIn(mem_, objects_, x); }
    int count(uint32_t x) const { return countIn(mem_, values_, x); }
    bool isGroupControl(uint32_t x) const { return groupControl(mem_, x); }

    // Fills the governing table of `record` for every layer that has a drawn object; layers
    // without one keep what they held.
    void apply(uint32_t record) const {
        // Locals, not members: the rule's own stores could alias members and force reloads.
        Memory &mem = mem_;
        const uint32_t objects = objects_, values = values_;
        auto leader = [&](uint32_t x) { return leaderIn(mem, objects, x); };
        auto count = [&](uint32_t x) { return countIn(mem, values, x); };
        // At most one push per layer, so the stack never outgrows the layer count. What an
        // entry's test needs is read once, at the push: the rule runs on every frame.
        // Layers are compared in wrapping 32-bit arithmetic: first <= layer < first + n is
        // layer - first < n unsigned for any layers far from the 32-bit limits (exedit's
        // are 0-99), and a stray value cannot overflow.
        struct Open {
            uint32_t group;
            int end;        // first table layer at which the entry is dropped
            uint32_t first; // governed layers: first .. first + n - 1
            uint32_t n;
            bool restricted; // same-group switch of the group's leader
            int32_t grouping;
        } open[LAYER_COUNT];
        int top = 0;
        for (int layer = 0; layer < LAYER_COUNT; ++layer) {
            uint32_t obj = mem.word(record + DRAWN_TABLE + 4 * layer);
            if (!obj) continue;
            while (top > 0 && layer >= open[top - 1].end)
                --top;
            uint32_t governing = record + GOVERNING_TABLE + 4 * layer;
            mem.setWord(governing, 0);
            bool isGroup = groupControl(mem, obj);
            // A group-control object without its nested-control switch has no governor.
            // Fields are read only when a test needs them: each is another cache line of
            // exedit's large records.
            if (top > 0 && (!isGroup || mem.i32(leader(obj) + OBJ_NESTED) != 0)) {
                uint32_t objLayer = mem.word(obj + OBJ_LAYER);
                bool groupingRead = false;
                int32_t grouping = 0;
                for (int i = top - 1; i >= 0; --i) {
                    const Open &e = open[i];
                    if (objLayer - e.first >= e.n) continue;
                    if (e.restricted) {
                        if (!groupingRead) grouping = mem.i32(obj + OBJ_GROUPING);
                        groupingRead = true;
                        if (e.grouping != grouping) continue;
                    }
                    mem.setWord(governing, e.group);
                    break;
                }
            }
            if (isGroup && top < LAYER_COUNT) {
                uint32_t lead = leader(obj);
                open[top++] = {obj,
                               layer + count(lead) + 1,
                               mem.word(lead + OBJ_LAYER) + 1,
                               static_cast<uint32_t>(count(leader(lead))),
                               mem.i32(lead + OBJ_SAME_GROUP) != 0,
                               mem.i32(lead + OBJ_GROUPING)};
            }
        }
    }

  private:
    static uint32_t leaderIn(Memory &mem, uint32_t objects, uint32_t x) {
        int32_t index = mem.i32(x + OBJ_LEADER);
        return index >= 0 ? objects + static_cast<uint32_t>(index) * OBJECT_SIZE : x;
    }
    static int countIn(Memory &mem, uint32_t values, uint32_t x) {
        uint8_t n =
            mem.byte(values + static_cast<uint32_t>(mem.i32(x + OBJ_VALUES)) + COUNT_IN_VALUES);
        return n == 0 ? 100 : n;
    }
    static bool groupControl(Memory &mem, uint32_t x) {
        return mem.byte(x + OBJ_KIND) == KIND_GROUP_CONTROL;
    }

    Memory &mem_;
    uint32_t objects_;
    uint32_t values_;
};

} // namespace clanctl
