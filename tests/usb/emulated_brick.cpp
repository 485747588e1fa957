// The usbfs emulation behind EmulatedBrick. libusb's Linux backend drives a
// device through a handful of ioctls on /dev/bus/usb/BBB/DDD: it submits
// URBs, polls for finished ones with REAPURBNDELAY, and cancels one with
// DISCARDURB when its timeout runs out. Each open file of the node is one
// umockdev client, and the emulation keeps per file what the kernel keeps:
// the URBs finished but not yet reaped, and whether it holds interface 0.
// Reads of every file wait on the brick's one IN endpoint.
#include "tests/usb/emulated_brick.h"

#include "driver/simulator.h"
#include "driver/status_codes.h"

// <linux/usbdevice_fs.h> uses the _IO* macros without including them.
#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace usbtest {

namespace {

const char kNxtSysPath[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
const char kSambaNode[] = "/dev/bus/usb/001/004";

// The brick's endpoints and packet size as its firmware reports them, kept
// here rather than taken from the USB backend, so that a wrong endpoint in
// the backend fails the tests instead of agreeing with itself.
constexpr unsigned char kBulkOut = 0x01;
constexpr unsigned char kBulkIn = 0x82;
constexpr size_t kPacketSize = 64;
constexpr unsigned kInterface = 0;

// A hung brick's USB controller has two receive banks, which only its main
// loop empties.
constexpr int kFrozenReceiveBanks = 2;

// The root hub, so the brick has a parent and a port as on a real bus.
const char kRootHub[] =
    "P: /devices/pci0000:00/0000:00:14.0/usb1\n"
    "N: bus/usb/001/001\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
    "E: DEVNAME=/dev/bus/usb/001/001\nE: BUSNUM=001\nE: DEVNUM=001\nE: PRODUCT=1d6b/2/0\n"
    "A: busnum=1\nA: devnum=1\nA: speed=480\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n"
    "A: idVendor=1d6b\nA: idProduct=0002\n"
    "H: descriptors=12010002090001406B1D020000000000000109021900010100E000"
    "0904000001090000000705810304000C\n";

// Device descriptor (bcdUSB 2.00, EP0 8 bytes, 0694:0002, serial string 1,
// one configuration), then configuration 1 of 32 bytes in all: self-powered,
// interface 0 of class 0xFF with bulk OUT 0x01 and bulk IN 0x82 of 64 bytes.
const char kNxtDescriptors[] =
    "120100020000000894060200000000000101"
    "09022000010100C000"
    "0904000002FFFFFF00"
    "07050102400000"
    "07058202400000";

// The brick's sysfs entry at device number `number`, with its serial number.
std::string NxtEntry(int number, const std::string& serial)
{
    char devnum[8];
    std::snprintf(devnum, sizeof devnum, "%03d", number);
    return std::string("P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\n") + "N: bus/usb/001/" + devnum + "\n" +
           "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" + "E: DEVNAME=/dev/bus/usb/001/" + devnum +
           "\nE: BUSNUM=001\nE: DEVNUM=" + devnum + "\nE: PRODUCT=694/2/0\n" + "A: busnum=1\nA: devnum=" +
           std::to_string(number) + "\nA: speed=12\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n" +
           "A: idVendor=0694\nA: idProduct=0002\nA: serial=" + serial + "\n" + "H: descriptors=" + kNxtDescriptors +
           "\n";
}

std::string NxtNode(int number)
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", number);
    return node;
}

// The same brick after it dropped into its boot ROM: Atmel's IDs. Its own
// descriptors describe a CDC device; the shape matters less than the IDs.
const char kSamba[] =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\n"
    "N: bus/usb/001/004\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
    "E: DEVNAME=/dev/bus/usb/001/004\nE: BUSNUM=001\nE: DEVNUM=004\nE: PRODUCT=3eb/6124/110\n"
    "A: busnum=1\nA: devnum=4\nA: speed=12\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n"
    "A: idVendor=03eb\nA: idProduct=6124\n"
    "H: descriptors=1201000202000008EB032461100100000001"
    "09022000010100C000090400000202000000"
    "0705010240000007058202400000\n";

usbdevfs_urb* UrbOf(UMockdevIoctlData* data)
{
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

// A USB string descriptor: length, type 3, then UTF-16LE text.
Bytes StringDescriptor(const std::string& text)
{
    Bytes descriptor = {0, 3};
    for (char c : text) {
        descriptor.push_back(static_cast<uint8_t>(c));
        descriptor.push_back(0);
    }
    descriptor[0] = static_cast<uint8_t>(descriptor.size());
    return descriptor;
}

gboolean OnSambaIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    return static_cast<EmulatedBrick*>(self)->HandleSambaIoctl(client);
}

}  // namespace

