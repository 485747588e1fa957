// Calculate Device Checksum: the flow both programs run, the order of its
// checks, what it shows, and that a refused command leaves the device alone.
#include "device/calculate_device_checksum.h"

#include "driver/simulator.h"
#include "driver/telegram.h"
#include "nxt/nxt_connection.h"
#include "tests/device/device_fixture.h"

namespace {

constexpr int kThermoLink = 0;  // checksum register 0x42
constexpr int kColourEye = 2;   // no checksum register

class CalculateChecksumTest : public DeviceTest {
protected:
    // A fresh session, log and UI for the next case of a table.
    void StartOver()
    {
        TearDown();
        SetUp();
        log.Clear();
        ui = TestUi();
    }

    // Whether anything was written to the bus of port 1.
    static bool BusUsed()
    {
        for (const auto& telegram : nxtdriver::SimulatedBrick()->Telegrams())
            if (telegram.size() > 1 && telegram[1] == nxtdriver::kOpLsWrite)
                return true;
        return false;
    }
};

TEST_F(CalculateChecksumTest, ShowsTheRunningFirmwaresChecksumOrThatNoneCame)
{
    struct Case {
        const char* what;
        bool devicePresent;
        ChecksumOutcome outcome;
        const char* news;
    };
    // An erased device's firmware reports 0x2209, the sum of no words.
    const Case cases[] = {
        {"a device running its firmware", true, ChecksumOutcome::Read, "Device Checksum: 2209"},
        {"nothing on port 1", false, ChecksumOutcome::Unreadable,
         "Could not calculate Checksum. Ensure that correct device is connected to Port 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver();
        ChooseDeviceType(kThermoLink);
        nxtdriver::SimDeviceSettings device = ThermoLink();
        device.bootloaderWindowMs = 1;  // starts its firmware at once
        if (!c.devicePresent)
            device.plugInAtMs = 1'000'000'000;
        Install(device);

        const DeviceChecksumResult result = CalculateChecksumOfDevice(ui);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.news, c.news);
        if (c.outcome == ChecksumOutcome::Read) {
            EXPECT_EQ(result.checksum, 0x2209);
        }
        // News only: nothing for the user to acknowledge.
        EXPECT_EQ(ui.panel, std::vector<wxString>{c.news});
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(ui.progress.opened, 0);
    }
}

// A port that stays "not ready" long after its type is set refuses the
// checksum command: it is sent again once the port takes it, and when it
// never goes out the news says so. Never a value the device did not compute.
TEST_F(CalculateChecksumTest, APortSlowToSettleGivesTheChecksumOrNone)
{
    const struct {
        unsigned invalidMs;
        ChecksumOutcome outcome;
    } cases[] = {{150, ChecksumOutcome::Read}, {200, ChecksumOutcome::Read}, {500, ChecksumOutcome::Unreadable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.invalidMs) + " ms");
        StartOver();
        ChooseDeviceType(kThermoLink);
        nxtdriver::SimDeviceSettings device = ThermoLink();
        device.bootloaderWindowMs = 1;
        nxtdriver::SimBrickSettings brick;
        brick.timings.typeChangeInvalidMs = c.invalidMs;
        Install(device, brick);

        const DeviceChecksumResult result = CalculateChecksumOfDevice(ui);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(ui.panel, std::vector<wxString>{c.outcome == ChecksumOutcome::Read
                                                      ? "Device Checksum: 2209"
                                                      : "Could not calculate Checksum. Ensure that correct device is "
                                                        "connected to Port 1."});
    }
}

// The flow connects first, as every device command does; the checks that
// need no NXT can also run on their own, before any connection, as the
// command-line program runs them.
TEST_F(CalculateChecksumTest, RefusalsSayWhyAndLeaveThePortAlone)
{
    struct Case {
        const char* what;
        bool brickPresent;
        int row;  // -1: no type chosen
        ChecksumOutcome outcome;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no NXT, no type: the connection is reported first", false, -1, ChecksumOutcome::NoConnection,
         {"Can not connect to NXT.", "Cause: no NXT found on USB."}},
        {"no type chosen", true, -1, ChecksumOutcome::NoTypeSelected,
         {"First select device type and attach the device to Port 1 of your NXT."}},
        {"a type without checksum register", true, kColourEye, ChecksumOutcome::NoChecksumRegister,
         {"Checksum feature is not supported on ColourEye C2 yet."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver();
        if (c.row >= 0)
            ChooseDeviceType(c.row);
        nxtdriver::SimBrickSettings brick;
        brick.present = c.brickPresent;
        Install(ThermoLink(), brick);

        EXPECT_EQ(CalculateChecksumOfDevice(ui).outcome, c.outcome);
        EXPECT_EQ(Messages(), c.messages);
        for (const CapturedLog& record : log.Records())
            EXPECT_EQ(record.function, c.brickPresent ? "MyFrame::CalculateDeviceChecksum" : "ConnectNXT");
        EXPECT_EQ(g_nxtConnection != nullptr, c.brickPresent);
        EXPECT_FALSE(BusUsed());
        EXPECT_TRUE(ui.panel.empty());
    }
}

TEST_F(CalculateChecksumTest, ChecksThatNeedNoNxtRunWithoutConnecting)
{
    ChooseDeviceType(kColourEye);
    EXPECT_EQ(UnmetChecksumPrecondition(), ChecksumOutcome::NoChecksumRegister);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Checksum feature is not supported on ColourEye C2 yet."});
    EXPECT_EQ(g_nxtConnection, nullptr);

    log.Clear();
    ChooseDeviceType(kThermoLink);
    EXPECT_EQ(UnmetChecksumPrecondition(), std::nullopt);
    EXPECT_TRUE(log.Records().empty());
}

}  // namespace
