// The words of the preparation: the warnings an image calls for, and the
// lines of prepare --explain, one for each thing the preparation does, in
// sending order. Each Explain function adds its line to the notes only when
// an explanation was asked for, so an ordinary open formats nothing.
#pragma once

#include "firmware/firmware_notes.h"
#include "firmware/memory_areas.h"
#include "app/hex_record.h"

#include <cstdint>
#include <vector>

// The file's bytes at `low` to `high` in the boot area (`areaLow` to
// `areaHigh`): `sentAsRead` of them reach the device as the file has them,
// `dropped` are sent as something else, `replaced` give way to the
// firmware's first bytes.
wxString BootAreaWarning(int32_t low, int32_t high, int sentAsRead, int dropped, int replaced, int32_t areaLow,
                         int32_t areaHigh);
// The file's bytes at `low` to `high` in the bootloader's region, none sent.
wxString BootloaderRegionWarning(int32_t low, int32_t high);
// The file's `bytes` bytes of one kind above program memory, none sent.
wxString HighAreaWarning(HighArea area, int bytes, int32_t low, int32_t high);
// The firmware's first four words, moved into the boot row, hold no GOTO.
wxString NoGotoWarning();

// The record that carries the start bytes: the first data record at 0 to 7,
// on `line`; when it does not start at 0, a record of the start bytes alone
// is added before it. `saved` are the firmware's own bytes there.
void ExplainStartBytes(FirmwareNotes* notes, int line, const HexRecord& record, const uint8_t startBytes[8],
                       const int16_t saved[8]);
// A later record at 0 to 7 that runs past 7: sent with the start bytes there.
void ExplainStartBytesReplaced(FirmwareNotes* notes, int line, const HexRecord& record);
// A later record wholly inside 0 to 7: not sent apart.
void ExplainMerged(FirmwareNotes* notes, int line, const HexRecord& record);
// A data record, as read, that crosses a limit of the boot area (`bootStart`
// to `bootEnd`, its first address past), of the bootloader's region or of
// program memory, and the parts it is taken as.
void ExplainCut(FirmwareNotes* notes, int line, const HexRecord& record, const std::vector<HexRecord>& parts,
                int32_t bootStart, int32_t bootEnd);

// Where the boot area goes out: before the record on `line`, which is the
// first at or above its start, or the end-of-file record.
void ExplainBootAreaPlace(FirmwareNotes* notes, int32_t start, int lines, int line, bool endOfFile);
// One boot-area row as sent: from the file's `fromLine` (0: filler), which
// gave `fileBytes` of it; the last row carries the saved bytes.
void ExplainBootRow(FirmwareNotes* notes, const HexRecord& row, int fromLine, int fileBytes, bool last);
// A device type without boot area: the saved bytes go nowhere.
void ExplainNoBootArea(FirmwareNotes* notes, const int16_t saved[8]);

// Why a record, or a part of one (`part`), is not sent.
enum class DropReason { BootArea, ConfigurationWord, BootloaderRegion, AboveProgramMemory };
void ExplainDropped(FirmwareNotes* notes, int line, const HexRecord& record, bool part, DropReason reason);
// A record sent as read, when there is something to say about it: it is a
// part of a record that was cut, or it is not data and still counts towards
// the checksum.
void ExplainSent(FirmwareNotes* notes, int line, const HexRecord& record, bool part);

// What the program checksum counts, and why the device's own differs.
void ExplainChecksum(FirmwareNotes* notes, uint16_t checksum, int countedRecords);
void ExplainWarning(FirmwareNotes* notes, const wxString& warning);
