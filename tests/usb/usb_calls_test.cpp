// The USB backend against a fake of the libusb calls: the failure causes an
// emulated bus cannot produce (no permission, another program holding the
// brick, a reset that loses the device), what each one reports, and that
// every path hands back what it took: handle closed, device unreferenced,
// context ended once.
#include "app/state.h"
#include "cli/diagnosis.h"
#include "driver/nxt_driver.h"
#include "driver/status_codes.h"
#include "driver/usb_backend.h"
#include "nxt/connect_sequence.h"
#include "nxt/nxt_connection.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace nxtdriver;

namespace {

// The fake bus. libusb's handles are opaque, so the fake hands out addresses
// of its own objects.
struct FakeUsb {
    // For init, open and claim, a result below zero makes the fake call fail before it counts
    // anything as taken, so a later release of that thing would drive its counter negative. Zero
    // means success.
    int initResult = 0;
    int listFailure = 0;  // a libusb error for listing the bus; 0 lists the devices below
    std::vector<libusb_device_descriptor> devices;
    // Matched by position in devices, not by position among the NXTs, so a device of another kind
    // needs a placeholder entry when an NXT after it has a serial.
    std::vector<std::string> serials;  // each device's serial string; none: the string cannot be read
    int openResult = 0;
    // What libusb answers when no kernel driver is attached. The backend has to treat it as
    // success, or no test using the defaults could open the brick.
    int detachResult = LIBUSB_ERROR_NOT_FOUND;
    int resetResult = 0;
    int configurationResult = 0;
    int claimResult = 0;
    // Results of the bulk transfers in order; once used up, IN reads time out
    // and OUT writes succeed.
    struct Transfer {
        int result;
        // Handed to the backend even when result is an error, so a timeout can carry bytes:
        // {LIBUSB_ERROR_TIMEOUT, 7} is a read that got 7 bytes before time ran out.
        int transferred;
    };
    std::vector<Transfer> transfers;
    // One position for both directions: the script follows the order of the calls, whichever
    // endpoint they use. It does not move once the script is used up.
    size_t nextTransfer = 0;

    // What the backend did.
    int contexts = 0;
    // Like contexts, this and the next two counters go up on taking and down on handing back. Zero
    // at the end means balanced, above zero a leak, below zero something released twice or never
    // taken.
    int devicesReferenced = 0;
    int handlesOpen = 0;
    int claimedInterfaces = 0;
    // Counts attempts, failed ones included, and never goes down, so a test can tell that the
    // backend did not even try to open a device. The next two count calls in the same way.
    int opens = 0;
    int resets = 0;
    int configurationsSet = 0;
    // One entry per bulk transfer in this and the next two lists, drain reads on opening included.
    // Tests that look at a later transfer clear the lists they check after opening.
    std::vector<unsigned char> endpoints;
    std::vector<unsigned> timeouts;
    std::vector<int> lengths;
};

// Global because the libusb calls being replaced have no argument that could lead back to a test
// object. SetUp replaces it whole, so nothing carries over between tests.
FakeUsb fakeUsb;
char fakeContextObject;
// Only the addresses matter. The distance from the start of the array is the device's index in
// fakeUsb.devices, which limits a test to four devices.
char fakeHandleObjects[4];  // the handle of each device
char fakeDeviceObjects[4];

int FakeInit(libusb_context** context)
{
    // A failed init leaves the context unset and uncounted, so a backend that still ended it would
    // show up as contexts being -1.
    if (fakeUsb.initResult < 0)
        return fakeUsb.initResult;
    ++fakeUsb.contexts;
    *context = reinterpret_cast<libusb_context*>(&fakeContextObject);
    return 0;
}

void FakeExit(libusb_context*)
{
    --fakeUsb.contexts;
}

ssize_t FakeGetDeviceList(libusb_context*, libusb_device*** list)
{
    if (fakeUsb.listFailure < 0)
        return fakeUsb.listFailure;
    // Four devices and the null that ends a libusb list. Static, because the backend reads the
    // list after this function has returned.
    static libusb_device* entries[5];
    for (size_t i = 0; i < fakeUsb.devices.size(); ++i)
        entries[i] = reinterpret_cast<libusb_device*>(&fakeDeviceObjects[i]);
    entries[fakeUsb.devices.size()] = nullptr;
    *list = entries;
    return static_cast<ssize_t>(fakeUsb.devices.size());
}

// Nothing was allocated. The references a real list holds on its devices are not modelled either,
// so devicesReferenced shows just the ones the backend takes itself.
void FakeFreeDeviceList(libusb_device**, int) {}

int FakeGetDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor)
{
    // Turns the opaque pointer back into an index; at() throws if the pointer is not that of a
    // device on the current bus.
    size_t index = reinterpret_cast<char*>(device) - fakeDeviceObjects;
    *descriptor = fakeUsb.devices.at(index);
    return 0;
}

