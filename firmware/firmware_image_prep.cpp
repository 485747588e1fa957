// The image preparation: one pass over the records read that adapts the
// firmware to the device's bootloader, and the text form of a record.
#include "firmware/firmware_image_prep.h"

#include "app/device_types.h"
#include "app/log_in.h"
#include "app/state.h"
#include "firmware/hex_reader.h"
#include "firmware/image_explanation.h"
#include "firmware/memory_areas.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kStartByteCount = 8;      // bytes at address 0 that jump into the bootloader
constexpr int kBootRowBytes = 16;       // bytes in one row of the boot area
constexpr int kUnsuppliedByte = 0xFF;   // erased flash: any byte the file does not give
constexpr int32_t kUncountedFrom = kBootloaderRegionStart;  // records from here up add nothing to the checksum
constexpr uint16_t kProgramChecksumStart = 0x2209;
constexpr int32_t kLastAddress = 0xFFFF;          // the boot area must end within the four-digit addresses

struct BootArea {
    int32_t start;    // address of the first row
    int lines;        // rows of 16 bytes; 0 when the device type has none
    int32_t end;      // the first address past the boot area

    bool Contains(int32_t address) const { return lines > 0 && address >= start && address < end; }
};

// What the whole file says before anything is sent: the firmware's own first
// bytes, wherever in the file they stand, and whether it can start at all.
struct FileSurvey {
    int16_t saved[kStartByteCount];  // the file's bytes at 0 to 7, a later record winning; 0xFF where none
    bool hasData = false;            // a data record with at least one byte
    bool hasEndOfFile = false;       // an end-of-file record at address 0
    bool hasStartData = false;       // a data byte at 0 to 7
};

FileSurvey SurveyFile(const HexRecord* records, int recordCount)
{
    FileSurvey survey;
    for (int16_t& byte : survey.saved)
        byte = kUnsuppliedByte;
    for (int i = 0; i < recordCount; ++i) {
        const HexRecord& record = records[i];
        survey.hasEndOfFile =
            survey.hasEndOfFile || (record.address == 0 && record.recordType == HexRecordType::EndOfFile);
        if (record.recordType != HexRecordType::Data || record.byteCount == 0)
            continue;
        survey.hasData = true;
        for (int k = 0; k < record.byteCount && record.address + k < kStartByteCount; ++k) {
            survey.saved[record.address + k] = record.data[k];
            survey.hasStartData = true;
        }
    }
    return survey;
}

// Why a file that reads well still cannot give a firmware that starts;
// empty when it can.
wxString CannotStart(const FileSurvey& survey)
{
    if (!survey.hasData)
        return "the file holds no data record";
    if (!survey.hasEndOfFile)
        return "the file has no end-of-file record: the file may be cut short";
    if (!survey.hasStartData)
        return "the file has no data at addresses 0x0000 to 0x0007: it was built to start elsewhere, for "
               "another loader, and the bootloader would start erased memory";
    return wxString();
}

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

// The records read, in file order, each with the line it was read from. A
// data record that crosses a cut point comes as its parts, one after the
// other, each a record of its own with its checksum; so nothing is sent into
// the boot area from outside it, nor out of it from a row. Other records are
// handed on where they lie, not copied.
class RecordStream {
public:
    RecordStream(const HexRecord* records, int count, const BootArea& boot)
        : records_(records), count_(count), cutPoints_(CutPoints(boot))
    {
        Next();
    }

    bool AtEnd() const { return current_ == nullptr; }
    const HexRecord& Current() const { return *current_; }
    int Line() const { return line_; }
    // The current record is a part of the record read on Line().
    bool IsPart() const { return !parts_.empty(); }
    // The current record is the first part of one that was cut.
    bool FirstPart() const { return !parts_.empty() && part_ == 0; }
    const std::vector<HexRecord>& Parts() const { return parts_; }

    void Next()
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

private:
    static HexRecord Part(const HexRecord& record, int32_t from, int32_t to)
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

    const HexRecord* records_;
    int count_;
    std::vector<int32_t> cutPoints_;
    int next_ = 0;
    int line_ = 0;
    const HexRecord* current_ = nullptr;
    std::vector<HexRecord> parts_;
    int part_ = 0;
};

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

// Lowest and highest address of a set of bytes, and how many there are.
struct Span {
    int32_t low = -1;
    int32_t high = -1;
    int count = 0;

    void Add(int32_t address)
    {
        low = low < 0 ? address : std::min(low, address);
        high = std::max(high, address);
        ++count;
    }
};

