// usb_probe: opens the first NXT the way the upgrader does and prints what
// it reports, one "key value" line each. Exits 0 when every call succeeded.
// The emulated-bus tests run it as a child, so the requests it makes cross
// from one process into the emulation of another.
//
//   usb_probe [--look] [--hold]
//
// --look opens the brick for a look (no reset, refused while another
// program holds it); --hold keeps it open after the queries, says "holding
// the NXT" on standard error and waits for SIGTERM before handing it back.
#include "driver/nxt_driver.h"
#include "driver/status_codes.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

using nFANTOM100::iNXT;

namespace {

int Fail(const char* step, const nFANTOM100::tStatus& status)
{
    std::printf("failed %s: %s\n", step, nxtdriver::StatusText(status.getCode()));
    return 1;
}

// Blocks SIGTERM before anything else, so one that comes early waits for
// the sigwait instead of ending the probe with the brick still claimed.
void BlockTerm(sigset_t& set)
{
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    bool look = false;
    bool hold = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--look") == 0) {
            look = true;
        } else if (std::strcmp(argv[i], "--hold") == 0) {
            hold = true;
        } else {
            std::fprintf(stderr, "usage: usb_probe [--look] [--hold]\n");
            return 2;
        }
    }
    sigset_t term;
    if (hold)
        BlockTerm(term);

    nFANTOM100::tStatus status;
    nFANTOM100::iNXTIterator* iterator = iNXT::createNXTIterator(0, 1, status);
    if (status.isFatal())
        return Fail("to find an NXT", status);
    char serial[13] = {};
    iterator->getSerialNumber(serial);
    std::printf("place %s\n", iterator->describeLocation().c_str());
    std::printf("serial %s\n", serial);
    iNXT* nxt = look ? iterator->openNXTForLook(status) : iterator->openNXT(status);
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
    if (status.isFatal()) {
        iNXT::destroyNXT(nxt);
        return Fail("to query the NXT", status);
    }

    name[15] = '\0';
    std::printf("name %s\n", name);
    std::printf("firmware %d.%02d\n", firmwareMajor, firmwareMinor);
    std::printf("battery %d\n", reply[2] | (reply[3] << 8));
    std::fflush(stdout);
    if (hold) {
        std::fprintf(stderr, "holding the NXT\n");
        int received = 0;
        sigwait(&term, &received);
    }
    iNXT::destroyNXT(nxt);
    return 0;
}
