// A ledger of the kernel objects one loaded plug-in holds: its imports of the functions that
// open files, searches, mappings, views, events, mutexes, semaphores, processes, registry
// keys, module references and C runtime streams, and of those that release them, are pointed
// at stand-ins that call the real function and keep the set of live handles with the name of
// the function that made each. A file left open cannot be renamed over or deleted for the
// rest of the session, so a leak shows here before a later replace fails. Only the imports
// the module has are replaced; a failed creation is not live; a release by the wrong function
// (FindClose of a file, CloseHandle of a search, an unmap of an address at which the ledger saw
// no view start) is recorded. Another handle released that the ledger did not see made is
// passed on and not counted. The C++ runtime linked into a plug-in makes a few semaphores for
// itself (at its first exception, say) and keeps them: steady, not a leak.
// Destroy the ledger before the plug-in unloads. One instance at a time.
#pragma once

#include "sim/host/import_ledger.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The functions that answer a new handle, null or INVALID_HANDLE_VALUE on failure: (dll,
// kind, failure value, return type, name, parameters, arguments).
#define SIM_HANDLE_MAKERS(X)                                                                       \
    X("kernel32.dll", Handle, INVALID_HANDLE_VALUE, HANDLE, CreateFileA,                           \
      (LPCSTR a, DWORD b, DWORD c, SECURITY_ATTRIBUTES * d, DWORD e, DWORD f, HANDLE g),           \
      (a, b, c, d, e, f, g))                                                                       \
    X("kernel32.dll", Handle, INVALID_HANDLE_VALUE, HANDLE, CreateFileW,                           \
      (LPCWSTR a, DWORD b, DWORD c, SECURITY_ATTRIBUTES * d, DWORD e, DWORD f, HANDLE g),          \
      (a, b, c, d, e, f, g))                                                                       \
    X("kernel32.dll", Handle, nullptr, HANDLE, CreateFileMappingA,                                 \
      (HANDLE a, SECURITY_ATTRIBUTES * b, DWORD c, DWORD d, DWORD e, LPCSTR f),                    \
      (a, b, c, d, e, f))                                                                          \
    X("kernel32.dll", Handle, nullptr, HANDLE, CreateFileMappingW,                                 \
      (HANDLE a, SECURITY_ATTRIBUTES * b, DWORD c, DWORD d, DWORD e, LPCWSTR f),                   \
      (a, b, c, d, e, f))                                                                          \
    X("kernel32.dll", Handle, nullptr, HANDLE, CreateEventA,                                       \
      (SECURITY_ATTRIBUTES * a, BOOL b, BOOL c, LPCSTR d), (a, b, c, d))                           \
    X("kernel32.dll", Handle, nullptr, HANDLE, CreateEventW,                                       \
      (SECURITY_ATTRIBUTES * a, BOOL b, BOOL c, LPCWSTR d), (a, b, c, d))                          \
    X("kernel32.dll", Handle, nullptr, HANDLE, CreateMutexA,                                       \
      (SECURITY_ATTRIBUTES * a, BOOL b, LPCSTR c), (a, b, c))                                      \
    X("kernel32.dll", Handle, nullptr, HANDLE, CreateMutexW,                                       \
      (SECURITY_ATTRIBUTES * a, BOOL b, LPCWSTR c), (a, b, c))                                     \
    X("kernel32.dll", Handle, nullptr, HANDLE, CreateSemaphoreA,                                   \
      (SECURITY_ATTRIBUTES * a, LONG b, LONG c, LPCSTR d), (a, b, c, d))                           \
    X("kernel32.dll", Handle, nullptr, HANDLE, CreateSemaphoreW,                                   \
      (SECURITY_ATTRIBUTES * a, LONG b, LONG c, LPCWSTR d), (a, b, c, d))                          \
    X("kernel32.dll", Handle, nullptr, HANDLE, OpenProcess, (DWORD a, BOOL b, DWORD c), (a, b, c)) \
    X("kernel32.dll", Find, INVALID_HANDLE_VALUE, HANDLE, FindFirstFileA,                          \
      (LPCSTR a, WIN32_FIND_DATAA * b), (a, b))                                                    \
    X("kernel32.dll", Find, INVALID_HANDLE_VALUE, HANDLE, FindFirstFileW,                          \
      (LPCWSTR a, WIN32_FIND_DATAW * b), (a, b))                                                   \
    X("kernel32.dll", Find, INVALID_HANDLE_VALUE, HANDLE, FindFirstFileExA,                        \
      (LPCSTR a, FINDEX_INFO_LEVELS b, void *c, FINDEX_SEARCH_OPS d, void *e, DWORD f),            \
      (a, b, c, d, e, f))                                                                          \
    X("kernel32.dll", Find, INVALID_HANDLE_VALUE, HANDLE, FindFirstFileExW,                        \
      (LPCWSTR a, FINDEX_INFO_LEVELS b, void *c, FINDEX_SEARCH_OPS d, void *e, DWORD f),           \
      (a, b, c, d, e, f))                                                                          \
    X("kernel32.dll", View, nullptr, void *, MapViewOfFile,                                        \
      (HANDLE a, DWORD b, DWORD c, DWORD d, SIZE_T e), (a, b, c, d, e))                            \
    X("kernel32.dll", View, nullptr, void *, MapViewOfFileEx,                                      \
      (HANDLE a, DWORD b, DWORD c, DWORD d, SIZE_T e, void *f), (a, b, c, d, e, f))                \
    X("kernel32.dll", Module, nullptr, HMODULE, LoadLibraryA, (LPCSTR a), (a))                     \
    X("kernel32.dll", Module, nullptr, HMODULE, LoadLibraryW, (LPCWSTR a), (a))                    \
    X("kernel32.dll", Module, nullptr, HMODULE, LoadLibraryExA, (LPCSTR a, HANDLE b, DWORD c),     \
      (a, b, c))                                                                                   \
    X("kernel32.dll", Module, nullptr, HMODULE, LoadLibraryExW, (LPCWSTR a, HANDLE b, DWORD c),    \
      (a, b, c))

