/*
 * Turns free text into a CamelCase name in one pass, steered by a flag that marks word starts.
 */
#include "tests/support/case_names.h"

#include <cctype>

std::string CaseName(const std::string& description)
{
    std::string name;
    bool wordStart = true;
    for (const char c : description) {
        const unsigned char code = static_cast<unsigned char>(c);
        // Leaves wordStart alone, so "brick's id" becomes BricksId, not BrickSId.
        if (c == '\'')
            continue;
        if (!std::isalnum(code)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(code)) : c;
        wordStart = false;
    }
    return name;
}
