// Test side: a write into the simulated exedit's code pages without a protection change
// faults there, as it would in the real editor. The guard turns that fault from a crash of
// the test process into a count the test checks: it lets the write go ahead once (the page
// stays writable, so a later check of its protection fails as well) and remembers where it
// happened.
#pragma once

#include "sim/exedit/patch_sites.h"

#include <windows.h>

#include <cstdint>

namespace simsites {

class CodeWriteGuard {
  public:
    CodeWriteGuard() {
        current() = this;
        handle_ = AddVectoredExceptionHandler(1, &CodeWriteGuard::onException);
    }
    ~CodeWriteGuard() {
        if (handle_) RemoveVectoredExceptionHandler(handle_);
        current() = nullptr;
    }
    CodeWriteGuard(const CodeWriteGuard &) = delete;
    CodeWriteGuard &operator=(const CodeWriteGuard &) = delete;

    // The exedit whose code is watched (null: none); faults counted so far are kept.
    void watch(HMODULE exedit) {
        base_ = reinterpret_cast<uint8_t *>(exedit);
        log_ = exedit ? patchLog(exedit) : nullptr;
    }
    bool installed() const { return handle_ != nullptr; }
    int faults() const { return faults_; }
    uint32_t firstFaultOffset() const { return firstOffset_; }

  private:
    static CodeWriteGuard *&current() {
        static CodeWriteGuard *g = nullptr;
        return g;
    }

    bool inCode(uintptr_t at) const {
        if (!base_ || !log_) return false;
        for (int i = 0; i < log_->codeRanges; ++i) {
            uintptr_t first = reinterpret_cast<uintptr_t>(base_) + log_->code[i].offset;
            if (at >= first && at - first < log_->code[i].size) return true;
        }
        return false;
    }

    static LONG CALLBACK onException(EXCEPTION_POINTERS *e) {
        CodeWriteGuard *g = current();
        const EXCEPTION_RECORD *r = e->ExceptionRecord;
        if (!g || r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2 ||
            r->ExceptionInformation[0] != 1)
            return EXCEPTION_CONTINUE_SEARCH;
        uintptr_t at = r->ExceptionInformation[1];
        if (!g->inCode(at)) return EXCEPTION_CONTINUE_SEARCH;
        if (g->faults_++ == 0)
            g->firstOffset_ = static_cast<uint32_t>(at - reinterpret_cast<uintptr_t>(g->base_));
        DWORD old;
        if (!VirtualProtect(reinterpret_cast<void *>(at), 1, PAGE_EXECUTE_READWRITE, &old))
            return EXCEPTION_CONTINUE_SEARCH;
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    void *handle_ = nullptr;
    uint8_t *base_ = nullptr;
    Log *log_ = nullptr;
    int faults_ = 0;
    uint32_t firstOffset_ = 0;
};

} // namespace simsites
