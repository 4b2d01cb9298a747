// Names of exedit's filters by their index in exedit's own filter table, which differs
// between exedit versions, and the object exedit is processing. No Windows header.
#pragma once

#include <cstdint>

namespace objects {

inline constexpr int kNameCount = 108;

struct NameEntry {
    const char *name; // code page 932
    int32_t kind;     // 0 object, 1 drawing, 2 filter object "(f)", 3 effect
};

// The entry of a name index (0 to 107).
const NameEntry &nameEntry(int nameIndex);
inline constexpr char kUnknownName[] = "不明";

// Name index of an exedit filter index under an exedit version index, or -1 when the
// version has no table or the filter index lies outside it.
int nameIndexOf(int exeditVersion, int32_t filterIndex);
// Number of filters in the table of the version's group (0: no table).
int filterCountOf(int exeditVersion);

// The memory-data answers that the process-index walk needs, fetched once per process.
struct ProcessIds {
    uint32_t current;      // 102: cell holding the object being processed
    uint32_t scriptIdle;   // 114: zero while a script runs
    uint32_t scriptObject; // 175: index of the script's object
    uint32_t selectFlag;   // 176
    uint32_t testWord;     // 177
    uint32_t compare;      // 178: a cell from 0.91, a byte distance before
    uint32_t state;        // 179: cell holding an address in the processing state
    uint32_t below1;       // 180
    uint32_t below2;       // 181
    uint32_t below3;       // 182
    uint32_t array;        // 108: cell holding the object array's address
    uint32_t size;         // 109: size of one object
};

// Reads the 32-bit word at a 32-bit address of the editor; false where nothing can be read.
class WordReader {
  public:
    virtual bool read(uint32_t address, uint32_t &word) = 0;

  protected:
    ~WordReader() = default;
};

// The object exedit is processing: its index (flag non-zero) or its address (flag 0).
// 0 for either flag when the version has no addresses for the walk, when a word on the way
// cannot be read (exedit's memory is written by other plug-ins too), and, for the index,
// when the walk ends at no object or at one below the array.
uint32_t processIndex(int exeditVersion, int32_t flag, const ProcessIds &ids, WordReader &read);

} // namespace objects

// Exports.
extern "C" const char *GetObjectName(int32_t filterIndex, int32_t *kind, int32_t *nameIndex);
extern "C" uint32_t GetObjectProcessIndex(int32_t flag);
