// Upgrade Device from the connection to the final report, against the
// simulated brick and device: whole upgrades of gpasm-built images, the
// preconditions, the checksum reports, and faults on the bus and the USB.
#include "device/upgrade_device.h"

#include "driver/clock.h"
#include "driver/simulator.h"
#include "tests/device/device_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/prepared_lines.h"

#include <algorithm>

namespace {

const std::string kComplete = "Firmware Upgrade complete. Disconnect the Device now.";
const std::string kCorrupted = "Firmware may be corrupted. Retry the operation.";

class UpgradeDeviceTest : public DeviceTest {
protected:
    // Type row 0 (the ThermoLink T1) selected and the sample opened.
    [[nodiscard]] static ::testing::AssertionResult Ready()
    {
        ChooseDeviceType(0);
        return OpenImage(SamplePath());
    }

    // SETINPUTMODE telegrams: the command spoke to port 1.
    static int PortCommands()
    {
        int count = 0;
        for (const auto& telegram : nxtdriver::SimulatedBrick()->Telegrams())
            if (telegram.size() >= 2 && telegram[1] == 0x05)
                ++count;
        return count;
    }
};

TEST_F(UpgradeDeviceTest, SampleFirmwareIsWrittenAndVerified)
{
    ASSERT_TRUE(Ready());
    Install(ThermoLink());
    const UpgradeResult result = UpgradeDevice(ui);

    EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
    EXPECT_EQ(result.checksum, ChecksumResult::Expected);
    EXPECT_TRUE(FirmwareVerified(result));
    EXPECT_EQ(result.checksumValue, 0x5A5A);
    EXPECT_EQ(result.retriesTotal, 0);
    EXPECT_EQ(Device().ReceivedLines(), PreparedLines());
    EXPECT_TRUE(Device().Memory() == MemoryOfPreparedImage());
    EXPECT_EQ(nxtdriver::SimFirmwareChecksum(MemoryOfPreparedImage()), 0x5A5A);
    EXPECT_EQ(Device().Mode(), nxtdriver::SimDeviceMode::Firmware);

    EXPECT_TRUE(Messages().empty()) << "no message box after a good upgrade";
    EXPECT_EQ(Statuses().front(), "Looking for device ...");
    EXPECT_EQ(Statuses().back(), kComplete + " (retries total: 0) Checksum: 5a5a");
    EXPECT_EQ(ui.panel, (std::vector<wxString>{"Looking for device...", "Device detected.", kComplete}));
    for (const CapturedLog& record : log.Records())
        EXPECT_TRUE(record.function == "MyFrame::BootloadDevice" || record.function == "WriteFirmware")
            << record.function;

    EXPECT_EQ(ui.progress.opened, 1);
    EXPECT_FALSE(ui.progress.open);
    EXPECT_EQ(ui.progress.title, "Upgrade the Device Firmware");
    EXPECT_EQ(ui.progress.message, "Now connect your device to Port 1 of NXT\n");
    EXPECT_EQ(ui.progress.maximum, g_firmwareImage.recordCount + 1);
    ASSERT_EQ(int(ui.progress.updates.size()), g_firmwareImage.recordCount);
    EXPECT_EQ(ui.progress.updates.back().first, g_firmwareImage.recordCount - 1);
    // The times count from the first line, and the checksum read is said
    // once every set is sent.
    EXPECT_EQ(ui.progress.transferStartedAfterUpdates, 0);
    EXPECT_EQ(ui.progress.notes, (std::vector<std::pair<int, wxString>>{
                                     {g_firmwareImage.recordCount, "Reading the device checksum ..."}}));
}

TEST_F(UpgradeDeviceTest, ChecksumIsAskedForTwoSecondsAfterTheLastLine)
{
    ASSERT_TRUE(Ready());
    Install(ThermoLink());
    // Each 2000 ms sleep: the lines taken and the telegrams sent by then.
    std::vector<std::pair<size_t, size_t>> waits;
    size_t notesAtWait = 0;
    nxtdriver::SetSleepObserver([&waits, &notesAtWait, this](unsigned ms) {
        if (ms == 2000) {
            waits.emplace_back(Device().ReceivedLines().size(), nxtdriver::SimulatedBrick()->Telegrams().size());
            notesAtWait = ui.progress.notes.size();
        }
    });
    const UpgradeOutcome outcome = UpgradeDevice(ui).outcome;
    nxtdriver::SetSleepObserver({});
    ASSERT_EQ(outcome, UpgradeOutcome::Completed);

    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].first, PreparedLines().size());
    EXPECT_EQ(notesAtWait, 1u) << "the dialog says what the pause is for during it";
    // The checksum command to the running firmware: LSWRITE of its address,
    // the command register and "?".
    const auto telegrams = nxtdriver::SimulatedBrick()->Telegrams();
    size_t command = telegrams.size();
    for (size_t i = 0; i < telegrams.size(); ++i)
        if (telegrams[i].size() >= 8 && telegrams[i][1] == 0x0F && telegrams[i][5] == 0x02 && telegrams[i][6] == 0x41 &&
            telegrams[i][7] == 0x3F)
            command = i;
    ASSERT_LT(command, telegrams.size());
    EXPECT_GE(command, waits[0].second);
}

