// An NXT on an emulated USB bus: a umockdev testbed with the brick's sysfs
// entry and a usbfs emulation on its device node, so the real libusb Linux
// backend finds, opens and claims it and moves bulk transfers through it.
// Bulk OUT data goes to a brick-side Transport (normally the simulated
// brick); IN transfers are answered with what that transport replies.
//
// The ioctl handler runs on umockdev's worker thread; every method here takes
// the lock that the handler holds.
#pragma once

#include "driver/transport.h"

#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace usbtest {

using Bytes = std::vector<uint8_t>;

struct EmulatedBusOptions {
    bool withNxt = true;    // the brick, 0694:0002
    bool withSamba = false;  // a brick in firmware-update mode, 03EB:6124
};

class EmulatedBrick {
public:
    // Creates the testbed; check Ready() before use. Create it before the
    // process's first libusb_init and destroy it after every libusb context
    // is closed: libusb scans sysfs at init.
    EmulatedBrick(std::unique_ptr<nxtdriver::Transport> brickSide, EmulatedBusOptions options = {});
    ~EmulatedBrick();
    EmulatedBrick(const EmulatedBrick&) = delete;
    EmulatedBrick& operator=(const EmulatedBrick&) = delete;

    // True when the testbed and the devices are in place and the process is
    // in umockdev's mock environment.
    bool Ready() const { return ready_; }

    // A reply the next bus reset does not clear: it waits in the IN endpoint
    // after the reset, as one from a command sent just before it would.
    void LeaveStaleReplyAfterReset(Bytes reply);
    // The next reply is held back until the read waiting for it gives up, and
    // is then left in the IN endpoint: a reply that came just too late.
    void HoldNextReplyUntilReadTimesOut();
    // The brick is pulled out while the next IN transfer waits: that transfer
    // ends as the kernel ends it on a disconnect, and every later request
    // fails with ENODEV. The sysfs entry goes with RemoveUnpluggedBrick.
    void UnplugDuringNextRead();
    void RemoveUnpluggedBrick();
    // True once the brick has been pulled out, by a test or by the brick
    // model leaving the bus.
    bool Unplugged() const;

    // What the host did, for the tests.
    std::vector<Bytes> Written() const;           // OUT telegrams in order
    int Resets() const;
    int ClaimedInterfaceCount() const;            // claimed and not released
    int ConfigurationSet() const;                 // last SETCONFIGURATION, -1 if none
    int DiscardedReads() const;                   // IN transfers the host gave up
    int PendingReplies() const;                   // replies not read yet, held ones included
    std::vector<unsigned long> UnhandledRequests() const;
    int SambaRequests() const;                    // ioctls that reached the SAM-BA device

    // The usbfs emulation; public for the C callback only.
    gboolean HandleIoctl(UMockdevIoctlClient* client);
    gboolean HandleSambaIoctl(UMockdevIoctlClient* client);

private:
    struct Urb {
        UMockdevIoctlData* urb;     // our reference to umockdev's copy of the URB
        UMockdevIoctlData* buffer;  // its data buffer, resolved
    };

    bool AddDevices(const EmulatedBusOptions& options);
    void SubmitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    void ReapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    void DiscardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    void AnswerControl(Urb urb);
    void TakeReplyFromBrick();
    void FillWaitingReads();
    void Disconnect();
    void Complete(Urb urb, int status);
    void Release(Urb urb);

    mutable std::mutex mutex_;
    std::unique_ptr<nxtdriver::Transport> brickSide_;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    UMockdevIoctlBase* sambaHandler_ = nullptr;
    bool ready_ = false;
    bool nxtOnBus_ = false;

    std::deque<Bytes> inEndpoint_;  // replies the host has not read yet
    std::deque<Urb> waitingReads_;
    std::deque<Urb> reapable_;
    Bytes staleAfterReset_;
    bool holdNextReply_ = false;
    Bytes heldReply_;
    bool unplugDuringRead_ = false;
    bool unplugged_ = false;

    std::vector<Bytes> written_;
    int resets_ = 0;
    int claimed_ = 0;
    int configuration_ = -1;
    int discardedReads_ = 0;
    std::vector<unsigned long> unhandled_;
    int sambaRequests_ = 0;
};

// Whether umockdev can emulate devices in this process (run under
// umockdev-wrapper). Asks with a throw-away testbed: the answer is cached by
// umockdev for the whole process, and it is only right while a testbed
// exists.
bool MockEnvironmentAvailable();

}  // namespace usbtest