// One appearance of the brick on the bus: its device node and the handler
// on it. A file opened on an earlier one keeps reaching its handler, which
// answers as the kernel does for a device that is gone.
struct EmulatedBrick::Plugging {
    EmulatedBrick* bus;
    int number;
    std::string node;
    UMockdevIoctlBase* handler;
};

namespace {

gboolean OnNxtIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer plugging)
{
    auto* p = static_cast<EmulatedBrick::Plugging*>(plugging);
    return p->bus->HandleIoctl(p, client);
}

}  // namespace

bool MockEnvironmentAvailable()
{
    UMockdevTestbed* probe = umockdev_testbed_new();
    bool mocked = umockdev_in_mock_environment();
    g_object_unref(probe);
    return mocked;
}

std::shared_ptr<nxtdriver::SimBrick> ScenarioBrick(const nxtdriver::SimScenario& scenario, nxtdriver::SimDevice** device)
{
    nxtdriver::InstallSimulation(scenario);
    std::shared_ptr<nxtdriver::SimBrick> brick = nxtdriver::SimulatedBrick();
    if (device != nullptr)
        *device = nxtdriver::SimulatedDevice();
    nxtdriver::RemoveSimulation();
    return brick;
}

EmulatedBrick::EmulatedBrick(std::shared_ptr<nxtdriver::SimBrick> brick, EmulatedBusOptions options)
    : brick_(std::move(brick)), withNxt_(options.withNxt && brick_ != nullptr)
{
    testbed_ = umockdev_testbed_new();
    if (testbed_ == nullptr || !umockdev_in_mock_environment())
        return;
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, kRootHub, &error)) {
        g_error_free(error);
        return;
    }
    if (options.withSamba && !AddSamba())
        return;
    if (withNxt_ && brick_->OnBus() && !PlugIn(kFirstNxtDeviceNumber))
        return;
    ready_ = true;
}

bool EmulatedBrick::AddSamba()
{
    GError* error = nullptr;
    // The handler goes on the node before the device appears: a hotplug
    // listener may open the node as soon as the "add" event is out.
    sambaHandler_ = umockdev_ioctl_base_new();
    g_signal_connect(sambaHandler_, "handle-ioctl", G_CALLBACK(OnSambaIoctl), this);
    if (!umockdev_testbed_attach_ioctl(testbed_, kSambaNode, sambaHandler_, &error)
        || !umockdev_testbed_add_from_string(testbed_, kSamba, &error)) {
        g_error_free(error);
        return false;
    }
    return true;
}

bool EmulatedBrick::PlugIn(int deviceNumber)
{
    auto plugging = std::make_unique<Plugging>(Plugging{this, deviceNumber, NxtNode(deviceNumber), nullptr});
    plugging->handler = umockdev_ioctl_base_new();
    g_signal_connect(plugging->handler, "handle-ioctl", G_CALLBACK(OnNxtIoctl), plugging.get());
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, plugging->node.c_str(), plugging->handler, &error)) {
        g_error_free(error);
        g_object_unref(plugging->handler);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pluggings_.push_back(std::move(plugging));
        deviceNumber_ = deviceNumber;
        session_ = brick_->UsbSession();
        unplugged_ = false;
        frozen_ = false;
        frozenPacketsTaken_ = 0;
        inEndpoint_.clear();
    }
    // A new appearance starts with empty endpoints, as after a bus reset.
    brick_->ResetUsb();
    const std::string entry = NxtEntry(deviceNumber, brick_->UsbSerial());
    if (!umockdev_testbed_add_from_string(testbed_, entry.c_str(), &error)) {
        g_error_free(error);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    inSysfs_ = true;
    return true;
}