libusb_device* FakeRefDevice(libusb_device* device)
{
    ++fakeUsb.devicesReferenced;
    return device;
}

void FakeUnrefDevice(libusb_device*)
{
    --fakeUsb.devicesReferenced;
}

int FakeOpen(libusb_device* device, libusb_device_handle** handle)
{
    // Counted before the result is looked at, so that a refused open counts as well.
    ++fakeUsb.opens;
    if (fakeUsb.openResult < 0)
        return fakeUsb.openResult;
    // The handle gets the same index as its device, which is how the string descriptor call finds
    // the right serial later.
    ++fakeUsb.handlesOpen;
    *handle = reinterpret_cast<libusb_device_handle*>(
        &fakeHandleObjects[reinterpret_cast<char*>(device) - fakeDeviceObjects]);
    return 0;
}

void FakeClose(libusb_device_handle*)
{
    --fakeUsb.handlesOpen;
}

int FakeDetach(libusb_device_handle*, int)
{
    return fakeUsb.detachResult;
}

int FakeReset(libusb_device_handle*)
{
    // Counted even when the reset is set to fail: tests about a brick held by another program need
    // to know that no reset was tried at all.
    ++fakeUsb.resets;
    return fakeUsb.resetResult;
}

int FakeSetConfiguration(libusb_device_handle*, int)
{
    ++fakeUsb.configurationsSet;
    return fakeUsb.configurationResult;
}

int FakeClaim(libusb_device_handle*, int)
{
    // A refused claim is not counted, so a backend that released the interface after a refusal
    // would leave the counter at -1.
    if (fakeUsb.claimResult < 0)
        return fakeUsb.claimResult;
    ++fakeUsb.claimedInterfaces;
    return 0;
}

int FakeRelease(libusb_device_handle*, int)
{
    --fakeUsb.claimedInterfaces;
    return 0;
}

int FakeBulkTransfer(libusb_device_handle*, unsigned char endpoint, unsigned char* data, int length,
                     int* transferred, unsigned int timeoutMs)
{
    // Recorded before the outcome is chosen, so failed and timed-out transfers appear in the lists
    // too.
    fakeUsb.endpoints.push_back(endpoint);
    fakeUsb.timeouts.push_back(timeoutMs);
    fakeUsb.lengths.push_back(length);
    if (fakeUsb.nextTransfer < fakeUsb.transfers.size()) {
        FakeUsb::Transfer next = fakeUsb.transfers[fakeUsb.nextTransfer++];
        *transferred = next.transferred;
        // The smaller of the two lengths is filled, so a script entry longer than the backend's
        // buffer cannot write past its end.
        if (endpoint == kNxtEndpointIn)
            std::memset(data, 0x02, static_cast<size_t>(std::min(length, next.transferred)));
        return next.result;
    }
    *transferred = endpoint == kNxtEndpointOut ? length : 0;
    // With no script left a read finds an empty endpoint, which is what ends the drain on opening.
    // A test that scripts nothing therefore sees one drain read.
    return endpoint == kNxtEndpointOut ? 0 : LIBUSB_ERROR_TIMEOUT;
}

// The fake NXT sits on bus 3 behind a hub: root port 1, hub port 4.
uint8_t FakeBusNumber(libusb_device*)
{
    return 3;
}

int FakePortNumbers(libusb_device*, uint8_t* ports, int capacity)
{
    // The backend has to offer room for both port numbers. They come out as "port 1.4" in the
    // location text the tests expect.
    if (capacity < 2)
        return LIBUSB_ERROR_OVERFLOW;
    ports[0] = 1;
    ports[1] = 4;
    return 2;
}

uint8_t FakeDeviceAddress(libusb_device*)
{
    // Shown padded to three digits, as lsusb does: "Bus 003 Device 017".
    return 17;
}

int FakeGetStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data, int length)
{
    const size_t device = reinterpret_cast<char*>(handle) - fakeHandleObjects;
    // Index 3 is the one Descriptor() puts in iSerialNumber, so a backend that asked for a fixed
    // other index would get no serial. A device past the end of serials answers with the same
    // error, as an unreadable string.
    if (index != 3 || device >= fakeUsb.serials.size())
        return LIBUSB_ERROR_PIPE;
    const std::string& serial = fakeUsb.serials[device];
    // Cut to the caller's buffer and copied without a terminating null; the returned length says
    // where the text ends.
    const int copied = std::min(length, static_cast<int>(serial.size()));
    std::memcpy(data, serial.data(), static_cast<size_t>(copied));
    return copied;
}

// Filled by position, so the order must match the members of UsbCalls. Detach, set configuration,
// claim and release share one signature, as do bus number and device address: swapping two of them
// would still compile.
const UsbCalls kFakeCalls = {
    FakeInit,     FakeExit,   FakeGetDeviceList,   FakeFreeDeviceList, FakeGetDeviceDescriptor,
    FakeRefDevice, FakeUnrefDevice, FakeOpen,    FakeClose,          FakeDetach,
    FakeReset,    FakeSetConfiguration, FakeClaim, FakeRelease,        FakeBulkTransfer,
    FakeBusNumber, FakePortNumbers, FakeDeviceAddress,
    FakeGetStringDescriptorAscii,
};

libusb_device_descriptor Descriptor(uint16_t vendor, uint16_t product)
{
    libusb_device_descriptor descriptor{};
    descriptor.bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor.bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor.idVendor = vendor;
    descriptor.idProduct = product;
    // Must stay equal to the index FakeGetStringDescriptorAscii accepts, or every serial number
    // would read as unknown.
    descriptor.iSerialNumber = 3;
    return descriptor;
}

class UsbCallsTest : public ::testing::Test {
protected:
    // Tests with a table of cases also call this at the start of each case, so that one case's
    // failure setting and counters do not reach the next. The default bus holds a single NXT.
    void SetUp() override
    {
        fakeUsb = FakeUsb();
        fakeUsb.devices = {Descriptor(kNxtVendorId, kNxtProductId)};
    }

    // Nothing may stay taken once every object of the backend is gone.
    void ExpectAllHandedBack()
    {
        // Call it only after the transport and the locations are destroyed, since each may still
        // hold something until then. The four counters are checked separately so that a failure
        // names what was kept.
        EXPECT_EQ(fakeUsb.claimedInterfaces, 0);
        EXPECT_EQ(fakeUsb.handlesOpen, 0);
        EXPECT_EQ(fakeUsb.devicesReferenced, 0);
        EXPECT_EQ(fakeUsb.contexts, 0);
    }

    // Finds and opens; the status of the first step that failed.
    int FindAndOpen(std::unique_ptr<Transport>* transport = nullptr)
    {
        nFANTOM100::tStatus status;
        BrickLocations locations = FindUsbBricksWith(kFakeCalls, UsbTimeouts(), status);
        if (locations.empty())
            return status.getCode();
        // Opens the first brick found. The locations are destroyed on return, so whatever is still
        // taken afterwards belongs to the transport.
        std::unique_ptr<Transport> opened = locations.front()->Open(status);
        // Holds for each caller: there is a transport exactly when the status is not an error.
        EXPECT_EQ(opened == nullptr, status.getCode() < 0);
        // Without an out parameter the opened brick is closed on return, so the caller can check
        // right away that all was handed back.
        if (transport != nullptr)
            *transport = std::move(opened);
        return status.getCode();
    }
};

TEST_F(UsbCallsTest, OpenedBrickHoldsItsInterfaceUntilDestroyed)
{
    std::unique_ptr<Transport> transport;
    ASSERT_EQ(FindAndOpen(&transport), kStatusSuccess);
    // The location is gone already, as the iterator is after opening; the
    // brick keeps the context alive.
    EXPECT_EQ(fakeUsb.claimedInterfaces, 1);
    // The locations are gone by now, so a context count of 1 means the transport itself keeps
    // libusb running.
    EXPECT_EQ(fakeUsb.contexts, 1);
    transport.reset();
    ExpectAllHandedBack();
}

