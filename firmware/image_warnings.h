// What a file writes and what its image sends, byte by byte, and the
// warnings the preparation finds by comparing the two.
#pragma once

#include "app/hex_record.h"
#include "firmware/boot_area.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

// Memory as a file or an image lays it out: the value of each byte address
// that one of its data records writes, a later record winning; -1 where none.
class MemoryMap {
public:
    MemoryMap() : bytes_(kAddressSpace, -1) {}

    void Write(const HexRecord& record)
    {
        if (record.recordType != HexRecordType::Data)
            return;
        for (int k = 0; k < record.byteCount && record.address + k < kAddressSpace; ++k)
            bytes_[record.address + k] = record.data[k] & 0xFF;
    }
    int At(int32_t address) const { return bytes_[address]; }

private:
    static constexpr int32_t kAddressSpace = 0x10000;
    std::vector<int16_t> bytes_;
};

// The warnings an image calls for, found by comparing what the file writes
// with what the image sends: the file's bytes in the boot area, with how many
// of them reach the device as the file has them and how many do not, its
// bytes in the bootloader's region, none of which is sent, and its bytes
// above program memory, by kind.
std::vector<wxString> ImageWarnings(const MemoryMap& file, const MemoryMap& sent, const BootArea& boot);
