// One Intel HEX record as held in memory, and the storage sizes of the
// firmware data: fixed arrays sized for the largest input.
#pragma once

#include <cstdint>

constexpr int kHexRecordDataSlots = 40;  // data bytes one record can hold
constexpr int kMaxHexRecords = 6000;     // records read from a file, and records prepared

// The record types the upgrader tells apart, as a line's type field writes
// them. A record keeps whatever type its line gave, known or not, so these
// are compared with HexRecord::recordType rather than stored in a type of
// their own. Text is the upgrader's own: a line of ":", count, address and
// type, then one character, which the bootloader keeps as text.
namespace HexRecordType {
enum : int16_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    ExtendedLinearAddress = 0x04,
    Text = 0x55,
};
}  // namespace HexRecordType

struct HexRecord {
    int16_t byteCount;                  // number of data bytes
    int32_t address;                    // 16-bit load address as written in the line
    int16_t recordType;                 // record type as written (HexRecordType)
    int16_t data[kHexRecordDataSlots];  // one byte value (0..255) per slot
    int16_t checksum;                   // the record's checksum byte
    int32_t programSum;                 // share of the program checksum, set by the preparation
};