TEST_F(UpgradeDeviceTest, WrongChecksumIsReportedAfterTheCompleteReport)
{
    // The assembler's blinker fixture has no checksum adjustment.
    ChooseDeviceType(0);
    ASSERT_TRUE(OpenImage(FixturePath("blinker.hex")));
    Install(ThermoLink());
    const UpgradeResult result = UpgradeDevice(ui);

    const uint16_t checksum = nxtdriver::SimFirmwareChecksum(MemoryOfPreparedImage());
    ASSERT_NE(checksum, 0x5A5A);
    EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
    EXPECT_EQ(result.checksum, ChecksumResult::Unexpected);
    EXPECT_EQ(result.checksumValue, checksum);
    EXPECT_EQ(Device().ReceivedLines(), PreparedLines());
    EXPECT_EQ(Messages(), (std::vector<std::string>{wxString::Format("Device Checksum: %04x.", checksum).ToStdString(),
                                                     "Unexpected Device Checksum."}));
    EXPECT_EQ(Statuses().back(), kComplete + " (retries total: 0) " +
                                     wxString::Format("Checksum: %04x", checksum).ToStdString());
    EXPECT_EQ(ui.panel.back(), kComplete);
}

// A program on the brick that polls port 1 would refuse our writes and put
// its replies in our ring: the upgrade stops it first, says so in a box,
// and writes the image whole.
TEST_F(UpgradeDeviceTest, AProgramOnTheBrickIsStoppedAndTheImageWrittenWhole)
{
    ASSERT_TRUE(Ready());
    nxtdriver::SimBrickSettings brick;
    brick.program = "logger.rxe";
    brick.programUsesPort1 = true;
    Install(ThermoLink(), brick);
    const UpgradeResult result = UpgradeDevice(ui);

    EXPECT_TRUE(FirmwareVerified(result));
    EXPECT_TRUE(Device().Memory() == MemoryOfPreparedImage());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Stopped the program logger.rxe running on the NXT."});
    EXPECT_EQ(log.Records().front().function, "MyFrame::BootloadDevice");
    EXPECT_EQ(nxtdriver::SimulatedBrick()->RunningProgram(), "");
}

struct PreconditionCase {
    const char* what;
    bool file;
    bool type;
    const char* message;
};

void PrintTo(const PreconditionCase& c, std::ostream* os) { *os << c.what; }

class PreconditionTest : public UpgradeDeviceTest, public ::testing::WithParamInterface<PreconditionCase> {};