EmulatedBrick::~EmulatedBrick()
{
    if (testbed_ != nullptr) {
        // Detaching stops the worker from calling back into this object.
        for (const std::unique_ptr<Plugging>& plugging : pluggings_)
            umockdev_testbed_detach_ioctl(testbed_, plugging->node.c_str(), nullptr);
        if (sambaHandler_ != nullptr)
            umockdev_testbed_detach_ioctl(testbed_, kSambaNode, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Urb& urb : waitingReads_)
            Release(urb);
        for (Urb& urb : nakedUrbs_)
            Release(urb);
        for (auto& file : files_) {
            for (Urb& urb : file.second.reapable)
                Release(urb);
            g_object_unref(file.first);
        }
        waitingReads_.clear();
        nakedUrbs_.clear();
        files_.clear();
    }
    for (const std::unique_ptr<Plugging>& plugging : pluggings_)
        g_object_unref(plugging->handler);
    if (sambaHandler_ != nullptr)
        g_object_unref(sambaHandler_);
    if (testbed_ != nullptr)
        g_object_unref(testbed_);
}

void EmulatedBrick::FollowBrick()
{
    if (!ready_ || !withNxt_)
        return;
    bool remove = false;
    bool add = false;
    int next = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (deviceNumber_ != 0 && !unplugged_ && !BrickStillThere())
            Disconnect();
        remove = inSysfs_ && unplugged_;
        add = !pulledByTest_ && (!inSysfs_ || remove) && (unplugged_ || deviceNumber_ == 0);
        next = pluggings_.empty() ? kFirstNxtDeviceNumber : pluggings_.back()->number + 1;
    }
    if (remove) {
        // Outside the lock: removing sends a uevent that libusb's hotplug
        // thread may answer with requests of its own.
        umockdev_testbed_remove_device(testbed_, kNxtSysPath);
        std::lock_guard<std::mutex> lock(mutex_);
        inSysfs_ = false;
        deviceNumber_ = 0;
    }
    if (add && brick_->OnBus())
        PlugIn(next);
}

void EmulatedBrick::LeaveStaleReplyAfterReset(Bytes reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    staleAfterReset_ = std::move(reply);
}

void EmulatedBrick::HoldNextReplyUntilReadTimesOut()
{
    std::lock_guard<std::mutex> lock(mutex_);
    holdNextReply_ = true;
}

void EmulatedBrick::UnplugDuringNextRead()
{
    std::lock_guard<std::mutex> lock(mutex_);
    unplugDuringRead_ = true;
}

void EmulatedBrick::RemoveUnpluggedBrick()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inSysfs_)
            return;
        Disconnect();
        inSysfs_ = false;
        deviceNumber_ = 0;
        pulledByTest_ = true;
    }
    umockdev_testbed_remove_device(testbed_, kNxtSysPath);
}

bool EmulatedBrick::Unplugged() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unplugged_;
}

int EmulatedBrick::DeviceNumber() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unplugged_ ? 0 : deviceNumber_;
}

std::vector<Bytes> EmulatedBrick::Written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

int EmulatedBrick::Resets() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resets_;
}

int EmulatedBrick::ClaimedInterfaceCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ForgetClosedFiles();
    return claimHolder_ != nullptr ? 1 : 0;
}

int EmulatedBrick::RefusedClaims() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return refusedClaims_;
}

int EmulatedBrick::ConfigurationSet() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return configuration_;
}

int EmulatedBrick::DiscardedReads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return discardedReads_;
}

int EmulatedBrick::DiscardedWrites() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return discardedWrites_;
}

int EmulatedBrick::PendingReplies() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(inEndpoint_.size()) + (heldReply_.empty() ? 0 : 1);
}

std::vector<unsigned long> EmulatedBrick::UnhandledRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unhandled_;
}

int EmulatedBrick::SambaRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sambaRequests_;
}

gboolean EmulatedBrick::HandleSambaIoctl(UMockdevIoctlClient* client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++sambaRequests_;
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
}

