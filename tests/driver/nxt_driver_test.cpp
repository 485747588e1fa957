// The simulated brick through the nFANTOM100 interface, used the way the
// upgrader uses it, on the virtual clock.
#include "driver/nxt_driver.h"

#include "driver/clock.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"
#include "driver/status_codes.h"
#include "tests/driver/scripted_device.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace nxtdriver;
using nFANTOM100::iNXT;
using nFANTOM100::iNXTIterator;
using nFANTOM100::tStatus;
using Bytes = std::vector<uint8_t>;

namespace {

// Each test sets up a brick first, either with InstallSimulation or through the NXT_SIMULATOR
// variable, and then reaches it only through iterators and the iNXT they open. The simulation is
// shared by the whole process, so TearDown has to remove it or the next test would find this
// test's brick.
class NxtDriverTest : public ::testing::Test {
protected:
    void SetUp() override { UseVirtualClock(true); }
    void TearDown() override
    {
        // The variable goes as well as the simulation, since creating an iterator with
        // NXT_SIMULATOR still set would bring a scenario back into a later test.
        RemoveSimulation();
        unsetenv("NXT_SIMULATOR");
        UseVirtualClock(false);
    }

    // The opening sequence of the upgrader: iterator, open, iterator gone.
    iNXT* Open(tStatus& status)
    {
        // When no brick is found the iterator is null and the status fatal, so Open returns before
        // it touches the iterator.
        iNXTIterator* iterator = iNXT::createNXTIterator(0, 1, status);
        if (status.isFatal())
            return nullptr;
        iNXT* nxt = iterator->openNXT(status);
        // The iterator goes before the first command is sent, so these tests also show that an
        // open iNXT outlives the iterator it came from. The caller owns the result and ends it
        // with destroyNXT.
        iNXT::destroyNXTIterator(iterator);
        return nxt;
    }
};

// The command starts at its opcode, without the type byte, and the reply likewise starts at the
// echoed opcode: [0] is the opcode, [1] the brick's status, and data follows from [2].
Bytes Direct(iNXT* nxt, bool requireResponse, Bytes command, uint32_t capacity, tStatus& status)
{
    // The buffer is preset to 0x01, not zero, so a test can tell bytes the driver wrote from bytes
    // a failed command left alone.
    Bytes reply(capacity, 0x01);
    nxt->sendDirectCommand(requireResponse, command.data(), static_cast<uint32_t>(command.size()),
                           requireResponse ? reply.data() : nullptr, capacity, status);
    return reply;
}

}  // namespace

TEST_F(NxtDriverTest, UpgraderSessionAgainstTheSimulatedBrick)
{
    SimBrickSettings settings;
    settings.name = "Bench";
    settings.batteryMillivolts = 7800;
    auto scripted = std::make_unique<ScriptedDevice>(0xFC, Bytes{'T'});
    // The simulation takes ownership of the device below; this pointer stays behind to read its
    // record and is good only while the simulation is installed.
    ScriptedDevice* device = scripted.get();
    InstallSimulation(settings, std::move(scripted));

    tStatus status;
    iNXT* nxt = Open(status);
    ASSERT_NE(nxt, nullptr);
    ASSERT_EQ(status.getCode(), kStatusSuccess);

    uint8_t protocolMajor, protocolMinor, firmwareMajor, firmwareMinor;
    nxt->getFirmwareVersion(protocolMajor, protocolMinor, firmwareMajor, firmwareMinor, status);
    EXPECT_EQ(firmwareMajor, 1);
    EXPECT_EQ(firmwareMinor, 28);

    char name[16];
    uint8_t address[8];
    uint8_t signal[4];
    uint32_t flash = 0;
    nxt->getDeviceInfo(name, address, signal, flash, status);
    EXPECT_STREQ(name, "Bench");

    const Bytes battery = Direct(nxt, true, {0x0B}, 4, status);
    // Millivolts come low byte first: 7800 is 0x1E78, so [2] is 0x78 and [3] is 0x1E.
    EXPECT_EQ(battery[2] | battery[3] << 8, 7800);

    // The identification query: port to low speed, then "?" to the
    // bootloader, polled until a byte is ready, then read.
    Direct(nxt, false, {0x05, 0x00, 0x0B, 0x00}, 0, status);
    // A newly set port refuses low-speed commands for a short window, so the write has to wait
    // until that has passed.
    SleepMs(100);
    // After the opcode and port come the two lengths, 2 bytes to send and 1 to receive, then the
    // bytes themselves: address 0xFC and "?".
    EXPECT_EQ(Direct(nxt, true, {0x0F, 0x00, 0x02, 0x01, 0xFC, 0x3F}, 2, status), (Bytes{0x0F, 0x00}));
    // Counts only the polls that found nothing, because ++polls is skipped once ready[2] is
    // non-zero. The loop gives up at the 21st empty poll.
    int polls = 0;
    Bytes ready;
    do {
        ready = Direct(nxt, true, {0x0E, 0x00}, 3, status);
        SleepMs(5);
    } while (ready[2] == 0 && ++polls < 21);
    EXPECT_EQ(ready, (Bytes{0x0E, 0x00, 0x01}));
    // 19 bytes are opcode, status, count and the 16 data bytes an LSREAD reply carries whatever
    // its count, so only the first four are compared.
    const Bytes read = Direct(nxt, true, {0x10, 0x00}, 19, status);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 4), (Bytes{0x10, 0x00, 0x01, 'T'}));
    EXPECT_EQ(status.getCode(), kStatusSuccess);

    ASSERT_EQ(device->transactions.size(), 1u);
    EXPECT_EQ(device->transactions[0].tx, (Bytes{0xFC, 0x3F}));
    // The seven are version, device info, battery, input mode, write, the poll that succeeded and
    // read; empty polls come on top. Opening the brick therefore counts as no command.
    EXPECT_EQ(SimulatedBrick()->CommandCount(), 7u + polls);

    iNXT::destroyNXT(nxt);
    iNXT::destroyNXT(nullptr);
}

