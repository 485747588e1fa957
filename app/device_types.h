// The device-type table: one row per kind of device the upgrader knows,
// read once at start-up from zandrel.cfg, the first found of the places
// DeviceTypesPlaces names (the working folder first), and the choice of
// one row.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

struct DeviceType {
    char id;                    // character the bootloader answers to "?"; 0 in the end marker
    wxString name;              // shown in the selection list and status panel; empty in the end marker
    uint8_t i2cAddress;         // address of the device while its own firmware runs
    uint8_t checksumRegister;   // register holding the firmware checksum; 0 = none
    uint8_t bootloaderAddress;  // address at which the bootloader answers
    uint8_t bootStart[2];       // start of the boot area, high byte first
    uint8_t bootLines;          // length of the boot area in 16-byte rows
    uint8_t startBytes[8];      // bytes that replace the firmware's first eight at address 0
};

// Rows in g_deviceTypes; one always stays free as the end marker.
constexpr int kDeviceTypeRows = 50;

// The device-type file's name, in each of the places it is looked for.
constexpr char kDeviceTypesFile[] = "zandrel.cfg";

// Whether a program word, 14 bits written low byte first, is a GOTO.
inline bool IsGotoWord(uint8_t low, uint8_t high)
{
    return ((((high & 0x3F) << 8) | low) & 0x3800) == 0x2800;
}

// Whether the type's start bytes hold a GOTO among their four words: the
// jump into the bootloader that a device upgraded with them finds at its
// reset vector. A typo in the field (a letter that is no digit, too few
// digits) gives bytes that hold none, and such a device would never reach
// its bootloader again.
bool StartBytesHoldGoto(const DeviceType& type);

// The warning for a type whose start bytes hold no GOTO, naming the file
// the type was read from; empty when they hold one.
wxString StartBytesWarning(const DeviceType& type, const wxString& fileName = kDeviceTypesFile);


// The system-wide device types, which the package installs as a conffile so
// that an administrator's edits survive upgrades.
constexpr char kSystemDeviceTypesFile[] = "/etc/quellbrook-upgrader/zandrel.cfg";

// Where the device-type file is looked for, in this order: the working
// folder; the user's own, $XDG_CONFIG_HOME/quellbrook-upgrader/zandrel.cfg
// (~/.config/... when XDG_CONFIG_HOME is unset, empty or relative; left out
// without HOME); kSystemDeviceTypesFile; the sample installed beside the
// program, PREFIX/share/quellbrook-upgrader/zandrel.cfg for a program in
// PREFIX/bin (left out when the program lies elsewhere). Paths are absolute
// where the working folder can be named.
std::vector<std::string> DeviceTypesPlaces();

// The first of `places` that exists. One that exists but cannot be read is
// still chosen, so that its problem is seen rather than passed over for a
// file the user did not mean. Empty when none exists.
std::string FindDeviceTypesFile(const std::vector<std::string>& places);

// Reads the first device-type file of DeviceTypesPlaces into g_deviceTypes;
// none found reads as a missing file.
void LoadDeviceTypes();

// The same, from the file `path`; the command-line program's --config and
// tests name the file themselves.
void LoadDeviceTypesFrom(const char* path);

// Chooses row `row` of g_deviceTypes for the commands: g_selectedDeviceType,
// and the id the bootloader must answer with and its I2C address
// (g_selectedDeviceId, g_bootloaderAddress). Row -1 clears the choice and
// leaves the id and address of the last one as they were: nothing reads
// them while no type is chosen.
void ChooseDeviceType(int row);