TEST_P(PreconditionTest, MissingChoiceIsReportedAndNothingIsSent)
{
    if (GetParam().type)
        ChooseDeviceType(0);
    if (GetParam().file) {
        ChooseDeviceType(0);
        ASSERT_TRUE(OpenImage(SamplePath()));
        if (!GetParam().type)
            ChooseDeviceType(-1);
    }
    Install(ThermoLink());
    EXPECT_EQ(UpgradeDevice(ui).outcome, UpgradeOutcome::PreconditionNotMet);
    EXPECT_EQ(Messages(), std::vector<std::string>{GetParam().message});
    EXPECT_TRUE(Statuses().empty());
    EXPECT_TRUE(ui.panel.empty());
    EXPECT_EQ(ui.progress.opened, 0);
    EXPECT_EQ(PortCommands(), 0);
    EXPECT_NE(g_nxtConnection, nullptr) << "the connection comes first";
}

INSTANTIATE_TEST_SUITE_P(
    Order, PreconditionTest,
    ::testing::Values(
        PreconditionCase{"neither chosen", false, false, "First select device type and open a firmware hex file."},
        PreconditionCase{"no file", false, true, "First open a firmware hex file."},
        PreconditionCase{"no type", true, false, "First select device type."}),
    NamedByWhat());

TEST_F(UpgradeDeviceTest, WithoutABrickOnlyTheConnectionIsReported)
{
    nxtdriver::SimBrickSettings brick;
    brick.present = false;
    Install(ThermoLink(), brick);
    // With neither a type nor a file as well.
    EXPECT_EQ(UpgradeDevice(ui).outcome, UpgradeOutcome::NoConnection);
    ASSERT_EQ(log.Records().size(), 2u);
    EXPECT_EQ(log.Records()[0].function, "ConnectNXT");
    EXPECT_EQ(log.Records()[0].text, "Can not connect to NXT.");
    EXPECT_EQ(log.Records()[1].function, "ConnectNXT");
    EXPECT_EQ(log.Records()[1].text, "Cause: no NXT found on USB.");
    EXPECT_TRUE(ui.panel.empty());
    EXPECT_EQ(ui.progress.opened, 0);
}

TEST_F(UpgradeDeviceTest, SearchCancelledKeepsLookingForDeviceInThePanel)
{
    ASSERT_TRUE(Ready());
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.plugInAtMs = 1000000;
    Install(device);
    ui.progress.cancelAtPulse = 2;
    EXPECT_EQ(UpgradeDevice(ui).outcome, UpgradeOutcome::SearchCancelled);
    EXPECT_EQ(Statuses().back(), "Device search cancelled.");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ui.panel, std::vector<wxString>{"Looking for device..."});
    EXPECT_FALSE(ui.progress.open);
    EXPECT_TRUE(Device().ReceivedLines().empty());
}

TEST_F(UpgradeDeviceTest, DeviceNeverFoundEndsWithAnEmptyPanelMessage)
{
    ASSERT_TRUE(Ready());
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.id = 'M';  // another type's bootloader at the same address
    Install(device);
    EXPECT_EQ(UpgradeDevice(ui).outcome, UpgradeOutcome::NotDetected);
    EXPECT_EQ(ui.progress.pulses.size(), 101u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"No device detected in reasonable time, giving up."});
    EXPECT_EQ(Statuses().back(), "No device detected.");
    EXPECT_EQ(ui.panel, (std::vector<wxString>{"Looking for device...", ""}));
    EXPECT_FALSE(ui.progress.open);
}

// A brick unplugged while the search waits for the device: no "no device",
// but the lost brick, let go, with the panel showing it.
TEST_F(UpgradeDeviceTest, BrickLostInTheSearchIsNoMissingDevice)
{
    ASSERT_TRUE(Ready());
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.plugInAtMs = 1000000;
    nxtdriver::SimBrickSettings brick;
    brick.faults.goneAfterCommands = 40;
    Install(device, brick);
    EXPECT_EQ(UpgradeDevice(ui).outcome, UpgradeOutcome::BrickLost);
    EXPECT_LT(ui.progress.pulses.size(), 101u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Connection to NXT lost: the NXT was disconnected. It is "
                                                   "connected again at the next command."});
    EXPECT_EQ(Statuses().back(), "Device search stopped: connection to NXT lost.");
    EXPECT_EQ(ui.panel, (std::vector<wxString>{"Looking for device...", "Device search stopped: connection to NXT "
                                               "lost.", "Device search stopped: connection to NXT lost."}));
    EXPECT_EQ(g_nxtConnection, nullptr);
    EXPECT_FALSE(ui.progress.open);
}

