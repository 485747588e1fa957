// The USB backend: finds the NXTs with libusb-1.0, opens and claims one,
// and moves raw telegrams over its two bulk endpoints. The telegram codec
// above the Transport adds nothing USB-specific: on USB a telegram travels
// as it is, with no length prefix, one bulk transfer each way.
#include "driver/usb_backend.h"

#include "driver/status_codes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nxtdriver {

namespace {

// libusb's error name goes to stderr with the step that failed, so a user
// who runs the program from a terminal sees more than the status text.
void ReportLibusbError(const char* step, int libusbError)
{
    std::fprintf(stderr, "NXT USB: %s: %s\n", step, libusb_error_name(libusbError));
}

// Owns the libusb context; shared by the found location and the open brick,
// because the iterator that holds the location goes away right after the
// brick is opened.
class UsbContext {
public:
    UsbContext(const UsbCalls& calls, libusb_context* context) : calls_(calls), context_(context) {}
    ~UsbContext() { calls_.exit(context_); }
    UsbContext(const UsbContext&) = delete;
    UsbContext& operator=(const UsbContext&) = delete;

    const UsbCalls& Calls() const { return calls_; }
    libusb_context* Get() const { return context_; }

private:
    UsbCalls calls_;
    libusb_context* context_;
};

// The open brick: owns the device handle and the claimed interface. The
// destructor (reached from destroyNXT) hands both back.
class UsbBrick : public Transport {
public:
    UsbBrick(std::shared_ptr<UsbContext> context, libusb_device_handle* handle, const UsbTimeouts& timeouts)
        : context_(std::move(context)), handle_(handle), timeouts_(timeouts)
    {
    }

    ~UsbBrick() override
    {
        const UsbCalls& calls = context_->Calls();
        if (claimed_)
            calls.releaseInterface(handle_, kNxtInterface);  // fails harmlessly once unplugged
        calls.close(handle_);
    }

    UsbBrick(const UsbBrick&) = delete;
    UsbBrick& operator=(const UsbBrick&) = delete;

    // The steps of opening after libusb_open; 0 or a negative status code.
    // Only `takeOver` resets the brick: a reset reaches the brick even while
    // another program has claimed it, and cuts that program off, so a look
    // claims the interface alone, which fails while another program holds
    // it, and leaves the rest to the drain.
    int Prepare(bool takeOver)
    {
        const UsbCalls& calls = context_->Calls();
        // No in-tree kernel driver binds to the NXT, so "nothing to detach" is
        // the normal answer; detaching is only a safety step.
        int result = calls.detachKernelDriver(handle_, kNxtInterface);
        if (result < 0 && result != LIBUSB_ERROR_NOT_FOUND && result != LIBUSB_ERROR_NOT_SUPPORTED)
            return Fail("detach kernel driver", result);
        if (takeOver) {
            // A reset flushes a reply that an earlier program left in the
            // brick's IN endpoint; the brick comes back unconfigured, hence
            // configuration 1.
            result = calls.resetDevice(handle_);
            if (result < 0)
                return Fail("reset", result);
            result = calls.setConfiguration(handle_, kNxtConfiguration);
            if (result < 0)
                return Fail("set configuration 1", result);
        }
        result = calls.claimInterface(handle_, kNxtInterface);
        if (result < 0)
            return Fail("claim interface 0", result);
        claimed_ = true;
        Drain();
        return kStatusSuccess;
    }

    int Write(const uint8_t* telegram, size_t length) override
    {
        // The brick reads one telegram of at most one packet.
        if (length == 0 || length > static_cast<size_t>(kNxtPacketSize))
            return kStatusBadArgument;
        unsigned char packet[kNxtPacketSize];
        std::memcpy(packet, telegram, length);
        int transferred = 0;
        int result = context_->Calls().bulkTransfer(handle_, kNxtEndpointOut, packet, static_cast<int>(length),
                                                    &transferred, timeouts_.writeMs);
        if (result < 0)
            return TransferFailure("write", result);
        if (transferred != static_cast<int>(length))
            return kStatusIoError;
        return kStatusSuccess;
    }

