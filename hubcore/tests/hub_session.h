// Shared by the hub's Wine tests: a host session with the hub, exedit and test plug-ins.
//
// These executables play the host, and the hub reads their file for the host's version when
// the version slot holds no known text. So they must not carry a host version text (or
// exedit's signature with a version) of their own: version texts are written here with '_'
// for '.' and turned into the real text at run time.
#pragma once

#include "host/hub_memory_data.h"
#include "hubcore/tests/version_texts.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hubtest {

// The hub's message boxes for a host and an exedit whose version it does not know.
inline const char kHostMessage[] = "pelkoメモリ管理プラグインはこのAviUtlのバージョンには\n"
                                   "未対応です\n対応版をダウンロードしてください";
inline const char kExeditMessage[] =
    "pelkoメモリ管理プラグインはこの拡張編集プラグインのバージョンには\n"
    "未対応です\n対応版をダウンロードしてください";

inline std::string pluginsDir() {
    std::string exe = sim::executablePath();
    return exe.substr(0, exe.find_last_of('\\')) + "\\plugins";
}

inline std::string exeditFile(const std::string &variant = "0.92") {
    return sim::simDir() + "\\" + variant + "\\exedit.auf";
}

// A copy of the simulated exedit.auf whose version text is `text` (at most 7 bytes), in a
// folder of its own; empty if the copy could not be made.
inline std::string exeditOfVersion(const std::string &text) {
    // The signature is put together at run time, so that this executable carries none.
    std::string slot = "\x8A\x67\x92\xA3\x95\xD2\x8F\x57 version_";
    slot.back() = ' ';
    std::string image = sim::readFile(exeditFile());
    size_t at = image.find(slot + version("0_92") + std::string(4, '\0'));
    if (at == std::string::npos || text.size() > 7) return "";
    at += slot.size();
    image.replace(at, 8, text + std::string(8 - text.size(), '\0'));
    std::string path = sim::freshDir("exedit-" + text) + "\\exedit.auf";
    return sim::writeFile(path, image) ? path : "";
}

// Pages of fresh memory, readable and writable but for the one at `hole`, which cannot be
// read at all: memory of the editor that is not there.
class PagesWithHole {
  public:
    PagesWithHole(int pages, int hole) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        page_ = si.dwPageSize;
        base_ = static_cast<uint8_t *>(
            VirtualAlloc(nullptr, pages * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (base_ && !VirtualProtect(base_ + hole * page_, page_, PAGE_NOACCESS, &old)) {
            VirtualFree(base_, 0, MEM_RELEASE);
            base_ = nullptr;
        }
        EXPECT_NE(base_, nullptr) << "no memory with a hole";
    }
    ~PagesWithHole() {
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    }
    PagesWithHole(const PagesWithHole &) = delete;
    PagesWithHole &operator=(const PagesWithHole &) = delete;
    bool ok() const { return base_ != nullptr; }
    uint32_t pageSize() const { return page_; }
    uint8_t *pageAt(int i) const { return base_ + i * page_; }
    uint32_t addressOf(int i) const {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pageAt(i)));
    }

  private:
    uint8_t *base_ = nullptr;
    uint32_t page_ = 0;
};

// Long tables of versions are checked in four parts, every fourth row each: the parts stand
// next to each other in the case list, so the shards of the executable share them out.
inline constexpr int kTableParts = 4;

// The rows of part `part` of a table of `rows` rows.
inline std::vector<size_t> rowsOfPart(size_t rows, int part) {
    std::vector<size_t> out;
    for (size_t i = part; i < rows; i += kTableParts)
        out.push_back(i);
    return out;
}

template <class F> F exportOf(HMODULE module, const char *name) {
    F f = sim::procAddress<F>(module, name);
    EXPECT_NE(reinterpret_cast<void *>(f), nullptr) << name;
    return f;
}

// The hub and what a test loads beside it, in one host folder.
struct Session : testing::Test {
    void SetUp() override {
        sim::Dialogs::get().clear();
        sim::Host &h = sim::Host::get();
        h.setFolder(hostFolder());
    }
    virtual std::string hostFolder() {
        return sim::freshDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { sim::Host::get().stop(); }

    sim::Plugin *loadHub() {
        hub = sim::Host::get().load(sim::distDir() + "\\hubcore.auf");
        EXPECT_TRUE(hub->error.empty()) << hub->error;
        hubFilter = hub->filters.empty() ? nullptr : hub->filters[0];
        memoryData = exportOf<PelkoGetMemoryDataFn>(hub->module, "PelkoGetMemoryData");
        return hub;
    }
    sim::Plugin *loadExedit(const std::string &variant = "0.92") {
        return loadExeditFile(exeditFile(variant));
    }
    sim::Plugin *loadExeditFile(const std::string &path) {
        exedit = sim::Host::get().load(path);
        EXPECT_TRUE(exedit->error.empty()) << exedit->error;
        return exedit;
    }
    sim::Plugin *loadClient(const char *name) {
        sim::Plugin *p = sim::Host::get().load(pluginsDir() + "\\" + name + ".auf");
        EXPECT_TRUE(p->error.empty()) << p->error;
        return p;
    }
    uint32_t exeditBase() const {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(exedit->module));
    }
    uint32_t hostBase() const {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sim::hostBase()));
    }
    template <class T> static T &at(uint32_t address) { return *reinterpret_cast<T *>(address); }

    sim::Plugin *hub = nullptr;
    sim::Plugin *exedit = nullptr;
    FILTER *hubFilter = nullptr;
    PelkoGetMemoryDataFn memoryData = nullptr;
};

} // namespace hubtest
