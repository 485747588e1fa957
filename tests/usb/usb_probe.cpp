// usb_probe: opens the first NXT the way the upgrader does and prints what
// it reports, one "key value" line each. Exits 0 when every call succeeded.
// The launcher's test runs it as the child, so the requests it makes cross
// from one process into the emulation of another.
#include "driver/nxt_driver.h"
#include "driver/status_codes.h"

#include <cstdio>
#include <cstring>

using nFANTOM100::iNXT;

namespace {

int Fail(const char* step, const nFANTOM100::tStatus& status)
{
    std::printf("failed %s: %s\n", step, nxtdriver::StatusText(status.getCode()));
    return 1;
}

}  // namespace

int main()
{
    nFANTOM100::tStatus status;
    nFANTOM100::iNXTIterator* iterator = iNXT::createNXTIterator(0, 1, status);
    if (status.isFatal())
        return Fail("to find an NXT", status);
    iNXT* nxt = iterator->openNXT(status);
    iNXT::destroyNXTIterator(iterator);
    if (status.isFatal()) {
        iNXT::destroyNXT(nxt);
        return Fail("to open the NXT", status);
    }

    char name[16] = {};
    uint8_t address[8];
    uint8_t signal[4];
    uint32_t flash = 0;
    nxt->getDeviceInfo(name, address, signal, flash, status);
    uint8_t protocolMajor = 0, protocolMinor = 0, firmwareMajor = 0, firmwareMinor = 0;
    nxt->getFirmwareVersion(protocolMajor, protocolMinor, firmwareMajor, firmwareMinor, status);
    const uint8_t battery[] = {0x0B};
    uint8_t reply[4] = {};
    nxt->sendDirectCommand(true, battery, sizeof battery, reply, sizeof reply, status);
    iNXT::destroyNXT(nxt);
    if (status.isFatal())
        return Fail("to query the NXT", status);

    name[15] = '\0';
    std::printf("name %s\n", name);
    std::printf("firmware %d.%02d\n", firmwareMajor, firmwareMinor);
    std::printf("battery %d\n", reply[2] | (reply[3] << 8));
    return 0;
}
