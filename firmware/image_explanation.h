// The words of prepare --explain: one line for each thing the preparation
// does, in sending order. Each function adds its line to the notes only when
// an explanation was asked for, so an ordinary open formats nothing.
#pragma once

#include "firmware/firmware_notes.h"
#include "app/hex_record.h"

#include <cstdint>

// The record that carries the start bytes: the first data record at 0 to 7,
// on `line`; when it does not start at 0, a record of the start bytes alone
// is added before it. `saved` are the firmware's own bytes there.
void ExplainStartBytes(FirmwareNotes* notes, int line, const HexRecord& record, const uint8_t startBytes[8],
                       const int16_t saved[8]);
// A later record at 0 to 7 that runs past 7: sent with the start bytes there.
void ExplainStartBytesReplaced(FirmwareNotes* notes, int line, const HexRecord& record);
// A later record wholly inside 0 to 7: not sent apart.
void ExplainMerged(FirmwareNotes* notes, int line, const HexRecord& record);
// A data record that runs from below the boot area into it, as read.
void ExplainCut(FirmwareNotes* notes, int line, const HexRecord& record, int32_t bootStart);

// Where the boot area goes out: before the record on `line`, which is the
// first at or above its start, or the end-of-file record.
void ExplainBootAreaPlace(FirmwareNotes* notes, int32_t start, int lines, int line, bool endOfFile);
// One boot-area row as sent: from the file's `fromLine` (0: filler), which
// gave `fileBytes` of it; the last row carries the saved bytes.
void ExplainBootRow(FirmwareNotes* notes, const HexRecord& row, int fromLine, int fileBytes, bool last);
// A device type without boot area: the saved bytes go nowhere.
void ExplainNoBootArea(FirmwareNotes* notes, const int16_t saved[8]);

// A record not sent: inside the boot area, or the configuration word.
void ExplainDropped(FirmwareNotes* notes, int line, const HexRecord& record, bool inBootArea);
// A record sent as read, when there is something to say about it: it lies at
// 0x4000 or above, or it is not data and still counts towards the checksum.
void ExplainSent(FirmwareNotes* notes, int line, const HexRecord& record);

// What the program checksum counts, and why the device's own differs.
void ExplainChecksum(FirmwareNotes* notes, uint16_t checksum, int countedRecords);
void ExplainWarning(FirmwareNotes* notes, const wxString& warning);