// The warnings an image calls for, found by comparing what the file writes
// with what the image sends: the file's bytes in the boot area, with how many
// of them reach the device as the file has them and how many do not, its
// bytes in the bootloader's region, none of which is sent, and its bytes
// above program memory, by kind.
std::vector<wxString> ImageWarnings(const MemoryMap& file, const MemoryMap& sent, const BootArea& boot)
{
    std::vector<wxString> warnings;
    if (boot.lines > 0) {
        const int32_t lastRow = boot.end - kBootRowBytes;
        Span used;
        int sentAsRead = 0;
        int replaced = 0;
        for (int32_t address = boot.start; address < boot.end; ++address) {
            if (file.At(address) < 0)
                continue;
            used.Add(address);
            if (sent.At(address) == file.At(address))
                ++sentAsRead;
            else if (address >= lastRow + kStartByteCount)
                ++replaced;
        }
        if (used.count > 0)
            warnings.push_back(BootAreaWarning(used.low, used.high, sentAsRead, used.count - sentAsRead - replaced,
                                               replaced, boot.start, boot.end - 1));
    }

    Span region;
    for (int32_t address = kBootloaderRegionStart; address < kProgramMemoryEnd; ++address)
        if (!boot.Contains(address) && file.At(address) >= 0)
            region.Add(address);
    if (region.count > 0)
        warnings.push_back(BootloaderRegionWarning(region.low, region.high));

    Span high[kHighAreaKinds];
    for (int32_t address = kProgramMemoryEnd; address <= kLastAddress; ++address)
        if (!boot.Contains(address) && file.At(address) >= 0)
            high[static_cast<int>(HighAreaOf(address))].Add(address);
    for (int kind = 0; kind < kHighAreaKinds; ++kind) {
        // The configuration word is the device's own, as the bootloader
        // leaves it; files carry it as a matter of course.
        if (static_cast<HighArea>(kind) == HighArea::ConfigurationWord || high[kind].count == 0)
            continue;
        warnings.push_back(HighAreaWarning(static_cast<HighArea>(kind), high[kind].count, high[kind].low,
                                           high[kind].high));
    }
    return warnings;
}

HexRecord FillerRow(int32_t address)
{
    HexRecord row{};
    row.byteCount = kBootRowBytes;
    row.address = address;
    row.recordType = HexRecordType::Data;
    for (int k = 0; k < kBootRowBytes; ++k)
        row.data[k] = kUnsuppliedByte;
    row.checksum = static_cast<int16_t>(HexRecordChecksum(row));
    return row;
}

// The word sum as a prepared record carries it: its low 16 bits, sign-extended.
int32_t ProgramShare(const HexRecord& record)
{
    return static_cast<int16_t>(HexRecordProgramSum(record) & 0xFFFF);
}

// The record as sent: its bytes at addresses 0 to 7 are the start bytes. A
// record at 0 shorter than 8 bytes grows to 8, so the device receives the
// whole jump (assemblers often write a goto at 0, then org 4).
HexRecord WithStartBytes(const HexRecord& record, const uint8_t startBytes[kStartByteCount])
{
    HexRecord sent = record;
    if (sent.address == 0 && sent.byteCount < kStartByteCount)
        sent.byteCount = kStartByteCount;
    for (int k = 0; k < sent.byteCount && sent.address + k < kStartByteCount; ++k)
        sent.data[k] = startBytes[sent.address + k];
    sent.checksum = static_cast<int16_t>(HexRecordChecksum(sent));
    sent.programSum = ProgramShare(sent);
    return sent;
}

// The last row of the boot area, where the bootloader starts the firmware,
// with the firmware's first bytes as its bytes 8 to 15. A short row from the
// file grows to the whole row, or its line would end before the saved bytes;
// bytes the file did not supply are erased.
void PutSavedBytes(HexRecord& row, const int16_t saved[kStartByteCount])
{
    for (int k = row.byteCount; k < kStartByteCount; ++k)
        row.data[k] = kUnsuppliedByte;
    for (int k = 0; k < kStartByteCount; ++k)
        row.data[kStartByteCount + k] = saved[k];
    if (row.byteCount < kBootRowBytes)
        row.byteCount = kBootRowBytes;
    row.checksum = static_cast<int16_t>(HexRecordChecksum(row));
}

// Whether one of the four words holds a GOTO, the only way moved code leaves
// the boot row for the rest of the firmware. Words are 14 bits, low byte first.
bool HoldsGoto(const int16_t bytes[kStartByteCount])
{
    for (int k = 0; k < kStartByteCount; k += 2)
        if (IsGotoWord(static_cast<uint8_t>(bytes[k] & 0xFF), static_cast<uint8_t>(bytes[k + 1] & 0xFF)))
            return true;
    return false;
}

