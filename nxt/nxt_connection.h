// The connection to the NXT: opening the first NXT on USB, judging it fit
// (firmware 1.05 or later, battery 6500 mV or more), and the connect-on-demand
// sequence that start-up and every device command run.
#pragma once

#include "driver/nxt_driver.h"

#include <cstdint>
#include <string>

struct NxtConnection {
    nFANTOM100::tStatus status;                    // passed to every driver call; read only while opening
    nFANTOM100::iNXTIterator* iterator = nullptr;  // held only while the NXT is being opened
    nFANTOM100::iNXT* nxt = nullptr;               // the open NXT
};

// Opens the NXT and checks it; reports the reason and hands the NXT back when
// it is not fit.
bool ConnectNXT(NxtConnection* connection);
bool OpenNXT(NxtConnection* connection);
void CloseNXT(NxtConnection* connection);
std::string GetNXTName(NxtConnection& connection);
double GetNXTFirmwareVersion(NxtConnection& connection);
int32_t GetBatteryLevel(NxtConnection* connection);

// The connect-on-demand sequence: opens a connection into g_nxtConnection
// when none is open. Returns true when a connection is open afterwards.
bool ConnectOnDemand();
