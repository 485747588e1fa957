// An NXT on an emulated USB bus: a umockdev testbed with the brick's sysfs
// entry and a usbfs emulation on its device node, so the real libusb Linux
// backend finds, opens and claims it and moves bulk transfers through it.
// Bulk OUT data goes to a simulated brick; IN transfers are answered with
// what it replies.
//
// The emulation keeps what the kernel keeps per open file of the node: its
// own list of URBs and its own claim of interface 0. Several files, of one
// process or of several (a child's requests come back to this process over
// umockdev's socket), can have the brick open at once, and meet as they
// would on a real kernel: a second claim is refused with EBUSY, and a USB
// reset by one file takes the interface from the file that held it.
//
// The ioctl handler runs on umockdev's worker thread; every method here takes
// the lock that the handler holds.
#pragma once

#include "driver/sim_brick.h"
#include "driver/sim_scenario.h"

#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usbtest {

using Bytes = std::vector<uint8_t>;

struct EmulatedBusOptions {
    bool withNxt = true;    // the brick, 0694:0002
    bool withSamba = false;  // a brick in firmware-update mode, 03EB:6124
};

// The device number the brick has when it first appears on bus 1; each time
// it comes back it gets the next one, as a real re-plug does.
constexpr int kFirstNxtDeviceNumber = 5;

class EmulatedBrick {
public:
    // Creates the testbed with `brick` behind it; check Ready() before use.
    // Create it before the process's first libusb_init and destroy it after
    // every libusb context is closed: libusb scans sysfs at init. The brick
    // is put on the bus when it is on its own bus now (FollowBrick puts it
    // there later otherwise).
    EmulatedBrick(std::shared_ptr<nxtdriver::SimBrick> brick, EmulatedBusOptions options = {});
    ~EmulatedBrick();
    EmulatedBrick(const EmulatedBrick&) = delete;
    EmulatedBrick& operator=(const EmulatedBrick&) = delete;

    // True when the testbed and the devices are in place and the process is
    // in umockdev's mock environment.
    bool Ready() const { return ready_; }

    // Makes the bus follow the brick model: a brick that has left its bus
    // (unplugged, re-plugged, switched off) leaves sysfs, and one that is on
    // it again appears as a new device, at the next device number. Call it
    // from the thread that owns the bus, never from a request: adding and
    // removing devices sends uevents that libusb answers with requests.
    void FollowBrick();

    // A reply the next bus reset does not clear: it waits in the IN endpoint
    // after the reset, as one from a command sent just before it would.
    void LeaveStaleReplyAfterReset(Bytes reply);
    // The next reply is held back until the read waiting for it gives up, and
    // is then left in the IN endpoint: a reply that came just too late.
    void HoldNextReplyUntilReadTimesOut();
    // The brick is pulled out while the next IN transfer waits: that transfer
    // ends as the kernel ends it on a disconnect, and every later request
    // fails with ENODEV. The sysfs entry goes with RemoveUnpluggedBrick, and
    // the brick stays out.
    void UnplugDuringNextRead();
    void RemoveUnpluggedBrick();
    // True once the brick has been pulled out, by a test or by the brick
    // model leaving the bus, until it is on the bus again.
    bool Unplugged() const;
    // The brick's device number on bus 1 now; 0 while it is off the bus.
    int DeviceNumber() const;

    // What the host did, for the tests.
    std::vector<Bytes> Written() const;           // OUT telegrams the brick took, in order
    int Resets() const;
    int ClaimedInterfaceCount();                  // 1 while some open file holds interface 0
    int RefusedClaims() const;                    // claims answered EBUSY
    int ConfigurationSet() const;                 // last SETCONFIGURATION, -1 if none
    int DiscardedReads() const;                   // IN transfers the host gave up
    int DiscardedWrites() const;                  // OUT transfers NAKed until the host gave up
    int PendingReplies() const;                   // replies not read yet, held ones included
    std::vector<unsigned long> UnhandledRequests() const;
    int SambaRequests() const;                    // ioctls that reached the SAM-BA device

