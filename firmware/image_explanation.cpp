// The preparation's warnings and the lines of its explanation.
#include "firmware/image_explanation.h"

namespace {

// Each function that adds a line asks this first. The null test comes before the flag is read, so
// callers without notes may pass nullptr.
bool Explaining(const FirmwareNotes* notes)
{
    return notes && notes->explain;
}

// Record data sits in 16-bit slots but is shown as bytes. The mask keeps a negative value to two
// digits: -118 prints as 8A, not FFFFFF8A. A count of 0 gives an empty text.
wxString Bytes(const int16_t* bytes, int count)
{
    wxString text;
    for (int k = 0; k < count; ++k)
        text += wxString::Format(k == 0 ? "%02X" : " %02X", bytes[k] & 0xFF);
    return text;
}

// Widens the bytes so that both overloads share one format. `count` may be at most 8, the size of
// `wide`; the start bytes fill it exactly.
wxString Bytes(const uint8_t* bytes, int count)
{
    int16_t wide[8];
    for (int k = 0; k < count && k < 8; ++k)
        wide[k] = bytes[k];
    return Bytes(wide, count);
}

// Only 1 takes the singular, so an empty record reads "0 bytes".
wxString ByteCount(int count)
{
    return wxString::Format(count == 1 ? "%d byte" : "%d bytes", count);
}

// "line 12: the record at 0x0004 (3 bytes)"
wxString RecordOnLine(int line, const HexRecord& record)
{
    return wxString::Format("line %d: the record at 0x%04X (", line, record.address) + ByteCount(record.byteCount) +
           ")";
}

// "line 12: the part at 0x0820 (8 bytes)", of a record that was cut.
wxString PartOnLine(int line, const HexRecord& part)
{
    return wxString::Format("line %d: the part at 0x%04X (", line, part.address) + ByteCount(part.byteCount) + ")";
}

// What lies at an address above program memory, by byte address.
const char* HighAreaName(HighArea area)
{
    switch (area) {
    case HighArea::IdLocations:
        return "ID locations";
    case HighArea::ConfigurationWord:
        return "the configuration word";
    case HighArea::SecondConfigurationWord:
        return "the second configuration word";
    case HighArea::EepromData:
        return "EEPROM data";
    case HighArea::Other:
        break;
    }
    return "data above program memory";
}

wxString Range(int32_t low, int32_t high)
{
    return low == high ? wxString::Format("0x%04X", low) : wxString::Format("0x%04X to 0x%04X", low, high);
}

}  // namespace

wxString BootAreaWarning(int32_t low, int32_t high, int sentAsRead, int dropped, int replaced, int32_t areaLow,
                         int32_t areaHigh)
{
    wxString what;
    auto add = [&what](int count, const char* how) {
        if (count > 0)
            what += (what.empty() ? "" : ", ") + wxString::Format("%d %s", count, how);
    };
    add(sentAsRead, "of them sent as the file has them");
    add(dropped, "dropped");
    add(replaced, "replaced by the firmware's first bytes");
    return "the firmware has " + ByteCount(sentAsRead + dropped + replaced) + " at " + Range(low, high) +
           ", in the boot area that is sent for this device's bootloader: " + what + "; build the firmware to leave " +
           Range(areaLow, areaHigh) + " free, or choose the device type it was built for";
}

wxString BootloaderRegionWarning(int32_t low, int32_t high)
{
    return "the firmware uses " + Range(low, high) +
           wxString::Format(", where the bootloader of this device lives; that part is not sent: this firmware "
                            "needs a device without a bootloader, or a build that leaves the top %d bytes free",
                            kProgramMemoryEnd - kBootloaderRegionStart);
}

wxString HighAreaWarning(HighArea area, int bytes, int32_t low, int32_t high)
{
    const wxString name = HighAreaName(area);
    const wxString where = " (" + ByteCount(bytes) + " at " + Range(low, high) + ")";
    switch (area) {
    case HighArea::IdLocations:
        return name + where + " are not written by the bootloader: the device keeps the ID it has; write it with a "
                              "PIC programmer if it matters";
    case HighArea::SecondConfigurationWord:
        return name + where + " is not written by the bootloader: the device keeps the configuration it has; set "
                              "it with a PIC programmer if the firmware needs another";
    case HighArea::EepromData:
        return name + where + " is not written by the bootloader: the firmware's EEPROM defaults will be missing";
    case HighArea::ConfigurationWord:
    case HighArea::Other:
        break;
    }
    return name + where + " is not written by the bootloader: it will be missing on the device; check that the "
                          "file is built for this device";
}