    int Read(uint8_t* buffer, size_t capacity, unsigned timeoutMs) override
    {
        unsigned char packet[kNxtPacketSize];
        int transferred = 0;
        int result = context_->Calls().bulkTransfer(handle_, kNxtEndpointIn, packet, kNxtPacketSize,
                                                    &transferred, timeoutMs);
        // A timeout that still delivered bytes delivered a whole reply: the
        // brick's replies are single packets.
        if (result < 0 && !(result == LIBUSB_ERROR_TIMEOUT && transferred > 0))
            return TransferFailure("read", result);
        // Callers read into a full packet's room; a smaller buffer gets the
        // start of the reply, which the codec's length checks then judge.
        size_t count = std::min(static_cast<size_t>(transferred), capacity);
        std::memcpy(buffer, packet, count);
        return static_cast<int>(count);
    }

    void Drain() override
    {
        // The brick holds at most one unread reply; a few reads are plenty,
        // and the bound keeps a misbehaving device from holding us here.
        for (int attempt = 0; attempt < 4; ++attempt) {
            unsigned char packet[kNxtPacketSize];
            int transferred = 0;
            int result = context_->Calls().bulkTransfer(handle_, kNxtEndpointIn, packet, kNxtPacketSize,
                                                        &transferred, timeouts_.drainMs);
            if (result < 0 && transferred == 0)
                return;
        }
    }

private:
    int Fail(const char* step, int libusbError)
    {
        ReportLibusbError(step, libusbError);
        return OpenStatusFromLibusb(libusbError);
    }

    int TransferFailure(const char* step, int libusbError)
    {
        // A timeout is an ordinary answer (no reply wanted, device silent).
        if (libusbError != LIBUSB_ERROR_TIMEOUT)
            ReportLibusbError(step, libusbError);
        return TransferStatusFromLibusb(libusbError);
    }

    std::shared_ptr<UsbContext> context_;
    libusb_device_handle* handle_;
    UsbTimeouts timeouts_;
    bool claimed_ = false;
};

// A found NXT, referenced but not opened.
class UsbBrickLocation : public BrickLocation {
public:
    UsbBrickLocation(std::shared_ptr<UsbContext> context, libusb_device* device, const UsbTimeouts& timeouts)
        : context_(std::move(context)), device_(device), timeouts_(timeouts)
    {
    }

    // The device reference goes before the context can be ended.
    ~UsbBrickLocation() override { context_->Calls().unrefDevice(device_); }

    UsbBrickLocation(const UsbBrickLocation&) = delete;
    UsbBrickLocation& operator=(const UsbBrickLocation&) = delete;

    std::unique_ptr<Transport> Open(nFANTOM100::tStatus& status) override { return OpenBrick(true, status); }

    std::unique_ptr<Transport> OpenForLook(nFANTOM100::tStatus& status) override
    {
        return OpenBrick(false, status);
    }

    std::string SerialNumber() override
    {
        // The descriptor and the string come over the control endpoint,
        // which even a brick another program has claimed answers.
        const UsbCalls& calls = context_->Calls();
        libusb_device_descriptor descriptor;
        libusb_device_handle* handle = nullptr;
        if (calls.getDeviceDescriptor(device_, &descriptor) < 0 || descriptor.iSerialNumber == 0
            || calls.open(device_, &handle) < 0)
            return std::string();
        unsigned char text[64] = {};
        const int length = calls.getStringDescriptorAscii(handle, descriptor.iSerialNumber, text, sizeof text - 1);
        calls.close(handle);
        std::string serial;
        for (int i = 0; i < length && i < 12 && std::isxdigit(text[i]); ++i)
            serial += static_cast<char>(std::toupper(text[i]));
        return length == 12 && serial.size() == 12 ? serial : std::string();
    }

    std::string Describe() const override
    {
        const UsbCalls& calls = context_->Calls();
        // USB allows at most seven tiers of hubs.
        uint8_t ports[7];
        const int count = calls.getPortNumbers(device_, ports, sizeof ports);
        return DescribeUsbPlace(calls.getBusNumber(device_), ports, count, calls.getDeviceAddress(device_));
    }

private:
    std::unique_ptr<Transport> OpenBrick(bool takeOver, nFANTOM100::tStatus& status)
    {
        libusb_device_handle* handle = nullptr;
        int result = context_->Calls().open(device_, &handle);
        if (result < 0) {
            ReportLibusbError("open", result);
            status.setCode(OpenStatusFromLibusb(result));
            return nullptr;
        }
        auto brick = std::make_unique<UsbBrick>(context_, handle, timeouts_);
        int prepared = brick->Prepare(takeOver);
        if (prepared < 0) {
            status.setCode(prepared);
            return nullptr;
        }
        return brick;
    }

