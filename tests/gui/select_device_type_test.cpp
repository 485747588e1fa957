// Select Device Type in the running program: what the dialog offers, what
// OK and Cancel do to the state and the panel, and the edge tables.
#include "tests/gui/gui_harness.h"

#include "app/my_label.h"
#include "app/state.h"
#include "tests/support/temporary_folder.h"

#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

// Drives the device type dialog without a user and checks what its answer leaves behind. Each test
// opens the dialog inside wxTEST_DIALOG, where an ExpectChoice picks a row, keeps the selection or
// cancels, and can record what was shown in a ChoiceDialogSeen. The outcome is then read from
// g_selectedDeviceType, g_selectedDeviceId and g_bootloaderAddress, mostly together with the panel
// text. These globals and the device table are shared with the program, so a test that needs
// another table loads it before opening the dialog.
const std::vector<wxString> kSampleNames = {"ThermoLink T1", "MotorMux M4", "ColourEye C2", "LightBar L8----",
                                            "SonarPod S3"};

// The command is handled within this call, so the modal dialog opens and closes before it returns.
// Call it only inside wxTEST_DIALOG, or the dialog waits for a user.
void RunSelectDeviceType()
{
    Frame()->ProcessCommand(kIdSelectDeviceType);
}

// A config file for one test, loaded in place of the sample.
class LoadedConfig {
public:
    explicit LoadedConfig(const std::string& content)
    {
        LoadDeviceTypesFrom(folder_.Write("zandrel.cfg", content).c_str());
    }

private:
    TemporaryFolder folder_;
};

// The handler runs while the simulator yields, so the dialog is answered
// within this call; the pump only covers a slow display.
void PressCtrlD()
{
    wxUIActionSimulator keyboard;
    keyboard.Char('D', wxMOD_CONTROL);
    // The wait ends when the type is no longer -1, so it only covers a slow display if nothing was
    // selected beforehand.
    PumpUntil([] { return g_selectedDeviceType != -1; }, 3000);
}

}  // namespace

using SelectDeviceType = GuiTest;

TEST_F(SelectDeviceType, OffersEveryTypeWithTheFirstSelected)
{
    ChoiceDialogSeen seen;
    wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(ExpectChoice::kCancel, &seen).Describe("the type list"));

    // Stops here if no dialog came up, since the recorded fields would then say nothing about it.
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ("Please select Device Type", seen.caption);
    EXPECT_NE(seen.texts.end(), std::find(seen.texts.begin(), seen.texts.end(),
                                          wxString("Select a device type you plan to upgrade")));
    EXPECT_EQ(kSampleNames, seen.entries);
    EXPECT_EQ(0, seen.selection);
}

TEST_F(SelectDeviceType, OkOnAnEntrySetsTheTypeItsIdAndBootloaderAddress)
{
    struct Case {
        int k;
        char id;
        int bootloaderAddress;
        const char* panelLine;
    };
    const Case cases[] = {
        {0, 'T', 0xFC, "ThermoLink T1 (i2c Address: 02, CheckSum Register: 42, Bootloader address: fc)"},
        {1, 'M', 0xFA, "MotorMux M4 (i2c Address: 04, CheckSum Register: 48, Bootloader address: fa)"},
        {3, 'L', 0xFC, "LightBar L8---- (i2c Address: 08, CheckSum Register: 44, Bootloader address: fc)"},
        {4, 'S', 0xF8, "SonarPod S3 (i2c Address: 0a, CheckSum Register: 46, Bootloader address: f8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kSampleNames[c.k]);
        wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(c.k));
        EXPECT_EQ(c.k, g_selectedDeviceType);
        EXPECT_EQ(static_cast<uint16_t>(c.id), g_selectedDeviceId);
        EXPECT_EQ(c.bootloaderAddress, g_bootloaderAddress);
        EXPECT_NE(wxNOT_FOUND, PanelText().Find(wxString("Device Type: \n") + c.panelLine)) << PanelText();
    }
    // The command reports nothing of its own but for the sample's LightBar,
    // whose line has no start bytes: erased words hold no jump.
    ASSERT_EQ(Log().Records().size(), 1u);
    EXPECT_EQ(Log().Records()[0].function, "MyFrame::SelectDeviceType");
    EXPECT_EQ(Log().Records()[0].text.rfind("the start bytes of LightBar L8---- hold no jump", 0), 0u);
    EXPECT_EQ("", StatusBarText());
}

