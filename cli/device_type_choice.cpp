// Finding the device type the command line names.
#include "cli/device_type_choice.h"

#include "app/eight_bit_text.h"
#include "app/state.h"

#include <cctype>
#include <vector>

namespace {

bool IsIndex(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

int ChoosableDeviceTypes()
{
    int count = 0;
    while (count < kDeviceTypeRows && !g_deviceTypes[count].name.empty())
        ++count;
    return count;
}

bool FindDeviceType(const std::string& text, int& index, std::string& error)
{
    const int count = ChoosableDeviceTypes();
    if (IsIndex(text)) {
        // More digits than any index of the table has are simply out of range.
        const int number = text.size() <= 3 ? std::stoi(text) : kDeviceTypeRows;
        if (number < count) {
            index = number;
            return true;
        }
        error = count == 0 ? "there is no device type to choose"
                           : "no device type with index " + text + " (0 to " + std::to_string(count - 1) + ")";
        return false;
    }
    const wxString name = FromEightBitText(text);
    for (int row = 0; row < count; ++row) {
        if (g_deviceTypes[row].name == name) {
            index = row;
            return true;
        }
    }
    // Typed by hand, a name often differs in case only; taken as long as it
    // names one type. Rows of the same name count as that one type, as
    // above, where the first of them wins.
    std::vector<int> rows;
    for (int row = 0; row < count; ++row) {
        const wxString& candidate = g_deviceTypes[row].name;
        if (!candidate.IsSameAs(name, false))
            continue;
        bool seen = false;
        for (int earlier : rows)
            seen = seen || g_deviceTypes[earlier].name == candidate;
        if (!seen)
            rows.push_back(row);
    }
    if (rows.size() == 1) {
        index = rows.front();
        return true;
    }
    if (rows.empty()) {
        error = "no device type named \"" + text + "\"";
        return false;
    }
    error = "\"" + text + "\" names " + std::to_string(rows.size()) +
            " device types in other letter cases; give the exact name or the index (see \"types\")";
    return false;
}
