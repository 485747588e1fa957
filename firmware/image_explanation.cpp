// The lines of the preparation's explanation.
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

// What lies at an address above program memory on the PIC16 parts these
// boards carry, by byte address.
const char* HighAreaName(int32_t address)
{
    // This test has no lower bound, so the function relies on being given 0x4000 or above, as
    // ExplainSent does. The gaps between the ranges, such as 0x4012 to 0x41FF, fall through to the
    // general wording at the end.
    if (address < 0x4008)
        return "ID locations";
    if (address >= 0x4010 && address < 0x4012)
        return "a second configuration word";
    if (address >= 0x4200 && address < 0x4400)
        return "EEPROM data";
    return "above program memory";
}

}  // namespace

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

void ExplainCut(FirmwareNotes* notes, int line, const HexRecord& record, int32_t bootStart)
{
    if (!Explaining(notes))
        return;
    // The record must start below `bootStart` and end above it, or one of the two counts would be
    // zero or negative. With the boot area at 0x3FC0, a 16-byte record at 0x3FB8 has 8 bytes below
    // and 8 from there on.
    const int below = bootStart - record.address;
    notes->explanation.push_back(
        RecordOnLine(line, record) +
        wxString::Format(" runs into the boot area: cut at 0x%04X; its ", bootStart) + ByteCount(below) +
        " below are sent as read, its " + ByteCount(record.byteCount - below) +
        " from there are taken like a record at the boot area's start");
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

void ExplainDropped(FirmwareNotes* notes, int line, const HexRecord& record, bool inBootArea)
{
    if (!Explaining(notes))
        return;
    // The caller has already decided on the drop; false for `inBootArea` is taken to mean the
    // configuration word, without a look at the address.
    notes->explanation.push_back(RecordOnLine(line, record) +
                                 (inBootArea ? " is dropped: it lies in the boot area, which is sent once"
                                             : " is dropped: the configuration word, which the bootloader cannot "
                                               "write"));
}

void ExplainSent(FirmwareNotes* notes, int line, const HexRecord& record)
{
    if (!Explaining(notes))
        return;
    // An ordinary data record below 0x4000 matches neither case and adds no line, which keeps the
    // explanation to what is unusual. The address test also gives HighAreaName the lower bound it
    // needs.
    if (record.recordType == 0 && record.address >= 0x4000) {
        notes->explanation.push_back(RecordOnLine(line, record) +
                                     wxString::Format(" is sent (%s); whether the bootloader writes it is its own "
                                                      "business",
                                                      HighAreaName(record.address)));
    } else if (record.recordType != 0 && record.programSum != 0) {
        // The mask holds the sum to the four digits of a 16-bit checksum.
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