EmulatedBrick::OpenFile& EmulatedBrick::FileOf(Plugging* plugging, UMockdevIoctlClient* client)
{
    auto found = files_.find(client);
    if (found != files_.end())
        return found->second;
    // Held, so that the address cannot be reused for another file while
    // this one is known.
    OpenFile& file = files_[client];
    g_object_ref(client);
    file.plugging = plugging->number;
    return file;
}

bool EmulatedBrick::BrickStillThere()
{
    // The brick model decides when it leaves its bus (a fault, a re-plug, its
    // sleep timer); a connection of an earlier appearance never comes back.
    return brick_->OnBus() && brick_->UsbSession() == session_;
}

void EmulatedBrick::ForgetClosedFiles()
{
    // Closing a file, as the kernel handles it: its claim is released and
    // its URBs are thrown away. umockdev tells a closed file by its client
    // no longer being connected.
    for (auto file = files_.begin(); file != files_.end();) {
        UMockdevIoctlClient* client = file->first;
        if (umockdev_ioctl_client_get_connected(client)) {
            ++file;
            continue;
        }
        if (claimHolder_ == client)
            claimHolder_ = nullptr;
        for (std::deque<Urb>* list : {&waitingReads_, &nakedUrbs_}) {
            for (auto it = list->begin(); it != list->end();) {
                if (it->file != client) {
                    ++it;
                    continue;
                }
                Release(*it);
                it = list->erase(it);
            }
        }
        for (Urb& urb : file->second.reapable)
            Release(urb);
        file = files_.erase(file);
        g_object_unref(client);
    }
}

gboolean EmulatedBrick::HandleIoctl(Plugging* plugging, UMockdevIoctlClient* client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    ForgetClosedFiles();
    OpenFile& file = FileOf(plugging, client);

    if (file.plugging == deviceNumber_ && !unplugged_ && !BrickStillThere())
        Disconnect();
    // After a disconnect the kernel still hands out URBs that finished, then
    // fails everything with ENODEV; so it does for a file of an earlier
    // appearance of the brick.
    const bool gone = unplugged_ || file.plugging != deviceNumber_;
    if (gone && !(request == USBDEVFS_REAPURBNDELAY && !file.reapable.empty())) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* capabilities = umockdev_ioctl_data_resolve(argument, 0, sizeof(uint32_t), nullptr);
        uint32_t value = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION
                         | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        std::memcpy(capabilities->data, &value, sizeof value);
        umockdev_ioctl_data_unref(capabilities);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
        // No kernel driver is bound to the brick: nothing to name or detach.
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return TRUE;
    case USBDEVFS_RESET:
        ResetDevice(client);
        return TRUE;
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData* number = umockdev_ioctl_data_resolve(argument, 0, sizeof(unsigned int), nullptr);
        unsigned int value = 0;
        std::memcpy(&value, number->data, sizeof value);
        umockdev_ioctl_data_unref(number);
        int error = 0;
        if (request == USBDEVFS_SETCONFIGURATION) {
            // The kernel refuses to set a configuration while any of its
            // interfaces is claimed.
            if (claimHolder_ != nullptr)
                error = EBUSY;
            else
                configuration_ = static_cast<int>(value);
        } else if (value != kInterface) {
            error = EINVAL;  // the brick has interface 0 only
        } else if (request == USBDEVFS_CLAIMINTERFACE) {
            error = ClaimFor(client);
        } else if (claimHolder_ == client) {
            claimHolder_ = nullptr;
        } else {
            error = EINVAL;  // released without being held
        }
        umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
        return TRUE;
    }
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_SUBMITURB:
        SubmitUrb(client, argument);
        return TRUE;
    case USBDEVFS_REAPURBNDELAY:
        ReapUrb(client, argument);
        return TRUE;
    case USBDEVFS_DISCARDURB:
        DiscardUrb(client, argument);
        return TRUE;
    default:
        // umockdev answers ENOTTY; the tests check that nothing ends here.
        unhandled_.push_back(request);
        return FALSE;
    }
}

int EmulatedBrick::ClaimFor(UMockdevIoctlClient* client)
{
    if (claimHolder_ != nullptr && claimHolder_ != client) {
        ++refusedClaims_;
        return EBUSY;
    }
    claimHolder_ = client;
    return 0;
}

