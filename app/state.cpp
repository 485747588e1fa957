// Definitions of the globals declared in state.h, with their initial values.
#include "app/state.h"

// Starts the program with nothing loaded, chosen or connected: zeroed rows have empty names, so
// the device table ends at row 0 until it is filled.
DeviceType g_deviceTypes[kDeviceTypeRows] = {};
std::string g_deviceTypesFile;
int32_t g_selectedDeviceType = -1;
uint16_t g_selectedDeviceId = 0;
int32_t g_bootloaderAddress = 0xFC;
uint16_t g_nxtConnected = 0;
NxtConnection* g_nxtConnection = nullptr;
wxString g_hexFileName;
wxString g_nxtName;
double g_nxtFirmwareVersion = -1;
int32_t g_nxtBatteryMillivolts = -1;
bool g_standardPace = false;
std::string g_nxtChoice;

// All nineteen are spelled out because `{1}` would leave the other eighteen zero.
uint8_t g_lsReadReply[19] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

HexRecord g_hexFileRecords[kMaxHexRecords] = {};
int g_hexFileRecordCount = 0;
FirmwareImage g_firmwareImage = {};

volatile std::sig_atomic_t g_interruptRequested = 0;
