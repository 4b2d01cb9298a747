// libFuzzer: a project block of any bytes is walked, loaded, claimed and saved again. Every
// record read lies inside the block, what nobody claims comes back unchanged in the next
// save, and an allocation that fails anywhere leaks nothing.
#include "hubcore/registry.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The allocation with this number (counted from 1) and every later one fail; 0: none.
size_t failFrom = 0;
size_t allocations = 0;

void *countedAllocate(size_t n) {
    ++allocations;
    if (failFrom && allocations >= failFrom) return nullptr;
    return std::malloc(n);
}
void countedRelease(void *p) {
    std::free(p);
}
const hub::Allocator kCounted{countedAllocate, countedRelease};

struct Record {
    std::string name;
    std::string data;
};

std::vector<Record> walkAll(const uint8_t *data, size_t size, bool liveOnly) {
    std::vector<Record> out;
    hub::BlockRecord r;
    for (hub::BlockWalk walk(data, size); walk.next(r);) {
        const uint8_t *end = data + size;
        const auto *name = reinterpret_cast<const uint8_t *>(r.name);
        if (name < data || name + r.nameLength >= end || r.name[r.nameLength] != '\0' ||
            r.size < 0 || r.data < name || r.data + r.size > end)
            __builtin_trap();
        if (liveOnly && !r.flag) continue;
        out.push_back({std::string(r.name, r.nameLength),
                       std::string(reinterpret_cast<const char *>(r.data), r.size)});
    }
    return out;
}

std::string claimed;
int takeBlock(void *data, int32_t size, REGISTER_CONTEXT *) {
    claimed.assign(static_cast<const char *>(data), static_cast<size_t>(size));
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t n) {
    // First byte: which allocation starts failing; the rest is the block.
    if (n < 1) return 0;
    failFrom = bytes[0] < 0x80 ? 0 : bytes[0] - 0x7F;
    allocations = 0;
    const uint8_t *block = bytes + 1;
    size_t size = n - 1;
    std::vector<uint8_t> copy(block, block + size); // exactly the block's bytes on the heap

    std::vector<Record> live = walkAll(copy.data(), size, true);
    hub::Registry registry(kCounted);
    registry.projectLoad(nullptr, nullptr, copy.data(), static_cast<int32_t>(size));
    if (!failFrom && registry.pendingCount() != live.size()) __builtin_trap();

    // Claim the first live record by its name: the first pending block of that name comes.
    if (!live.empty()) {
        size_t before = registry.pendingCount();
        claimed.clear();
        if (registry.registerLoad(live[0].name.c_str(), takeBlock, 0, nullptr, 0)) {
            if (registry.pendingCount() != before - 1) __builtin_trap();
            if (!failFrom && claimed != live[0].data) __builtin_trap();
        } else if (!failFrom) {
            __builtin_trap();
        }
        if (!failFrom) live.erase(live.begin());
    }

    // Without registrations the next save is exactly the unclaimed blocks, in order.
    int32_t total = registry.projectSaveSize(nullptr, nullptr);
    if (total < 0) __builtin_trap();
    std::vector<uint8_t> saved(static_cast<size_t>(total));
    registry.projectSaveWrite(nullptr, nullptr, saved.data());
    if (!failFrom) {
        std::vector<Record> again = walkAll(saved.data(), saved.size(), true);
        if (again.size() != live.size()) __builtin_trap();
        for (size_t i = 0; i < live.size(); ++i)
            if (again[i].name != live[i].name || again[i].data != live[i].data) __builtin_trap();
    }
    registry.releaseProjectLists();
    return 0;
}
