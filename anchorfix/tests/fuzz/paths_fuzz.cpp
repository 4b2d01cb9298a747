// Stored blocks and filter data of any content: every read and write stays inside them.
#include "anchorfix/block.h"
#include "anchorfix/paths.h"

#include <cstring>
#include <vector>

using namespace anchorfix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t n) {
    std::vector<PathRecord> records(recordRoom(n) + 1);
    uint8_t mode = 0;
    size_t count = 0;
    readBlock(bytes, n, mode, records.data(), count);
    if (n < 2) return 0;
    static const int types[] = {0, 1, 2, 4, 35, 41, 69, 79, 80, 82, 83, 88, 10};
    int type = types[bytes[0] % (sizeof types / sizeof types[0])];
    std::vector<uint8_t> data(bytes + 1, bytes + n);
    char path[PATH_SIZE];
    char name[NAME_SIZE];
    // The data known to be the filter's, or only known to be readable (its last filter).
    for (DataExtent extent : {DataExtent(data.size()), DataExtent(UNKNOWN_SIZE, data.size())}) {
        if (pathToSave(type, data.data(), extent, path)) objectNameFor(type, path, name);
        if (pathToCheck(type, data.data(), extent, path)) {
            writePath(type, data.data(), extent, path);
            writePath(type, data.data(), extent, "D:\\moved\\\x95\x5C\\b.png");
        }
    }
    return 0;
}
