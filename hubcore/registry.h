// The project-data registry: named blocks of other plug-ins stored inside the hub's own
// project data, claimed again after loading, and exit notifications. No Windows header.
#pragma once

#include <cstddef>
#include <cstdint>

struct HOST_FUNCS;

// Handed to every registry callback by address.
struct REGISTER_CONTEXT {
    intptr_t user;     // the value given at registration
    HOST_FUNCS *funcs; // the host function table
    void *edit;        // the host's edit handle; null for exit callbacks
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(REGISTER_CONTEXT) == 12);
static_assert(offsetof(REGISTER_CONTEXT, user) == 0);
static_assert(offsetof(REGISTER_CONTEXT, funcs) == 4);
static_assert(offsetof(REGISTER_CONTEXT, edit) == 8);
#endif

namespace hub {

// Non-zero: the plug-in has data. With a null buffer only *size is to be set.
typedef int (*SaveCallback)(void *buffer, int32_t *size, REGISTER_CONTEXT *context);
typedef int (*LoadCallback)(void *data, int32_t size, REGISTER_CONTEXT *context);
typedef int (*NotifyCallback)(REGISTER_CONTEXT *context);

// Where the registry takes its memory from (tests make it run out).
struct Allocator {
    void *(*allocate)(size_t size);
    void (*release)(void *p);
};
const Allocator &systemAllocator();

// Record header of the block: name, NUL, flag byte, 32-bit little-endian size, data.
inline constexpr size_t kRecordOverhead = 6;

class Registry {
  public:
    explicit Registry(const Allocator &allocator = systemAllocator());
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // 1 registered (or already registered with that callback), 0 out of memory or unusable.
    int registerSave(const char *name, SaveCallback save, intptr_t user);
    // Records the notification, then delivers the first pending block of that name: 1 if
    // one was delivered.
    int registerLoad(const char *name, LoadCallback load, intptr_t user, NotifyCallback notify,
                     intptr_t notifyValue);
    int registerExit(NotifyCallback exit, intptr_t user);

    // The hub's project load: notifications, then the block becomes the pending blocks.
    void projectLoad(HOST_FUNCS *funcs, void *edit, const void *data, int32_t size);
    // Sizing pass: asks every registration for its size; returns the block's total length.
    int32_t projectSaveSize(HOST_FUNCS *funcs, void *edit);
    // Writing pass: writes exactly the length the last sizing pass returned.
    void projectSaveWrite(HOST_FUNCS *funcs, void *edit, uint8_t *buffer);
    // Runs and forgets the exit registrations.
    void runExit(HOST_FUNCS *funcs);
    // The hub's exit: forgets saves, pending blocks and notifications without calling them.
    void releaseProjectLists();

    // For tests and the hub's own bookkeeping.
    size_t saveCount() const { return saves_.count; }
    size_t pendingCount() const { return pending_.count - pendingDead_; }
    size_t notifyCount() const { return notifies_.count; }
    size_t exitCount() const { return exits_.count; }
    // Whether a sizing or writing pass is calling its registrations: a callback that waits
    // for the user lets other work run meanwhile, and a second pair of passes then would
    // undo the sizes this one has taken.
    bool saving() const { return savingDepth_ > 0; }
    // Passes begun so far (both kinds): who runs a pair of them can tell whether others ran
    // in between, through a callback that waited.
    uint32_t passesBegun() const { return passesBegun_; }
    // The pending block at live position i (in block order): name, data, size.
    bool pendingAt(size_t i, const char **name, const uint8_t **data, int32_t *size) const;

  private:
    struct SaveEntry {
        char *name;
        SaveCallback save;
        intptr_t user;
        int32_t size; // found in the sizing pass
    };
    struct NotifyEntry {
        NotifyCallback callback;
        intptr_t user;
    };
    struct PendingEntry {
        char *name; // null once claimed
        uint8_t *data;
        HOST_FUNCS *funcs;
        void *edit;
        int32_t size;
    };
    // A growable array of plain records in memory from the allocator.
    template <class T> struct List {
        T *items = nullptr;
        size_t count = 0;
        size_t capacity = 0;
    };
    // Set of callback pointers of one list, so that registering stays linear.
    struct PointerSet {
        uintptr_t *slots = nullptr;
        size_t capacity = 0; // power of two, or 0
        size_t count = 0;
    };

    template <class T> bool reserve(List<T> &list, size_t capacity);
    template <class T> bool append(List<T> &list, const T &item);
    template <class T> void forget(List<T> &list);
    bool setContains(const PointerSet &set, uintptr_t p) const;
    bool setInsert(PointerSet &set, uintptr_t p);
    void setClear(PointerSet &set);
    char *copyName(const char *name);
    void releasePending();
    void compactPending();
    void callOnceEach(List<NotifyEntry> &list, PointerSet &set, HOST_FUNCS *funcs, void *edit);

    const Allocator &allocator_;
    List<SaveEntry> saves_;
    PointerSet saveSet_;
    List<NotifyEntry> notifies_;
    PointerSet notifySet_;
    List<NotifyEntry> exits_;
    PointerSet exitSet_;
    List<PendingEntry> pending_;
    size_t pendingDead_ = 0;  // claimed entries not yet compacted away
    size_t pendingFirst_ = 0; // no live entry before this position
    int32_t announced_ = 0;   // length the last sizing pass announced
    int savingDepth_ = 0;     // passes under way
    uint32_t passesBegun_ = 0;
};

// One record of a project block, as the load walk sees it.
struct BlockRecord {
    const char *name;
    size_t nameLength;
    uint8_t flag;
    const uint8_t *data;
    int32_t size;
};

// Walks the records of a block. next() gives false at the end, and also at a record that
// does not fit in the block (no NUL in it, a size field or data running past its end, a
// negative size): nothing past the block is ever read.
class BlockWalk {
  public:
    BlockWalk(const void *data, size_t size)
        : data_(static_cast<const uint8_t *>(data)), size_(size) {}
    bool next(BlockRecord &record);
    bool malformed() const { return malformed_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool malformed_ = false;
};

} // namespace hub
