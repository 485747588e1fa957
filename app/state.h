// Every global of the program, in one place, but the status panel: that is
// a window, declared with its class in app/my_label.h, so that this header
// and the libraries below the windows need no window class. All of it lives
// for the whole process and is touched only from the GUI thread (or the one
// thread of the command-line program).
#pragma once

#include "app/device_types.h"
#include "app/firmware_image.h"
#include "app/hex_record.h"

#include <wx/string.h>

#include <csignal>
#include <cstdint>
#include <string>

struct NxtConnection;

extern DeviceType g_deviceTypes[kDeviceTypeRows];  // the device-type table, ended by a row with empty name
extern std::string g_deviceTypesFile;              // the file g_deviceTypes was read from, empty when none could be
extern int32_t g_selectedDeviceType;               // chosen row of g_deviceTypes, -1 for none
extern uint16_t g_selectedDeviceId;                // the chosen row's id, zero-extended
extern int32_t g_bootloaderAddress;                // I2C address of every bootloader exchange (low 8 bits)
extern uint16_t g_nxtConnected;                    // 1 exactly while g_nxtConnection is open
extern NxtConnection* g_nxtConnection;             // the open NXT connection, null when none
extern wxString g_hexFileName;                     // full path of the loaded firmware file, empty when none
extern wxString g_nxtName;                         // the NXT's name as last read by ConnectNXT
extern double g_nxtFirmwareVersion;                // the firmware version ConnectNXT last judged, -1 when its last try read none
extern int32_t g_nxtBatteryMillivolts;             // the battery ConnectNXT last judged, -1 when its last try read none
extern bool g_standardPace;                        // upgrades go at the standard pace (--pace standard), not the fast one
extern std::string g_nxtChoice;                    // the NXT the command line chose by name or Bluetooth address; empty: the first found

extern uint8_t g_lsReadReply[19];                  // reply area shared by every LSREAD; starts as nineteen 0x01

extern HexRecord g_hexFileRecords[kMaxHexRecords]; // records of the last hex file read, in file order
extern int g_hexFileRecordCount;                   // records of the last file read to its end
extern FirmwareImage g_firmwareImage;              // the prepared image, in sending order

extern volatile std::sig_atomic_t g_interruptRequested;  // signal the command-line program caught (SIGINT, SIGTERM, SIGHUP), 0 for none