// Nothing verified the firmware: the report keeps its words and says so,
// in a message box too when the checksum could not be read.
TEST_F(UpgradeDeviceTest, ChecksumThatCannotBeReadIsNamedInTheReportAndABox)
{
    ASSERT_TRUE(Ready());
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.i2cAddress = 0x0C;  // the firmware does not answer where the type says
    Install(device);
    const UpgradeResult result = UpgradeDevice(ui);
    EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
    EXPECT_EQ(result.checksum, ChecksumResult::Unreadable);
    EXPECT_FALSE(FirmwareVerified(result));
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"The firmware could not be verified on the device: its checksum could not be read."});
    EXPECT_EQ(Statuses().back(), kComplete + " (retries total: 0) Could not calculate checksum.");
    EXPECT_EQ(ui.panel.back(), kComplete);
}

TEST_F(UpgradeDeviceTest, TypeWithoutChecksumRegisterSaysNothingVerifiedTheFirmware)
{
    ASSERT_TRUE(Ready());
    g_deviceTypes[0].checksumRegister = 0;
    Install(ThermoLink());
    const UpgradeResult result = UpgradeDevice(ui);
    EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
    EXPECT_EQ(result.checksum, ChecksumResult::NoRegister);
    EXPECT_FALSE(FirmwareVerified(result));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Statuses().back(), kComplete + " (retries total: 0) The firmware could not be verified on the device: "
                                             "its type has no checksum register.");
    EXPECT_TRUE(ui.progress.notes.empty()) << "no checksum is read";
}

TEST_F(UpgradeDeviceTest, TypeChosenAfterOpeningSendsTheEarlierImageToTheNewType)
{
    ASSERT_TRUE(Ready());  // prepared with the ThermoLink's start bytes
    const std::vector<std::string> preparedForT = PreparedLines();
    ChooseDeviceType(1);  // MotorMux M4: id 'M', bootloader at 0xFA
    ASSERT_EQ(g_deviceTypes[1].id, 'M');
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.id = 'M';
    device.bootloaderAddress = 0xFA;
    device.i2cAddress = g_deviceTypes[1].i2cAddress;
    device.checksumRegister = g_deviceTypes[1].checksumRegister;
    Install(device);
    UpgradeDevice(ui);
    EXPECT_EQ(Device().ReceivedLines(), preparedForT);
    EXPECT_EQ(Statuses().back(), kComplete + " (retries total: 0) Checksum: 5a5a");
}

TEST_F(UpgradeDeviceTest, EmptyImageGoesStraightToTheChecksum)
{
    ChooseDeviceType(0);
    g_hexFileName = "empty.hex";
    g_firmwareImage.recordCount = 0;
    Install(ThermoLink());
    UpgradeDevice(ui);
    EXPECT_TRUE(Device().ReceivedLines().empty());
    EXPECT_EQ(ui.progress.maximum, 1);
    EXPECT_TRUE(ui.progress.updates.empty());
    // The device never left its bootloader, which does not answer at the
    // firmware's address.
    EXPECT_EQ(Statuses().back(), kComplete + " (retries total: 0) Could not calculate checksum.");
}

