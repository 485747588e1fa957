// Preparing the firmware image for the selected device type's bootloader, the
// program checksum of its records, and the text line each record is sent as.
#pragma once

#include "app/firmware_image.h"
#include "firmware/firmware_notes.h"
#include "app/hex_record.h"

#include <cstdint>

// Builds g_firmwareImage from the records read, which stand one a line from
// line 1 (as ReadHexFile leaves them):
// - the firmware's own bytes at addresses 0 to 7 (from every data record
//   there, a later one winning) are saved, and what is sent there is the
//   device type's `startBytes` only: the first data record there carries
//   them, grown to 8 bytes, and the other records there are merged into it or
//   sent with their bytes in 0 to 7 replaced by the start bytes;
// - the boot area (`bootLines` rows of 16 bytes from `bootStart`, high byte
//   first) is sent once, whole, where the file's first record at or above its
//   start or its end-of-file record stands, taking the file's data records at
//   the row addresses and filling the other rows with 0xFF; its last row
//   carries the saved bytes as its bytes 8 to 15;
// - a data record that crosses the boot area's start, one of its rows, its
//   end, the start of the bootloader's region (0x3E00) or the end of
//   program memory (0x4000) is cut there, each part taken like a record of
//   its own;
// - no other record is sent into the boot area: one that starts inside it is
//   dropped;
// - nothing is sent into the bootloader's region, from 0x3E00 to the end of
//   program memory, but the boot area's rows, and nothing at 0x4000 and up
//   (ID locations, configuration words, EEPROM data) but boot rows there;
//   the configuration word at 0x400E among them.
// A device type with `bootLines` 0 has no boot area.
//
// Returns false, with g_firmwareImage left exactly as it was, when the image
// cannot be built: the boot area reaches beyond address 0xFFFF (logged as
// such, naming the selected device type), or, each logged as "Incorrect file
// format of firmware file: %s" with g_hexFileName and the reason kept in
// `notes`: the file has no data record, no end-of-file record or no data at
// addresses 0 to 7; a record other than data stands at a row of the boot
// area; the image would hold more than 6000 records. All for
// "MyFrame::FileOpen".
//
// When the image is built, `notes` (when given) receives its warnings and,
// with `explain` set, what was done with each record. The warnings name
// what of the file does not reach the device as the file has it: its bytes
// in the boot area, with those dropped or replaced counted exactly; its bytes
// in the bootloader's region; each kind of its data above program memory
// but the configuration word; and first words without a GOTO.
//
// Contract with the Open command: it calls ReadHexFile, closes the file, then
// calls PrepareFirmwareImage while g_hexFileName still names the file. False
// from either one has been reported already; the command then empties
// g_hexFileName, shows "Error in firmware file. File processing cancelled."
// on the status bar and ends, and the former image stays as it was.
[[nodiscard]]
bool PrepareFirmwareImage(const HexRecord* records, int recordCount, const uint8_t bootStart[2],
                          uint8_t bootLines, const uint8_t startBytes[8], FirmwareNotes* notes = nullptr);

// The record's word sum: its data bytes taken in pairs, low byte first, each
// word with bits 14 and 15 set; words of 0xFFFF (erased memory) are skipped.
// The last pair of an odd byte count reads its missing high byte as 0xFF.
int HexRecordProgramSum(const HexRecord& record);

// Room FormatHexRecord needs: 11 + 2 x 40 characters and the terminating zero.
constexpr int kHexLineBufferSize = 92;

// Writes the record as its Intel HEX text line, upper-case digits and no line
// end, into `buffer` (at least kHexLineBufferSize characters).
//
// A record of type 0x55 is written as ":", byte count, address and type, then
// the character whose code is its first data byte (nothing when that byte is
// 0), with no data digits and no checksum.
void FormatHexRecord(const HexRecord& record, char* buffer);