void EmulatedBrick::ResetDevice(UMockdevIoctlClient* client)
{
    ++resets_;
    if (frozen_) {
        // The reset itself goes out, but the brick answers none of the
        // control requests that bring it back.
        umockdev_ioctl_client_complete(client, -1, ETIMEDOUT);
        return;
    }
    // The kernel unbinds every claim of the device's interfaces for the
    // reset and binds none again: the file that held the brick loses it, and
    // its waiting transfers end.
    claimHolder_ = nullptr;
    for (Urb& urb : waitingReads_)
        Complete(urb, -ENOENT);
    waitingReads_.clear();
    // A bus reset flushes the brick's endpoints.
    inEndpoint_.clear();
    heldReply_.clear();
    brick_->ResetUsb();
    if (!staleAfterReset_.empty()) {
        inEndpoint_.push_back(staleAfterReset_);
        staleAfterReset_.clear();
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedBrick::SubmitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument)
{
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_urb), nullptr);
    usbdevfs_urb* urb = UrbOf(urbData);
    if (urb->buffer_length < 0) {
        umockdev_ioctl_data_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                            static_cast<gsize>(urb->buffer_length), nullptr);
    Urb pending{urbData, buffer, client};

    const bool bulk = urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint == kBulkOut || urb->endpoint == kBulkIn);
    if (bulk) {
        // A transfer on the interface's endpoints needs its claim; the
        // kernel claims it on the file's behalf when nobody holds it.
        const int error = ClaimFor(client);
        if (error != 0) {
            Release(pending);
            umockdev_ioctl_client_complete(client, -1, error);
            return;
        }
    }

    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->endpoint == 0) {
        if (frozen_)
            nakedUrbs_.push_back(pending);  // served from the hung main loop: never
        else
            AnswerControl(pending);
    } else if (bulk && urb->endpoint == kBulkOut) {
        SubmitBulkOut(client, pending);
        if (unplugged_) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
    } else if (bulk) {
        waitingReads_.push_back(pending);
        if (unplugDuringRead_) {
            unplugDuringRead_ = false;
            Disconnect();
        } else {
            FillWaitingReads();
        }
    } else {
        Release(pending);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedBrick::SubmitBulkOut(UMockdevIoctlClient*, Urb pending)
{
    usbdevfs_urb* urb = UrbOf(pending.urb);
    if (frozen_) {
        if (frozenPacketsTaken_ >= kFrozenReceiveBanks) {
            nakedUrbs_.push_back(pending);  // NAKed until the host gives up
            return;
        }
        ++frozenPacketsTaken_;
        urb->actual_length = urb->buffer_length;
        Complete(pending, 0);
        return;
    }
    Bytes telegram(pending.buffer->data, pending.buffer->data + urb->buffer_length);
    const int taken = brick_->Receive(telegram.data(), telegram.size(), session_);
    if (taken == nxtdriver::kStatusDeviceGone) {
        // The brick model left the bus (a scenario's fault): from here on the
        // device is gone, as after a real unplug.
        Release(pending);
        Disconnect();
        return;
    }
    if (taken == nxtdriver::kStatusTimeout) {
        // Its firmware has hung: this packet is the first that lands in a
        // receive bank nobody empties.
        frozen_ = true;
        frozenPacketsTaken_ = 1;
    } else {
        written_.push_back(telegram);
        TakeReplyFromBrick();
    }
    urb->actual_length = urb->buffer_length;
    Complete(pending, 0);
}

void EmulatedBrick::ReapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument)
{
    std::deque<Urb>& reapable = files_[client].reapable;
    if (reapable.empty()) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    Urb done = reapable.front();
    reapable.pop_front();
    // umockdev writes the URB and its buffer back into the client's memory
    // and stores the client's own URB address in the client's pointer.
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(argument, 0, sizeof(void*), nullptr);
    umockdev_ioctl_data_set_ptr(slot, 0, done.urb);
    umockdev_ioctl_data_unref(slot);
    Release(done);
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedBrick::DiscardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument)
{
    // The argument is the client's URB address itself; only the file's own
    // URBs can be found by it.
    unsigned long address = 0;
    std::memcpy(&address, argument->data, std::min(sizeof address, static_cast<size_t>(argument->data_len)));
    for (std::deque<Urb>* list : {&waitingReads_, &nakedUrbs_}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->file != client || it->urb->client_addr != address)
                continue;
            Urb cancelled = *it;
            list->erase(it);
            if (list == &waitingReads_) {
                ++discardedReads_;
                // A reply held back arrives now, too late for the read that
                // gave up.
                if (!heldReply_.empty()) {
                    inEndpoint_.push_back(heldReply_);
                    heldReply_.clear();
                }
            } else if (UrbOf(cancelled.urb)->endpoint == kBulkOut) {
                ++discardedWrites_;
            }
            Complete(cancelled, -ENOENT);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}

