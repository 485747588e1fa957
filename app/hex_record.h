// One Intel HEX record as held in memory, and the storage sizes of the
// firmware data: fixed arrays sized for the largest input.
#pragma once

#include <cstdint>

constexpr int kHexRecordDataSlots = 40;  // data bytes one record can hold
constexpr int kMaxHexRecords = 6000;     // records read from a file, and records prepared

struct HexRecord {
    int16_t byteCount;                  // number of data bytes
    int32_t address;                    // 16-bit load address as written in the line
    int16_t recordType;                 // record type as written
    int16_t data[kHexRecordDataSlots];  // one byte value (0..255) per slot
    int16_t checksum;                   // the record's checksum byte
    int32_t programSum;                 // share of the program checksum, set by the preparation
};
