// The exchanges end to end: through the driver and the simulated brick to
// the simulated device on sensor port 1.
#include "nxt/bootloader_exchanges.h"

#include "app/state.h"
#include "driver/clock.h"
#include "driver/sim_device.h"
#include "driver/simulator.h"
#include "nxt/connect_sequence.h"
#include "nxt/direct_commands.h"
#include "tests/support/simulated_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRow = 0;

class SimulatedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nxtdriver::UseVirtualClock(true);
        g_bootloaderAddress = 0xFC;
        g_deviceTypes[kRow].id = 'T';
        g_deviceTypes[kRow].name = "Test board";
        g_deviceTypes[kRow].i2cAddress = 0x02;
        g_deviceTypes[kRow].checksumRegister = 0x42;
        g_deviceTypes[kRow].bootloaderAddress = 0xFC;
    }

    void TearDown() override
    {
        g_deviceTypes[kRow] = DeviceType{};
        EndSimulatedSession();
    }

    // Installs a brick with `device` on port 1 (none when null), connects,
    // and sets the port to low-speed mode.
    void Connect(std::unique_ptr<nxtdriver::SimDevice> device)
    {
        nxtdriver::InstallSimulation(nxtdriver::SimBrickSettings{}, std::move(device));
        ASSERT_TRUE(ConnectOnDemand());
        SetPort1LowSpeed(g_nxtConnection);
        SleepMs(100);
    }
};

TEST_F(SimulatedDeviceTest, BootloaderTakesLinesAndTheFirmwareReportsItsChecksum)
{
    nxtdriver::SimDeviceSettings settings;
    settings.id = 'T';
    settings.programMsPerWord = 0;
    auto owned = std::make_unique<nxtdriver::SimDevice>(settings);
    nxtdriver::SimDevice* device = owned.get();
    Connect(std::move(owned));

    EXPECT_EQ(QueryDeviceId(), 'T');
    EXPECT_EQ(SendHexLine(":0400000034120A0BA1"), 0x11);
    EXPECT_EQ(SendHexLine(":00000001FF"), 0x11);
    EXPECT_EQ(device->ReceivedLines(), (std::vector<std::string>{":0400000034120A0BA1", ":00000001FF"}));

    uint16_t checksum = 0;
    EXPECT_EQ(ReadDeviceChecksum(kRow, checksum), 0);
    // 0x2209 + 0xD234 + 0xCB0A: the two words written, each high byte with
    // its top two bits set; the erased rest adds nothing.
    EXPECT_EQ(checksum, 0xBF47);
    EXPECT_EQ(checksum, device->FirmwareChecksum());
}

TEST_F(SimulatedDeviceTest, AnEmptyPortGivesNoReplyAndNoChecksum)
{
    Connect(nullptr);
    EXPECT_EQ(QueryDeviceId(), -1);
    EXPECT_EQ(ReadBootloaderReply(), -1);
    uint16_t checksum = 0xBEEF;
    EXPECT_EQ(ReadDeviceChecksum(kRow, checksum), -1);
    EXPECT_EQ(checksum, 0xBEEF);
}

}  // namespace
