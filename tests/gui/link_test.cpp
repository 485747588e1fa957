// The program's link to the NXT in the running window: start-up without a
// brick, a brick plugged in later, a brick that left USB let go and found
// again, Exit handing the brick back, and the Calculate Device Checksum
// command against simulated bricks and devices.
#include "tests/gui/gui_harness.h"

#include "app/state.h"
#include "driver/clock.h"
#include "driver/simulator.h"
#include "nxt/connect_sequence.h"
#include "driver/telegram.h"
#include "nxt/nxt_connection.h"

#include <wx/statusbr.h>

#include <memory>
#include <utility>

namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

// Message-level records as (reporting function, text).
Messages MessagesIn(const std::vector<CapturedLog>& records)
{
    Messages messages;
    for (const CapturedLog& record : records)
        if (record.level == wxLOG_Message)
            messages.emplace_back(record.function, record.text);
    return messages;
}

// A device's running firmware that answers the checksum read at its I2C
// address and register; it counts every transaction it sees on the bus.
class ChecksumFirmware : public nxtdriver::SimI2CDevice {
public:
    ChecksumFirmware(uint8_t address, uint8_t checksumRegister, uint16_t checksum, int* transactions)
        : address_(address), register_(checksumRegister), checksum_(checksum), transactions_(transactions)
    {
    }

    nxtdriver::SimBusResult Transaction(uint64_t, const uint8_t* tx, size_t txLength, uint8_t* rx, size_t rxLength) override
    {
        ++*transactions_;
        if (txLength == 0 || tx[0] != address_)
            return false;
        if (txLength == 2 && tx[1] == register_ && rxLength == 2) {
            rx[0] = static_cast<uint8_t>(checksum_ & 0xFF);  // low byte first
            rx[1] = static_cast<uint8_t>(checksum_ >> 8);
        }
        return true;
    }

private:
    uint8_t address_;
    uint8_t register_;
    uint16_t checksum_;
    int* transactions_;
};

// Rows of the sample zandrel.cfg.
constexpr int kThermoLink = 0;  // I2C address 0x02, checksum register 0x42
constexpr int kColourEye = 2;   // no checksum register

void RunCalculateDeviceChecksum()
{
    Frame()->ProcessCommand(kIdCalculateDeviceChecksum);
}

// Each test starts without a connection and leaves none behind, whatever
// the program opened meanwhile.
class Link : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_EQ(nullptr, g_nxtConnection) << "a connection was left open";
        ASSERT_EQ(0, g_nxtConnected);
    }

    void TearDown() override { DropConnectionAndBrick(); }

    void DropConnectionAndBrick()
    {
        DropNxtConnection();
        nxtdriver::RemoveSimulation();
    }

    // A brick named "Workbench" on USB, with `device` (null: nothing) on
    // sensor port 1.
    void PlugInBrick(std::unique_ptr<nxtdriver::SimI2CDevice> device, bool present = true)
    {
        nxtdriver::SimBrickSettings brick;
        brick.name = "Workbench";
        brick.present = present;
        nxtdriver::InstallSimulation(brick, std::move(device));
    }

    // A brick whose ThermoLink-addressed firmware answers with `checksum`.
    void PlugInBrickWithFirmware(uint16_t checksum)
    {
        PlugInBrick(std::make_unique<ChecksumFirmware>(0x02, 0x42, checksum, &transactions_));
    }

    int transactions_ = 0;
};

}  // namespace

TEST(LinkAtStartUp, WithoutABrickReportsItOnceAndPromptsToConnect)
{
    EXPECT_EQ((Messages{{"ConnectNXT", "Can not connect to NXT."}, {"ConnectNXT", "Cause: no NXT found on USB."}}), MessagesIn(StartupRecords()));
    EXPECT_NE(wxNOT_FOUND,
              StartupPanelText().Find("Connect NXT to USB and power it on (do not connect your device to NXT yet)."));
    EXPECT_EQ(wxNOT_FOUND, StartupPanelText().Find("Established"));
}

TEST_F(Link, ABrickPluggedInAfterStartUpIsPickedUpByTheNextDeviceCommand)
{
    PlugInBrickWithFirmware(0x1234);
    ChooseDeviceType(kThermoLink);

    RunCalculateDeviceChecksum();

    ASSERT_NE(nullptr, g_nxtConnection);
    EXPECT_EQ(1, g_nxtConnected);
    EXPECT_EQ("Workbench", g_nxtName);
    EXPECT_NE(wxNOT_FOUND, PanelText().Find("Established with: Workbench"));
    EXPECT_TRUE(MessagesIn(Log().Records()).empty());

    // The open connection is used again, not opened a second time.
    NxtConnection* opened = g_nxtConnection;
    RunCalculateDeviceChecksum();
    EXPECT_EQ(opened, g_nxtConnection);
}

