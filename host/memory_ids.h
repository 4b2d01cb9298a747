// Ids the suite's plug-ins pass to the hub's PelkoGetMemoryData. The hub answers each with an
// address or a number for the running versions, 0 for "none". A cell is a 32-bit word at the
// answer's address that holds what is named.
#pragma once

#include <cstdint>

enum MemoryId : int32_t {
    // exedit version index, 0 when not recognised.
    MEM_EXEDIT_VERSION = 100,
    // Byte offset, inside an object record, of the 32-bit offset of its extended data
    // (relative to the base in MEM_EXTENDED_DATA_CELL).
    MEM_EXTENDED_OFFSET_FIELD = 104,
    // 32-bit index of the object the object-settings dialog shows.
    MEM_SHOWN_OBJECT_INDEX = 107,
    // Cell: address of the object-record array.
    MEM_OBJECT_ARRAY_CELL = 108,
    // Size in bytes of one object record.
    MEM_OBJECT_SIZE = 109,
    // The 32 colours of exedit's colour dialog, 32 bits each, red in the low byte.
    MEM_COLOUR_PALETTE = 117,
    // Cell: window handle of the object-settings dialog.
    MEM_OBJECT_DIALOG_CELL = 118,
    // Cell: window handle of the timeline window.
    MEM_TIMELINE_CELL = 119,
    // 24-byte records, one per parameter row of the object-settings dialog; the word at byte 4
    // is the window handle of the row's text field.
    MEM_PARAMETER_ROWS = 120,
    // Cell: base address of the objects' extended-data buffer.
    MEM_EXTENDED_DATA_CELL = 123,
    // Cell: number of entries of MEM_SORTED_OBJECTS.
    MEM_SORTED_COUNT_CELL = 147,
    // Animation-effect names, NUL-terminated one after another, the built-in ones first.
    MEM_SCRIPT_NAMES = 155,
    // Cell: how many names at the start of MEM_SCRIPT_NAMES are built in.
    MEM_BUILT_IN_COUNT_CELL = 156,
    // Object-record addresses in timeline order.
    MEM_SORTED_OBJECTS = 174,
};