    // The usbfs emulation; public for the C callbacks only.
    struct Plugging;
    gboolean HandleIoctl(Plugging* plugging, UMockdevIoctlClient* client);
    gboolean HandleSambaIoctl(UMockdevIoctlClient* client);

private:
    struct Urb {
        UMockdevIoctlData* urb;     // our reference to umockdev's copy of the URB
        UMockdevIoctlData* buffer;  // its data buffer, resolved
        UMockdevIoctlClient* file;  // the open file that submitted it
    };
    // What the kernel keeps per open file of the node.
    struct OpenFile {
        int plugging = 0;           // the device (by its number) the file was opened on
        std::deque<Urb> reapable;   // finished, not yet reaped
    };

    bool AddSamba();
    bool PlugIn(int deviceNumber);
    OpenFile& FileOf(Plugging* plugging, UMockdevIoctlClient* client);
    void ForgetClosedFiles();
    bool BrickStillThere();
    void SubmitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    void SubmitBulkOut(UMockdevIoctlClient* client, Urb pending);
    void ReapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    void DiscardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    void ResetDevice(UMockdevIoctlClient* client);
    int ClaimFor(UMockdevIoctlClient* client);
    void AnswerControl(Urb urb);
    void TakeReplyFromBrick();
    void FillWaitingReads();
    void Disconnect();
    void Complete(Urb urb, int status);
    void Release(Urb urb);

    mutable std::mutex mutex_;
    std::shared_ptr<nxtdriver::SimBrick> brick_;
    UMockdevTestbed* testbed_ = nullptr;
    std::vector<std::unique_ptr<Plugging>> pluggings_;  // every device the brick has been, the live one last
    UMockdevIoctlBase* sambaHandler_ = nullptr;
    bool ready_ = false;
    bool withNxt_ = true;

    int deviceNumber_ = 0;      // of the live plugging; 0: none
    bool inSysfs_ = false;      // the brick's sysfs entry is there
    bool pulledByTest_ = false;
    uint32_t session_ = 0;      // the brick model's USB session the live plugging belongs to
    bool unplugged_ = false;

    std::map<UMockdevIoctlClient*, OpenFile> files_;
    UMockdevIoctlClient* claimHolder_ = nullptr;  // the file that holds interface 0

    // The brick's one IN endpoint, which reads of every file wait on in the
    // order they were submitted.
    std::deque<Bytes> inEndpoint_;  // replies the host has not read yet
    std::deque<Urb> waitingReads_;
    // A frozen brick takes two OUT packets into its receive banks, then NAKs:
    // later writes, and every control request, wait until the host gives up.
    bool frozen_ = false;
    int frozenPacketsTaken_ = 0;
    std::deque<Urb> nakedUrbs_;

    Bytes staleAfterReset_;
    bool holdNextReply_ = false;
    Bytes heldReply_;
    bool unplugDuringRead_ = false;

    std::vector<Bytes> written_;
    int resets_ = 0;
    int refusedClaims_ = 0;
    int configuration_ = -1;
    int discardedReads_ = 0;
    int discardedWrites_ = 0;
    std::vector<unsigned long> unhandled_;
    int sambaRequests_ = 0;
};

// Whether umockdev can emulate devices in this process (run under
// umockdev-wrapper). Asks with a throw-away testbed: the answer is cached by
// umockdev for the whole process, and it is only right while a testbed
// exists.
bool MockEnvironmentAvailable();

// The simulated brick of `scenario` (and, when asked, the device on its port
// 1), made by the simulation and taken from it again at once, so that a
// search in this process finds the brick only on the emulated bus. Null
// when the scenario has no brick.
std::shared_ptr<nxtdriver::SimBrick> ScenarioBrick(const nxtdriver::SimScenario& scenario,
                                                   nxtdriver::SimDevice** device = nullptr);

}  // namespace usbtest