// Runs the preparation over the records read and hands every record of the
// image to `emit`, in sending order. Run once to count and check, once to
// fill, so a refused image never touches g_firmwareImage. Returns why the
// image cannot be built, or an empty text.
template <typename Emit>
wxString BuildImage(const HexRecord* records, int recordCount, const BootArea& boot,
                    const uint8_t startBytes[kStartByteCount], const FileSurvey& survey, FirmwareNotes* notes,
                    Emit&& emit)
{
    bool startSent = false;
    // Without a boot area there is nothing to send, so it counts as sent.
    bool bootSent = boot.lines == 0;
    if (boot.lines == 0)
        ExplainNoBootArea(notes, survey.saved);

    RecordStream stream(records, recordCount, boot);
    while (!stream.AtEnd()) {
        // Valid until the stream moves on, which every branch does last.
        const HexRecord& record = stream.Current();
        const int line = stream.Line();
        const bool endOfFile = record.address == 0 && record.recordType == HexRecordType::EndOfFile;
        if (stream.FirstPart())
            ExplainCut(notes, line, records[line - 1], stream.Parts(), boot.start, boot.end);

        // What the device finds at 0 to 7 is the start bytes, whatever
        // records of the file lie there. (A boot area that starts below 8
        // keeps its own rows there.)
        if (record.recordType == HexRecordType::Data && record.address < kStartByteCount && !boot.Contains(record.address)) {
            if (!startSent) {
                startSent = true;
                HexRecord start = record;
                if (record.address != 0) {
                    start = HexRecord{};
                    start.byteCount = kStartByteCount;
                }
                emit(WithStartBytes(start, startBytes));
                ExplainStartBytes(notes, line, record, startBytes, survey.saved);
                if (record.address == 0) {
                    stream.Next();
                    continue;
                }
            }
            if (record.address + record.byteCount > kStartByteCount) {
                emit(WithStartBytes(record, startBytes));
                ExplainStartBytesReplaced(notes, line, record);
            } else {
                ExplainMerged(notes, line, record);
            }
            stream.Next();
            continue;
        }

        if (!bootSent && (record.address >= boot.start || endOfFile)) {
            // The boot area from the file where it has data records at the
            // row addresses, from its first address on; filler elsewhere.
            const bool fromFile = record.address == boot.start;
            ExplainBootAreaPlace(notes, boot.start, boot.lines, line, endOfFile);
            for (int j = 0; j < boot.lines; ++j) {
                const int32_t rowAddress = boot.start + kBootRowBytes * j;
                HexRecord row = FillerRow(rowAddress);
                int rowLine = 0;
                if (fromFile && !stream.AtEnd() && stream.Current().address == rowAddress) {
                    // Only a data row can grow to carry the saved bytes, and
                    // any other record there would reach the bootloader as
                    // part of its own area.
                    if (stream.Current().recordType != HexRecordType::Data)
                        return wxString::Format("line %d is a record of type %02X at 0x%04X, a row of the boot "
                                                "area, where only data can stand",
                                                stream.Line(), stream.Current().recordType, rowAddress);
                    row = stream.Current();
                    row.checksum = static_cast<int16_t>(HexRecordChecksum(row));
                    rowLine = stream.Line();
                    stream.Next();
                }
                const int rowBytes = row.byteCount;
                const bool last = j == boot.lines - 1;
                if (last)
                    PutSavedBytes(row, survey.saved);
                row.programSum = 0;
                emit(row);
                ExplainBootRow(notes, row, rowLine, rowBytes, last);
            }
            bootSent = true;
            if (fromFile)
                continue;
        }

        if (endOfFile) {
            HexRecord end{};
            end.byteCount = record.byteCount;
            end.address = record.address;
            end.recordType = record.recordType;
            end.checksum = 0xFF;
            emit(end);
            stream.Next();
            continue;
        }

        // Only program memory outside the bootloader's region is written
        // from the file; the boot area has been sent whole already.
        const bool part = stream.IsPart();
        if (boot.Contains(record.address)) {
            ExplainDropped(notes, line, record, part, DropReason::BootArea);
        } else if (record.address == kConfigurationWordAddress) {
            ExplainDropped(notes, line, record, part, DropReason::ConfigurationWord);
        } else if (record.address >= kProgramMemoryEnd) {
            ExplainDropped(notes, line, record, part, DropReason::AboveProgramMemory);
        } else if (record.address >= kBootloaderRegionStart) {
            ExplainDropped(notes, line, record, part, DropReason::BootloaderRegion);
        } else {
            HexRecord copy = record;
            copy.programSum = record.address < kUncountedFrom ? ProgramShare(record) : 0;
            emit(copy);
            ExplainSent(notes, line, copy, part);
        }
        stream.Next();
    }
    return wxString();
}

