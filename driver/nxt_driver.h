// The NXT driver interface the upgrader talks to: find the NXTs, open one,
// and carry direct and system commands to it. Two backends sit behind it,
// chosen when the iterator is created (driver/backend_choice.cpp): the real
// brick over libusb, or a simulated brick when NXT_SIMULATOR names a
// scenario.
#pragma once

#include "driver/driver_status.h"

#include <cstdint>
#include <string>

namespace nFANTOM100 {

class iNXT;

// Stands on one of the NXTs found, the first one when it is created.
class iNXTIterator {
public:
    virtual ~iNXTIterator() = default;
    // Opens the NXT the iterator stands on; null (with a negative status)
    // when it cannot be opened.
    virtual iNXT* openNXT(tStatus& status) = 0;
    // Where the NXT was found, in words for a report: its USB bus and port,
    // or that it is simulated. Known before opening, so a brick that cannot
    // be opened can still be named.
    virtual std::string describeLocation() const = 0;
    // Opens it for a look at its name, firmware and battery, leaving alone a
    // brick that another program is using: only when no other program holds
    // it (kStatusInterfaceBusy otherwise), and without the bus reset that
    // openNXT starts with, which would cut such a program off.
    virtual iNXT* openNXTForLook(tStatus& status) = 0;
    // Moves on to the next NXT found; kStatusNoNxt when there is none, and
    // the iterator then stands on none.
    virtual void advance(tStatus& status) = 0;
    // The USB serial number of the NXT it stands on, which the brick forms
    // from its Bluetooth address: twelve hexadecimal digits and a NUL. Read
    // without opening the brick; empty when it cannot be read.
    virtual void getSerialNumber(char serialNumber[13]) = 0;
};

class iNXT {
public:
    virtual ~iNXT() = default;

    // GET FIRMWARE VERSION, in the order protocol major, protocol minor,
    // firmware major, firmware minor. Values the brick did not report are
    // left as the caller set them.
    virtual void getFirmwareVersion(uint8_t& protocolMajor, uint8_t& protocolMinor,
                                    uint8_t& firmwareMajor, uint8_t& firmwareMinor,
                                    tStatus& status) = 0;

    // One direct command. `command` starts with the opcode; the driver adds
    // the telegram type byte (reply wanted or not). The reply is written to
    // `reply` without its leading reply-type byte: echoed opcode, status,
    // payload. Bytes the reply does not cover keep what the caller put there.
    // Returns the number of reply bytes written.
    virtual uint32_t sendDirectCommand(bool requireResponse, const uint8_t* command,
                                       uint32_t commandLength, uint8_t* reply,
                                       uint32_t replyCapacity, tStatus& status) = 0;

    // GET DEVICE INFO: the brick's name (NUL-padded, 15 characters at most,
    // into a 16-character buffer), its Bluetooth address (8 bytes), the four
    // link qualities and the free flash.
    virtual void getDeviceInfo(char name[16], uint8_t bluetoothAddress[8],
                               uint8_t signalStrength[4], uint32_t& availableFlash,
                               tStatus& status) = 0;

    // Finds the NXTs and stands on the first. The arguments ask for a
    // Bluetooth search and its timeout; the upgrader passes 0 and 1, and only
    // USB is searched.
    static iNXTIterator* createNXTIterator(unsigned short searchBluetooth,
                                           unsigned long bluetoothSearchTimeoutSeconds,
                                           tStatus& status);
    static void destroyNXTIterator(iNXTIterator* iterator);
    // Hands the NXT back: releases and closes it. Null is allowed.
    static void destroyNXT(iNXT* nxt);
};

}  // namespace nFANTOM100