wxString NoGotoWarning()
{
    return "the firmware's first four words hold no GOTO: moved into the boot row, they will not reach the rest of "
           "the firmware; build it to begin with a GOTO to its start code, or choose the device type it was built "
           "for";
}

void ExplainStartBytes(FirmwareNotes* notes, int line, const HexRecord& record, const uint8_t startBytes[8],
                       const int16_t saved[8])
{
    if (!Explaining(notes))
        return;
    // Both outcomes below end in this clause, so it is built once, ahead of the choice.
    const wxString change = "start bytes " + Bytes(startBytes, 8) + " at 0x0000 to 0x0007, in place of the "
                            "firmware's own " + Bytes(saved, 8) + ", which are saved for the boot area";
    // A first record at 0x0004, say, cannot carry bytes for 0x0000, so the line tells of an added
    // record and names the file's line only as the place it goes before.
    if (record.address != 0) {
        notes->explanation.push_back(
            wxString::Format("before line %d: a record of 8 bytes at 0x0000 is added for the ", line) + change);
        return;
    }
    // A record of 4 bytes at 0 has to grow to hold all 8 start bytes; one of 8 or more already has
    // room.
    const wxString grown = record.byteCount < 8 ? ", grown to 8 bytes," : "";
    notes->explanation.push_back(RecordOnLine(line, record) + grown + " carries the " + change);
}

void ExplainStartBytesReplaced(FirmwareNotes* notes, int line, const HexRecord& record)
{
    if (!Explaining(notes))
        return;
    // The replaced range begins at the record's own address: one at 0x0004 is described as
    // carrying start bytes at 0x0004 to 0x0007.
    notes->explanation.push_back(RecordOnLine(line, record) +
                                 wxString::Format(" runs past 0x0007: sent with the start bytes at 0x%04X to 0x0007; "
                                                  "its own bytes there are saved",
                                                  record.address));
}

void ExplainMerged(FirmwareNotes* notes, int line, const HexRecord& record)
{
    if (!Explaining(notes))
        return;
    notes->explanation.push_back(RecordOnLine(line, record) +
                                 " lies within 0x0000 to 0x0007: not sent apart; its bytes are saved and the start "
                                 "bytes are sent there");
}

void ExplainCut(FirmwareNotes* notes, int line, const HexRecord& record, const std::vector<HexRecord>& parts,
                int32_t bootStart, int32_t bootEnd)
{
    if (!Explaining(notes))
        return;
    const bool hasBootArea = bootEnd > bootStart;
    auto limit = [&](int32_t address) -> wxString {
        if (hasBootArea && address == bootStart)
            return "the boot area's start";
        if (hasBootArea && address == bootEnd)
            return "the boot area's end";
        if (hasBootArea && address > bootStart && address < bootEnd)
            return "between two rows of the boot area";
        if (address == kBootloaderRegionStart)
            return "the start of the bootloader's region";
        return "the end of program memory";
    };
    auto glue = [&](size_t k, size_t first) -> wxString {
        return k == first ? "" : k + 1 == parts.size() ? " and " : ", ";
    };
    wxString points;
    wxString pieces;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0)
            points += glue(k, 1) + wxString::Format("0x%04X (", parts[k].address) + limit(parts[k].address) + ")";
        pieces += glue(k, 0) + wxString::Format("0x%04X (", parts[k].address) + ByteCount(parts[k].byteCount) + ")";
    }
    notes->explanation.push_back(RecordOnLine(line, record) + " is cut at " + points + ": its parts at " + pieces +
                                 " are each taken like a record of their own");
}

void ExplainBootAreaPlace(FirmwareNotes* notes, int32_t start, int lines, int line, bool endOfFile)
{
    if (!Explaining(notes))
        return;
    // The end shown is the last byte inside: 4 rows from 0x3FC0 end at 0x3FFF. The closing colon
    // introduces the indented lines of ExplainBootRow, so this has to be called before them.
    notes->explanation.push_back(wxString::Format("boot area 0x%04X to 0x%04X (%d rows of 16 bytes), sent before "
                                                  "line %d, %s:",
                                                  start, start + 16 * lines - 1, lines, line,
                                                  endOfFile ? "the end-of-file record"
                                                            : "the first record at or above its start"));
}

