// Check Device for Upgrader Support: naming the answering device from the
// table, and the three ends of the search.
#include "device/check_device.h"

#include "tests/device/device_fixture.h"
#include "tests/support/case_names.h"

namespace {

// Builds the full text expected on a detection, leading space included. The same string is
// compared with the status bar and with the panel, so both must show it unchanged.
std::string Detected(const std::string& name)
{
    return " Upgradable device (of type: " + name + ") detected on Port 1. Disconnect the Device now.";
}

// Adds nothing to the fixture; it gives these tests a suite name of their own and a base for the
// parameterized suite below.
class CheckDeviceTest : public DeviceTest {};

struct NamingCase {
    const char* what;
    char deviceId;
    int selectedRow;       // -1: none, the probe goes to 0xFC
    uint8_t bootloaderAt;  // where the simulated device's bootloader answers
    const char* name;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.what; }

class NamingTest : public CheckDeviceTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingTest, TypeNamedFromTheTable)
{
    const NamingCase& c = GetParam();
    // With row -1 nothing is chosen, so the probe uses the 0xFC that SetUp put into
    // g_bootloaderAddress.
    if (c.selectedRow >= 0)
        ChooseDeviceType(c.selectedRow);
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.id = c.deviceId;
    // The device has to sit where the probe goes, or there would be no reply to name. In the last
    // case 'M' answers at 0xFC while its table row says 0xFA: the device is detected, but the row
    // does not match and the name is "Unknown".
    device.bootloaderAddress = c.bootloaderAt;
    Install(device);
    const CheckResult result = CheckDeviceForUpgraderSupport(ui);
    EXPECT_EQ(result.outcome, CheckOutcome::Detected);
    EXPECT_EQ(result.reply, c.deviceId);
    EXPECT_EQ(result.typeName, c.name);
    EXPECT_EQ(Statuses().back(), Detected(c.name));
    // Comparing the whole vector also fixes the number and order of the refreshes: one at the
    // start and one at the end. The first panel text has no space before its dots, unlike the
    // status text "Looking for device ...".
    EXPECT_EQ(ui.panel, (std::vector<wxString>{"Looking for device...", Detected(c.name)}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(ui.progress.open);
}

// zandrel.cfg: 'T' and 'C' at 0xFC, 'M' at 0xFA, 'S' at 0xF8.
INSTANTIATE_TEST_SUITE_P(
    Table, NamingTest,
    ::testing::Values(NamingCase{"no type chosen: probed at 0xFC", 'C', -1, 0xFC, "ColourEye C2"},
                      NamingCase{"probed at the chosen type's address", 'M', 1, 0xFA, "MotorMux M4"},
                      NamingCase{"a character no row has", 'Z', -1, 0xFC, "Unknown"},
                      NamingCase{"the row's bootloader is elsewhere", 'M', -1, 0xFC, "Unknown"}),
    NamedByWhat());

TEST_F(CheckDeviceTest, LaterOfTwoMatchingRowsWins)
{
    int end = 0;
    // An id of 0 marks the end of the table, so the loop stops at the index of the marker.
    while (g_deviceTypes[end].id != 0)
        ++end;
    // The copy takes the marker's place and has the same id and bootloader address as row 0. Only
    // the name differs, so the name in the result tells which of the two rows was used.
    g_deviceTypes[end] = g_deviceTypes[0];
    g_deviceTypes[end].name = "ThermoLink T1 rev B";
    Install(ThermoLink());
    EXPECT_EQ(CheckDeviceForUpgraderSupport(ui).typeName, "ThermoLink T1 rev B");
    EXPECT_EQ(Statuses().back(), Detected("ThermoLink T1 rev B"));
}

TEST_F(CheckDeviceTest, LookupEndsWithTheTableAndComparesTheAddressesOnTheirLowByte)
{
    // A table without an end marker: the walk stops after the last row.
    for (int row = 0; row < kDeviceTypeRows; ++row) {
        // Row 0 is copied onto itself first, so the later rows start from its changed id and name.
        // What they keep from the ThermoLink row is its bootloader address, which the lookup
        // compares as well.
        g_deviceTypes[row] = g_deviceTypes[0];
        g_deviceTypes[row].id = 'A';
        g_deviceTypes[row].name = "Row " + std::to_string(row);
    }
    // Only the last row can match now, so "Row 49" proves that the walk reaches index 49.
    g_deviceTypes[kDeviceTypeRows - 1].id = 'T';
    g_bootloaderAddress = 0xFC;
    EXPECT_EQ(DeviceTypeNameFor('T'), "Row 49");

    // Only the low byte of the address goes on the bus, so only it names.
    g_bootloaderAddress = 0x1FC;
    // 0x1FC cut to its low byte is 0xFC, the address in the row, so the match stands.
    EXPECT_EQ(DeviceTypeNameFor('T'), "Row 49");
    // 0x1FA cut to its low byte is 0xFA. The id still matches the last row but the address does
    // not, and both are needed.
    g_bootloaderAddress = 0x1FA;
    EXPECT_EQ(DeviceTypeNameFor('T'), "Unknown");
}

TEST_F(CheckDeviceTest, PercentSignInTheNameReachesTheStatusBarUnchanged)
{
    // If the name were used as a format string, %s and %d would ask for arguments that do not
    // exist and %% would shrink to a single percent sign.
    g_deviceTypes[0].name = "Therm%sLink %d%%";
    Install(ThermoLink());
    CheckDeviceForUpgraderSupport(ui);
    EXPECT_EQ(Statuses().back(), Detected("Therm%sLink %d%%"));
}

TEST_F(CheckDeviceTest, DialogTextsAndRangeWithoutAnImage)
{
    Install(ThermoLink());
    CheckDeviceForUpgraderSupport(ui);
    EXPECT_EQ(ui.progress.title, "Checking the Device for Upgrader Support");
    EXPECT_EQ(ui.progress.message, "Now connect your device to Port 1 of your NXT");
    // SetUp leaves the image with no records, and the dialog still gets a range of 1.
    EXPECT_EQ(ui.progress.maximum, 1);
    EXPECT_EQ(Statuses().front(), "Looking for device ...");
    for (const CapturedLog& record : log.Records())
        EXPECT_EQ(record.function, "MyFrame::CheckDevice");
}

TEST_F(CheckDeviceTest, NoUpgradableReplyRunsAllAttempts)
{
    nxtdriver::SimDeviceSettings device = ThermoLink();
    // 0x0F is one below the lowest id the search accepts, 0x10. The device answers, but each of
    // its replies counts as a miss.
    device.id = 0x0F;
    Install(device);
    EXPECT_EQ(CheckDeviceForUpgraderSupport(ui).outcome, CheckOutcome::NotDetected);
    EXPECT_EQ(ui.progress.pulses.size(), 101u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"No upgradable device detected in reasonable time, giving up."});
    EXPECT_EQ(Statuses().back(), "No upgradable device detected.");
    EXPECT_EQ(ui.panel.back(), "No upgradable device detected.");
    EXPECT_FALSE(ui.progress.open);
}

TEST_F(CheckDeviceTest, BytesLeftInTheRingNeverPassForADevice)
{
    // A killed program's query left a 'T' (and a "ready") in port 1's ring.
    nxtdriver::SimBrickSettings brick;
    // 'T' is an upgradable id. If it were read as a fresh reply, the first case would end as
    // Detected and the second would return 'T' instead of 'M'.
    brick.receiveRing = {'T', 0x11};
    struct Case {
        const char* what;
        bool devicePresent;
        CheckOutcome outcome;
    };
    for (const Case& c : {Case{"no device on the port", false, CheckOutcome::NotDetected},
                          Case{"a device of another type", true, CheckOutcome::Detected}}) {
        SCOPED_TRACE(c.what);
        // Each case needs a new session and fresh globals. The members log and ui are not reset by
        // this and keep what the earlier case left, so only the returned result is checked.
        TearDown();
        SetUp();
        nxtdriver::SimDeviceSettings device = ThermoLink();
        device.id = 'M';
        // The device exists but is plugged in at a time the search never reaches, which leaves the
        // port empty.
        if (!c.devicePresent)
            device.plugInAtMs = 1'000'000'000;
        Install(device, brick);
        const CheckResult result = CheckDeviceForUpgraderSupport(ui);
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.devicePresent) {
            EXPECT_EQ(result.reply, 'M');
        }
    }
}

TEST_F(CheckDeviceTest, CancelIsShownInThePanel)
{
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.plugInAtMs = 1000000;
    Install(device);
    // The first miss is already the cancelled one, so the panel goes straight from the opening
    // line to the cancel line.
    ui.progress.cancelAtPulse = 1;
    EXPECT_EQ(CheckDeviceForUpgraderSupport(ui).outcome, CheckOutcome::Cancelled);
    EXPECT_EQ(Statuses().back(), "Device search cancelled.");
    EXPECT_EQ(ui.panel, (std::vector<wxString>{"Looking for device...", "Device search cancelled."}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(ui.progress.open);
}

TEST_F(CheckDeviceTest, WithoutABrickOnlyTheConnectionIsReported)
{
    nxtdriver::SimBrickSettings brick;
    brick.present = false;
    Install(ThermoLink(), brick);
    EXPECT_EQ(CheckDeviceForUpgraderSupport(ui).outcome, CheckOutcome::NoConnection);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Can not connect to NXT.", "Cause: no NXT found on USB."}));
    EXPECT_TRUE(ui.panel.empty());
    // The dialog was never opened and the panel never refreshed: the command has to connect before
    // it touches either.
    EXPECT_EQ(ui.progress.opened, 0);
}

}  // namespace
