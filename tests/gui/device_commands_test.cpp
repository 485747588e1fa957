// Upgrade Device and Check Device in the running program with the real
// progress dialog, against the simulated brick and device on the virtual
// clock: a whole upgrade from the menu to the final status bar text, and
// Cancel pressed on the dialog during the search.
#include "tests/gui/gui_harness.h"

#include "app/state.h"
#include "driver/clock.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"
#include "firmware/firmware_file.h"
#include "nxt/nxt_connection.h"
#include "tests/support/simulated_session.h"

#include "device/progress_dialog_ui.h"
#include "device/transfer_estimate.h"

#include <wx/progdlg.h>
#include <wx/stattext.h>

namespace {

class DeviceCommands : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        nxtdriver::UseVirtualClock(true);
    }

    void TearDown() override
    {
        EndSimulatedSession();
    }

    // The ThermoLink T1 (first row) selected and the sample firmware opened,
    // as Select Device Type and Open would leave them.
    static void ChooseThermoLinkAndSample()
    {
        ChooseDeviceType(0);
        ASSERT_TRUE(LoadFirmwareFile(std::string(QB_SAMPLES) + "/thermolink-t1.hex"));
    }

    // `firmwareAddress`: where its new firmware answers (0: the ThermoLink's).
    static void InstallDemoDevice(uint64_t plugInAtMs, uint8_t firmwareAddress = 0)
    {
        nxtdriver::SimScenario scenario;
        scenario.device.id = 'T';
        scenario.device.plugInAtMs = plugInAtMs;
        scenario.device.bootloaderWindowMs = 0;
        if (firmwareAddress != 0)
            scenario.device.i2cAddress = firmwareAddress;
        nxtdriver::InstallSimulation(scenario);
    }
};

wxGenericProgressDialog* OpenProgressDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxGenericProgressDialog*>(window))
            if (!dialog->IsBeingDeleted())
                return dialog;
    return nullptr;
}

// What the dialog shows beside "Estimated time:".
wxString EstimatedTimeShown(wxWindow& dialog)
{
    bool next = false;
    for (wxWindow* child : dialog.GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            if (next)
                return text->GetLabel();
            next = text->GetLabel() == "Estimated time:";
        }
    return wxString();
}

TEST_F(DeviceCommands, UpgradeFromTheMenuEndsWithTheVerifiedReport)
{
    ChooseThermoLinkAndSample();
    InstallDemoDevice(0);

    wxString title;
    int maximum = 0;
    bool frameDisabled = false;
    int fastPauses = 0;  // the fast pace's 4 ms after each byte's write
    int fastPolls = 0;   // and its 1 ms polls
    wxString messageDuringVerifyPause;
    wxString estimatedAtFirstByte;
    nxtdriver::SetSleepObserver([&](unsigned ms) {
        fastPauses += ms == 4;
        fastPolls += ms == 1;
        if (ms == 4 && fastPauses == 1)
            if (wxGenericProgressDialog* dialog = OpenProgressDialog())
                estimatedAtFirstByte = EstimatedTimeShown(*dialog);
        if (wxGenericProgressDialog* dialog = OpenProgressDialog()) {
            title = dialog->GetTitle();
            maximum = dialog->GetRange();
            frameDisabled = frameDisabled || !Frame()->IsEnabled();
            if (ms == 2000)
                messageDuringVerifyPause = dialog->GetMessage();
        }
    });
    Frame()->ProcessCommand(kIdBootloadDevice);

    EXPECT_EQ(title, "Upgrade the Device Firmware");
    EXPECT_EQ(maximum, g_firmwareImage.recordCount + 1);
    EXPECT_TRUE(frameDisabled) << "the dialog is application-modal";
    EXPECT_GT(fastPauses, 10 * g_firmwareImage.recordCount) << "the window program upgrades at the fast pace";
    EXPECT_GT(fastPolls, 0);
    // Before the first line, the dialog's estimate is the dry run's, for the
    // round trip it measured: the sample's 25 lines take about 3 s to send,
    // then 2 s of pause and the checksum read.
    const uint64_t expectedMs = ExpectedUpgradeMs(g_firmwareImage, true, LinkPace::Fast, 1);
    EXPECT_EQ(estimatedAtFirstByte, wxString::Format("0:00:%02u", unsigned((expectedMs + 500) / 1000)));
    EXPECT_EQ(messageDuringVerifyPause, "Reading the device checksum ...");
    EXPECT_EQ(StatusBarText(),
              "Firmware Upgrade complete. Disconnect the Device now. (retries total: 0) Checksum: 5a5a");
    EXPECT_TRUE(PanelText().EndsWith("Firmware Upgrade complete. Disconnect the Device now."));
    EXPECT_TRUE(Log().Texts(wxLOG_Message).empty());
    PumpUntil([] { return OpenProgressDialog() == nullptr; }, 2000);
    EXPECT_EQ(OpenProgressDialog(), nullptr);
    EXPECT_TRUE(Frame()->IsEnabled());
}