TEST_F(UsbCallsTest, EachFailureWhileOpeningReportsItsCauseAndHandsBackWhatItTook)
{
    struct Case {
        const char* what;
        // Points at the result field of the step that is to fail; the other steps keep their
        // defaults and succeed.
        int FakeUsb::*step;
        int libusbError;
        int expected;
    };
    // The same libusb error can mean different things at different steps: LIBUSB_ERROR_NOT_FOUND
    // from a reset fails the opening, while from a detach it is the default answer and passes.
    const Case cases[] = {
        {"open without permission", &FakeUsb::openResult, LIBUSB_ERROR_ACCESS, kStatusPermissionDenied},
        {"open of a device held elsewhere", &FakeUsb::openResult, LIBUSB_ERROR_BUSY, kStatusInterfaceBusy},
        {"open of an unplugged device", &FakeUsb::openResult, LIBUSB_ERROR_NO_DEVICE, kStatusDeviceGone},
        {"open for another reason", &FakeUsb::openResult, LIBUSB_ERROR_NO_MEM, kStatusOpenFailed},
        {"detach without permission", &FakeUsb::detachResult, LIBUSB_ERROR_ACCESS, kStatusPermissionDenied},
        {"reset loses the device", &FakeUsb::resetResult, LIBUSB_ERROR_NO_DEVICE, kStatusDeviceGone},
        {"reset needs re-enumeration", &FakeUsb::resetResult, LIBUSB_ERROR_NOT_FOUND, kStatusOpenFailed},
        {"configuration in use", &FakeUsb::configurationResult, LIBUSB_ERROR_BUSY, kStatusInterfaceBusy},
        {"interface claimed by another program", &FakeUsb::claimResult, LIBUSB_ERROR_BUSY, kStatusInterfaceBusy},
        {"claim without permission", &FakeUsb::claimResult, LIBUSB_ERROR_ACCESS, kStatusPermissionDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fakeUsb.*c.step = c.libusbError;
        EXPECT_EQ(FindAndOpen(), c.expected);
        ExpectAllHandedBack();
    }
}

TEST_F(UsbCallsTest, ConnectingTellsTheUserWhyTheBrickCouldNotBeOpened)
{
    struct Case {
        const char* what;
        int openResult;
        const char* cause;
    };
    const Case cases[] = {
        {"no permission", LIBUSB_ERROR_ACCESS, "Cause: no permission to open the NXT (is the udev rule installed?)."},
        {"held by another program", LIBUSB_ERROR_BUSY, "Cause: the NXT is in use by another program."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fakeUsb.openResult = c.openResult;
        // ConnectNXT finds the brick through the driver and takes no table of calls, so the fake
        // is installed for the whole process. It has to be taken out again with nullptr, or later
        // code would still run on it.
        UseUsbCallsForTesting(&kFakeCalls);
        LogCapture log;
        NxtConnection connection;
        EXPECT_FALSE(ConnectNXT(&connection));
        UseUsbCallsForTesting(nullptr);
        EXPECT_EQ(log.Texts(wxLOG_Message), (std::vector<std::string>{"Can not connect to NXT.", c.cause}));
        // The brick that could not be opened is still named by its place.
        EXPECT_EQ(connection.location, "USB bus 3, port 1.4 (lsusb: Bus 003 Device 017)");
        ExpectAllHandedBack();
    }
}

// The diagnosis of a brick this user may not open: where it is, the cause,
// what to do, and nothing kept open.
TEST_F(UsbCallsTest, DiagnosisNamesABrickItMayNotOpenAndWhatToDo)
{
    fakeUsb.openResult = LIBUSB_ERROR_ACCESS;
    UseUsbCallsForTesting(&kFakeCalls);
    const Diagnosis diagnosis = Diagnose();
    UseUsbCallsForTesting(nullptr);
    const std::string report = DiagnosisReport(diagnosis).ToStdString();
    // Matched as one piece, line breaks included, so the order and the indentation of these report
    // lines are part of what is tested.
    EXPECT_NE(report.find("NXT\n"
                          "  Found at:   USB bus 3, port 1.4 (lsusb: Bus 003 Device 017)\n"
                          "  Opened:     no: no permission to open the NXT (is the udev rule installed?)\n"
                          "  What to do: "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("unplug the NXT and plug it in again"), std::string::npos);
    EXPECT_NE(report.find("  Access:     this user may not open the NXT; the udev rule is "), std::string::npos);
    EXPECT_NE(report.find("Verdict: not fit for an upgrade: the NXT could not be opened (no permission to open the "
                          "NXT (is the udev rule installed?)).\n"),
              std::string::npos);
    // No command could be sent to a brick that did not open, so the report must not have a timings
    // section.
    EXPECT_EQ(report.find("Timings"), std::string::npos);
    EXPECT_EQ(DiagnosisExitCode(diagnosis), 3);
    // Diagnosing must not leave a connection behind in the global that the rest of the program
    // uses.
    EXPECT_EQ(g_nxtConnection, nullptr);
}

// A brick chosen by its address that another program holds is named busy
// and never reset, which would cut that program off mid-upgrade.
TEST_F(UsbCallsTest, AChosenBrickAnotherProgramHoldsIsLeftAlone)
{
    fakeUsb.devices = {Descriptor(kNxtVendorId, kNxtProductId), Descriptor(kNxtVendorId, kNxtProductId)};
    fakeUsb.serials = {"0016530A0B0C", "0016530A0B0D"};
    // Applies to both bricks, so the test cannot pass by the backend turning to the other one.
    fakeUsb.claimResult = LIBUSB_ERROR_BUSY;
    UseUsbCallsForTesting(&kFakeCalls);
    // Written with colons, while the serial strings have none: the choice has to match
    // "0016530A0B0D", the second brick, whichever way it is written.
    g_nxtChoice = "00:16:53:0A:0B:0D";
    LogCapture log;
    NxtConnection connection;
    EXPECT_FALSE(ConnectNXT(&connection));
    // Global state, cleared before the checks so that later tests do not go looking for this
    // brick.
    g_nxtChoice.clear();
    UseUsbCallsForTesting(nullptr);
    EXPECT_EQ(log.Texts(wxLOG_Message),
              (std::vector<std::string>{"Can not connect to NXT.", "Cause: the NXT is in use by another program."}));
    // The claim was refused and yet nothing was reset, so for a chosen brick the claim has to be
    // tried before the reset.
    EXPECT_EQ(fakeUsb.resets, 0);
    EXPECT_EQ(fakeUsb.configurationsSet, 0);
    ExpectAllHandedBack();
}

TEST_F(UsbCallsTest, NothingToDetachIsNotAFailure)
{
    // The casts give the list one element type; the enumerators and a plain 0 would not deduce
    // one. Zero stands for a driver that was there and was detached.
    for (int answer : {int(LIBUSB_ERROR_NOT_FOUND), int(LIBUSB_ERROR_NOT_SUPPORTED), 0}) {
        SetUp();
        fakeUsb.detachResult = answer;
        std::unique_ptr<Transport> transport;
        EXPECT_EQ(FindAndOpen(&transport), kStatusSuccess) << libusb_error_name(answer);
    }
}

TEST_F(UsbCallsTest, FindingFailsCleanlyWithoutUsbOrWithoutAnNxt)
{
    struct Case {
        const char* what;
        int initResult;
        int listFailure;
        std::vector<libusb_device_descriptor> devices;
        int expected;
    };
    // In the second case libusb has already started when the listing fails, so the context must
    // still be ended, although the status is the same as when it never started. A bus that lists
    // well but has no NXT gets a status of its own.
    const Case cases[] = {
        {"libusb cannot start", LIBUSB_ERROR_OTHER, 0, {}, kStatusUsbInitFailed},
        {"the bus cannot be listed", 0, LIBUSB_ERROR_NO_MEM, {}, kStatusUsbInitFailed},
        {"an empty bus", 0, 0, {}, kStatusNoNxt},
        {"a brick in firmware-update mode", 0, 0, {Descriptor(0x03EB, 0x6124)}, kStatusNoNxt},
        {"other LEGO hardware", 0, 0, {Descriptor(0x0694, 0x0001), Descriptor(0x0694, 0xFF00)}, kStatusNoNxt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fakeUsb.initResult = c.initResult;
        fakeUsb.listFailure = c.listFailure;
        fakeUsb.devices = c.devices;
        EXPECT_EQ(FindAndOpen(), c.expected);
        // Devices that are not an NXT must be ruled out by their descriptor alone, without being
        // opened.
        EXPECT_EQ(fakeUsb.opens, 0);
        ExpectAllHandedBack();
    }
}

TEST_F(UsbCallsTest, TheFirstNxtIsOpenedWhateverComesBeforeIt)
{
    // The NXT is at index 2. One open in total shows that neither device before it was touched.
    fakeUsb.devices = {Descriptor(0x03EB, 0x6124), Descriptor(0x1D6B, 0x0002), Descriptor(kNxtVendorId, kNxtProductId)};
    std::unique_ptr<Transport> transport;
    EXPECT_EQ(FindAndOpen(&transport), kStatusSuccess);
    EXPECT_EQ(fakeUsb.opens, 1);
}

// Every NXT on the bus is found, in the bus's order, each with the serial
// number its string descriptor holds; one that cannot be read is unknown.
TEST_F(UsbCallsTest, EveryNxtIsFoundWithItsSerialNumber)
{
    fakeUsb.devices = {Descriptor(kNxtVendorId, kNxtProductId), Descriptor(0x03EB, 0x6124),
                       Descriptor(kNxtVendorId, kNxtProductId), Descriptor(kNxtVendorId, kNxtProductId)};
    // Goes by bus position: the empty entry belongs to the device at index 1, which is no NXT. The
    // NXTs at 0 and 2 get the first and last serial, and the one at 3 has no entry and cannot be
    // read.
    fakeUsb.serials = {"0016530a0b0c", "", "0016530A0B0D"};
    {
        // The inner scope destroys the locations, and what they hold, before the check that
        // everything was handed back.
        nFANTOM100::tStatus status;
        BrickLocations locations = FindUsbBricksWith(kFakeCalls, UsbTimeouts(), status);
        EXPECT_EQ(status.getCode(), kStatusSuccess);
        ASSERT_EQ(locations.size(), 3u);
        // The descriptor holds lower-case letters; the backend reports them in upper case.
        EXPECT_EQ(locations[0]->SerialNumber(), "0016530A0B0C");
        EXPECT_EQ(locations[1]->SerialNumber(), "0016530A0B0D");
        EXPECT_EQ(locations[2]->SerialNumber(), "");
        EXPECT_EQ(fakeUsb.claimedInterfaces, 0) << "reading a serial number claims nothing";
    }
    ExpectAllHandedBack();
}

// A look at a brick never resets it nor sets its configuration, either of
// which would cut off a program that holds it; such a brick is only named
// busy.
TEST_F(UsbCallsTest, ALookLeavesABrickAnotherProgramHoldsAlone)
{
    // One round with a free brick and one with a held brick: a look must leave both without a
    // reset, whether or not it gets the interface.
    for (int claim : {0, int(LIBUSB_ERROR_BUSY)}) {
        SCOPED_TRACE(libusb_error_name(claim));
        SetUp();
        fakeUsb.claimResult = claim;
        {
            nFANTOM100::tStatus status;
            BrickLocations locations = FindUsbBricksWith(kFakeCalls, UsbTimeouts(), status);
            ASSERT_EQ(locations.size(), 1u);
            std::unique_ptr<Transport> look = locations.front()->OpenForLook(status);
            EXPECT_EQ(look != nullptr, claim == 0);
            EXPECT_EQ(status.getCode(), claim == 0 ? kStatusSuccess : kStatusInterfaceBusy);
            EXPECT_EQ(fakeUsb.resets, 0);
            EXPECT_EQ(fakeUsb.configurationsSet, 0);
        }
        ExpectAllHandedBack();
    }
    // Taking the brick over resets it, as before.
    SetUp();
    std::unique_ptr<Transport> transport;
    ASSERT_EQ(FindAndOpen(&transport), kStatusSuccess);
    // The counterpart of the zero above: it shows that the fake does count resets, and that a
    // normal opening does one.
    EXPECT_EQ(fakeUsb.resets, 1);
}

TEST_F(UsbCallsTest, TransferFailuresReportTheirCause)
{
    struct Case {
        const char* what;
        bool write;
        // Scripted answer to the one transfer each case makes after opening.
        FakeUsb::Transfer transfer;
        int expected;
    };
    const Case cases[] = {
        {"write stalls", true, {LIBUSB_ERROR_PIPE, 0}, kStatusIoError},
        {"write goes only partly out", true, {0, 1}, kStatusIoError},
        {"write times out", true, {LIBUSB_ERROR_TIMEOUT, 0}, kStatusTimeout},
        {"write to an unplugged brick", true, {LIBUSB_ERROR_NO_DEVICE, 0}, kStatusDeviceGone},
        {"read overflows", false, {LIBUSB_ERROR_OVERFLOW, 0}, kStatusIoError},
        {"read fails", false, {LIBUSB_ERROR_IO, 0}, kStatusIoError},
        {"read from an unplugged brick", false, {LIBUSB_ERROR_NO_DEVICE, 0}, kStatusDeviceGone},
        {"read gets nothing", false, {LIBUSB_ERROR_TIMEOUT, 0}, kStatusTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::unique_ptr<Transport> transport;
        ASSERT_EQ(FindAndOpen(&transport), kStatusSuccess);
        // Set after opening, because the drain reads would otherwise use up the entry meant for
        // the transfer under test.
        fakeUsb.transfers = {c.transfer};
        fakeUsb.nextTransfer = 0;
        // Two bytes, so the case {0, 1} is a write that libusb calls successful but that sent only
        // half the telegram; the backend has to compare the lengths itself.
        const uint8_t telegram[] = {0x00, 0x0B};
        uint8_t reply[64];
        int result = c.write ? transport->Write(telegram, sizeof telegram) : transport->Read(reply, sizeof reply, 100);
        EXPECT_EQ(result, c.expected);
        // Even after LIBUSB_ERROR_NO_DEVICE the transport must release and close what it took,
        // though the brick is gone.
        transport.reset();
        ExpectAllHandedBack();
    }
}

TEST_F(UsbCallsTest, ReadAsksForOnePacketAndKeepsWhatCameBeforeATimeout)
{
    std::unique_ptr<Transport> transport;
    ASSERT_EQ(FindAndOpen(&transport), kStatusSuccess);
    fakeUsb.endpoints.clear();
    fakeUsb.lengths.clear();
    // The second entry is a timeout with 7 bytes already received: Read must return 7, not the
    // timeout status, or part of a reply would be lost.
    fakeUsb.transfers = {{0, 5}, {LIBUSB_ERROR_TIMEOUT, 7}};
    fakeUsb.nextTransfer = 0;
    uint8_t reply[64];
    EXPECT_EQ(transport->Read(reply, sizeof reply, 100), 5);
    EXPECT_EQ(transport->Read(reply, sizeof reply, 100), 7);
    EXPECT_EQ(fakeUsb.endpoints, (std::vector<unsigned char>{kNxtEndpointIn, kNxtEndpointIn}));
    // Both reads ask for the full 64 bytes, also after a short one: each is a new request, not a
    // continuation for the 59 bytes the first left unfilled.
    EXPECT_EQ(fakeUsb.lengths, (std::vector<int>{64, 64}));
}

TEST_F(UsbCallsTest, TelegramsThatCannotGoAsOnePacketAreRefusedUnsent)
{
    std::unique_ptr<Transport> transport;
    ASSERT_EQ(FindAndOpen(&transport), kStatusSuccess);
    fakeUsb.endpoints.clear();
    // One byte more than the largest telegram accepted, so the same buffer serves for both sides
    // of the limit.
    uint8_t telegram[65] = {0x00, 0x0B};
    EXPECT_EQ(transport->Write(telegram, 65), kStatusBadArgument);
    EXPECT_EQ(transport->Write(telegram, 0), kStatusBadArgument);
    EXPECT_EQ(transport->Write(telegram, 64), kStatusSuccess);
    // Of the three writes just the 64-byte one reached the bus; 65 and 0 bytes were refused before
    // any transfer.
    EXPECT_EQ(fakeUsb.endpoints.size(), 1u);
}

TEST_F(UsbCallsTest, OpeningDrainsUntilTheBrickHasNothingLeft)
{
    // Two stale replies wait in the IN endpoint; the third read finds nothing.
    fakeUsb.transfers = {{0, 5}, {0, 3}};
    std::unique_ptr<Transport> transport;
    ASSERT_EQ(FindAndOpen(&transport), kStatusSuccess);
    // Two scripted replies are thrown away, and the third read runs past the script and times out,
    // which ends the drain.
    EXPECT_EQ(fakeUsb.endpoints,
              (std::vector<unsigned char>{kNxtEndpointIn, kNxtEndpointIn, kNxtEndpointIn}));
    EXPECT_EQ(fakeUsb.timeouts, (std::vector<unsigned>{10, 10, 10}));
}

TEST_F(UsbCallsTest, TimeoutOverrideFromTheEnvironment)
{
    struct Case {
        const char* value;
        unsigned expected;  // 0: the defaults stay
    };
    // Covers both ends of the range (60000 is taken, 0 and 60001 are not), a sign, a trailing
    // unit, an empty value and a number too large to convert.
    const Case cases[] = {{"50", 50}, {"5", 5}, {"60000", 60000}, {"0", 0}, {"60001", 0},
                          {"-5", 0}, {"50ms", 0}, {"", 0}, {"9999999999999", 0}};
    // The value is shown with what would act on a terminal escaped.
    setenv("NXT_USB_TIMEOUT_MS", "5\x1b[2J", 1);
    testing::internal::CaptureStderr();
    UsbTimeoutsFromEnvironment();
    // rfind with position 0 matches at the start only, so this checks how the message begins. The
    // escape byte must appear as the four characters \x1B.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("NXT_USB_TIMEOUT_MS: \"5\\x1B[2J\" is not", 0), 0u);
    const UsbTimeouts defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("NXT_USB_TIMEOUT_MS", c.value, 1);
        // A value not used is said once, however often it is read.
        testing::internal::CaptureStderr();
        UsbTimeouts timeouts = UsbTimeoutsFromEnvironment();
        // Both readings fall into one capture, so a message given twice would show up as doubled
        // text in the comparison below.
        UsbTimeoutsFromEnvironment();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, c.expected != 0 ? std::string()
                                        : std::string("NXT_USB_TIMEOUT_MS: \"") + c.value +
                                              "\" is not a whole number of milliseconds from 1 to 60000; the "
                                              "default timeouts are used\n");
        if (c.expected == 0) {
            EXPECT_EQ(timeouts.writeMs, defaults.writeMs);
            EXPECT_EQ(timeouts.replyMs, defaults.replyMs);
            EXPECT_EQ(timeouts.drainMs, defaults.drainMs);
        } else {
            EXPECT_EQ(timeouts.writeMs, c.expected);
            EXPECT_EQ(timeouts.replyMs, c.expected);
            // The override can shorten the drain but never lengthen it: with a default of 10, a
            // value of 50 leaves 10 and a value of 5 gives 5. Otherwise a long timeout would slow
            // down every opening.
            EXPECT_EQ(timeouts.drainMs, std::min(defaults.drainMs, c.expected));
        }
    }
    // The environment belongs to the whole process, and later tests count on the default timeouts.
    unsetenv("NXT_USB_TIMEOUT_MS");
}

TEST_F(UsbCallsTest, ReadTimeoutIsTheCallers)
{
    std::unique_ptr<Transport> transport;
    ASSERT_EQ(FindAndOpen(&transport), kStatusSuccess);
    // Drops the drain's own entry, so that the list holds nothing but the read below.
    fakeUsb.timeouts.clear();
    uint8_t reply[64];
    transport->Read(reply, sizeof reply, 700);
    // The caller's 700 goes to libusb unchanged; the default reply timeout does not replace or cap
    // it.
    EXPECT_EQ(fakeUsb.timeouts, std::vector<unsigned>{700});
}

// The brick the driver opens waits the same timeouts in the backend and in
// the codec above it: the defaults, or NXT_USB_TIMEOUT_MS for both.
TEST_F(UsbCallsTest, AnOpenedBrickWaitsTheTimeoutsOfOneOwner)
{
    struct Case {
        const char* override;  // null: not set
        // In the order of the transfers: drain, write, read. With "40" the drain stays at its
        // default of 10 while the other two become 40; with "5" all three are 5.
        std::vector<unsigned> timeouts;
    };
    // The drain on opening, then one command's write and its unanswered read.
    const Case cases[] = {{nullptr, {10, 1000, 1000}}, {"40", {10, 40, 40}}, {"5", {5, 5, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.override != nullptr ? c.override : "not set");
        SetUp();
        // Set before the brick is opened, because the drain during opening already goes by it.
        if (c.override != nullptr)
            setenv("NXT_USB_TIMEOUT_MS", c.override, 1);
        UseUsbCallsForTesting(&kFakeCalls);
        nFANTOM100::tStatus status;
        nFANTOM100::iNXTIterator* iterator = nFANTOM100::iNXT::createNXTIterator(0, 1, status);
        ASSERT_NE(iterator, nullptr);
        nFANTOM100::iNXT* nxt = iterator->openNXT(status);
        // Destroyed before the brick is used: the opened brick must not depend on the iterator it
        // came from.
        nFANTOM100::iNXT::destroyNXTIterator(iterator);
        ASSERT_NE(nxt, nullptr);
        const uint8_t getBatteryLevel[] = {0x0B};
        uint8_t reply[4] = {};
        // Nothing is scripted, so the write succeeds and the read times out. The status is not
        // checked; the test is about how long each transfer was allowed to wait.
        nxt->sendDirectCommand(true, getBatteryLevel, sizeof getBatteryLevel, reply, sizeof reply, status);
        // Must come before the counters are checked, since the open brick still holds its handle,
        // interface and context.
        nFANTOM100::iNXT::destroyNXT(nxt);
        UseUsbCallsForTesting(nullptr);
        unsetenv("NXT_USB_TIMEOUT_MS");
        EXPECT_EQ(fakeUsb.timeouts, c.timeouts);
        ExpectAllHandedBack();
    }
}

}  // namespace
