// Preparing the firmware image for the selected device type's bootloader, the
// program checksum of its records, and the text line each record is sent as.
#pragma once

#include "firmware/firmware_image.h"
#include "firmware/hex_record.h"

#include <cstdint>

// Builds g_firmwareImage from the records read: the first data record at
// address 0 carries `startBytes` in place of its first 8 bytes, those 8 bytes
// go into the last row of the boot area (`bootLines` rows of 16 bytes from
// `bootStart`, high byte first), which is sent whole, records that start inside
// the boot area before its last row are dropped and so is the record at
// 0x400E. A device type with `bootLines` 0 has no boot area.
//
// Returns false, with g_firmwareImage left exactly as it was, when the image
// cannot be built: the boot area reaches beyond address 0xFFFF, or the image
// would hold more than 6000 records. The reason is already logged then, as
// "Incorrect file format of firmware file: %s" with g_hexFileName, for
// "MyFrame::FileOpen".
//
// Contract with the Open command: it calls ReadHexFile, closes the file, then
// calls PrepareFirmwareImage while g_hexFileName still names the file. False
// from either one has been reported already; the command then empties
// g_hexFileName, shows "Error in firmware file. File processing cancelled."
// on the status bar and ends, and the former image stays as it was.
bool PrepareFirmwareImage(const HexRecord* records, int recordCount, const uint8_t bootStart[2],
                          uint8_t bootLines, const uint8_t startBytes[8]);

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
