// The records read as the preparation goes through them: in file order, a
// data record that crosses a part of memory cut into its parts.
#pragma once

#include "app/hex_record.h"
#include "firmware/boot_area.h"

#include <cstdint>
#include <vector>

// The records read, in file order, each with the line it was read from. A
// data record that crosses a cut point comes as its parts, one after the
// other, each a record of its own with its checksum; so nothing is sent into
// the boot area from outside it, nor out of it from a row. Other records are
// handed on where they lie, not copied.
class RecordStream {
public:
    // Stands at the first record, if any; the parts of memory are those of
    // `boot` (see record_stream.cpp).
    RecordStream(const HexRecord* records, int count, const BootArea& boot);

    bool AtEnd() const { return current_ == nullptr; }
    const HexRecord& Current() const { return *current_; }
    int Line() const { return line_; }
    // The current record is a part of the record read on Line().
    bool IsPart() const { return !parts_.empty(); }
    // The current record is the first part of one that was cut.
    bool FirstPart() const { return !parts_.empty() && part_ == 0; }
    const std::vector<HexRecord>& Parts() const { return parts_; }

    // Moves on to the next part, or the next record read.
    void Next();

private:
    static HexRecord Part(const HexRecord& record, int32_t from, int32_t to);

    const HexRecord* records_;
    int count_;
    std::vector<int32_t> cutPoints_;
    int next_ = 0;
    int line_ = 0;
    const HexRecord* current_ = nullptr;
    std::vector<HexRecord> parts_;
    int part_ = 0;
};
