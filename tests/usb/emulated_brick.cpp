// The usbfs emulation behind EmulatedBrick. libusb's Linux backend drives a
// device through a handful of ioctls on /dev/bus/usb/BBB/DDD: it submits
// URBs, polls for finished ones with REAPURBNDELAY, and cancels one with
// DISCARDURB when its timeout runs out. The emulation keeps two lists, as the
// kernel does: reads waiting for data, and URBs finished but not yet reaped.
#include "tests/usb/emulated_brick.h"

#include "driver/status_codes.h"

// <linux/usbdevice_fs.h> uses the _IO* macros without including them.
#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace usbtest {

namespace {

const char kBusPath[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
const char kNxtSysPath[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
const char kNxtNode[] = "/dev/bus/usb/001/005";
const char kSambaNode[] = "/dev/bus/usb/001/004";
const char kSerial[] = "001653AABBCC";

// The brick's endpoints and packet size as its firmware reports them, kept
// here rather than taken from the USB backend, so that a wrong endpoint in
// the backend fails the tests instead of agreeing with itself.
constexpr unsigned char kBulkOut = 0x01;
constexpr unsigned char kBulkIn = 0x82;
constexpr size_t kPacketSize = 64;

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
// one configuration), then configuration 1: self-powered, interface 0 of
// class 0xFF with bulk OUT 0x01 and bulk IN 0x82 of 64 bytes.
const char kNxt[] =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\n"
    "N: bus/usb/001/005\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
    "E: DEVNAME=/dev/bus/usb/001/005\nE: BUSNUM=001\nE: DEVNUM=005\nE: PRODUCT=694/2/0\n"
    "A: busnum=1\nA: devnum=5\nA: speed=12\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n"
    "A: idVendor=0694\nA: idProduct=0002\nA: serial=001653AABBCC\n"
    "H: descriptors=120100020000000894060200000000000101"
    "09022000010100C0000904000002FFFFFF00070501024000000705820240000000\n";

// The same brick after it dropped into its boot ROM: Atmel's IDs. Its own
// descriptors describe a CDC device; the shape matters less than the IDs.
const char kSamba[] =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\n"
    "N: bus/usb/001/004\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
    "E: DEVNAME=/dev/bus/usb/001/004\nE: BUSNUM=001\nE: DEVNUM=004\nE: PRODUCT=3eb/6124/110\n"
    "A: busnum=1\nA: devnum=4\nA: speed=12\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n"
    "A: idVendor=03eb\nA: idProduct=6124\n"
    "H: descriptors=1201000202000008EB03246110010000000109022000010100C000"
    "090400000202000000070501024000000705820240000000\n";

gboolean OnNxtIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    return static_cast<EmulatedBrick*>(self)->HandleIoctl(client);
}

gboolean OnSambaIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    return static_cast<EmulatedBrick*>(self)->HandleSambaIoctl(client);
}

usbdevfs_urb* UrbOf(UMockdevIoctlData* data)
{
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

// A USB string descriptor: length, type 3, then UTF-16LE text.
Bytes StringDescriptor(const char* text)
{
    Bytes descriptor = {0, 3};
    for (const char* c = text; *c != '\0'; ++c) {
        descriptor.push_back(static_cast<uint8_t>(*c));
        descriptor.push_back(0);
    }
    descriptor[0] = static_cast<uint8_t>(descriptor.size());
    return descriptor;
}

}  // namespace

bool MockEnvironmentAvailable()
{
    UMockdevTestbed* probe = umockdev_testbed_new();
    bool mocked = umockdev_in_mock_environment();
    g_object_unref(probe);
    return mocked;
}

EmulatedBrick::EmulatedBrick(std::unique_ptr<nxtdriver::Transport> brickSide, EmulatedBusOptions options)
    : brickSide_(std::move(brickSide))
{
    testbed_ = umockdev_testbed_new();
    if (testbed_ == nullptr || !umockdev_in_mock_environment())
        return;
    ready_ = AddDevices(options);
}

bool EmulatedBrick::AddDevices(const EmulatedBusOptions& options)
{
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, kRootHub, &error)) {
        g_error_free(error);
        return false;
    }
    // The handler goes on the node before the device appears: a hotplug
    // listener may open the node as soon as the "add" event is out.
    if (options.withSamba) {
        sambaHandler_ = umockdev_ioctl_base_new();
        g_signal_connect(sambaHandler_, "handle-ioctl", G_CALLBACK(OnSambaIoctl), this);
        if (!umockdev_testbed_attach_ioctl(testbed_, kSambaNode, sambaHandler_, &error)
            || !umockdev_testbed_add_from_string(testbed_, kSamba, &error)) {
            g_error_free(error);
            return false;
        }
    }
    if (options.withNxt) {
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(OnNxtIoctl), this);
        if (!umockdev_testbed_attach_ioctl(testbed_, kNxtNode, handler_, &error)
            || !umockdev_testbed_add_from_string(testbed_, kNxt, &error)) {
            g_error_free(error);
            return false;
        }
        nxtOnBus_ = true;
    }
    return true;
}