// Started with --pace standard, the window program sends every byte with
// the standard pace's 10 ms before its confirming poll, and no poll of the
// fast pace's 1 ms.
TEST_F(DeviceCommands, UpgradeAtTheStandardPaceWhenAskedFor)
{
    ChooseThermoLinkAndSample();
    InstallDemoDevice(0);
    g_standardPace = true;
    int fastPolls = 0;
    int writePauses = 0;
    nxtdriver::SetSleepObserver([&](unsigned ms) {
        fastPolls += ms == 1 || ms == 4;
        writePauses += ms == 10;
    });
    Frame()->ProcessCommand(kIdBootloadDevice);
    g_standardPace = false;

    EXPECT_EQ(fastPolls, 0);
    // One pause for each byte at least: a data line has more than ten.
    EXPECT_GT(writePauses, 10 * g_firmwareImage.recordCount);
    EXPECT_EQ(StatusBarText(),
              "Firmware Upgrade complete. Disconnect the Device now. (retries total: 0) Checksum: 5a5a");
    PumpUntil([] { return OpenProgressDialog() == nullptr; }, 2000);
}

// The window program upgrades a bootloader that answers nothing while it
// programs a line (60 or 100 ms): its first set is sent until all twenty
// sends met silence, the rest once each, and the device's checksum shows
// that the image arrived. The silence after the first data line paces the
// transfer down, and the final report says so.
TEST_F(DeviceCommands, UpgradeOfABootloaderSilentWhileItProgramsIsVerified)
{
    for (const uint64_t perLine : {60u, 100u}) {
        SCOPED_TRACE(std::to_string(perLine) + " ms per line");
        TearDown();
        SetUp();
        ChooseThermoLinkAndSample();
        nxtdriver::SimScenario scenario;
        scenario.device.id = 'T';
        scenario.device.bootloaderWindowMs = 0;
        scenario.device.silentWhileProgramming = true;
        scenario.device.programMsPerLine = perLine;
        scenario.device.programMsPerWord = 0;
        nxtdriver::InstallSimulation(scenario);
        Frame()->ProcessCommand(kIdBootloadDevice);
        EXPECT_EQ(StatusBarText().ToStdString(), "Firmware Upgrade complete. Disconnect the Device now. (retries total: 19) "
                                   "Checksum: 5a5a (fast pace: paced down at set 1; the rest went at the standard "
                                   "pace)");
        EXPECT_TRUE(Log().Texts(wxLOG_Message).empty());
        PumpUntil([] { return OpenProgressDialog() == nullptr; }, 2000);
    }
}

// A checksum that cannot be read leaves the upgrade unverified: the status
// bar ends as before, and a message box says what it means.
TEST_F(DeviceCommands, UpgradeWhoseChecksumCannotBeReadSaysSoInAMessageBox)
{
    ChooseThermoLinkAndSample();
    InstallDemoDevice(0, 0x0C);
    Frame()->ProcessCommand(kIdBootloadDevice);

    EXPECT_EQ(StatusBarText(),
              "Firmware Upgrade complete. Disconnect the Device now. (retries total: 0) Could not calculate checksum.");
    EXPECT_EQ(Log().Texts(wxLOG_Message),
              std::vector<std::string>{"The firmware could not be verified on the device: its checksum could not be read."});
}

