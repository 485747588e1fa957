// Helpers of the firmware tests: hex text read through the real reader from a
// temporary file.
#pragma once

#include "firmware/firmware_notes.h"

#include <string>
#include <vector>

// Writes `text` to a temporary file and reads it with ReadHexFile.
bool ReadHexText(const std::string& text, FirmwareNotes* notes = nullptr);

// Joins lines with "\n" after each.
std::string HexLines(const std::vector<std::string>& lines);