void EmulatedBrick::AnswerControl(Urb pending)
{
    usbdevfs_urb* urb = UrbOf(pending.urb);
    uint8_t* buffer = pending.buffer->data;
    if (urb->buffer_length < 8) {
        Complete(pending, -EPIPE);
        return;
    }
    const uint8_t requestType = buffer[0];
    const uint8_t request = buffer[1];
    const uint8_t descriptorIndex = buffer[2];
    const uint8_t descriptorType = buffer[3];
    const size_t wanted = buffer[6] | (buffer[7] << 8);

    Bytes answer;
    if (requestType == 0x80 && request == 0x06 && descriptorType == 0x03) {
        if (descriptorIndex == 0)
            answer = {4, 3, 0x09, 0x04};  // one language: US English
        else if (descriptorIndex == 1)
            answer = StringDescriptor(brick_->UsbSerial());
    }
    if (answer.empty()) {
        Complete(pending, -EPIPE);  // a stall, as the brick answers what it does not know
        return;
    }
    size_t room = static_cast<size_t>(urb->buffer_length) - 8;
    size_t length = std::min({answer.size(), wanted, room});
    std::memcpy(buffer + 8, answer.data(), length);
    urb->actual_length = static_cast<int>(length);
    Complete(pending, 0);
}

void EmulatedBrick::TakeReplyFromBrick()
{
    uint8_t reply[kPacketSize];
    int length = brick_->TakeReply(reply, sizeof reply, session_);
    if (length <= 0)
        return;  // a telegram with the no-reply bit, or one the brick ignores
    Bytes packet(reply, reply + length);
    if (holdNextReply_) {
        holdNextReply_ = false;
        heldReply_ = packet;
        return;
    }
    inEndpoint_.push_back(packet);
    FillWaitingReads();
}

void EmulatedBrick::FillWaitingReads()
{
    while (!waitingReads_.empty() && !inEndpoint_.empty()) {
        Urb read = waitingReads_.front();
        waitingReads_.pop_front();
        Bytes packet = inEndpoint_.front();
        inEndpoint_.pop_front();
        usbdevfs_urb* urb = UrbOf(read.urb);
        if (packet.size() > static_cast<size_t>(urb->buffer_length)) {
            Complete(read, -EOVERFLOW);
            continue;
        }
        std::memcpy(read.buffer->data, packet.data(), packet.size());
        urb->actual_length = static_cast<int>(packet.size());
        Complete(read, 0);
    }
}

void EmulatedBrick::Disconnect()
{
    // The kernel ends every pending URB of a vanished device this way; the
    // claims go with the device.
    unplugged_ = true;
    claimHolder_ = nullptr;
    for (Urb& waiting : waitingReads_)
        Complete(waiting, -ESHUTDOWN);
    for (Urb& waiting : nakedUrbs_)
        Complete(waiting, -ESHUTDOWN);
    waitingReads_.clear();
    nakedUrbs_.clear();
    inEndpoint_.clear();
    heldReply_.clear();
}

void EmulatedBrick::Complete(Urb urb, int status)
{
    UrbOf(urb.urb)->status = status;
    files_[urb.file].reapable.push_back(urb);
}

void EmulatedBrick::Release(Urb urb)
{
    umockdev_ioctl_data_unref(urb.buffer);
    umockdev_ioctl_data_unref(urb.urb);
}

}  // namespace usbtest