TEST_F(NxtDriverTest, NoBrickUntilItAppears)
{
    SimBrickSettings settings;
    settings.appearsAtMs = 3000;
    InstallSimulation(settings, nullptr);

    tStatus early;
    EXPECT_EQ(iNXT::createNXTIterator(0, 1, early), nullptr);
    EXPECT_EQ(early.getCode(), kStatusNoNxt);

    // This moves the virtual clock exactly to appearsAtMs, so the brick must be visible from that
    // millisecond on.
    SleepMs(3000);
    tStatus later;
    iNXT* nxt = Open(later);
    EXPECT_NE(nxt, nullptr);
    EXPECT_EQ(later.getCode(), kStatusSuccess);
    iNXT::destroyNXT(nxt);
}

TEST_F(NxtDriverTest, UnpluggedBrickFailsEveryLaterCommand)
{
    SimBrickSettings settings;
    // The first command is still answered; the brick is gone from the second one on.
    settings.faults.goneAfterCommands = 1;
    InstallSimulation(settings, nullptr);
    tStatus status;
    iNXT* nxt = Open(status);
    ASSERT_NE(nxt, nullptr);

    EXPECT_EQ(Direct(nxt, true, {0x0B}, 4, status)[1], 0x00);
    EXPECT_EQ(status.getCode(), kStatusSuccess);
    // Four untouched 0x01 bytes show that nothing was copied into the caller's buffer.
    EXPECT_EQ(Direct(nxt, true, {0x0B}, 4, status), Bytes(4, 0x01));
    EXPECT_EQ(status.getCode(), kStatusDeviceGone);
    iNXT::destroyNXT(nxt);

    tStatus again;
    // The brick has left the bus, not just this connection, so a new search fails too.
    EXPECT_EQ(iNXT::createNXTIterator(0, 1, again), nullptr);
    EXPECT_EQ(again.getCode(), kStatusNoNxt);
}

TEST_F(NxtDriverTest, FailedStatusPollLeavesTheCallersPreset)
{
    SimBrickSettings settings;
    settings.faults.statusPollFailFirst = 1;
    InstallSimulation(settings, nullptr);
    tStatus status;
    iNXT* nxt = Open(status);
    ASSERT_NE(nxt, nullptr);
    // The preset's third byte would read as "one byte ready" in a polling loop, so only the status
    // tells this failure from an answer.
    EXPECT_EQ(Direct(nxt, true, {0x0E, 0x00}, 3, status), (Bytes{0x01, 0x01, 0x01}));
    EXPECT_EQ(status.getCode(), kStatusTimeout);
    // The next poll is answered (the port is not set up: 0xE0).
    EXPECT_EQ(Direct(nxt, true, {0x0E, 0x00}, 3, status), (Bytes{0x0E, 0xE0, 0x00}));
    iNXT::destroyNXT(nxt);
}

