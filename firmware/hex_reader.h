// Reading an Intel HEX firmware file into g_hexFileRecords, record by record
// in file order, with the form of every line and every checksum checked.
#pragma once

#include "firmware/firmware_notes.h"
#include "app/hex_record.h"

#include <cstdio>

// Reads the open text file to its end into g_hexFileRecords and returns true;
// g_hexFileRecordCount then holds the number of records, and record k stands
// on line k + 1 of the file. At the first line refused, or at a read error,
// it logs the refusal at message level for "MyFrame::FileOpen" and returns
// false, with the reason and its line in `notes` when given; the file stays
// open and g_hexFileRecordCount keeps its former value.
//
// Refused: a line that does not begin with ":" (a blank one included, unless
// only blank lines follow an end-of-file record); a field at its fixed
// position that is not hexadecimal (a line shorter than its byte count
// requires included); a byte count above 40; a record beyond the 6000 the
// storage holds; a wrong checksum on any record but an end-of-file record
// (type 1); an extended address record (type 02 or 04) whose base is not
// zero, since the addresses are read as the 16 bits the line gives; a data
// record that runs past 0xFFFF; any record after the end-of-file record.
[[nodiscard]] bool ReadHexFile(FILE* file, FirmwareNotes* notes = nullptr);

// Reads the first `digits` characters of `text` (2 or 4) as a hexadecimal
// number, upper or lower case. Returns -1 when any of them is not a
// hexadecimal digit; the characters after the first bad one are not looked at,
// so a field cut short by the end of the text is safe to read.
int ParseHexField(int digits, const char* text);

// The standard Intel HEX checksum of the record, 0 to 255: the two's
// complement of the sum of byte count, address bytes, type and data bytes.
int HexRecordChecksum(const HexRecord& record);

// Logs "Incorrect file format of firmware file: %s" with g_hexFileName at
// message level for "MyFrame::FileOpen", and keeps `reason` in `notes` when
// given: the reader's refusal of a line, and the preparation's of a file that
// cannot start or an image that does not fit.
void ReportHexFileFormatError(const wxString& reason, FirmwareNotes* notes);
