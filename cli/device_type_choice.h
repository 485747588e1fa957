// Finding the device type the command line names: by its index in the list
// that Select Device Type offers, or by its name. ChooseDeviceType
// (app/device_types.h) then chooses it.
#pragma once

#include <string>

// The rows that can be chosen: from the first up to the first with an empty
// name, as in the selection list.
int ChoosableDeviceTypes();

// Finds the row that `text` names: a decimal number is an index, anything
// else is a row's name: exactly (the first such row counts), or else in any
// letter case when that names one type only. False with a one-line `error`
// otherwise.
bool FindDeviceType(const std::string& text, int& index, std::string& error);
