/*
 * Renders the records of the global firmware image in index order; a recordCount of 0 gives an
 * empty list.
 */
#include "tests/support/prepared_lines.h"

#include "app/state.h"
#include "firmware/firmware_image_prep.h"

std::vector<std::string> PreparedLines()
{
    std::vector<std::string> lines;
    char line[kHexLineBufferSize];
    for (int i = 0; i < g_firmwareImage.recordCount; ++i) {
        FormatHexRecord(g_firmwareImage.records[i], line);
        // Copies the text, since the next pass reuses the buffer.
        lines.emplace_back(line);
    }
    return lines;
}
