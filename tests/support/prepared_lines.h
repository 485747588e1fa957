// The prepared image as an upgrade sends it: every record of
// g_firmwareImage as the line FormatHexRecord writes, in sending order.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> PreparedLines();