TEST_F(Link, ABrickThatLeftUsbIsLetGoAndFoundAgainByTheNextDeviceCommand)
{
    // Its cable pulled and plugged in again, or switched off by its sleep
    // timer and on again: either way the open connection is dead.
    struct Case {
        const char* what;
        uint64_t replugAfterMs;  // from now; 0: not re-plugged
        uint32_t sleepMinutes;
        uint64_t awayMs;         // from now: the brick is off USB then
        uint64_t backMs;         // from now: on USB again
    };
    const Case cases[] = {
        {"re-plugged", 10000, 0, 11000, 12000},
        {"asleep, then switched on", 0, 1, 61000, 90000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropConnectionAndBrick();
        const uint64_t start = nxtdriver::NowMs();
        nxtdriver::SimBrickSettings brick;
        brick.name = "Workbench";
        brick.replugAtMs = c.replugAfterMs == 0 ? 0 : start + c.replugAfterMs;
        brick.sleepAfterMinutes = c.sleepMinutes;
        brick.wakeAtMs = c.sleepMinutes == 0 ? 0 : start + c.backMs;
        nxtdriver::InstallSimulation(brick, std::make_unique<ChecksumFirmware>(0x02, 0x42, 0xBEEF, &transactions_));
        ChooseDeviceType(kThermoLink);
        RunCalculateDeviceChecksum();
        ASSERT_NE(nullptr, g_nxtConnection);

        nxtdriver::AdvanceVirtualClock(static_cast<unsigned>(start + c.awayMs - nxtdriver::NowMs()));
        Log().Clear();
        RunCalculateDeviceChecksum();
        EXPECT_EQ(nullptr, g_nxtConnection);
        EXPECT_EQ(0, g_nxtConnected);
        EXPECT_EQ((Messages{{"ReleaseLostNXT", "Connection to NXT lost: the NXT was disconnected. It is connected "
                                               "again at the next command."}}),
                  MessagesIn(Log().Records()));
        EXPECT_EQ(wxNOT_FOUND, PanelText().Find("Established")) << PanelText();
        EXPECT_TRUE(PanelText().EndsWith(
            "\nCould not calculate Checksum. Ensure that correct device is connected to Port 1."));

        // Back on USB: the next command connects again and reads the checksum.
        nxtdriver::AdvanceVirtualClock(static_cast<unsigned>(start + c.backMs - nxtdriver::NowMs()));
        Log().Clear();
        RunCalculateDeviceChecksum();
        ASSERT_NE(nullptr, g_nxtConnection);
        EXPECT_NE(wxNOT_FOUND, PanelText().Find("Established with: Workbench"));
        EXPECT_TRUE(PanelText().EndsWith("\nDevice Checksum: beef")) << PanelText();
        EXPECT_TRUE(MessagesIn(Log().Records()).empty());
    }
}

TEST_F(Link, ExitHandsTheBrickBackOnceDropsTheRecordAndClosesTheFrame)
{
    PlugInBrick(nullptr);
    ChooseDeviceType(kThermoLink);
    RunCalculateDeviceChecksum();
    ASSERT_NE(nullptr, g_nxtConnection);

    // The open brick's transport holds the simulated brick; handing the
    // brick back lets go of it.
    const long holdersWhileOpen = nxtdriver::SimulatedBrick().use_count();

    int closes = 0;
    bool couldVeto = true;
    bool droppedBeforeClose = false;
    // Not skipped, so the frame is not destroyed: seeing the close is enough.
    auto onClose = [&](wxCloseEvent& event) {
        ++closes;
        couldVeto = event.CanVeto();
        // The close event's own hand-back then finds nothing to hand back.
        droppedBeforeClose = g_nxtConnection == nullptr && g_nxtConnected == 0;
    };
    Frame()->Bind(wxEVT_CLOSE_WINDOW, onClose);
    Frame()->ProcessCommand(wxID_EXIT);
    Frame()->Unbind(wxEVT_CLOSE_WINDOW, onClose);

    EXPECT_EQ(holdersWhileOpen - 1, nxtdriver::SimulatedBrick().use_count());
    EXPECT_TRUE(droppedBeforeClose);
    EXPECT_EQ(nullptr, g_nxtConnection);
    EXPECT_EQ(0, g_nxtConnected);
    EXPECT_EQ(1, closes);
    EXPECT_FALSE(couldVeto);
}

// What start-up shows without a brick: the connect step it runs, through the
// program's own log, gives one box that names the failure first and then
// its cause, with the error icon.
TEST_F(Link, WithoutABrickTheStartUpBoxNamesTheFailureFirst)
{
    PlugInBrick(nullptr, false);
    const LogBoxSeen seen = FlushThroughProgramLog([] { EXPECT_FALSE(ConnectOnDemand()); });
    EXPECT_EQ(1, seen.shown);
    EXPECT_EQ("Can not connect to NXT.\nCause: no NXT found on USB.", seen.message);
    EXPECT_EQ(wxICON_ERROR, seen.icon);
    EXPECT_TRUE(seen.title.EndsWith(" Error")) << seen.title;
    EXPECT_EQ(nullptr, g_nxtConnection);
}

TEST_F(Link, ExitWithoutAConnectionOnlyClosesTheFrame)
{
    int closes = 0;
    auto onClose = [&closes](wxCloseEvent&) { ++closes; };
    Frame()->Bind(wxEVT_CLOSE_WINDOW, onClose);
    Frame()->ProcessCommand(wxID_EXIT);
    Frame()->Unbind(wxEVT_CLOSE_WINDOW, onClose);

    EXPECT_EQ(1, closes);
    EXPECT_EQ(nullptr, g_nxtConnection);
}

TEST_F(Link, ChecksumWithoutAnNxtShowsOnlyTheConnectionMessage)
{
    PlugInBrick(nullptr, false);
    ChooseDeviceType(kThermoLink);
    const wxString panelBefore = PanelText();

    RunCalculateDeviceChecksum();

    EXPECT_EQ((Messages{{"ConnectNXT", "Can not connect to NXT."}, {"ConnectNXT", "Cause: no NXT found on USB."}}), MessagesIn(Log().Records()));
    EXPECT_EQ(panelBefore, PanelText());
    EXPECT_EQ("", StatusBarText());
    EXPECT_EQ(nullptr, g_nxtConnection);
    EXPECT_EQ(0, g_nxtConnected);
}

TEST_F(Link, ChecksumWithoutADeviceTypeAsksForOneAndLeavesThePanel)
{
    PlugInBrickWithFirmware(0x00AF);
    const wxString panelBefore = PanelText();

    RunCalculateDeviceChecksum();

    EXPECT_EQ((Messages{{"MyFrame::CalculateDeviceChecksum",
                         "First select device type and attach the device to Port 1 of your NXT."}}),
              MessagesIn(Log().Records()));
    EXPECT_EQ(panelBefore, PanelText());
    EXPECT_EQ(0, transactions_);
    // The connection opened on the way stays open.
    EXPECT_EQ(1, g_nxtConnected);
}

TEST_F(Link, ChecksumOfATypeWithoutChecksumRegisterNamesItAndLeavesTheBusAlone)
{
    PlugInBrickWithFirmware(0x00AF);
    ChooseDeviceType(kColourEye);
    const wxString panelBefore = PanelText();

    RunCalculateDeviceChecksum();

    EXPECT_EQ((Messages{{"MyFrame::CalculateDeviceChecksum", "Checksum feature is not supported on ColourEye C2 yet."}}),
              MessagesIn(Log().Records()));
    EXPECT_EQ(panelBefore, PanelText());
    EXPECT_EQ(0, transactions_);
    // Only the connection's own queries reached the brick: no port set-up,
    // no low-speed write.
    for (const std::vector<uint8_t>& telegram : nxtdriver::SimulatedBrick()->Telegrams()) {
        ASSERT_GE(telegram.size(), 2u);
        EXPECT_NE(nxtdriver::kOpSetInputMode, telegram[1]) << "SETINPUTMODE sent";
        EXPECT_NE(nxtdriver::kOpLsWrite, telegram[1]) << "LSWRITE sent";
    }
}

TEST_F(Link, ChecksumShowsTheDevicesAnswerOrThatNoneCame)
{
    struct Case {
        const char* name;
        bool device;
        uint16_t checksum;
        const char* panelLine;
    };
    const Case cases[] = {
        {"small checksum, leading zeros", true, 0x00AF, "Device Checksum: 00af"},
        {"both bytes used", true, 0xBEEF, "Device Checksum: beef"},
        {"no device on port 1", false, 0, "Could not calculate Checksum. Ensure that correct device is connected to Port 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropConnectionAndBrick();
        Log().Clear();
        transactions_ = 0;
        if (c.device)
            PlugInBrickWithFirmware(c.checksum);
        else
            PlugInBrick(nullptr);
        ChooseDeviceType(kThermoLink);

        RunCalculateDeviceChecksum();

        EXPECT_TRUE(PanelText().EndsWith(wxString("\n") + c.panelLine)) << PanelText();
        EXPECT_NE(wxNOT_FOUND, PanelText().Find("Established with: Workbench"));
        EXPECT_TRUE(MessagesIn(Log().Records()).empty());
        EXPECT_EQ("", StatusBarText());
    }
}
