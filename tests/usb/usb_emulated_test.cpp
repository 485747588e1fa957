// The USB backend through the real libusb, against an NXT on an emulated bus
// (umockdev) whose endpoints are served by the simulated brick. Everything
// goes the way the upgrader goes: createNXTIterator, openNXT, the iNXT
// calls, destroyNXT. Run under umockdev-wrapper; exits 77 (skipped) when the
// mock environment cannot be set up.
#include "tests/usb/emulated_brick.h"

#include "driver/clock.h"
#include "driver/nxt_driver.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"
#include "driver/status_codes.h"
#include "driver/usb_backend.h"
#include "tests/cli/child_process.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

using namespace nxtdriver;
using nFANTOM100::iNXT;
using nFANTOM100::iNXTIterator;
using nFANTOM100::tStatus;
using usbtest::Bytes;
using usbtest::EmulatedBrick;
using usbtest::EmulatedBusOptions;

namespace {

SimBrickSettings BrickSettings()
{
    SimBrickSettings settings;
    settings.name = "Workbench";
    settings.firmwareMajor = 1;
    settings.firmwareMinor = 29;
    settings.batteryMillivolts = 7800;
    const uint8_t address[6] = {0x00, 0x16, 0x53, 0xAA, 0xBB, 0xCC};
    std::memcpy(settings.bluetoothAddress, address, sizeof address);
    return settings;
}

// umockdev's worker learns of a closed file a moment after the process
// closed it: waits, in real time, until `condition` holds, for a few
// seconds at most.
template <typename Condition>
bool SeenSoon(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class EmulatedUsbTest : public ::testing::Test {
protected:
    void SetUp() override { UseVirtualClock(true); }

    void TearDown() override
    {
        // Every libusb context goes before the testbed does.
        iNXT::destroyNXT(nxt_);
        nxt_ = nullptr;
        bus_.reset();
        UseVirtualClock(false);
    }

    // The simulated brick of `settings` behind a new bus. It is taken out
    // of the simulation again at once, so that createNXTIterator looks on
    // USB.
    void StartBus(EmulatedBusOptions options = {}, const SimBrickSettings& settings = BrickSettings())
    {
        InstallSimulation(settings, nullptr);
        sim_ = SimulatedBrick();
        RemoveSimulation();
        bus_ = std::make_unique<EmulatedBrick>(sim_, options);
        ASSERT_TRUE(bus_->Ready());
    }

    // The upgrader's opening steps; the status of the first that failed.
    int OpenNxt()
    {
        tStatus status;
        iNXTIterator* iterator = iNXT::createNXTIterator(0, 1, status);
        if (status.isFatal())
            return status.getCode();
        nxt_ = iterator->openNXT(status);
        iNXT::destroyNXTIterator(iterator);
        return status.getCode();
    }

    // GET DEVICE INFO's name, read as the connection reads it; empty when
    // the query failed.
    std::string Name()
    {
        tStatus status;
        char name[16];
        std::memset(name, 'x', sizeof name);
        uint8_t address[8];
        uint8_t signal[4];
        uint32_t flash = 0;
        nxt_->getDeviceInfo(name, address, signal, flash, status);
        return status.isFatal() ? std::string() : std::string(name, strnlen(name, 15));
    }

    // GETBATTERYLEVEL; the millivolts, or the negative status.
    int Battery()
    {
        tStatus status;
        const uint8_t command[] = {0x0B};
        uint8_t reply[4] = {};
        nxt_->sendDirectCommand(true, command, sizeof command, reply, sizeof reply, status);
        if (status.isFatal())
            return status.getCode();
        EXPECT_EQ(reply[0], 0x0B);
        EXPECT_EQ(reply[1], 0x00);
        return reply[2] | (reply[3] << 8);
    }

    std::shared_ptr<SimBrick> sim_;
    std::unique_ptr<EmulatedBrick> bus_;
    iNXT* nxt_ = nullptr;
};

TEST_F(EmulatedUsbTest, TheBusShowsAnNxtAsLibusbSeesIt)
{
    StartBus();
    // Every byte the descriptors attribute holds belongs to a descriptor:
    // the device's, then the configuration of the length it gives.
    {
        FILE* sysfs = std::fopen("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/descriptors", "rb");
        ASSERT_NE(sysfs, nullptr);
        uint8_t blob[256];
        const size_t length = std::fread(blob, 1, sizeof blob, sysfs);
        std::fclose(sysfs);
        ASSERT_GT(length, 18u + 4u);
        EXPECT_EQ(blob[18 + 1], 0x02);  // a configuration descriptor follows the device's
        EXPECT_EQ(length, 18u + (blob[18 + 2] | (blob[18 + 3] << 8)));
    }

    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), 0);
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context, &list);
    libusb_device* nxt = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(list[i], &descriptor) == 0 && descriptor.idVendor == kNxtVendorId
            && descriptor.idProduct == kNxtProductId)
            nxt = list[i];
    }
    ASSERT_NE(nxt, nullptr);
    EXPECT_EQ(libusb_get_port_number(nxt), 1);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(libusb_open(nxt, &handle), 0);
    unsigned char serial[32] = {};
    EXPECT_EQ(libusb_get_string_descriptor_ascii(handle, 1, serial, sizeof serial), 12);
    EXPECT_STREQ(reinterpret_cast<char*>(serial), "001653AABBCC");
    libusb_close(handle);
    libusb_free_device_list(list, 1);
    libusb_exit(context);
}

