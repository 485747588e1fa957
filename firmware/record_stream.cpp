// The records read, cut where a data record crosses from one part of memory
// into the next.
#include "firmware/record_stream.h"

#include "firmware/hex_reader.h"
#include "firmware/memory_areas.h"

#include <algorithm>

namespace {

// Where one part of memory ends and the next begins, as far as the
// preparation is concerned: the boot area's start, each of its rows and its
// end, the bootloader's region and the end of program memory. A data record
// that crosses one is handled as one record per part.
std::vector<int32_t> CutPoints(const BootArea& boot)
{
    std::vector<int32_t> points = {kBootloaderRegionStart, kProgramMemoryEnd};
    for (int j = 0; j <= boot.lines && boot.lines > 0; ++j)
        points.push_back(boot.start + kBootRowBytes * j);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

}  // namespace

RecordStream::RecordStream(const HexRecord* records, int count, const BootArea& boot)
    : records_(records), count_(count), cutPoints_(CutPoints(boot))
{
    Next();
}

void RecordStream::Next()
{
    if (!parts_.empty() && ++part_ < static_cast<int>(parts_.size())) {
        current_ = &parts_[part_];
        return;
    }
    parts_.clear();
    current_ = nullptr;
    if (next_ == count_)
        return;
    const HexRecord& record = records_[next_++];
    line_ = next_;
    current_ = &record;
    if (record.recordType != HexRecordType::Data)
        return;
    int32_t from = record.address;
    const int32_t end = record.address + record.byteCount;
    for (const int32_t point : cutPoints_) {
        if (point <= from || point >= end)
            continue;
        parts_.push_back(Part(record, from, point));
        from = point;
    }
    if (parts_.empty())
        return;
    parts_.push_back(Part(record, from, end));
    part_ = 0;
    current_ = &parts_[0];
}

HexRecord RecordStream::Part(const HexRecord& record, int32_t from, int32_t to)
{
    HexRecord part = record;
    const int32_t skip = from - record.address;
    part.address = from;
    part.byteCount = static_cast<int16_t>(to - from);
    for (int k = 0; k < kHexRecordDataSlots; ++k)
        part.data[k] = k < part.byteCount ? record.data[k + skip] : 0;
    part.checksum = static_cast<int16_t>(HexRecordChecksum(part));
    return part;
}
