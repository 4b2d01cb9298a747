// What the GDI and the handle ledgers share: a loaded plug-in's imports pointed at a ledger's
// stand-ins and given back, the live set they keep (with the function that made each
// handle), the releases by the wrong function, and the growth over repeated cycles. `Ledger`
// lists its stand-ins in a static `hooks()` and keeps its entries of `Kind` in `live()`.
// Each ledger has its own state; one instance of each at a time.
#pragma once

#include "sim/host/import_patch.h"
#include "sim/host/simhost.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

template <class Ledger, class KindT> class ImportLedger {
  public:
    using Kind = KindT;
    struct Entry {
        void *handle;
        const char *maker;
        Kind kind;
        int references; // modules: loads not yet freed; else 1
    };

    explicit ImportLedger(HMODULE module) : module_(module) {
        InitializeCriticalSection(&lock());
        live().clear();
        faults().clear();
        for (Hook &h : Ledger::hooks())
            h.real = replaceImport(module_, h.dll, h.name, h.standIn);
    }
    ~ImportLedger() {
        for (Hook &h : Ledger::hooks()) {
            if (h.real) replaceImport(module_, h.dll, h.name, h.real);
            h.real = nullptr;
        }
        DeleteCriticalSection(&lock());
    }
    ImportLedger(const ImportLedger &) = delete;
    ImportLedger &operator=(const ImportLedger &) = delete;

    // Whether the module imports `function` (and it is now watched).
    bool watches(const char *function) const {
        for (const Hook &h : Ledger::hooks())
            if (!lstrcmpA(h.name, function)) return h.real != nullptr;
        return false;
    }
    // Live handles (a module loaded twice counts once).
    size_t count() const {
        Guard g;
        return live().size();
    }
    // How many live handles `maker` made.
    size_t count(const char *maker) const {
        Guard g;
        size_t n = 0;
        for (const auto &e : live())
            n += !lstrcmpA(e.second.maker, maker);
        return n;
    }
    std::vector<Entry> entries() const {
        Guard g;
        std::vector<Entry> out;
        for (const auto &e : live())
            out.push_back(e.second);
        return out;
    }
    // Releases by the wrong function, and what else the ledger finds wrong in a release.
    std::vector<std::string> misreleases() const {
        Guard g;
        return faults();
    }
    // How many live handles each maker made, and the misreleases, for a failure message.
    std::string describe() const {
        Guard g;
        std::map<std::string, size_t> byMaker;
        for (const auto &e : live())
            byMaker[e.second.maker] += static_cast<size_t>(e.second.references);
        std::string s;
        for (const auto &m : byMaker)
            s += m.first + " x" + std::to_string(m.second) + "; ";
        for (const auto &f : faults())
            s += f + "; ";
        return s.empty() ? "none" : s;
    }

    // One cycle of a window's or a file's use, named for the failure message.
    struct Cycle {
        const char *what;
        std::function<void()> run;
    };

    // Runs `cycle` once to reach a steady state, then `times` times more; answers "" when
    // the live set (module references included) kept its size and nothing was released
    // wrongly, else what it held before and after. What is made once and kept is fine;
    // growth per cycle is a leak.
    std::string growth(const std::function<void()> &cycle, int times = 20) const {
        cycle();
        size_t before = references();
        std::string held = describe();
        for (int i = 0; i < times; ++i)
            cycle();
        if (references() == before && misreleases().empty()) return "";
        return "held " + std::to_string(before) + " after one cycle: " + held + "\nand " +
               std::to_string(references()) + " after " + std::to_string(times + 1) + ": " +
               describe();
    }

  protected:
    struct Hook {
        const char *dll;
        const char *name;
        void *standIn;
        void *real;
    };
    struct Guard {
        Guard() { EnterCriticalSection(&lock()); }
        ~Guard() { LeaveCriticalSection(&lock()); }
    };
    static CRITICAL_SECTION &lock() {
        static CRITICAL_SECTION c;
        return c;
    }
    static std::map<void *, Entry> &live() {
        static std::map<void *, Entry> m;
        return m;
    }
    static std::vector<std::string> &faults() {
        static std::vector<std::string> f;
        return f;
    }
    template <class F> static F real(int i) { return reinterpret_cast<F>(Ledger::hooks()[i].real); }

  private:
    size_t references() const {
        Guard g;
        size_t n = 0;
        for (const auto &e : live())
            n += static_cast<size_t>(e.second.references);
        return n;
    }

    HMODULE module_;
};

// Stops the host; answers what the ledger's module still held after the exits and the
// windows' destruction ("" when nothing), and destroys the ledger before the module is freed.
template <class Ledger> std::string heldAtExit(std::unique_ptr<Ledger> &ledger) {
    std::string held;
    Host::get().beforeUnload([&] {
        if (ledger->count() || !ledger->misreleases().empty()) held = ledger->describe();
        ledger.reset();
    });
    Host::get().stop();
    return held;
}

} // namespace sim