// Start bytes that hold no GOTO, from a field without one or from a typo,
// are kept as read and warned of in a message box when the type is chosen.
TEST_F(SelectDeviceType, StartBytesWithoutAGotoAreWarnedOfWhenTheTypeIsChosen)
{
    LoadedConfig config("'A:Letters:02:42:FC:3FF0:01:ZZZZ001000000000\n"
                        "'A:Short:02:42:FC:3FF0:01:512800100000\n"
                        "'A:Plain:02:42:FC:3FF0:01:5138000000000000\n"
                        "'A:Fine:02:42:FC:3FF0:01:5128001000000000\n");
    const struct {
        int k;
        const char* name;
        uint8_t firstByte;  // as read by the field rules
    } cases[] = {{0, "Letters", 0x00}, {1, "Short", 0xFF}, {2, "Plain", 0x51}, {3, "Fine", 0x51}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log().Clear();
        wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(c.k));
        ASSERT_EQ(c.k, g_selectedDeviceType);
        EXPECT_EQ(c.firstByte, g_deviceTypes[c.k].startBytes[0]);
        if (c.k == 3) {
            EXPECT_TRUE(Log().Records().empty());
            continue;
        }
        ASSERT_EQ(Log().Records().size(), 1u);
        EXPECT_EQ(Log().Records()[0].level, wxLOG_Message);
        EXPECT_EQ(Log().Records()[0].text, std::string("the start bytes of ") + c.name +
                                               " hold no jump into the bootloader: a device upgraded with them would "
                                               "not reach its bootloader again; check zandrel.cfg");
    }
}

TEST_F(SelectDeviceType, OpensWithTheFirstEntryAfterAnEarlierChoice)
{
    wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(3));
    ChoiceDialogSeen seen;
    wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(ExpectChoice::kKeepSelection, &seen));
    // The earlier choice of row 3 is not preselected, so a plain OK replaces it with row 0.
    EXPECT_EQ(0, seen.selection);
    EXPECT_EQ(0, g_selectedDeviceType);
}

TEST_F(SelectDeviceType, CancelKeepsTheEarlierChoiceAndThePanel)
{
    wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(1));
    // A page no refresh would produce: a refresh would drop its message.
    RefreshStatusPanel("before cancel");
    const wxString page = PanelText();

    wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(ExpectChoice::kCancel));

    EXPECT_EQ(1, g_selectedDeviceType);
    EXPECT_EQ('M', g_selectedDeviceId);
    EXPECT_EQ(0xFA, g_bootloaderAddress);
    EXPECT_EQ(page, PanelText());
}

TEST_F(SelectDeviceType, CtrlDOpensTheDialog)
{
    // Simulated keys go to the focused window, so without focus the shortcut would never reach the
    // frame.
    ASSERT_TRUE(GiveFrameFocus());
    wxTEST_DIALOG(PressCtrlD(), ExpectChoice(2).Describe("the type list opened by Ctrl-D"));
    EXPECT_EQ(2, g_selectedDeviceType);
    EXPECT_EQ('C', g_selectedDeviceId);
}

TEST_F(SelectDeviceType, WithoutConfigOffersTheMissingRowWhichGivesAddressZero)
{
    LoadDeviceTypesFrom("/nonexistent/zandrel.cfg");
    ChoiceDialogSeen seen;
    wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(0, &seen));

    // The placeholder can be chosen like a real row: type 0 then comes with id 0 and address 0.
    EXPECT_EQ(std::vector<wxString>{"missing zandrel.cfg"}, seen.entries);
    EXPECT_EQ(0, g_selectedDeviceType);
    EXPECT_EQ(0, g_selectedDeviceId);
    EXPECT_EQ(0, g_bootloaderAddress);
    EXPECT_NE(wxNOT_FOUND,
              PanelText().Find("missing zandrel.cfg (i2c Address: 00, CheckSum Register: 00, Bootloader address: 00)"));
}

TEST_F(SelectDeviceType, ARowWithoutNameEndsTheList)
{
    // Charlie's row is well formed but follows the nameless one, so only Alpha is offered.
    LoadedConfig config("'A:Alpha:01:02:03:1000:04\n'E::01:02:03:1000:04\n'C:Charlie:01:02:03:1000:04\n");
    ChoiceDialogSeen seen;
    wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(ExpectChoice::kCancel, &seen));
    EXPECT_EQ(std::vector<wxString>{"Alpha"}, seen.entries);
}

TEST_F(SelectDeviceType, OkOnAnEmptyListChoosesNoTypeAndReadsNoRow)
{
    // Choosing MotorMux first gives the id and address known values, which shows below that an OK
    // without a row leaves them alone.
    wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(1));
    LoadedConfig config("# no device types\n");

    ChoiceDialogSeen seen;
    wxTEST_DIALOG(RunSelectDeviceType(), ExpectChoice(ExpectChoice::kKeepSelection, &seen));

    EXPECT_TRUE(seen.entries.empty());
    EXPECT_EQ(-1, seen.selection);
    // Only the type becomes -1, while 'M' and 0xFA remain from the earlier choice. The id and
    // address therefore mean nothing until the type has been checked.
    EXPECT_EQ(-1, g_selectedDeviceType);
    EXPECT_EQ('M', g_selectedDeviceId);
    EXPECT_EQ(0xFA, g_bootloaderAddress);
    EXPECT_NE(wxNOT_FOUND, PanelText().Find("Device Type: \nSelect device type from Device Menu."));
}