// Cancel pressed on the real dialog once the transfer runs is not honoured:
// the dialog keeps counting the sets and says from the next set on that it
// cannot cancel, rather than freezing for the rest of the transfer.
TEST_F(DeviceCommands, CancelOnTheDialogDuringTheTransferChangesItsMessageOnly)
{
    ChooseThermoLinkAndSample();
    InstallDemoDevice(0);
    ASSERT_GT(g_firmwareImage.recordCount, 6);

    bool pressed = false;
    int lastValue = -1;
    wxString lastMessage;
    wxString verifyMessage;  // during the pause before the checksum read
    nxtdriver::SetSleepObserver([&](unsigned ms) {
        wxGenericProgressDialog* dialog = OpenProgressDialog();
        if (dialog == nullptr)
            return;
        // The transfer's last set ends at the pause; the checksum read follows.
        if (ms == 2000)
            verifyMessage = dialog->GetMessage();
        if (!verifyMessage.empty())
            return;
        lastValue = dialog->GetValue();
        lastMessage = dialog->GetMessage();
        if (pressed || lastValue != 3)
            return;
        pressed = true;
        wxWindow* button = dialog->FindWindow(wxID_CANCEL);
        ASSERT_NE(button, nullptr);
        wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
        press.SetEventObject(button);
        button->ProcessWindowEvent(press);
    });
    Frame()->ProcessCommand(kIdBootloadDevice);

    ASSERT_TRUE(pressed);
    EXPECT_EQ(lastValue, g_firmwareImage.recordCount - 1);
    EXPECT_EQ(lastMessage, "Upgrade in progress ...\nCannot cancel!");
    // The dialog, resumed after Cancel, still says what comes after the sets.
    EXPECT_EQ(verifyMessage, "Reading the device checksum ...");
    EXPECT_EQ(StatusBarText(),
              "Firmware Upgrade complete. Disconnect the Device now. (retries total: 0) Checksum: 5a5a");
    PumpUntil([] { return OpenProgressDialog() == nullptr; }, 2000);
    EXPECT_EQ(OpenProgressDialog(), nullptr);
}

// The dialog's times start again at the transfer's first line: a search of
// ten minutes (the dialog made to look that old) does not count.
TEST(TimedProgressDialog, TimesCountFromTheRestart)
{
    class Aged : public TimedProgressDialog {
    public:
        using TimedProgressDialog::TimedProgressDialog;
        void Age(unsigned long seconds) { m_timeStart -= seconds; }
    };
    Aged dialog("Upgrade the Device Firmware", "Now connect your device to Port 1 of NXT\n", 11, nullptr,
                kDeviceProgressStyle);
    dialog.Age(600);
    ASSERT_TRUE(dialog.Pulse("Now connect your device to Port 1 of NXT\n"));
    EXPECT_GE(dialog.ElapsedSeconds(), 600u);
    dialog.RestartTiming();
    EXPECT_LE(dialog.ElapsedSeconds(), 1u);
    ASSERT_TRUE(dialog.Update(1, "Upgrade in progress ..."));
    // The elapsed-time label, the first of the three times.
    wxString elapsed;
    for (wxWindow* child : dialog.GetChildren())
        if (auto* label = dynamic_cast<wxStaticText*>(child))
            if (elapsed.empty() && label->GetLabel().Matches("?:??:??"))
                elapsed = label->GetLabel();
    EXPECT_TRUE(elapsed == "0:00:00" || elapsed == "0:00:01") << elapsed;
}

TEST_F(DeviceCommands, CancelOnTheDialogDuringTheSearchEndsEitherCommand)
{
    // Upgrade Device leaves the panel at its search message; Check Device
    // says on the panel too that the search was cancelled.
    struct Case {
        int command;
        const char* panelEnd;
    };
    const Case cases[] = {
        {kIdBootloadDevice, "Looking for device..."},
        {kIdCheckDevice, "Device search cancelled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EndSimulatedSession();
        nxtdriver::UseVirtualClock(true);
        Log().Clear();
        ChooseThermoLinkAndSample();
        InstallDemoDevice(1000000);  // not plugged in
        int pauses = 0;
        nxtdriver::SetSleepObserver([&](unsigned ms) {
            // A few polls into the search, press Cancel as a user would; the
            // next pulse sees it.
            if (ms != 5 || ++pauses != 3)
                return;
            wxGenericProgressDialog* dialog = OpenProgressDialog();
            ASSERT_NE(dialog, nullptr);
            wxWindow* button = dialog->FindWindow(wxID_CANCEL);
            ASSERT_NE(button, nullptr);
            wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
            press.SetEventObject(button);
            button->ProcessWindowEvent(press);
        });
        Frame()->ProcessCommand(c.command);

        EXPECT_EQ(StatusBarText(), "Device search cancelled.");
        EXPECT_TRUE(PanelText().EndsWith(c.panelEnd)) << PanelText();
        EXPECT_TRUE(Log().Texts(wxLOG_Message).empty());
        PumpUntil([] { return OpenProgressDialog() == nullptr; }, 2000);
        EXPECT_EQ(OpenProgressDialog(), nullptr);
    }
}

}  // namespace