EmulatedBrick::~EmulatedBrick()
{
    if (testbed_ != nullptr) {
        // Detaching stops the worker from calling back into this object.
        if (handler_ != nullptr)
            umockdev_testbed_detach_ioctl(testbed_, kNxtNode, nullptr);
        if (sambaHandler_ != nullptr)
            umockdev_testbed_detach_ioctl(testbed_, kSambaNode, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Urb& urb : waitingReads_)
            Release(urb);
        for (Urb& urb : reapable_)
            Release(urb);
        waitingReads_.clear();
        reapable_.clear();
    }
    if (handler_ != nullptr)
        g_object_unref(handler_);
    if (sambaHandler_ != nullptr)
        g_object_unref(sambaHandler_);
    if (testbed_ != nullptr)
        g_object_unref(testbed_);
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
        if (!nxtOnBus_)
            return;
        nxtOnBus_ = false;
        unplugged_ = true;
    }
    // Outside the lock: removing sends a uevent that libusb's hotplug thread
    // may answer with requests of its own.
    umockdev_testbed_remove_device(testbed_, kNxtSysPath);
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

int EmulatedBrick::ClaimedInterfaceCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return claimed_;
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

bool EmulatedBrick::Unplugged() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unplugged_;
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

gboolean EmulatedBrick::HandleIoctl(UMockdevIoctlClient* client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);

    // After a disconnect the kernel still hands out URBs that finished, then
    // fails everything with ENODEV.
    if (unplugged_ && !(request == USBDEVFS_REAPURBNDELAY && !reapable_.empty())) {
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
        ++resets_;
        // A bus reset flushes the brick's endpoints.
        for (Urb& urb : waitingReads_)
            Complete(urb, -ENOENT);
        waitingReads_.clear();
        inEndpoint_.clear();
        heldReply_.clear();
        brickSide_->Drain();
        if (!staleAfterReset_.empty()) {
            inEndpoint_.push_back(staleAfterReset_);
            staleAfterReset_.clear();
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData* number = umockdev_ioctl_data_resolve(argument, 0, sizeof(unsigned int), nullptr);
        unsigned int value = 0;
        std::memcpy(&value, number->data, sizeof value);
        umockdev_ioctl_data_unref(number);
        if (request == USBDEVFS_SETCONFIGURATION) {
            configuration_ = static_cast<int>(value);
        } else if (value != 0) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);  // the brick has interface 0 only
            return TRUE;
        } else {
            claimed_ += request == USBDEVFS_CLAIMINTERFACE ? 1 : -1;
        }
        umockdev_ioctl_client_complete(client, 0, 0);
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
    Urb pending{urbData, buffer};

    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->endpoint == 0) {
        AnswerControl(pending);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == kBulkOut) {
        Bytes telegram(buffer->data, buffer->data + urb->buffer_length);
        written_.push_back(telegram);
        if (brickSide_->Write(telegram.data(), telegram.size()) == nxtdriver::kStatusDeviceGone) {
            // The brick model left the bus (a scenario's fault): from here on
            // the device is gone, as after a real unplug.
            Release(pending);
            Disconnect();
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
        TakeReplyFromBrick();
        urb->actual_length = urb->buffer_length;
        Complete(pending, 0);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == kBulkIn) {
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

void EmulatedBrick::ReapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* argument)
{
    if (reapable_.empty()) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    Urb done = reapable_.front();
    reapable_.pop_front();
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
    // The argument is the client's URB address itself.
    unsigned long address = 0;
    std::memcpy(&address, argument->data, std::min(sizeof address, static_cast<size_t>(argument->data_len)));
    for (auto it = waitingReads_.begin(); it != waitingReads_.end(); ++it) {
        if (it->urb->client_addr != address)
            continue;
        Urb cancelled = *it;
        waitingReads_.erase(it);
        ++discardedReads_;
        Complete(cancelled, -ENOENT);
        // A reply held back arrives now, too late for the read that gave up.
        if (!heldReply_.empty()) {
            inEndpoint_.push_back(heldReply_);
            heldReply_.clear();
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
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
            answer = StringDescriptor(kSerial);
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
    int length = brickSide_->Read(reply, sizeof reply, 0);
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
    // The kernel ends every pending URB of a vanished device this way.
    unplugged_ = true;
    for (Urb& waiting : waitingReads_)
        Complete(waiting, -ESHUTDOWN);
    waitingReads_.clear();
}

void EmulatedBrick::Complete(Urb urb, int status)
{
    UrbOf(urb.urb)->status = status;
    reapable_.push_back(urb);
}

void EmulatedBrick::Release(Urb urb)
{
    umockdev_ioctl_data_unref(urb.buffer);
    umockdev_ioctl_data_unref(urb.urb);
}

}  // namespace usbtest