    std::shared_ptr<UsbContext> context_;
    libusb_device* device_;
    UsbTimeouts timeouts_;
};

}  // namespace

const UsbCalls& LibusbCalls()
{
    static const UsbCalls calls = {
        libusb_init,
        libusb_exit,
        libusb_get_device_list,
        libusb_free_device_list,
        libusb_get_device_descriptor,
        libusb_ref_device,
        libusb_unref_device,
        libusb_open,
        libusb_close,
        libusb_detach_kernel_driver,
        libusb_reset_device,
        libusb_set_configuration,
        libusb_claim_interface,
        libusb_release_interface,
        libusb_bulk_transfer,
        libusb_get_bus_number,
        libusb_get_port_numbers,
        libusb_get_device_address,
        libusb_get_string_descriptor_ascii,
    };
    return calls;
}

std::string DescribeUsbPlace(uint8_t bus, const uint8_t* ports, int portCount, uint8_t deviceAddress)
{
    std::string text = "USB bus " + std::to_string(bus);
    for (int i = 0; i < portCount; ++i)
        text += (i == 0 ? ", port " : ".") + std::to_string(ports[i]);
    // lsusb names it by bus and device number, both in three digits.
    char lsusb[64];
    std::snprintf(lsusb, sizeof lsusb, " (lsusb: Bus %03u Device %03u)", static_cast<unsigned>(bus),
                  static_cast<unsigned>(deviceAddress));
    return text + lsusb;
}

int OpenStatusFromLibusb(int libusbError)
{
    if (libusbError >= 0)
        return kStatusSuccess;
    switch (libusbError) {
    case LIBUSB_ERROR_ACCESS: return kStatusPermissionDenied;
    case LIBUSB_ERROR_BUSY: return kStatusInterfaceBusy;
    case LIBUSB_ERROR_NO_DEVICE: return kStatusDeviceGone;
    case LIBUSB_ERROR_TIMEOUT: return kStatusTimeout;
    default: return kStatusOpenFailed;
    }
}

int TransferStatusFromLibusb(int libusbError)
{
    if (libusbError >= 0)
        return kStatusSuccess;
    switch (libusbError) {
    case LIBUSB_ERROR_TIMEOUT: return kStatusTimeout;
    case LIBUSB_ERROR_NO_DEVICE: return kStatusDeviceGone;
    default: return kStatusIoError;
    }
}

BrickLocations FindUsbBricksWith(const UsbCalls& calls, const UsbTimeouts& timeouts, nFANTOM100::tStatus& status)
{
    BrickLocations found;
    libusb_context* rawContext = nullptr;
    int result = calls.init(&rawContext);
    if (result < 0) {
        ReportLibusbError("init", result);
        status.setCode(kStatusUsbInitFailed);
        return found;
    }
    auto context = std::make_shared<UsbContext>(calls, rawContext);

    libusb_device** list = nullptr;
    ssize_t count = calls.getDeviceList(context->Get(), &list);
    if (count < 0) {
        ReportLibusbError("get device list", static_cast<int>(count));
        status.setCode(kStatusUsbInitFailed);
        return found;
    }
    for (ssize_t index = 0; index < count; ++index) {
        libusb_device_descriptor descriptor;
        if (calls.getDeviceDescriptor(list[index], &descriptor) < 0)
            continue;
        if (descriptor.idVendor == kNxtVendorId && descriptor.idProduct == kNxtProductId)
            found.push_back(std::make_unique<UsbBrickLocation>(context, calls.refDevice(list[index]), timeouts));
    }
    calls.freeDeviceList(list, 1);
    if (found.empty())
        status.setCode(kStatusNoNxt);
    return found;
}

namespace {

const UsbCalls* g_testCalls = nullptr;

}  // namespace

void UseUsbCallsForTesting(const UsbCalls* calls)
{
    g_testCalls = calls;
}

BrickLocations FindUsbBricks(const UsbTimeouts& timeouts, nFANTOM100::tStatus& status)
{
    return FindUsbBricksWith(g_testCalls != nullptr ? *g_testCalls : LibusbCalls(), timeouts, status);
}

}  // namespace nxtdriver