// C runtime streams: null on failure, released by fclose.
#define SIM_STREAM_MAKERS(X)                                                                       \
    X(fopen, (const char *a, const char *b), (a, b))                                               \
    X(_wfopen, (const wchar_t *a, const wchar_t *b), (a, b))                                       \
    X(_fsopen, (const char *a, const char *b, int c), (a, b, c))                                   \
    X(_wfsopen, (const wchar_t *a, const wchar_t *b, int c), (a, b, c))

namespace sim {

// Each kind stands for one release function. Files, mappings, events, mutexes, semaphores and
// processes are all Handle because CloseHandle ends each of them; searches, views, registry keys,
// modules and streams each have a release of their own.
enum class HandleLedgerKind { Handle, Find, View, Key, Module, Stream };

class HandleLedger : public ImportLedger<HandleLedger, HandleLedgerKind> {
  public:
    explicit HandleLedger(HMODULE module) : ImportLedger(module) {}

  private:
    // Lets the base class use the private table and the names below.
    friend class ImportLedger<HandleLedger, HandleLedgerKind>;
    // Gives the function that should release a kind. Fault texts use it to name the function that
    // was called instead: a file passed to FindClose is recorded as "CreateFileA released by
    // FindClose".
    static const char *kindName(Kind k) {
        switch (k) {
        case Kind::Handle: return "CloseHandle";
        case Kind::Find: return "FindClose";
        case Kind::View: return "UnmapViewOfFile";
        case Kind::Key: return "RegCloseKey";
        case Kind::Module: return "FreeLibrary";
        case Kind::Stream: return "fclose";
        }
        return "?";
    }
    // Callers must sort out failures first. This function cannot do so itself, because some makers
    // report failure as null and others as INVALID_HANDLE_VALUE, so it records whatever it is
    // given.
    static void made(void *h, const char *maker, Kind kind) {
        Guard g;
        auto it = live().find(h);
        // Loading a module that is already loaded answers the same handle and adds a reference,
        // and each one needs its own FreeLibrary. LoadLibraryA twice on one DLL therefore gives
        // one entry with 2 references. The entry keeps the name of its first maker, even if a
        // later reference came from GetModuleHandleExA.
        if (kind == Kind::Module && it != live().end() && it->second.kind == Kind::Module) {
            ++it->second.references;
            return;
        }
        // Other kinds start afresh at 1. An older entry under the same value is replaced, since
        // the system reuses handle values once they are free.
        live()[h] = Entry{h, maker, kind, 1};
    }
    // Called before the real release, while the handle is still valid.
    static void checkRelease(void *h, Kind by) {
        Guard g;
        auto it = live().find(h);
        if (it == live().end()) {
            // Any address may be unmapped, so one that no view starts at is the fault itself.
            if (by == Kind::View) faults().push_back("UnmapViewOfFile of an address not mapped");
            // Other unknown handles pass without a fault: they may have been made before the
            // ledger was in place or by code outside the module. Views get no such allowance, so
            // the ledger has to be set up before the module maps its first view.
            return;
        }
        // Only the fault is noted here. The entry is left as it is, and the caller goes on to the
        // real function.
        if (it->second.kind != by)
            faults().push_back(std::string(it->second.maker) + " released by " + kindName(by));
    }
    // Takes the kind as well as the handle, so that a release by the wrong function cannot remove
    // an entry. The real function's result must already be turned into a plain yes or no, as each
    // API reports success in its own way.
    static void released(void *h, Kind by, bool ok) {
        if (!ok) return;
        Guard g;
        auto it = live().find(h);
        // A kind that does not match leaves the entry live. If FindClose were given a file and
        // answered success, the ledger would show both the fault and the file still held.
        if (it == live().end() || it->second.kind != by) return;
        // A module with 2 references drops to 1 and stays; the next release brings it to 0 and
        // removes it. The other kinds start at 1, so their first successful release removes them.
        if (--it->second.references <= 0) live().erase(it);
    }

