// Arbitrary bytes as a catalogue file, an exedit name list, a script file and the "column"
// and "SORT" settings.
#include "anmshelf/catalogue.h"
#include "anmshelf/exo.h"
#include "anmshelf/filter_order.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    auto records = anmshelf::parseCatalogueText(bytes, 100);
    anmshelf::ScriptCatalogue c;
    std::vector<std::string> scanned = {"@a", "@b"};
    std::vector<char> list(bytes.begin(), bytes.end());
    uint32_t builtIns = size ? data[0] % 4 : 0;
    if (anmshelf::buildCatalogue(c, list.data(), list.size(), builtIns, scanned, records, 100)) {
        for (auto &e : c.entries)
            e.group = std::string(size % 7, 'g');
        anmshelf::writeBackNameList(c, list.data());
    }
    anmshelf::ScriptHeader h = anmshelf::parseScriptHeader(bytes, size % 2 ? "a" : nullptr);
    if (h.param.size() > anmshelf::kParamMax) __builtin_trap();
    for (auto &t : h.track)
        if (t.size() > anmshelf::kTrackMax) __builtin_trap();
    anmshelf::dialogItems(bytes);
    // The setting is a profile text: up to its NUL. Whatever it holds, the order stays a
    // permutation of the eight columns.
    int order[8];
    anmshelf::parseColumnOrder(bytes.c_str(), order);
    bool seen[8] = {};
    for (int column : order) {
        if (column < 0 || column > 7 || seen[column]) __builtin_trap();
        seen[column] = true;
    }
    anmshelf::FilterOrder filters;
    bool taken = anmshelf::parseFilterOrder(bytes.c_str(), filters);
    bool listed[anmshelf::kStdFilterCount] = {};
    for (int f : filters) {
        if (f < 0 || f >= anmshelf::kStdFilterCount || listed[f]) __builtin_trap();
        listed[f] = true;
    }
    anmshelf::FilterOrder again;
    if (taken && (!anmshelf::parseFilterOrder(anmshelf::formatFilterOrder(filters), again) ||
                  again != filters))
        __builtin_trap();
    return 0;
}
