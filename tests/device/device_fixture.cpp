// The shared fixture of the device tests.
#include "tests/device/device_fixture.h"

#include "driver/clock.h"
#include "driver/simulator.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"
#include "nxt/connect_sequence.h"
#include "nxt/direct_commands.h"
#include "tests/support/simulated_session.h"

#include <algorithm>
#include <cstdio>

// The commands work on globals, so each test starts by putting them back to the same values;
// otherwise a selection or image from an earlier test would carry over.
void DeviceTest::SetUp()
{
    nxtdriver::UseVirtualClock(true);
    LoadDeviceTypesFrom(QB_ZANDREL_CFG);
    // Tests use index 0 directly and count on its id and address. A fatal failure here makes
    // GoogleTest skip the test body.
    ASSERT_EQ(g_deviceTypes[0].id, 'T') << "the tests expect the ThermoLink T1 as the first type";
    g_selectedDeviceType = -1;
    g_selectedDeviceId = 0;
    g_bootloaderAddress = 0xFC;
    g_hexFileName.clear();
    g_firmwareImage.recordCount = 0;
    // 0x01 is below 0x10 and is no id in the sample table, so a buffer that was never written
    // cannot pass for a device's reply.
    std::fill(std::begin(g_lsReadReply), std::end(g_lsReadReply), 0x01);
}

void DeviceTest::TearDown()
{
    EndSimulatedSession();
}

::testing::AssertionResult DeviceTest::OpenImage(const std::string& path)
{
    // The preparation takes its boot values from the selected row, and an index of -1 would read
    // before the table.
    if (g_selectedDeviceType == -1)
        return ::testing::AssertionFailure() << "no device type selected to open " << path << " for";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return ::testing::AssertionFailure() << "cannot open " << path;
    const bool read = ReadHexFile(file);
    // Closed before the result is looked at, so a refused file is closed too.
    std::fclose(file);
    if (!read)
        return ::testing::AssertionFailure() << "the reader refused " << path;
    const DeviceType& type = g_deviceTypes[g_selectedDeviceType];
    if (!PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, type.bootStart, type.bootLines,
                              type.startBytes))
        return ::testing::AssertionFailure() << "the preparation refused " << path;
    // Set only after both steps have succeeded; after a failure the name stays as it was.
    g_hexFileName = path;
    return ::testing::AssertionSuccess();
}

std::string DeviceTest::SamplePath()
{
    return std::string(QB_SAMPLES) + "/thermolink-t1.hex";
}

std::string DeviceTest::FixturePath(const std::string& name)
{
    return std::string(QB_FIRMWARE_FIXTURES) + "/" + name;
}

void DeviceTest::Install(const nxtdriver::SimDeviceSettings& device, const nxtdriver::SimBrickSettings& brick)
{
    nxtdriver::SimScenario scenario;
    scenario.brick = brick;
    scenario.device = device;
    nxtdriver::InstallSimulation(scenario);
}

nxtdriver::SimDevice& DeviceTest::Device()
{
    // Needs a simulation with a device, so call Install first.
    return *nxtdriver::SimulatedDevice();
}

::testing::AssertionResult DeviceTest::Connect()
{
    if (!ConnectOnDemand())
        return ::testing::AssertionFailure() << "no connection to the simulated brick";
    // As an earlier command leaves it: port 1 in low-speed mode and settled.
    SetPort1LowSpeed(g_nxtConnection);
    SleepMs(100);
    return ::testing::AssertionSuccess();
}

nxtdriver::SimDeviceSettings ThermoLink()
{
    nxtdriver::SimDeviceSettings device;
    device.id = 'T';
    device.i2cAddress = 0x02;
    device.checksumRegister = 0x42;
    device.bootloaderAddress = 0xFC;
    device.bootloaderWindowMs = 0;
    return device;
}

nxtdriver::SimProgramMemory MemoryOfPreparedImage()
{
    nxtdriver::SimProgramMemory memory;
    // Bytes that no data record covers stay 0xFF, the erased state.
    memory.fill(0xFF);
    for (int i = 0; i < g_firmwareImage.recordCount; ++i) {
        const HexRecord& record = g_firmwareImage.records[i];
        if (record.recordType != HexRecordType::Data)
            continue;
        // The bound is checked for each byte, so a record running past the end of memory still
        // places the bytes that fit. Four bytes at 0x0100 fill 0x0100 to 0x0103; where records
        // overlap, the later one wins.
        for (int b = 0; b < record.byteCount; ++b)
            if (record.address + b < int(memory.size()))
                memory[record.address + b] = static_cast<uint8_t>(record.data[b]);
    }
    return memory;
}