    // These numbers pick the original function in real(), and their order must equal that of the
    // rows in hooks(): handle makers, stream makers, then the ones listed by hand. fnCount sizes
    // the array and has to stay at the end.
    enum Fn {
// The failure value and the other columns are unused here; only the name is taken, so the
// CreateFileA row becomes fnCreateFileA.
#define SIM_HANDLE_ENUM(dll, kind, fails, R, name, params, args) fn##name,
        SIM_HANDLE_MAKERS(SIM_HANDLE_ENUM)
#undef SIM_HANDLE_ENUM
#define SIM_STREAM_ENUM(name, params, args) fn##name,
            SIM_STREAM_MAKERS(SIM_STREAM_ENUM)
#undef SIM_STREAM_ENUM
                fnDuplicateHandle,
        fnGetModuleHandleExA,
        fnGetModuleHandleExW,
        fnRegOpenKeyExA,
        fnRegOpenKeyExW,
        fnRegCreateKeyExA,
        fnRegCreateKeyExW,
        fnCloseHandle,
        fnFindClose,
        fnUnmapViewOfFile,
        fnRegCloseKey,
        fnFreeLibrary,
        fnfclose,
        fnCount
    };

#define SIM_HANDLE_STAND_IN(dll, kind, fails, R, name, params, args)                               \
    static R WINAPI on##name params {                                                              \
        R r = real<R(WINAPI *) params>(fn##name) args;                                             \
        if (r != fails) made(reinterpret_cast<void *>(r), #name, Kind::kind);                      \
        return r;                                                                                  \
    }
    // The LoadLibrary rows go through the same macro; counting repeated loads is left to made().
    SIM_HANDLE_MAKERS(SIM_HANDLE_STAND_IN)
#undef SIM_HANDLE_STAND_IN
#define SIM_STREAM_STAND_IN(name, params, args)                                                    \
    static FILE *__cdecl on##name params {                                                         \
        FILE *r = real<FILE *(__cdecl *)params>(fn##name) args;                                    \
        if (r) made(r, #name, Kind::Stream);                                                       \
        return r;                                                                                  \
    }
    SIM_STREAM_MAKERS(SIM_STREAM_STAND_IN)
#undef SIM_STREAM_STAND_IN

    static bool isThisProcess(HANDLE process) {
        // GetCurrentProcess answers a constant pseudo handle, which the first test catches. A real
        // handle to this process, as from OpenProcess, has another value and is recognised by its
        // process id.
        return process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId();
    }
    // A copy into this process is a new handle; DUPLICATE_CLOSE_SOURCE closes the source
    // whatever the result.
    static BOOL WINAPI onDuplicateHandle(HANDLE fromProcess, HANDLE from, HANDLE toProcess,
                                         HANDLE *to, DWORD access, BOOL inherit, DWORD options) {
        // A handle value means something only within its own process. Closing a source in another
        // process must not touch an entry here that happens to have the same number.
        bool closes = (options & DUPLICATE_CLOSE_SOURCE) && isThisProcess(fromProcess);
        // Has to precede the real call, which closes the source.
        if (closes) checkRelease(from, Kind::Handle);
        BOOL r = real<BOOL(WINAPI *)(HANDLE, HANDLE, HANDLE, HANDLE *, DWORD, BOOL, DWORD)>(
            fnDuplicateHandle)(fromProcess, from, toProcess, to, access, inherit, options);
        // The source is taken out before the copy is entered. The system may give the copy the
        // value that the source has just freed, and in the other order this line would then remove
        // the new entry.
        if (closes) released(from, Kind::Handle, true);
        // The target pointer may be null when the caller wants only to close the source. A copy
        // placed in another process is not held by this one and is not recorded.
        if (r && to && *to && isThisProcess(toProcess)) made(*to, "DuplicateHandle", Kind::Handle);
        return r;
    }
    // A reference only without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT.
#define SIM_MODULE_EX(name, S)                                                                     \
    static BOOL WINAPI on##name(DWORD flags, S which, HMODULE *module) {                           \
        BOOL r = real<BOOL(WINAPI *)(DWORD, S, HMODULE *)>(fn##name)(flags, which, module);        \
        if (r && module && *module && !(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))     \
            made(*module, #name, Kind::Module);                                                    \
        return r;                                                                                  \
    }
    // Both versions record under Kind::Module, so their references join those of LoadLibrary.
    // LoadLibraryA followed by GetModuleHandleExA on the same module gives a count of 2, and two
    // FreeLibrary calls clear it. With the unchanged-refcount flag nothing is entered, because no
    // FreeLibrary is owed.
    SIM_MODULE_EX(GetModuleHandleExA, LPCSTR)
    SIM_MODULE_EX(GetModuleHandleExW, LPCWSTR)
#undef SIM_MODULE_EX
#define SIM_REG_OPEN(name, S)                                                                      \
    static LONG WINAPI on##name(HKEY parent, S sub, DWORD options, REGSAM sam, HKEY *key) {        \
        LONG r = real<LONG(WINAPI *)(HKEY, S, DWORD, REGSAM, HKEY *)>(fn##name)(                   \
            parent, sub, options, sam, key);                                                       \
        if (r == ERROR_SUCCESS && key && *key) made(*key, #name, Kind::Key);                       \
        return r;                                                                                  \
    }
    SIM_REG_OPEN(RegOpenKeyExA, LPCSTR)
    SIM_REG_OPEN(RegOpenKeyExW, LPCWSTR)
#undef SIM_REG_OPEN
#define SIM_REG_CREATE(name, S)                                                                    \
    static LONG WINAPI on##name(HKEY parent, S sub, DWORD reserved, S cls, DWORD options,          \
                                REGSAM sam, SECURITY_ATTRIBUTES *security, HKEY *key,              \
                                DWORD *disposition) {                                              \
        LONG r = real<LONG(WINAPI *)(HKEY, S, DWORD, S, DWORD, REGSAM, SECURITY_ATTRIBUTES *,      \
                                     HKEY *, DWORD *)>(fn##name)(                                  \
            parent, sub, reserved, cls, options, sam, security, key, disposition);                 \
        if (r == ERROR_SUCCESS && key && *key) made(*key, #name, Kind::Key);                       \
        return r;                                                                                  \
    }
    SIM_REG_CREATE(RegCreateKeyExA, LPSTR)
    SIM_REG_CREATE(RegCreateKeyExW, LPWSTR)
#undef SIM_REG_CREATE

    static BOOL WINAPI onCloseHandle(HANDLE h) {
        // Serves every maker listed as Handle, and the copies from DuplicateHandle. A search, key
        // or module passed here is recorded as a fault by its maker's name.
        checkRelease(h, Kind::Handle);
        BOOL r = real<BOOL(WINAPI *)(HANDLE)>(fnCloseHandle)(h);
        // A zero answer means that the handle was not closed, so the entry stays.
        released(h, Kind::Handle, r);
        return r;
    }
    static BOOL WINAPI onFindClose(HANDLE h) {
        // Search handles are ended only by FindClose, which is why they have a kind apart from
        // files although both have the type HANDLE.
        checkRelease(h, Kind::Find);
        BOOL r = real<BOOL(WINAPI *)(HANDLE)>(fnFindClose)(h);
        released(h, Kind::Find, r);
        return r;
    }
    static BOOL WINAPI onUnmapViewOfFile(const void *at) {
        // The ledger keys its entries by void *. The cast only drops const for the lookup; nothing
        // is written through the pointer.
        void *v = const_cast<void *>(at);
        // Entries are kept under the address that the mapping call returned. With a view at
        // 0x10000, an unmap of 0x10010 finds no entry and is recorded as not mapped.
        checkRelease(v, Kind::View);
        BOOL r = real<BOOL(WINAPI *)(const void *)>(fnUnmapViewOfFile)(at);
        // After an unmap by an address other than the start there is no entry to remove, so the
        // view goes on counting as held even if the real call succeeded.
        released(v, Kind::View, r);
        return r;
    }
    static LONG WINAPI onRegCloseKey(HKEY k) {
        // Predefined roots such as HKEY_CURRENT_USER have no entry unless an open call handed them
        // out, so closing one is passed on without a fault.
        checkRelease(k, Kind::Key);
        LONG r = real<LONG(WINAPI *)(HKEY)>(fnRegCloseKey)(k);
        // Registry functions answer an error code in which 0 is success. Passing r on as a BOOL
        // would keep the closed keys and drop those that failed to close.
        released(k, Kind::Key, r == ERROR_SUCCESS);
        return r;
    }
    static BOOL WINAPI onFreeLibrary(HMODULE m) {
        // Runs while the module is still loaded; the real call may unload it if this was the last
        // reference.
        checkRelease(m, Kind::Module);
        BOOL r = real<BOOL(WINAPI *)(HMODULE)>(fnFreeLibrary)(m);
        // Takes away one reference, not the whole entry, so a module loaded twice and freed once
        // still shows as held.
        released(m, Kind::Module, r);
        return r;
    }
    // The stream is gone whatever fclose answers.
    static int __cdecl onfclose(FILE *f) {
        // The pointer is looked up before the real call frees the stream. Only its value is
        // compared; the FILE itself is not read.
        checkRelease(f, Kind::Stream);
        int r = real<int(__cdecl *)(FILE *)>(fnfclose)(f);
        // fclose can answer EOF when the last flush fails, on a full disk for example. Passing
        // true keeps such a failure from being counted as a stream left open, and the FILE address
        // may then be used again by a later fopen.
        released(f, Kind::Stream, true);
        return r;
    }

    // Built once, on first use. The rows must follow Fn one for one, because an enumerator is also
    // the position of its row. To add a function, put the enumerator and the row at the same
    // place: an extra row is refused by the compiler, but a forgotten one only shifts those after
    // it and leaves the last zeroed. Functions from the maker tables keep in step by themselves,
    // as both lists expand the same macros.
    static std::array<Hook, fnCount> &hooks() {
        static std::array<Hook, fnCount> h = {{
#define SIM_HANDLE_HOOK(dll, kind, fails, R, name, params, args)                                   \
    {dll, #name, reinterpret_cast<void *>(&on##name), nullptr},
            SIM_HANDLE_MAKERS(SIM_HANDLE_HOOK)
#undef SIM_HANDLE_HOOK
#define SIM_STREAM_HOOK(name, params, args)                                                        \
    {"msvcrt.dll", #name, reinterpret_cast<void *>(&on##name), nullptr},
                SIM_STREAM_MAKERS(SIM_STREAM_HOOK)
#undef SIM_STREAM_HOOK
                    {"kernel32.dll", "DuplicateHandle",
                     reinterpret_cast<void *>(&onDuplicateHandle), nullptr},
            {"kernel32.dll", "GetModuleHandleExA", reinterpret_cast<void *>(&onGetModuleHandleExA),
             nullptr},
            {"kernel32.dll", "GetModuleHandleExW", reinterpret_cast<void *>(&onGetModuleHandleExW),
             nullptr},
            {"advapi32.dll", "RegOpenKeyExA", reinterpret_cast<void *>(&onRegOpenKeyExA), nullptr},
            {"advapi32.dll", "RegOpenKeyExW", reinterpret_cast<void *>(&onRegOpenKeyExW), nullptr},
            {"advapi32.dll", "RegCreateKeyExA", reinterpret_cast<void *>(&onRegCreateKeyExA),
             nullptr},
            {"advapi32.dll", "RegCreateKeyExW", reinterpret_cast<void *>(&onRegCreateKeyExW),
             nullptr},
            {"kernel32.dll", "CloseHandle", reinterpret_cast<void *>(&onCloseHandle), nullptr},
            {"kernel32.dll", "FindClose", reinterpret_cast<void *>(&onFindClose), nullptr},
            {"kernel32.dll", "UnmapViewOfFile", reinterpret_cast<void *>(&onUnmapViewOfFile),
             nullptr},
            {"advapi32.dll", "RegCloseKey", reinterpret_cast<void *>(&onRegCloseKey), nullptr},
            {"kernel32.dll", "FreeLibrary", reinterpret_cast<void *>(&onFreeLibrary), nullptr},
            {"msvcrt.dll", "fclose", reinterpret_cast<void *>(&onfclose), nullptr},
        }};
        // A reference to the one table and not a copy, so that changes to its rows last.
        return h;
    }
};

} // namespace sim

#undef SIM_HANDLE_MAKERS
#undef SIM_STREAM_MAKERS