void ReportBootAreaBeyondTheTop()
{
    const wxString type = g_selectedDeviceType >= 0 && g_selectedDeviceType < kDeviceTypeRows
                              ? g_deviceTypes[g_selectedDeviceType].name
                              : wxString();
    LogMessageIn("MyFrame::FileOpen",
                 wxString::Format("The boot area of the device type %s reaches beyond address 0xFFFF; no "
                                  "firmware can be prepared for it.",
                                  type),
                 MessageKind::Error);
}

void PutHexByte(char*& out, int value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    *out++ = kDigits[(value >> 4) & 0xF];
    *out++ = kDigits[value & 0xF];
}

}  // namespace

bool PrepareFirmwareImage(const HexRecord* records, int recordCount, const uint8_t bootStart[2],
                          uint8_t bootLines, const uint8_t startBytes[8], FirmwareNotes* notes)
{
    BootArea boot;
    boot.start = bootStart[0] * 256 + bootStart[1];
    boot.lines = bootLines;
    boot.end = boot.start + kBootRowBytes * boot.lines;
    if (boot.lines > 0 && boot.end - 1 > kLastAddress) {
        ReportBootAreaBeyondTheTop();
        return false;
    }

    const FileSurvey survey = SurveyFile(records, recordCount);
    const wxString cannotStart = CannotStart(survey);
    if (!cannotStart.empty()) {
        ReportHexFileFormatError(cannotStart, notes);
        return false;
    }

    FirmwareNotes findings;
    findings.explain = notes && notes->explain;
    int preparedCount = 0;
    uint32_t checksum = kProgramChecksumStart;
    int counted = 0;
    MemoryMap sent;
    const wxString refusal =
        BuildImage(records, recordCount, boot, startBytes, survey, &findings, [&](const HexRecord& record) {
            ++preparedCount;
            checksum += static_cast<uint32_t>(record.programSum) & 0xFFFF;
            counted += record.programSum != 0 ? 1 : 0;
            sent.Write(record);
        });
    if (!refusal.empty()) {
        ReportHexFileFormatError(refusal, notes);
        return false;
    }
    if (preparedCount > kMaxHexRecords) {
        ReportHexFileFormatError(
            wxString::Format("the prepared image would hold %d records, more than the %d it can", preparedCount,
                             kMaxHexRecords),
            notes);
        return false;
    }

    MemoryMap file;
    for (int i = 0; i < recordCount; ++i)
        file.Write(records[i]);
    findings.warnings = ImageWarnings(file, sent, boot);
    if (boot.lines > 0 && !HoldsGoto(survey.saved))
        findings.warnings.push_back(NoGotoWarning());
    ExplainChecksum(&findings, static_cast<uint16_t>(checksum & 0xFFFF), counted);

    FirmwareImage& image = g_firmwareImage;
    image.recordCount = 0;
    BuildImage(records, recordCount, boot, startBytes, survey, nullptr,
               [&](const HexRecord& record) { image.records[image.recordCount++] = record; });
    image.programChecksum = static_cast<uint16_t>(checksum & 0xFFFF);

    if (notes) {
        notes->warnings = findings.warnings;
        notes->explanation = findings.explanation;
        for (const wxString& warning : findings.warnings)
            ExplainWarning(notes, warning);
    }
    return true;
}

int HexRecordProgramSum(const HexRecord& record)
{
    int sum = 0;
    for (int k = 0; k < record.byteCount; k += 2) {
        const int low = record.data[k] & 0xFF;
        const int high = k + 1 < record.byteCount ? record.data[k + 1] & 0xFF : kUnsuppliedByte;
        const int word = ((high | 0xC0) << 8) | low;
        // Erased words add nothing, so a blank row does not change the sum.
        if (word != 0xFFFF)
            sum += word;
    }
    return sum;
}

void FormatHexRecord(const HexRecord& record, char* buffer)
{
    char* out = buffer;
    *out++ = ':';
    PutHexByte(out, record.byteCount);
    PutHexByte(out, record.address >> 8);
    PutHexByte(out, record.address);
    PutHexByte(out, record.recordType);
    if (record.recordType == HexRecordType::Text) {
        // The data storage read as text up to its first zero byte: each slot
        // holds one byte value in 16 bits, so that is the first byte alone.
        if (const char text = static_cast<char>(record.data[0] & 0xFF))
            *out++ = text;
    } else {
        for (int k = 0; k < record.byteCount; ++k)
            PutHexByte(out, record.data[k]);
        PutHexByte(out, record.checksum);
    }
    *out = '\0';
}
