/*
 * Packs the data of many registered callbacks into one project block and hands it back on load.
 * projectLoad copies the flagged records of a block into a pending list, and registerLoad later
 * gives a matching one to its callback and drops it. Saving takes two passes in order:
 * projectSaveSize asks for sizes and announces a total, then projectSaveWrite fills a buffer of
 * that length, adding the blocks still unclaimed. Callbacks may register more entries while a list
 * is being walked, so entries are copied or looked up again around calls. Lists and pointer sets
 * take their memory from the allocator given to the constructor.
 */
#include "hubcore/registry.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace hub {

namespace {

void *systemAllocate(size_t size) {
    // malloc(0) may return null, which callers would take for a lack of memory, so at least one
    // byte is asked for.
    return std::malloc(size ? size : 1);
}
// free accepts null, and the registry counts on it: projectLoad releases both copies of a record
// when either allocation failed.
void systemRelease(void *p) {
    std::free(p);
}

void putLe32(uint8_t *p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t getLe32(const uint8_t *p) {
    uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(u);
}

size_t hashPointer(uintptr_t p, size_t mask) {
    uint64_t h = static_cast<uint64_t>(p) * 0x9E3779B97F4A7C15ull;
    // Multiplication carries the low bits upwards, so the index comes from the upper half of the
    // product. The mask must be a power of two minus one.
    return static_cast<size_t>(h >> 32) & mask;
}

// Writes into the host's buffer, never past the length that was announced to it.
struct BoundedWriter {
    uint8_t *out;
    size_t limit;
    size_t pos = 0;

    void bytes(const void *p, size_t n) {
        // pos never passes limit, so this cannot wrap. Input that does not fit is cut: with limit
        // 10 and pos 8, five bytes become two.
        size_t room = limit - pos;
        if (n > room) n = room;
        if (n) std::memcpy(out + pos, p, n);
        pos += n;
    }
    void zeros(size_t n) {
        size_t room = limit - pos;
        if (n > room) n = room;
        if (n) std::memset(out + pos, 0, n);
        pos += n;
    }
    void header(const char *name, uint8_t flag, int32_t size) {
        // The layout BlockWalk::next reads: name, its zero byte, flag, then a little-endian
        // length. For "abc" that is 4 + 1 + 4 = 9 bytes before the data.
        bytes(name, std::strlen(name) + 1);
        uint8_t h[5] = {flag};
        putLe32(h + 1, size);
        bytes(h, sizeof h);
    }
};

// Counts a pass for saving() however it is left.
struct PassScope {
    int &depth;
    PassScope(int &d, uint32_t &begun) : depth(d) {
        ++depth;
        ++begun;
    }
    ~PassScope() { --depth; }
    PassScope(const PassScope &) = delete;
    PassScope &operator=(const PassScope &) = delete;
};

} // namespace

const Allocator &systemAllocator() {
    static const Allocator a{systemAllocate, systemRelease};
    return a;
}

Registry::Registry(const Allocator &allocator) : allocator_(allocator) {}

Registry::~Registry() {
    releaseProjectLists();
    forget(exits_);
    setClear(exitSet_);
}

// ---- small containers ------------------------------------------------------------------

template <class T> bool Registry::reserve(List<T> &list, size_t capacity) {
    if (capacity <= list.capacity) return true;
    size_t grown = list.capacity ? list.capacity * 2 : 8;
    if (grown < capacity) grown = capacity;
    if (grown > SIZE_MAX / sizeof(T)) return false;
    T *items = static_cast<T *>(allocator_.allocate(grown * sizeof(T)));
    if (!items) return false;
    // Items are moved as raw bytes, so T must be trivially copyable. Pointers into the old array
    // are dead after the release below.
    if (list.count) std::memcpy(static_cast<void *>(items), list.items, list.count * sizeof(T));
    allocator_.release(list.items);
    list.items = items;
    list.capacity = grown;
    return true;
}

template <class T> bool Registry::append(List<T> &list, const T &item) {
    if (!reserve(list, list.count + 1)) return false;
    list.items[list.count++] = item;
    return true;
}

template <class T> void Registry::forget(List<T> &list) {
    allocator_.release(list.items);
    list = List<T>();
}

bool Registry::setContains(const PointerSet &set, uintptr_t p) const {
    if (!set.capacity) return false;
    size_t mask = set.capacity - 1;
    // Linear probing ends because setInsert keeps at least half the slots empty. Zero marks an
    // empty slot, so null cannot be stored; the register methods keep null callbacks out.
    for (size_t i = hashPointer(p, mask);; i = (i + 1) & mask) {
        if (set.slots[i] == p) return true;
        if (set.slots[i] == 0) return false;
    }
}

bool Registry::setInsert(PointerSet &set, uintptr_t p) {
    // Grows before the table would be more than half full: the ninth pointer turns 16 slots into
    // 32. A failed allocation leaves the old table as it was.
    if ((set.count + 1) * 2 > set.capacity) {
        size_t capacity = set.capacity ? set.capacity * 2 : 16;
        if (capacity > SIZE_MAX / sizeof(uintptr_t)) return false;
        auto *slots = static_cast<uintptr_t *>(allocator_.allocate(capacity * sizeof(uintptr_t)));
        if (!slots) return false;
        std::memset(slots, 0, capacity * sizeof(uintptr_t));
        for (size_t i = 0; i < set.capacity; ++i) {
            uintptr_t q = set.slots[i];
            if (!q) continue;
            size_t j = hashPointer(q, capacity - 1);
            while (slots[j])
                j = (j + 1) & (capacity - 1);
            slots[j] = q;
        }
        allocator_.release(set.slots);
        set.slots = slots;
        set.capacity = capacity;
    }
    size_t mask = set.capacity - 1;
    size_t i = hashPointer(p, mask);
    while (set.slots[i] && set.slots[i] != p)
        i = (i + 1) & mask;
    if (!set.slots[i]) {
        set.slots[i] = p;
        ++set.count;
    }
    return true;
}

void Registry::setClear(PointerSet &set) {
    allocator_.release(set.slots);
    set = PointerSet();
}

char *Registry::copyName(const char *name) {
    size_t n = std::strlen(name) + 1;
    char *copy = static_cast<char *>(allocator_.allocate(n));
    if (copy) std::memcpy(copy, name, n);
    return copy;
}

// ---- registration ----------------------------------------------------------------------

int Registry::registerSave(const char *name, SaveCallback save, intptr_t user) {
    if (!name || !save) return 0; // nothing could ever be saved or named
    uintptr_t key = reinterpret_cast<uintptr_t>(save);
    // The callback alone is the key: registering it again, even with another name, reports success
    // and keeps the first name and user value.
    if (setContains(saveSet_, key)) return 1;
    char *copy = copyName(name);
    if (!copy) return 0;
    // Room in the list is secured before the set is changed. In the other order a failed reserve
    // would leave a key without an entry, and later attempts would report success.
    if (!reserve(saves_, saves_.count + 1) || !setInsert(saveSet_, key)) {
        allocator_.release(copy);
        return 0;
    }
    saves_.items[saves_.count++] = SaveEntry{copy, save, user, 0};
    return 1;
}

int Registry::registerLoad(const char *name, LoadCallback load, intptr_t user,
                           NotifyCallback notify, intptr_t notifyValue) {
    // The notification is registered whether or not a block is found, and a failure here does not
    // show in the result, which only tells if a block was handed over.
    if (notify) {
        uintptr_t key = reinterpret_cast<uintptr_t>(notify);
        if (!setContains(notifySet_, key) && reserve(notifies_, notifies_.count + 1) &&
            setInsert(notifySet_, key))
            notifies_.items[notifies_.count++] = NotifyEntry{notify, notifyValue};
    }
    // Without a callback the block could not be handed over: it stays pending.
    if (!name || !load) return 0;
    for (size_t i = pendingFirst_; i < pending_.count; ++i) {
        PendingEntry &e = pending_.items[i];
        if (!e.name || std::strcmp(e.name, name) != 0) continue;
        // Taken out before the call, so a callback that registers again cannot be handed
        // the same block twice.
        PendingEntry taken = e;
        // A null name marks the slot as taken; the others keep their places until compactPending.
        e.name = nullptr;
        e.data = nullptr;
        ++pendingDead_;
        while (pendingFirst_ < pending_.count && !pending_.items[pendingFirst_].name)
            ++pendingFirst_;
        REGISTER_CONTEXT context{user, taken.funcs, taken.edit};
        load(taken.data, taken.size, &context);
        // Only the copy is used after the call, since the callback may have moved or replaced the
        // list. The data is freed here, so a callback must copy what it keeps.
        allocator_.release(taken.name);
        allocator_.release(taken.data);
        // Compaction waits until more than half the slots are taken: with five slots, at the
        // third.
        if (pendingDead_ * 2 > pending_.count) compactPending();
        return 1;
    }
    return 0;
}

int Registry::registerExit(NotifyCallback exit, intptr_t user) {
    if (!exit) return 0;
    uintptr_t key = reinterpret_cast<uintptr_t>(exit);
    if (setContains(exitSet_, key)) return 1;
    if (!reserve(exits_, exits_.count + 1) || !setInsert(exitSet_, key)) return 0;
    exits_.items[exits_.count++] = NotifyEntry{exit, user};
    return 1;
}

// ---- pending blocks --------------------------------------------------------------------

void Registry::releasePending() {
    for (size_t i = 0; i < pending_.count; ++i) {
        allocator_.release(pending_.items[i].name);
        allocator_.release(pending_.items[i].data);
    }
    forget(pending_);
    pendingDead_ = 0;
    pendingFirst_ = 0;
}

void Registry::compactPending() {
    size_t kept = 0;
    for (size_t i = 0; i < pending_.count; ++i)
        if (pending_.items[i].name) pending_.items[kept++] = pending_.items[i];
    pending_.count = kept;
    pendingDead_ = 0;
    pendingFirst_ = 0;
}

bool Registry::pendingAt(size_t i, const char **name, const uint8_t **data, int32_t *size) const {
    for (size_t k = pendingFirst_; k < pending_.count; ++k) {
        const PendingEntry &e = pending_.items[k];
        if (!e.name) continue;
        // i counts live entries, not slots: with slot 0 taken and slots 1 and 2 live, i = 1 finds
        // slot 2. The pointers handed out still belong to the registry.
        if (i-- == 0) {
            *name = e.name;
            *data = e.data;
            *size = e.size;
            return true;
        }
    }
    return false;
}

bool BlockWalk::next(BlockRecord &record) {
    if (malformed_ || pos_ >= size_) return false;
    const uint8_t *start = data_ + pos_;
    size_t left = size_ - pos_;
    const void *nul = std::memchr(start, 0, left);
    if (!nul) {
        malformed_ = true;
        return false;
    }
    size_t nameLength = static_cast<size_t>(static_cast<const uint8_t *>(nul) - start);
    size_t headerEnd = nameLength + kRecordOverhead;
    if (left < headerEnd) {
        malformed_ = true;
        return false;
    }
    int32_t size = getLe32(start + nameLength + 2);
    // Subtracting from what is left, which the check above keeps from wrapping, avoids adding up a
    // length from the data that could overflow.
    if (size < 0 || left - headerEnd < static_cast<size_t>(size)) {
        malformed_ = true;
        return false;
    }
    record = BlockRecord{reinterpret_cast<const char *>(start), nameLength, start[nameLength + 1],
                         start + headerEnd, size};
    pos_ += headerEnd + static_cast<size_t>(size);
    return true;
}

// ---- host callbacks --------------------------------------------------------------------

// Each callback fires once. It stays in the list during its call, so registering again from
// there changes nothing, and one registered from a call joins this walk; the list is emptied
// after it. The walk re-reads the list at every step: a call may grow it (and move its items).
void Registry::callOnceEach(List<NotifyEntry> &list, PointerSet &set, HOST_FUNCS *funcs,
                            void *edit) {
    for (size_t i = 0; i < list.count; ++i) {
        NotifyEntry n = list.items[i];
        REGISTER_CONTEXT context{n.user, funcs, edit};
        n.callback(&context);
    }
    forget(list);
    setClear(set);
}

void Registry::projectLoad(HOST_FUNCS *funcs, void *edit, const void *data, int32_t size) {
    // These calls come first, while the previous project's saves and pending blocks are still
    // there; a save registered from one of them is dropped with the rest.
    callOnceEach(notifies_, notifySet_, funcs, edit);

    for (size_t i = 0; i < saves_.count; ++i)
        allocator_.release(saves_.items[i].name);
    forget(saves_);
    setClear(saveSet_);
    releasePending();

    if (!data || size <= 0) return;
    size_t valid = 0;
    BlockRecord r;
    // The first walk only counts, so that one reserve covers the second and the stores below need
    // no check. projectSaveWrite sets flag 0 when it had no memory for the data.
    for (BlockWalk walk(data, static_cast<size_t>(size)); walk.next(r);)
        if (r.flag) ++valid;
    if (!valid || !reserve(pending_, valid)) return;
    for (BlockWalk walk(data, static_cast<size_t>(size)); walk.next(r);) {
        if (!r.flag) continue;
        char *name = static_cast<char *>(allocator_.allocate(r.nameLength + 1));
        uint8_t *copy = static_cast<uint8_t *>(allocator_.allocate(r.size ? r.size : 1));
        if (!name || !copy) {
            allocator_.release(name);
            allocator_.release(copy);
            continue;
        }
        std::memcpy(name, r.name, r.nameLength + 1);
        if (r.size) std::memcpy(copy, r.data, static_cast<size_t>(r.size));
        pending_.items[pending_.count++] = PendingEntry{name, copy, funcs, edit, r.size};
    }
}

int32_t Registry::projectSaveSize(HOST_FUNCS *funcs, void *edit) {
    PassScope pass(savingDepth_, passesBegun_);
    // Pending blocks came out of one block, so they fit; the registrations share what is
    // left of the 32-bit length, and one that would overflow it writes nothing.
    int64_t pendingTotal = 0;
    for (size_t i = pendingFirst_; i < pending_.count; ++i) {
        const PendingEntry &e = pending_.items[i];
        if (e.name) pendingTotal += std::strlen(e.name) + kRecordOverhead + e.size;
    }
    int64_t total = 0;
    for (size_t i = 0; i < saves_.count; ++i) {
        SaveCallback save = saves_.items[i].save;
        int32_t size = 0;
        REGISTER_CONTEXT context{saves_.items[i].user, funcs, edit};
        int has = save(nullptr, &size, &context);
        if (i >= saves_.count) break; // the list changed under the call
        // Looked up again after the call, since a registration made there may have moved the
        // items.
        SaveEntry &e = saves_.items[i];
        int64_t grown = total + static_cast<int64_t>(std::strlen(e.name) + kRecordOverhead) + size;
        if (has && size > 0 && grown + pendingTotal <= INT32_MAX) {
            e.size = size;
            total = grown;
        } else {
            e.size = 0;
        }
    }
    announced_ = static_cast<int32_t>(total + pendingTotal);
    return announced_;
}

void Registry::projectSaveWrite(HOST_FUNCS *funcs, void *edit, uint8_t *buffer) {
    PassScope pass(savingDepth_, passesBegun_);
    BoundedWriter out{buffer, static_cast<size_t>(announced_)};
    for (size_t i = 0; i < saves_.count; ++i) {
        SaveEntry e = saves_.items[i];
        if (e.size == 0) continue;
        saves_.items[i].size = 0;
        void *scratch = allocator_.allocate(static_cast<size_t>(e.size));
        // Without scratch memory the record still takes its announced length, with flag 0, so the
        // records after it stay readable and projectLoad skips this one.
        out.header(e.name, scratch ? 1 : 0, e.size);
        if (!scratch) {
            out.zeros(static_cast<size_t>(e.size));
            continue;
        }
        // What the callback leaves unwritten goes into the project as zeros, not heap contents.
        std::memset(scratch, 0, static_cast<size_t>(e.size));
        // The callback gets its own copy of the size. What it stores there is ignored, because the
        // length is already in the header.
        int32_t size = e.size;
        REGISTER_CONTEXT context{e.user, funcs, edit};
        if (e.save(scratch, &size, &context))
            out.bytes(scratch, static_cast<size_t>(e.size));
        else
            out.zeros(static_cast<size_t>(e.size));
        allocator_.release(scratch);
    }
    // Blocks nobody has claimed go back into the project unchanged, so their data survives a save
    // made before a matching registerLoad.
    for (size_t i = pendingFirst_; i < pending_.count; ++i) {
        const PendingEntry &e = pending_.items[i];
        if (!e.name) continue;
        out.header(e.name, 1, e.size);
        out.bytes(e.data, static_cast<size_t>(e.size));
    }
    // Whatever changed between the passes, the host gets exactly the announced length.
    out.zeros(out.limit - out.pos);
    // A second write without a new projectSaveSize has a limit of 0 and writes nothing.
    announced_ = 0;
}

void Registry::runExit(HOST_FUNCS *funcs) {
    // An exit registered during the exits is run now: the host's exit comes once.
    callOnceEach(exits_, exitSet_, funcs, nullptr);
}

// Drops the callbacks without calling them. Exits are left in place for runExit or the destructor.
void Registry::releaseProjectLists() {
    for (size_t i = 0; i < saves_.count; ++i)
        allocator_.release(saves_.items[i].name);
    forget(saves_);
    setClear(saveSet_);
    releasePending();
    forget(notifies_);
    setClear(notifySet_);
}

} // namespace hub
