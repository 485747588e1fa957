// One byte left in port 1's receive ring, as a program killed between its
// identification query and the read of the answer leaves it: each device
// command empties the ring at its start, so the byte never passes for what
// the device on the port answers.
#include "device/calculate_device_checksum.h"
#include "device/check_device.h"
#include "device/upgrade_device.h"
#include "tests/device/device_fixture.h"

namespace {

constexpr int kThermoLink = 0;

class StaleRingTest : public DeviceTest {
protected:
    // A brick whose ring holds the ThermoLink's answer to "?", with
    // `device` on port 1.
    static void InstallWithStaleByte(const nxtdriver::SimDeviceSettings& device)
    {
        nxtdriver::SimBrickSettings brick;
        brick.receiveRing = {'T'};
        Install(device, brick);
    }

    // A ColourEye C2 in its bootloader, which answers at 0xFC as the
    // ThermoLink's does, with 'C'.
    static nxtdriver::SimDeviceSettings ColourEye()
    {
        nxtdriver::SimDeviceSettings device = ThermoLink();
        device.id = 'C';
        return device;
    }
};

TEST_F(StaleRingTest, CheckNamesTheDeviceOnThePort)
{
    InstallWithStaleByte(ColourEye());
    const CheckResult result = CheckDeviceForUpgraderSupport(ui);
    EXPECT_EQ(result.outcome, CheckOutcome::Detected);
    EXPECT_EQ(result.reply, 'C');
    EXPECT_EQ(result.typeName, "ColourEye C2");
}

TEST_F(StaleRingTest, UpgradeFindsNoDeviceOfTheChosenType)
{
    ChooseDeviceType(kThermoLink);
    ASSERT_TRUE(OpenImage(SamplePath()));
    InstallWithStaleByte(ColourEye());
    const UpgradeResult result = UpgradeDevice(ui);
    EXPECT_EQ(result.outcome, UpgradeOutcome::NotDetected);
    EXPECT_TRUE(Device().ReceivedLines().empty()) << "lines went to a device of another type";
}

TEST_F(StaleRingTest, ChecksumReadsTheRunningFirmwaresOwn)
{
    ChooseDeviceType(kThermoLink);
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.bootloaderWindowMs = 1;  // starts its firmware at once
    InstallWithStaleByte(device);
    const DeviceChecksumResult result = CalculateChecksumOfDevice(ui);
    EXPECT_EQ(result.outcome, ChecksumOutcome::Read) << result.news;
    // An erased device's firmware reports 0x2209, the sum of no words.
    EXPECT_EQ(result.checksum, 0x2209);
}

}  // namespace