TEST_F(UpgradeDeviceTest, ByteLostOnTheBusIsResent)
{
    ASSERT_TRUE(Ready());
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.lostBytes = {30};  // inside the second line
    Install(device);
    const UpgradeResult result = UpgradeDevice(ui);
    EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
    EXPECT_EQ(result.retriesTotal, 1);
    EXPECT_EQ(Device().ResendsRequested(), 1u);
    EXPECT_EQ(Device().ReceivedLines(), PreparedLines());
    const std::vector<std::string> statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "REPEAT: 1"), statuses.end());
    EXPECT_EQ(Statuses().back(), kComplete + " (retries total: 1) Checksum: 5a5a");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UpgradeDeviceTest, DeviceUnpluggedMidTransferStopsAtTheSetItWasUnpluggedIn)
{
    ASSERT_TRUE(Ready());
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.unplugAfterLine = 4;
    Install(device);
    EXPECT_EQ(UpgradeDevice(ui).outcome, UpgradeOutcome::DeviceNotResponding);
    EXPECT_EQ(Device().ReceivedLines().size(), 5u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Device not responding, (status: -1) terminating operation."});
    EXPECT_EQ(Statuses().back(), kCorrupted);
    EXPECT_EQ(ui.panel.back(), kCorrupted);
    EXPECT_FALSE(ui.progress.open);
    // The last byte of set 4 never went out and nothing answers after it.
    EXPECT_EQ(ui.progress.updates.back().first, 4);

    // The next command runs as usual on the same connection.
    log.Clear();
    TestUi again;
    EXPECT_EQ(UpgradeDevice(again).outcome, UpgradeOutcome::NotDetected);
    EXPECT_EQ(Messages(), std::vector<std::string>{"No device detected in reasonable time, giving up."});
}

// What a real brick and a real bootloader do when things go wrong, for a
// type whose device cannot report a checksum (nothing after the transfer
// would catch a missing line): each run ends complete with the image in the
// device.
TEST_F(UpgradeDeviceTest, RealWorldFaultsEndCompleteOnlyWithTheImageWritten)
{
    struct Case {
        const char* what;
        void (*change)(nxtdriver::SimDeviceSettings& device, nxtdriver::SimBrickSettings& brick);
    };
    const Case cases[] = {
        {"answers lost on the bus, by a bootloader that asks for a line once",
         [](nxtdriver::SimDeviceSettings& d, nxtdriver::SimBrickSettings&) {
             d.lostReplyRate = 0.3;
             d.resendRate = 0.3;
         }},
        {"answers lost on the bus, by a bootloader that keeps asking",
         [](nxtdriver::SimDeviceSettings& d, nxtdriver::SimBrickSettings&) {
             d.lostReplyRate = 0.3;
             d.resendRate = 0.3;
             d.stickyResend = true;
         }},
        {"the clock held too long before some answers",
         [](nxtdriver::SimDeviceSettings& d, nxtdriver::SimBrickSettings&) {
             d.replyHoldMicroseconds = 800;
             d.replyHoldRate = 0.3;
         }},
        {"a bootloader that needs 24 ms per byte",
         [](nxtdriver::SimDeviceSettings& d, nxtdriver::SimBrickSettings&) { d.minByteSpacingMs = 24; }},
        {"a brick whose channel takes 60 ms to finish",
         [](nxtdriver::SimDeviceSettings&, nxtdriver::SimBrickSettings& b) { b.timings.transactionDoneMs = 60; }},
        {"a killed program's bytes in the ring",
         [](nxtdriver::SimDeviceSettings&, nxtdriver::SimBrickSettings& b) { b.receiveRing = {'C', 0x14}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ChooseDeviceType(2);  // the ColourEye C2, without checksum register
        ASSERT_TRUE(OpenImage(SamplePath()));
        nxtdriver::SimDeviceSettings device = ThermoLink();
        device.id = 'C';
        device.i2cAddress = 0x06;
        device.checksumRegister = 0;
        device.seed = 7;
        nxtdriver::SimBrickSettings brick;
        c.change(device, brick);
        Install(device, brick);
        const UpgradeResult result = UpgradeDevice(ui);
        EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
        EXPECT_TRUE(Device().Memory() == MemoryOfPreparedImage()) << "the device does not hold the image";
        // Rows of filler change nothing in erased memory: each line must
        // have been taken (some twice, where an answer was lost).
        const std::vector<std::string> received = Device().ReceivedLines();
        for (const std::string& line : PreparedLines())
            EXPECT_NE(std::find(received.begin(), received.end(), line), received.end()) << line << " never taken";
    }
}

// The fast pace sends the same lines and leaves the same memory as the
// standard pace, for the sample and the assembler's fixture; and a
// bootloader too slow for it brings it down to the standard pace once,
// with the image still written whole and no line sent twice: the NACKed
// byte is sent again, the rest at the standard pace.
TEST_F(UpgradeDeviceTest, FastPaceWritesTheSameImageAndPacesDownForASlowBootloader)
{
    const struct {
        const char* what;
        std::string file;
        LinkPace pace;
        unsigned byteSpacingMs;
        uint8_t firmwareMinor;
        int pacedDownAtSet;
    } cases[] = {
        {"the sample, standard", SamplePath(), LinkPace::Standard, 0, 28, -1},
        {"the sample, fast", SamplePath(), LinkPace::Fast, 0, 28, -1},
        {"the assembler's blinker, standard", FixturePath("blinker.hex"), LinkPace::Standard, 0, 28, -1},
        {"the assembler's blinker, fast", FixturePath("blinker.hex"), LinkPace::Fast, 0, 28, -1},
        // From firmware 1.31 the brick's own attempts after a NACK send the
        // byte again and cover 8 ms; not 16 ms, and the byte ends in the
        // channel's error state. Below 1.31 they send other bytes.
        {"8 ms per byte, fast, 1.31", SamplePath(), LinkPace::Fast, 8, 31, -1},
        {"8 ms per byte, fast, 1.28", SamplePath(), LinkPace::Fast, 8, 28, 0},
        {"16 ms per byte, standard", SamplePath(), LinkPace::Standard, 16, 28, -1},
        {"16 ms per byte, fast", SamplePath(), LinkPace::Fast, 16, 28, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        log.Clear();
        ChooseDeviceType(0);
        ASSERT_TRUE(OpenImage(c.file));
        nxtdriver::SimDeviceSettings device = ThermoLink();
        device.minByteSpacingMs = c.byteSpacingMs;
        nxtdriver::SimBrickSettings brick;
        brick.firmwareMinor = c.firmwareMinor;
        Install(device, brick);
        int fastPolls = 0;
        nxtdriver::SetSleepObserver([&fastPolls](unsigned ms) { fastPolls += ms == 1; });
        TestUi run;
        const UpgradeResult result = UpgradeDevice(run, c.pace);
        nxtdriver::SetSleepObserver({});

        EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
        EXPECT_EQ(result.pacedDownAtSet, c.pacedDownAtSet);
        EXPECT_EQ(result.retriesTotal, 0);
        EXPECT_EQ(Device().ReceivedLines(), PreparedLines());
        EXPECT_TRUE(Device().Memory() == MemoryOfPreparedImage()) << "the device does not hold the image";
        EXPECT_EQ(fastPolls > 0, c.pace == LinkPace::Fast);
        const std::vector<std::string> statuses = Statuses();
        const bool said = std::any_of(statuses.begin(), statuses.end(),
                                      [](const std::string& text) { return text.rfind("Paced down at set ", 0) == 0; });
        EXPECT_EQ(said, c.pacedDownAtSet >= 0);
    }
}

TEST_F(UpgradeDeviceTest, SetRejectedAtEverySendEndsTheRunWithItsResendsCounted)
{
    ASSERT_TRUE(Ready());
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.resendLines = {{1, 20}};
    Install(device);
    const UpgradeResult result = UpgradeDevice(ui);
    EXPECT_EQ(result.outcome, UpgradeOutcome::TooManyFailures);
    EXPECT_EQ(result.retriesTotal, 19) << "the first send and 19 resends";
    EXPECT_EQ(Device().ReceivedLines().size(), 1u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Too many failures while writing, terminating operation."});
    EXPECT_EQ(Statuses().back(), kCorrupted);
    EXPECT_EQ(ui.panel.back(), kCorrupted);
    EXPECT_FALSE(ui.progress.open);
}

TEST_F(UpgradeDeviceTest, BrickGoneMidTransferIsNeverReportedAsComplete)
{
    // A brick unplugged mid-transfer answers nothing more. Its reads then
    // write nothing, and the shared reply area still holds the bootloader's
    // last "ready"; the transfer must stop with its failure all the same,
    // wherever the brick goes, and the lost brick is let go. Only once the
    // last line has gone out (the brick may go while it is on the bus: its
    // answer is then no reply, which counts as taken) may the run end as
    // complete, and then without a checksum.
    ASSERT_TRUE(Ready());
    Install(ThermoLink());
    UpgradeDevice(ui);
    const size_t fullRun = nxtdriver::SimulatedBrick()->Telegrams().size();
    const size_t lines = PreparedLines().size();

    int failedRuns = 0;
    for (size_t gone = fullRun / 4; gone < fullRun; gone += fullRun / 40) {
        SCOPED_TRACE("brick gone after " + std::to_string(gone) + " telegrams");
        TearDown();
        SetUp();
        log.Clear();
        ASSERT_TRUE(Ready());
        nxtdriver::SimBrickSettings brick;
        brick.faults.goneAfterCommands = static_cast<int>(gone);
        Install(ThermoLink(), brick);
        TestUi run;
        const UpgradeResult result = UpgradeDevice(run);

        EXPECT_FALSE(run.progress.open);
        const size_t received = Device().ReceivedLines().size();
        if (received == 0)
            continue;  // gone before the device was found
        // With all but the end-of-file line taken, the brick may have gone
        // while that line was on the bus (complete, since silence after it
        // is the new firmware starting) or before it went out (not
        // responding); with every line taken, only complete is right.
        if (received + 1 < lines || (received + 1 == lines && result.outcome != UpgradeOutcome::Completed)) {
            ++failedRuns;
            EXPECT_EQ(result.outcome, UpgradeOutcome::DeviceNotResponding);
            EXPECT_EQ(Statuses().back(), kCorrupted);
            EXPECT_EQ(run.panel.back(), kCorrupted);
            EXPECT_EQ(Messages(),
                      (std::vector<std::string>{"Device not responding, (status: -1) terminating operation.",
                                                "Connection to NXT lost: the NXT was disconnected. It is "
                                                "connected again at the next command."}));
            EXPECT_EQ(g_nxtConnection, nullptr);
            EXPECT_EQ(g_nxtConnected, 0);
        } else {
            EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
            EXPECT_EQ(result.checksum, ChecksumResult::Unreadable);
            EXPECT_EQ(Statuses().back(), kComplete + " (retries total: 0) Could not calculate checksum.");
        }
    }
    EXPECT_GT(failedRuns, 10) << "the sweep should cut most runs mid-transfer";

    // The next command after a brick lost mid-transfer looks for the brick
    // again, and says that it is gone. (A brick gone at the run's very last
    // telegram missed one call only, which is no sign yet: the sweep's last
    // run may end so.)
    TearDown();
    SetUp();
    ASSERT_TRUE(Ready());
    nxtdriver::SimBrickSettings brick;
    brick.faults.goneAfterCommands = static_cast<int>(fullRun / 2);
    Install(ThermoLink(), brick);
    TestUi cut;
    EXPECT_EQ(UpgradeDevice(cut).outcome, UpgradeOutcome::DeviceNotResponding);
    EXPECT_EQ(g_nxtConnection, nullptr);
    EXPECT_EQ(g_nxtConnected, 0);
    log.Clear();
    TestUi again;
    EXPECT_EQ(UpgradeDevice(again).outcome, UpgradeOutcome::NoConnection);
    EXPECT_EQ(again.progress.opened, 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Can not connect to NXT.", "Cause: no NXT found on USB."}));
}

}  // namespace

// A bootloader that answers nothing while it programs a line (a PIC halts
// its CPU for a flash write) is upgraded at both paces; a bootloader that
// answers, but whose answers are lost on the bus, still never has a line
// taken on silence. The type without checksum register shows a line
// wrongly taken: nothing after the transfer would.
TEST_F(UpgradeDeviceTest, SilentBootloaderIsUpgradedAndLostAnswersAreNeverTakenForAcceptance)
{
    struct Case {
        const char* what;
        int typeRow;
        void (*change)(nxtdriver::SimDeviceSettings& device);
    };
    const Case cases[] = {
        {"silent while programming, 60 ms per line", 0,
         [](nxtdriver::SimDeviceSettings& d) {
             d.silentWhileProgramming = true;
             d.programMsPerLine = 60;
             d.programMsPerWord = 0;
         }},
        {"silent while programming, 100 ms per line", 0,
         [](nxtdriver::SimDeviceSettings& d) {
             d.silentWhileProgramming = true;
             d.programMsPerLine = 100;
             d.programMsPerWord = 0;
         }},
        {"answers lost on the bus, asked for once", 2,
         [](nxtdriver::SimDeviceSettings& d) {
             d.lostReplyRate = 0.3;
             d.resendRate = 0.3;
         }},
        {"answers lost on the bus, asked for until the next line", 2,
         [](nxtdriver::SimDeviceSettings& d) {
             d.lostReplyRate = 0.3;
             d.resendRate = 0.3;
             d.stickyResend = true;
         }},
    };
    for (const Case& c : cases) {
        for (const LinkPace pace : {LinkPace::Standard, LinkPace::Fast}) {
            SCOPED_TRACE(std::string(c.what) + (pace == LinkPace::Fast ? ", fast" : ", standard"));
            TearDown();
            SetUp();
            log.Clear();
            ChooseDeviceType(c.typeRow);
            ASSERT_TRUE(OpenImage(SamplePath()));
            nxtdriver::SimDeviceSettings device = ThermoLink();
            if (c.typeRow == 2) {
                device.id = 'C';
                device.i2cAddress = 0x06;
                device.checksumRegister = 0;
            }
            device.seed = 11;
            c.change(device);
            Install(device);
            TestUi run;
            const UpgradeResult result = UpgradeDevice(run, pace);
            EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
            EXPECT_TRUE(Device().Memory() == MemoryOfPreparedImage()) << "the device does not hold the image";
            const std::vector<std::string> statuses = Statuses();
            const auto silenceTaken = std::count_if(statuses.begin(), statuses.end(), [](const std::string& text) {
                return text.find("the device answers nothing while it programs a line") != std::string::npos;
            });
            EXPECT_EQ(silenceTaken, device.silentWhileProgramming ? 1 : 0);
        }
    }
}

// Bootloaders that need 8, 16 or 24 ms per byte, on a brick whose attempts
// after a NACK carry other bytes (1.28) and on one that sends the same
// bytes again (1.31): each upgrade ends with the image in the device, and
// the fast pace falls back to the standard pace wherever a byte was NACKed
// past the brick's own attempts.
TEST_F(UpgradeDeviceTest, SlowBootloadersAreUpgradedOnEitherFirmware)
{
    struct Case {
        unsigned byteSpacingMs;
        uint8_t firmwareMinor;
        bool fastPacesDown;
    };
    const Case cases[] = {
        {8, 28, true}, {16, 28, true}, {24, 28, true}, {8, 31, false}, {16, 31, true}, {24, 31, true},
    };
    for (const Case& c : cases) {
        for (const LinkPace pace : {LinkPace::Standard, LinkPace::Fast}) {
            SCOPED_TRACE(std::to_string(c.byteSpacingMs) + " ms per byte, firmware 1." + std::to_string(c.firmwareMinor)
                         + (pace == LinkPace::Fast ? ", fast" : ", standard"));
            TearDown();
            SetUp();
            ASSERT_TRUE(Ready());
            nxtdriver::SimDeviceSettings device = ThermoLink();
            device.minByteSpacingMs = c.byteSpacingMs;
            nxtdriver::SimBrickSettings brick;
            brick.firmwareMinor = c.firmwareMinor;
            Install(device, brick);
            TestUi run;
            const UpgradeResult result = UpgradeDevice(run, pace);
            EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
            EXPECT_EQ(result.checksum, ChecksumResult::Expected);
            EXPECT_TRUE(Device().Memory() == MemoryOfPreparedImage()) << "the device does not hold the image";
            EXPECT_EQ(result.pacedDownAtSet, pace == LinkPace::Fast && c.fastPacesDown ? 0 : -1);
        }
    }
}