TEST_F(EmulatedUsbTest, OpeningResetsConfiguresAndClaimsTheBrickAndClosingHandsItBack)
{
    StartBus();
    ASSERT_EQ(OpenNxt(), kStatusSuccess);
    ASSERT_NE(nxt_, nullptr);
    EXPECT_EQ(bus_->Resets(), 1);
    EXPECT_EQ(bus_->ConfigurationSet(), 1);
    EXPECT_EQ(bus_->ClaimedInterfaceCount(), 1);
    EXPECT_TRUE(bus_->Written().empty());

    iNXT::destroyNXT(nxt_);
    nxt_ = nullptr;
    EXPECT_EQ(bus_->ClaimedInterfaceCount(), 0);
    EXPECT_TRUE(bus_->UnhandledRequests().empty());
}

// Through the real libusb: the serial number comes from the string
// descriptor, and a look at the brick claims it without a reset or a
// configuration, either of which would cut off a program that holds it.
TEST_F(EmulatedUsbTest, ALookNamesTheBrickWithoutResettingIt)
{
    StartBus();
    tStatus status;
    iNXTIterator* iterator = iNXT::createNXTIterator(0, 1, status);
    ASSERT_NE(iterator, nullptr);
    char serial[13];
    iterator->getSerialNumber(serial);
    EXPECT_STREQ(serial, "001653AABBCC");
    nxt_ = iterator->openNXTForLook(status);
    iNXT::destroyNXTIterator(iterator);
    ASSERT_NE(nxt_, nullptr);
    EXPECT_EQ(bus_->ClaimedInterfaceCount(), 1);

    EXPECT_EQ(Name(), "Workbench");
    EXPECT_EQ(bus_->Resets(), 0);
    EXPECT_EQ(bus_->ConfigurationSet(), -1);

    iNXT::destroyNXT(nxt_);
    nxt_ = nullptr;
    EXPECT_EQ(bus_->ClaimedInterfaceCount(), 0);
    EXPECT_TRUE(bus_->UnhandledRequests().empty());
}

