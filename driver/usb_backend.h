// The real brick over libusb-1.0: the libusb calls the backend makes, as a
// table so tests can stand in for causes the emulated bus cannot produce
// (permission denied, busy), its timeouts, and the finder that uses both.
#pragma once

#include "driver/transport.h"
#include "driver/usb_timeouts.h"

#include <libusb.h>

#include <memory>
#include <string>

namespace nxtdriver {

// The NXT running LEGO-compatible firmware. A brick in firmware-update mode
// shows up as 0x03EB/0x6124 and speaks another protocol; it is never opened.
constexpr uint16_t kNxtVendorId = 0x0694;
constexpr uint16_t kNxtProductId = 0x0002;
constexpr int kNxtInterface = 0;
constexpr int kNxtConfiguration = 1;
constexpr unsigned char kNxtEndpointOut = 0x01;
constexpr unsigned char kNxtEndpointIn = 0x82;
// The brick answers every telegram with one packet of at most 64 bytes and no
// zero-length packet after it, so a read must ask for exactly 64.
constexpr int kNxtPacketSize = 64;

// Every libusb function the backend calls, and nothing else.
struct UsbCalls {
    int (*init)(libusb_context** context);
    void (*exit)(libusb_context* context);
    ssize_t (*getDeviceList)(libusb_context* context, libusb_device*** list);
    void (*freeDeviceList)(libusb_device** list, int unrefDevices);
    int (*getDeviceDescriptor)(libusb_device* device, libusb_device_descriptor* descriptor);
    libusb_device* (*refDevice)(libusb_device* device);
    void (*unrefDevice)(libusb_device* device);
    int (*open)(libusb_device* device, libusb_device_handle** handle);
    void (*close)(libusb_device_handle* handle);
    int (*detachKernelDriver)(libusb_device_handle* handle, int interfaceNumber);
    int (*resetDevice)(libusb_device_handle* handle);
    int (*setConfiguration)(libusb_device_handle* handle, int configuration);
    int (*claimInterface)(libusb_device_handle* handle, int interfaceNumber);
    int (*releaseInterface)(libusb_device_handle* handle, int interfaceNumber);
    int (*bulkTransfer)(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                        int length, int* transferred, unsigned int timeoutMs);
    // Where the device sits, for the location's description.
    uint8_t (*getBusNumber)(libusb_device* device);
    int (*getPortNumbers)(libusb_device* device, uint8_t* ports, int capacity);
    uint8_t (*getDeviceAddress)(libusb_device* device);
    int (*getStringDescriptorAscii)(libusb_device_handle* handle, uint8_t index, unsigned char* data, int length);
};

// The table of the real libusb functions.
const UsbCalls& LibusbCalls();

// Makes FindUsbBricks use `calls` in place of libusb (null: libusb again), so
// that a test can bring the causes an emulated bus cannot produce to the
// code above the driver.
void UseUsbCallsForTesting(const UsbCalls* calls);

// The status code for a libusb error met while opening, or while moving
// data; 0 for LIBUSB_SUCCESS and positive counts.
[[nodiscard]] int OpenStatusFromLibusb(int libusbError);
[[nodiscard]] int TransferStatusFromLibusb(int libusbError);

// How a brick's place on USB is described: "USB bus 1, port 2.4 (lsusb: Bus
// 001 Device 005)", the port path from the root hub down; without a port path,
// the bus and device alone.
std::string DescribeUsbPlace(uint8_t bus, const uint8_t* ports, int portCount, uint8_t deviceAddress);

// Every 0694:0002 device on the bus, through `calls`, in the bus's order.
// None, with the cause in `status`, when libusb cannot start or no NXT is
// attached.
BrickLocations FindUsbBricksWith(const UsbCalls& calls, const UsbTimeouts& timeouts, nFANTOM100::tStatus& status);

// Every NXT on USB (vendor 0x0694, product 0x0002), in the bus's order:
// FindUsbBricksWith on real libusb, or on the calls a test installed. None,
// with kStatusNoNxt (or another cause) in the status, when there is none.
BrickLocations FindUsbBricks(const UsbTimeouts& timeouts, nFANTOM100::tStatus& status);

}  // namespace nxtdriver