void ExplainBootRow(FirmwareNotes* notes, const HexRecord& row, int fromLine, int fileBytes, bool last)
{
    if (!Explaining(notes))
        return;
    wxString text = wxString::Format("  row 0x%04X: ", row.address);
    // Filler is tested first, since `fileBytes` means nothing without a line. A full row of 16
    // gets its line number alone, and another unchanged length is added in brackets. A 10-byte
    // record sent as 16 reads "grown from 10 to 16 bytes with 0xFF".
    if (fromLine == 0)
        text += "filler, 0xFF";
    else if (fileBytes == row.byteCount)
        text += wxString::Format("line %d", fromLine) + (fileBytes == 16 ? wxString() : " (" + ByteCount(fileBytes) + ")");
    else
        text += wxString::Format("line %d, grown from %d to %d bytes with 0xFF", fromLine, fileBytes, row.byteCount);
    // The saved bytes are read out of the row itself, so they must be in its slots 8 to 15 before
    // this call. For a last row at 0x3FF0 they are shown at 0x3FF8 to 0x3FFF.
    if (last)
        text += wxString::Format("; its bytes 8 to 15 (0x%04X to 0x%04X) are the saved bytes ", row.address + 8,
                                 row.address + 15) +
                Bytes(row.data + 8, 8) + ", where the bootloader starts the firmware";
    notes->explanation.push_back(text);
}

void ExplainNoBootArea(FirmwareNotes* notes, const int16_t saved[8])
{
    if (!Explaining(notes))
        return;
    notes->explanation.push_back("the device type has no boot area: the firmware's own bytes at 0x0000 to 0x0007, " +
                                 Bytes(saved, 8) + ", are not sent");
}

void ExplainDropped(FirmwareNotes* notes, int line, const HexRecord& record, bool part, DropReason reason)
{
    if (!Explaining(notes))
        return;
    const wxString what = part ? PartOnLine(line, record) : RecordOnLine(line, record);
    switch (reason) {
    case DropReason::BootArea:
        notes->explanation.push_back(what + " is dropped: it lies in the boot area, which is sent once");
        return;
    case DropReason::ConfigurationWord:
        notes->explanation.push_back(what + " is dropped: the configuration word, which the bootloader cannot write");
        return;
    case DropReason::BootloaderRegion:
        notes->explanation.push_back(what + " is dropped: it lies in the bootloader's region, " +
                                     Range(kBootloaderRegionStart, kProgramMemoryEnd - 1) +
                                     ", which nothing but the boot area may write");
        return;
    case DropReason::AboveProgramMemory: {
        const HighArea area = record.recordType == HexRecordType::Data ? HighAreaOf(record.address) : HighArea::Other;
        const wxString kind = area == HighArea::Other ? wxString("it lies") : wxString(HighAreaName(area)) + ",";
        notes->explanation.push_back(what + " is dropped: " + kind +
                                     " above program memory, which the bootloader does not write");
        return;
    }
    }
}

void ExplainSent(FirmwareNotes* notes, int line, const HexRecord& record, bool part)
{
    if (!Explaining(notes))
        return;
    if (part) {
        notes->explanation.push_back(PartOnLine(line, record) + " is sent as read");
    } else if (record.recordType != HexRecordType::Data && record.programSum != 0) {
        notes->explanation.push_back(
            wxString::Format("line %d: the record of type %02X is sent and counts 0x%04X towards the program "
                             "checksum, though it writes no program memory",
                             line, record.recordType, record.programSum & 0xFFFF));
    }
}

void ExplainChecksum(FirmwareNotes* notes, uint16_t checksum, int countedRecords)
{
    if (!Explaining(notes))
        return;
    // Nothing is summed here: both numbers come from the caller and must be final by now.
    notes->explanation.push_back(wxString::Format(
        "program checksum 0x%04x: 0x2209 plus the words of the %d records sent below 0x3E00 that count, each "
        "record on its own, erased words left out; the boot area, the records from 0x3E00 up and the end-of-file "
        "record add nothing",
        checksum, countedRecords));
    // A second entry, so that a difference between the two checksums is not taken for an error.
    notes->explanation.push_back(
        "the device's checksum, read at the end of an upgrade and expected as 5a5a, is the device's own sum over "
        "its program memory below 0x3E00 as it stands then: it counts every address once, also one the file writes "
        "twice or not at all, and nothing for a record that is not data");
}

void ExplainWarning(FirmwareNotes* notes, const wxString& warning)
{
    if (!Explaining(notes))
        return;
    // Only the explanation is added to here; the separate list of warnings in the notes is left as
    // it is.
    notes->explanation.push_back("warning: " + warning);
}