TEST_F(EmulatedUsbTest, EachCallOfTheUpgraderMakesItsTelegramAndGetsItsReply)
{
    StartBus();
    ASSERT_EQ(OpenNxt(), kStatusSuccess);
    const int drainReads = bus_->DiscardedReads();  // opening's drain ends on a read that times out

    tStatus status;
    uint8_t protocolMajor = 0, protocolMinor = 0, firmwareMajor = 0, firmwareMinor = 0;
    nxt_->getFirmwareVersion(protocolMajor, protocolMinor, firmwareMajor, firmwareMinor, status);
    EXPECT_EQ(status.getCode(), kStatusSuccess);
    EXPECT_EQ(firmwareMajor, 1);
    EXPECT_EQ(firmwareMinor, 29);
    EXPECT_EQ(protocolMinor, 124);

    EXPECT_EQ(Name(), "Workbench");
    EXPECT_EQ(Battery(), 7800);

    // SETINPUTMODE port 1, LOWSPEED_9V, RAW, with no reply wanted: the brick
    // takes it and nothing is waited for.
    const uint8_t setInputMode[] = {0x05, 0x00, 0x0B, 0x00};
    nxt_->sendDirectCommand(false, setInputMode, sizeof setInputMode, nullptr, 0, status);
    EXPECT_EQ(status.getCode(), kStatusSuccess);
    EXPECT_EQ(sim_->Port(0).type, 0x0B);
    EXPECT_EQ(bus_->DiscardedReads(), drainReads);

    const std::vector<Bytes> expected = {
        {0x01, 0x88},
        {0x01, 0x9B},
        {0x00, 0x0B},
        {0x80, 0x05, 0x00, 0x0B, 0x00},
    };
    EXPECT_EQ(bus_->Written(), expected);
    EXPECT_EQ(bus_->PendingReplies(), 0);
    EXPECT_TRUE(bus_->UnhandledRequests().empty());
}

TEST_F(EmulatedUsbTest, AStaleReplyLeftInTheBrickIsDrainedOnOpening)
{
    StartBus();
    // A version reply (firmware 1.05) from before: it echoes the very opcode
    // the first command sends, so only the drain keeps it from being taken.
    bus_->LeaveStaleReplyAfterReset({0x02, 0x88, 0x00, 0x7C, 0x01, 0x05, 0x01});
    ASSERT_EQ(OpenNxt(), kStatusSuccess);

    tStatus status;
    uint8_t protocolMajor = 0, protocolMinor = 0, firmwareMajor = 0, firmwareMinor = 0;
    nxt_->getFirmwareVersion(protocolMajor, protocolMinor, firmwareMajor, firmwareMinor, status);
    EXPECT_EQ(status.getCode(), kStatusSuccess);
    EXPECT_EQ(firmwareMinor, 29);
    EXPECT_EQ(bus_->PendingReplies(), 0);
}

TEST_F(EmulatedUsbTest, ATimedOutReplyThatArrivesLateIsNotTakenForTheNextOne)
{
    StartBus();
    ASSERT_EQ(OpenNxt(), kStatusSuccess);
    const int drainReads = bus_->DiscardedReads();

    bus_->HoldNextReplyUntilReadTimesOut();
    EXPECT_EQ(Battery(), kStatusTimeout);
    EXPECT_EQ(bus_->DiscardedReads(), drainReads + 1);
    EXPECT_EQ(bus_->PendingReplies(), 1);  // the late reply, waiting

    // The next command gets its own reply; the late one is thrown away.
    EXPECT_EQ(Battery(), 7800);
    EXPECT_EQ(bus_->PendingReplies(), 0);
}

TEST_F(EmulatedUsbTest, UnpluggingDuringAReadReportsTheBrickGone)
{
    StartBus();
    ASSERT_EQ(OpenNxt(), kStatusSuccess);

    bus_->UnplugDuringNextRead();
    EXPECT_EQ(Battery(), kStatusDeviceGone);
    // Handing back a vanished brick neither hangs nor fails.
    iNXT::destroyNXT(nxt_);
    nxt_ = nullptr;

    bus_->RemoveUnpluggedBrick();
    EXPECT_EQ(OpenNxt(), kStatusNoNxt);
}

