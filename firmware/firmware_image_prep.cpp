// The image preparation: one pass over the records read that adapts the
// firmware to the device's bootloader, and the text form of a record.
#include "firmware/firmware_image_prep.h"

#include "app/device_types.h"
#include "app/log_in.h"
#include "app/state.h"
#include "firmware/hex_reader.h"
#include "firmware/image_explanation.h"
#include "firmware/image_warnings.h"
#include "firmware/memory_areas.h"
#include "firmware/record_stream.h"

#include <functional>
#include <vector>

namespace {

constexpr int32_t kUncountedFrom = kBootloaderRegionStart;  // records from here up add nothing to the checksum
constexpr uint16_t kProgramChecksumStart = 0x2209;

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

// Where one pass of the preparation hands each record of the image.
using EmitRecord = std::function<void(const HexRecord&)>;

// What a pass goes by, and how far it has come.
struct ImagePass {
    const BootArea& boot;
    const uint8_t* startBytes;  // kStartByteCount of them
    const FileSurvey& survey;
    FirmwareNotes* notes;
    const EmitRecord& emit;
    RecordStream& stream;
    bool startSent;
    bool bootSent;
};

bool IsEndOfFile(const HexRecord& record)
{
    return record.address == 0 && record.recordType == HexRecordType::EndOfFile;
}

// What the device finds at 0 to 7 is the start bytes, whatever records of
// the file lie there. (A boot area that starts below 8 keeps its own rows
// there.)
bool LiesAtTheStartBytes(const HexRecord& record, const BootArea& boot)
{
    return record.recordType == HexRecordType::Data && record.address < kStartByteCount &&
           !boot.Contains(record.address);
}

// A data record at 0 to 7: the first one there carries the start bytes,
// grown to 8 bytes; the others are merged into it, or sent with their bytes
// in 0 to 7 replaced when they reach beyond.
void SendAtTheStartBytes(ImagePass& pass, const HexRecord& record, int line)
{
    if (!pass.startSent) {
        pass.startSent = true;
        HexRecord start = record;
        if (record.address != 0) {
            start = HexRecord{};
            start.byteCount = kStartByteCount;
        }
        pass.emit(WithStartBytes(start, pass.startBytes));
        ExplainStartBytes(pass.notes, line, record, pass.startBytes, pass.survey.saved);
        if (record.address == 0)
            return;
    }
    if (record.address + record.byteCount > kStartByteCount) {
        pass.emit(WithStartBytes(record, pass.startBytes));
        ExplainStartBytesReplaced(pass.notes, line, record);
    } else {
        ExplainMerged(pass.notes, line, record);
    }
}

// The boot area, sent where the record of `line` stands: from the file
// where it has data records at the row addresses, from its first address
// on (`fromFile`, which takes those records from the stream); filler
// elsewhere. Returns why the image cannot be built, or an empty text.
wxString SendBootArea(ImagePass& pass, int line, bool endOfFile, bool fromFile)
{
    const BootArea& boot = pass.boot;
    RecordStream& stream = pass.stream;
    ExplainBootAreaPlace(pass.notes, boot.start, boot.lines, line, endOfFile);
    for (int j = 0; j < boot.lines; ++j) {
        const int32_t rowAddress = boot.start + kBootRowBytes * j;
        HexRecord row = FillerRow(rowAddress);
        int rowLine = 0;
        if (fromFile && !stream.AtEnd() && stream.Current().address == rowAddress) {
            // Only a data row can grow to carry the saved bytes, and any
            // other record there would reach the bootloader as part of its
            // own area.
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
            PutSavedBytes(row, pass.survey.saved);
        row.programSum = 0;
        pass.emit(row);
        ExplainBootRow(pass.notes, row, rowLine, rowBytes, last);
    }
    return wxString();
}

// The end-of-file record as sent: its fields without data, checksum 0xFF.
HexRecord EndOfFileAsSent(const HexRecord& record)
{
    HexRecord end{};
    end.byteCount = record.byteCount;
    end.address = record.address;
    end.recordType = record.recordType;
    end.checksum = 0xFF;
    return end;
}

// Any other record or part: only program memory outside the bootloader's
// region is written from the file; the boot area has been sent whole
// already.
void SendOrDrop(ImagePass& pass, const HexRecord& record, int line)
{
    const bool part = pass.stream.IsPart();
    if (pass.boot.Contains(record.address)) {
        ExplainDropped(pass.notes, line, record, part, DropReason::BootArea);
    } else if (record.address == kConfigurationWordAddress) {
        ExplainDropped(pass.notes, line, record, part, DropReason::ConfigurationWord);
    } else if (record.address >= kProgramMemoryEnd) {
        ExplainDropped(pass.notes, line, record, part, DropReason::AboveProgramMemory);
    } else if (record.address >= kBootloaderRegionStart) {
        ExplainDropped(pass.notes, line, record, part, DropReason::BootloaderRegion);
    } else {
        HexRecord copy = record;
        copy.programSum = record.address < kUncountedFrom ? ProgramShare(record) : 0;
        pass.emit(copy);
        ExplainSent(pass.notes, line, copy, part);
    }
}

// Runs the preparation over the records read and hands every record of the
// image to `emit`, in sending order. Run once to count and check, once to
// fill, so a refused image never touches g_firmwareImage. Returns why the
// image cannot be built, or an empty text.
wxString BuildImage(const HexRecord* records, int recordCount, const BootArea& boot,
                    const uint8_t startBytes[kStartByteCount], const FileSurvey& survey, FirmwareNotes* notes,
                    const EmitRecord& emit)
{
    RecordStream stream(records, recordCount, boot);
    // Without a boot area there is nothing to send, so it counts as sent.
    ImagePass pass{boot, startBytes, survey, notes, emit, stream, false, boot.lines == 0};
    if (boot.lines == 0)
        ExplainNoBootArea(notes, survey.saved);

    while (!stream.AtEnd()) {
        // Valid until the stream moves on, which every step does last.
        const HexRecord& record = stream.Current();
        const int line = stream.Line();
        const bool endOfFile = IsEndOfFile(record);
        if (stream.FirstPart())
            ExplainCut(notes, line, records[line - 1], stream.Parts(), boot.start, boot.end);

        if (LiesAtTheStartBytes(record, boot)) {
            SendAtTheStartBytes(pass, record, line);
            stream.Next();
            continue;
        }
        if (!pass.bootSent && (record.address >= boot.start || endOfFile)) {
            const bool fromFile = record.address == boot.start;
            const wxString refusal = SendBootArea(pass, line, endOfFile, fromFile);
            if (!refusal.empty())
                return refusal;
            pass.bootSent = true;
            // The stream has moved on past the rows it took.
            if (fromFile)
                continue;
        }
        if (endOfFile)
            emit(EndOfFileAsSent(record));
        else
            SendOrDrop(pass, record, line);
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
