// Replaces an import of a loaded module in its import address table, so a test can hand a
// plug-in a failing or recording stand-in for a platform function; the plug-in carries no
// test hooks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace sim {

// Points module's import of `function` from `dll` at `with`; returns the previous address,
// or null when the module does not import it by name.
inline void *replaceImport(HMODULE module, const char *dll, const char *function, void *with) {
    auto *base = reinterpret_cast<uint8_t *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return nullptr;
    for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name;
         ++d) {
        if (lstrcmpiA(reinterpret_cast<const char *>(base + d->Name), dll)) continue;
        DWORD namesRva = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + namesRva);
        auto *iat = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++iat) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function)) continue;
            DWORD old;
            VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, PAGE_READWRITE, &old);
            void *previous = reinterpret_cast<void *>(iat->u1.Function);
            iat->u1.Function = reinterpret_cast<ULONG_PTR>(with);
            VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, old, &old);
            return previous;
        }
    }
    return nullptr;
}

// The address module's import of `function` from `dll` now points at (left unchanged), or
// null when the module does not import it by name.
inline void *importAddress(HMODULE module, const char *dll, const char *function) {
    void *current = replaceImport(module, dll, function, nullptr);
    if (current) replaceImport(module, dll, function, current);
    return current;
}

} // namespace sim
