// The prepared firmware image: the records sent to the bootloader, in
// sending order, and the program checksum shown when a file is opened.
#pragma once

#include "app/hex_record.h"

#include <cstdint>

struct FirmwareImage {
    HexRecord records[kMaxHexRecords];
    int recordCount;
    uint16_t programChecksum;
};