TEST_F(NxtDriverTest, DemoScenarioFromTheEnvironmentStaysForTheRun)
{
    // No InstallSimulation here: creating the iterator inside Open sets up the scenario the
    // variable names.
    setenv("NXT_SIMULATOR", "demo", 1);
    tStatus status;
    iNXT* nxt = Open(status);
    ASSERT_NE(nxt, nullptr);
    char name[16];
    uint8_t address[8];
    uint8_t signal[4];
    uint32_t flash = 0;
    nxt->getDeviceInfo(name, address, signal, flash, status);
    EXPECT_STREQ(name, "SIMULATED");
    ASSERT_NE(SimulatedDevice(), nullptr);
    iNXT::destroyNXT(nxt);

    // Reconnecting finds the same brick and device.
    const std::shared_ptr<SimBrick> brick = SimulatedBrick();
    SimDevice* device = SimulatedDevice();
    nxt = Open(status);
    ASSERT_NE(nxt, nullptr);
    // The shared_ptr held above keeps the first brick alive, so a replacement could not reuse its
    // address and pass as the same one.
    EXPECT_EQ(SimulatedBrick(), brick);
    EXPECT_EQ(SimulatedDevice(), device);
    iNXT::destroyNXT(nxt);
}

TEST_F(NxtDriverTest, ScenarioFileChangesTheDemo)
{
    const TemporaryFolder folder;
    const std::string path =
        folder.Write("weak_battery.scn", "# a brick that needs fresh batteries\nbrick.battery_mv = 6499\n");
    // A value that is a path is read as a scenario file. Its lines change the demo rather than
    // replace it, which is why a device is still there although the file names none.
    setenv("NXT_SIMULATOR", path.c_str(), 1);
    tStatus status;
    iNXT* nxt = Open(status);
    ASSERT_NE(nxt, nullptr);
    const Bytes battery = Direct(nxt, true, {0x0B}, 4, status);
    EXPECT_EQ(battery[2] | battery[3] << 8, 6499);
    ASSERT_NE(SimulatedDevice(), nullptr);
    iNXT::destroyNXT(nxt);
}

// Several bricks of one scenario: the iterator walks them in order, each
// with a name, a serial number and a device of its own, and stands on none
// past the last.
TEST_F(NxtDriverTest, TheIteratorWalksEveryBrickOfTheScenario)
{
    SimScenario scenario = DemoScenario();
    std::string error;
    ASSERT_TRUE(ParseScenario("brick.count = 3\nbrick.name = FifteenCharName\n", "three", scenario, error)) << error;
    InstallSimulation(scenario);

    tStatus status;
    iNXTIterator* iterator = iNXT::createNXTIterator(0, 1, status);
    ASSERT_NE(iterator, nullptr);
    // A name holds at most 15 characters. Later bricks get a number as suffix and the base is cut
    // to make room: 13 characters plus "-2".
    const char* names[] = {"FifteenCharName", "FifteenCharNa-2", "FifteenCharNa-3"};
    // The last address byte counts up from 0x0C, one for each brick.
    const char* serials[] = {"0016530A0B0C", "0016530A0B0D", "0016530A0B0E"};
    for (int brick = 0; brick < 3; ++brick) {
        SCOPED_TRACE(brick);
        // Checks the creation of the iterator on the first round and the previous advance on the
        // others.
        ASSERT_EQ(status.getCode(), kStatusSuccess);
        char serial[13];
        iterator->getSerialNumber(serial);
        EXPECT_STREQ(serial, serials[brick]);
        iNXT* look = iterator->openNXTForLook(status);
        ASSERT_NE(look, nullptr);
        char name[16];
        uint8_t address[8];
        uint8_t signal[4];
        uint32_t flash = 0;
        look->getDeviceInfo(name, address, signal, flash, status);
        EXPECT_STREQ(name, names[brick]);
        EXPECT_EQ(address[5], 0x0C + brick);
        iNXT::destroyNXT(look);
        iterator->advance(status);
    }
    EXPECT_EQ(status.getCode(), kStatusNoNxt);
    // Filled beforehand, so the empty string below must have been written by the call.
    char serial[13] = "x";
    iterator->getSerialNumber(serial);
    EXPECT_STREQ(serial, "");
    // A fresh status, as the old one already holds kStatusNoNxt and would prove nothing.
    tStatus past;
    EXPECT_EQ(iterator->openNXT(past), nullptr);
    EXPECT_EQ(past.getCode(), kStatusNoNxt);
    iNXT::destroyNXTIterator(iterator);

    // Each brick has a device of its own; only the first one's is the
    // scenario's device that tests look at.
    const std::vector<std::shared_ptr<SimBrick>> bricks = SimulatedBricks();
    ASSERT_EQ(bricks.size(), 3u);
    EXPECT_EQ(bricks.front(), SimulatedBrick());
    EXPECT_NE(SimulatedDevice(), nullptr);
}
