// Helpers of the firmware tests.
#include "tests/firmware/hex_test_files.h"

#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

// Passes the text through an unnamed stream that vanishes on closing, so the reader does real
// stdio reads.
bool ReadHexText(const std::string& text, FirmwareNotes* notes)
{
    FILE* file = std::tmpfile();
    if (!file) {
        ADD_FAILURE() << "no temporary file";
        return false;
    }
    // Writing by size keeps NUL bytes inside the text.
    std::fwrite(text.data(), 1, text.size(), file);
    // Without this, reading would start at the end.
    std::rewind(file);
    const bool ok = ReadHexFile(file, notes);
    std::fclose(file);
    return ok;
}

std::string HexLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