TEST_F(EmulatedUsbTest, ABrickInFirmwareUpdateModeIsNeverOpened)
{
    struct Case {
        const char* what;
        bool withNxt;
        int expected;
    };
    const Case cases[] = {
        {"alone on the bus", false, kStatusNoNxt},
        {"beside an NXT", true, kStatusSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmulatedBusOptions options;
        options.withNxt = c.withNxt;
        options.withSamba = true;
        StartBus(options);
        EXPECT_EQ(OpenNxt(), c.expected);
        EXPECT_EQ(bus_->SambaRequests(), 0);
        TearDown();
        SetUp();
    }
}

// The brick forms its serial number from its Bluetooth address: the six
// bytes as twelve upper-case hexadecimal digits.
TEST_F(EmulatedUsbTest, TheSerialNumberIsTheBluetoothAddressInHexadecimal)
{
    struct Case {
        uint8_t address[6];
        const char* serial;
    };
    const Case cases[] = {
        {{0x00, 0x16, 0x53, 0x0A, 0x0B, 0x0C}, "0016530A0B0C"},
        {{0x00, 0x16, 0x53, 0xfe, 0x01, 0xa9}, "001653FE01A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        SimBrickSettings settings = BrickSettings();
        std::memcpy(settings.bluetoothAddress, c.address, sizeof c.address);
        StartBus({}, settings);
        tStatus status;
        iNXTIterator* iterator = iNXT::createNXTIterator(0, 1, status);
        ASSERT_NE(iterator, nullptr);
        char serial[13] = {};
        iterator->getSerialNumber(serial);
        iNXT::destroyNXTIterator(iterator);
        EXPECT_STREQ(serial, c.serial);
        TearDown();
        SetUp();
    }
}

// The kernel keeps one claim per open file: while one file holds the
// brick, a second file's look is refused, and the holder goes on.
TEST_F(EmulatedUsbTest, ASecondClaimIsRefusedWhileAnotherFileHoldsTheBrick)
{
    StartBus();
    ASSERT_EQ(OpenNxt(), kStatusSuccess);
    const int resets = bus_->Resets();

    tStatus status;
    iNXTIterator* iterator = iNXT::createNXTIterator(0, 1, status);
    ASSERT_NE(iterator, nullptr);
    iNXT* second = iterator->openNXTForLook(status);
    iNXT::destroyNXTIterator(iterator);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(status.getCode(), kStatusInterfaceBusy);
    iNXT::destroyNXT(second);
    EXPECT_EQ(bus_->RefusedClaims(), 1);
    EXPECT_EQ(bus_->Resets(), resets);

    EXPECT_EQ(Battery(), 7800);
    EXPECT_EQ(bus_->ClaimedInterfaceCount(), 1);
}

// A second process meets the brick as on a real kernel: its look is
// refused and changes nothing, or its reset takes the brick from the first
// process for as long as it holds it.
TEST_F(EmulatedUsbTest, ASecondProcessIsRefusedOrCutsTheFirstOff)
{
    StartBus();
    ASSERT_EQ(OpenNxt(), kStatusSuccess);
    ASSERT_EQ(Battery(), 7800);

    const ProcessResult look = RunProcess({QB_USB_PROBE, "--look"}, {}, ".");
    EXPECT_EQ(look.exitCode, 1) << look.out << look.err;
    EXPECT_NE(look.out.find(std::string("failed to open the NXT: ") + StatusText(kStatusInterfaceBusy)),
              std::string::npos)
        << look.out;
    EXPECT_EQ(Battery(), 7800);

    ChildProcess takeOver({QB_USB_PROBE, "--hold"}, {}, ".");
    ASSERT_TRUE(takeOver.WaitForError("holding the NXT"));
    EXPECT_LT(Battery(), 0) << "the first process still had the brick while the second held it";
    takeOver.Signal(SIGTERM);
    const ProcessResult taken = takeOver.Finish();
    EXPECT_EQ(taken.exitCode, 0) << taken.out << taken.err;
    EXPECT_NE(taken.out.find("name Workbench\n"), std::string::npos) << taken.out;
    EXPECT_EQ(bus_->ClaimedInterfaceCount(), 0);

    // A program killed while it holds the brick hands it back with its
    // files.
    ChildProcess killed({QB_USB_PROBE, "--hold"}, {}, ".");
    ASSERT_TRUE(killed.WaitForError("holding the NXT"));
    EXPECT_EQ(bus_->ClaimedInterfaceCount(), 1);
    killed.Signal(SIGKILL);
    killed.Finish();
    EXPECT_TRUE(SeenSoon([this] { return bus_->ClaimedInterfaceCount() == 0; }));
    EXPECT_TRUE(bus_->UnhandledRequests().empty());
}

// A re-plugged brick is a new device: the old connection is dead, and a new
// search, in this process or another, finds it at its new address.
TEST_F(EmulatedUsbTest, AReplugGivesTheBrickANewAddressWhereANewProcessFindsIt)
{
    SimBrickSettings settings = BrickSettings();
    settings.replugAtMs = 1000;
    StartBus({}, settings);
    ASSERT_EQ(OpenNxt(), kStatusSuccess);
    ASSERT_EQ(bus_->DeviceNumber(), usbtest::kFirstNxtDeviceNumber);

    AdvanceVirtualClock(1000);
    EXPECT_EQ(Battery(), kStatusDeviceGone);
    bus_->FollowBrick();
    EXPECT_EQ(bus_->DeviceNumber(), 0);
    iNXT::destroyNXT(nxt_);
    nxt_ = nullptr;
    EXPECT_EQ(OpenNxt(), kStatusNoNxt);

    AdvanceVirtualClock(static_cast<unsigned>(kReplugAbsentMs));
    bus_->FollowBrick();
    EXPECT_EQ(bus_->DeviceNumber(), usbtest::kFirstNxtDeviceNumber + 1);
    const ProcessResult probe = RunProcess({QB_USB_PROBE}, {}, ".");
    EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    EXPECT_NE(probe.out.find("place USB bus 1, port 1 (lsusb: Bus 001 Device 006)\n"), std::string::npos)
        << probe.out;
    EXPECT_NE(probe.out.find("name Workbench\n"), std::string::npos) << probe.out;

    ASSERT_EQ(OpenNxt(), kStatusSuccess);
    EXPECT_EQ(Battery(), 7800);
}

// A hung brick takes two OUT packets into its receive banks and NAKs the
// rest, so a write times out; its control endpoint answers nothing either,
// so neither its serial number nor a reset gets through.
TEST_F(EmulatedUsbTest, AFrozenBricksWritesTimeOutAfterTwoPackets)
{
    SimBrickSettings settings = BrickSettings();
    settings.faults.frozenAfterCommands = 1;
    StartBus({}, settings);
    ASSERT_EQ(OpenNxt(), kStatusSuccess);
    EXPECT_EQ(Battery(), 7800);

    // The first two go into the banks; no reply comes for them.
    EXPECT_EQ(Battery(), kStatusTimeout);
    EXPECT_EQ(Battery(), kStatusTimeout);
    EXPECT_EQ(bus_->DiscardedWrites(), 0);
    EXPECT_EQ(Battery(), kStatusTimeout);
    EXPECT_EQ(bus_->DiscardedWrites(), 1);
    EXPECT_EQ(bus_->Written().size(), 1u);

    iNXT::destroyNXT(nxt_);
    nxt_ = nullptr;
    tStatus status;
    iNXTIterator* iterator = iNXT::createNXTIterator(0, 1, status);
    ASSERT_NE(iterator, nullptr);
    char serial[13] = {'x', '\0'};
    iterator->getSerialNumber(serial);
    EXPECT_STREQ(serial, "");
    nxt_ = iterator->openNXT(status);
    iNXT::destroyNXTIterator(iterator);
    EXPECT_EQ(nxt_, nullptr);
    EXPECT_TRUE(status.isFatal());
}

// The lines the upgrader sends for `hexFile` to a device of the sample
// config's type 0, as the command-line program prints them.
std::vector<std::string> PreparedLinesOf(const std::string& hexFile)
{
    const ProcessResult prepared =
        RunProcess({QB_CLI_PROGRAM, "--config", QB_CONFIG_FILE, "prepare", "--lines", "-t", "0", hexFile}, {}, ".");
    std::vector<std::string> lines;
    std::istringstream text(prepared.out);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Two programs on one brick: a check started while an upgrade runs finds
// the brick in use and leaves it alone, and the upgrade completes with every
// line in the device.
TEST_F(EmulatedUsbTest, ACheckStartedDuringAnUpgradeIsRefusedAndTheUpgradeCompletes)
{
    // The upgrade runs in real time, so the brick and device keep its pace.
    UseVirtualClock(false);
    SimScenario scenario = DemoScenario();
    scenario.brick = BrickSettings();
    // Waiting in its bootloader from the start.
    scenario.device.plugInAfterFirstQuery = false;
    scenario.device.plugInAtMs = 0;
    scenario.device.bootloaderWindowMs = 0;
    SimDevice* device = nullptr;
    sim_ = usbtest::ScenarioBrick(scenario, &device);
    ASSERT_NE(device, nullptr);
    bus_ = std::make_unique<EmulatedBrick>(sim_);
    ASSERT_TRUE(bus_->Ready());
    const std::string firmware = std::string(QB_FIRMWARE_FIXTURES) + "/blinker.hex";
    const std::vector<std::string> lines = PreparedLinesOf(firmware);
    ASSERT_GT(lines.size(), 4u);

    ChildProcess upgrade(
        {QB_CLI_PROGRAM, "--config", QB_CONFIG_FILE, "upgrade", "-q", "-t", "0", "--pace", "fast", firmware}, {},
        ".");
    const auto linesTaken = [&] {
        std::lock_guard<std::recursive_mutex> lock(sim_->Mutex());
        return device->LinesTaken();
    };
    ASSERT_TRUE(SeenSoon([&] { return linesTaken() >= 2; })) << "the upgrade never got going";
    const ProcessResult check = RunProcess({QB_CLI_PROGRAM, "--config", QB_CONFIG_FILE, "check", "-t", "0"}, {}, ".");
    const unsigned takenWhenChecked = linesTaken();
    const ProcessResult upgraded = upgrade.Finish();

    EXPECT_LT(takenWhenChecked, lines.size()) << "the check came after the upgrade";
    EXPECT_EQ(check.exitCode, 3) << check.out << check.err;
    EXPECT_NE(check.err.find("Cause: the NXT is in use by another program."), std::string::npos) << check.err;
    // Complete; blinker's firmware does not sum to the 0x5a5a the type
    // expects, which the upgrade rightly reports after it.
    EXPECT_EQ(upgraded.out.rfind("Firmware Upgrade complete.", 0), 0u) << upgraded.out << upgraded.err;
    EXPECT_EQ(upgraded.exitCode, 6) << upgraded.out << upgraded.err;
    std::lock_guard<std::recursive_mutex> lock(sim_->Mutex());
    EXPECT_EQ(device->ReceivedLines(), lines);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Short timeouts: a pending read under emulation burns CPU for as long as
    // it waits.
    setenv("NXT_USB_TIMEOUT_MS", "50", 1);
    unsetenv("NXT_SIMULATOR");
    if (!usbtest::MockEnvironmentAvailable()) {
        std::printf("umockdev cannot emulate devices here (run under umockdev-wrapper): skipped\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
