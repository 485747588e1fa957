// The real program against a simulated NXT on an emulated USB bus, with
// NXT_SIMULATOR unset: start-up finds and opens the brick through libusb,
// Calculate Device Checksum reads the device's checksum through bulk
// transfers, and Exit hands the brick back. Runs under umockdev-wrapper;
// exits 77 (skipped) where umockdev cannot emulate a bus.
#include "tests/gui/gui_harness.h"

#include "app/my_label.h"
#include "app/state.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"
#include "driver/telegram.h"
#include "app/my_app.h"
#include "tests/cli/child_process.h"
#include "tests/usb/emulated_brick.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCannotEmulate = 77;
constexpr int kThermoLink = 0;  // row of the sample zandrel.cfg: I2C address 0x02, checksum register 0x42

// The emulated bus and the simulated brick and device behind it; they live
// for the whole run of main().
usbtest::EmulatedBrick* emulatedBus = nullptr;
std::shared_ptr<nxtdriver::SimBrick> brickModel;
nxtdriver::SimDevice* deviceModel = nullptr;

// A brick named "Workbench" with a ThermoLink whose own firmware is running
// on sensor port 1.
nxtdriver::SimScenario Scenario()
{
    nxtdriver::SimScenario scenario = nxtdriver::DemoScenario();
    scenario.brick.name = "Workbench";
    scenario.device.id = 'T';
    scenario.device.i2cAddress = 0x02;
    scenario.device.checksumRegister = 0x42;
    scenario.device.plugInAfterFirstQuery = false;
    scenario.device.plugInAtMs = 0;
    // Nobody queries the bootloader, so it starts the firmware at once.
    scenario.device.bootloaderWindowMs = 1;
    return scenario;
}

// The simulated brick behind the bus, taken out of the simulation again so
// that the program can find it only on USB.
std::shared_ptr<nxtdriver::SimBrick> BrickSide()
{
    brickModel = usbtest::ScenarioBrick(Scenario(), &deviceModel);
    return brickModel;
}

// An LSWRITE to sensor port 1 that asks for two bytes from `address` at
// `reg`: type, opcode, port, transmit and receive lengths, then the bytes.
bool IsRegisterRead(const usbtest::Bytes& telegram, uint8_t address, uint8_t reg)
{
    return telegram.size() == 7 && telegram[1] == nxtdriver::kOpLsWrite && telegram[2] == nxtdriver::kSensorPort1
           && telegram[3] == 2 && telegram[4] == 2 && telegram[5] == address && telegram[6] == reg;
}

}  // namespace

using ProgramOverUsb = GuiTest;

// One run from start-up to Exit, as a user would have it with a real brick.
TEST_F(ProgramOverUsb, ConnectsAtStartUpReadsTheChecksumAndHandsTheBrickBackOnExit)
{
    ASSERT_NE(nullptr, emulatedBus);
    for (const CapturedLog& record : StartupRecords())
        EXPECT_NE(wxLOG_Message, record.level) << record.function << ": " << record.text;
    EXPECT_NE(wxNOT_FOUND, StartupPanelText().Find("Established with: Workbench")) << StartupPanelText();
    ASSERT_NE(nullptr, g_nxtConnection);
    EXPECT_EQ(1, emulatedBus->ClaimedInterfaceCount());

    ChooseDeviceType(kThermoLink);
    const size_t writtenBefore = emulatedBus->Written().size();
    Frame()->ProcessCommand(kIdCalculateDeviceChecksum);

    uint16_t expected;
    {
        std::lock_guard<std::recursive_mutex> lock(brickModel->Mutex());
        expected = deviceModel->FirmwareChecksum();
    }
    const wxString line = wxString::Format("Device Checksum: %04x", static_cast<unsigned>(expected));
    EXPECT_TRUE(PanelText().EndsWith("\n" + line)) << PanelText();
    EXPECT_TRUE(Log().Texts(wxLOG_Message).empty());
    const std::vector<usbtest::Bytes> written = emulatedBus->Written();
    bool readSent = false;
    for (size_t i = writtenBefore; i < written.size(); ++i)
        readSent = readSent || IsRegisterRead(written[i], 0x02, 0x42);
    EXPECT_TRUE(readSent) << "no read of the checksum register crossed the bus";

    int closes = 0;
    // Not skipped, so the frame stays for the harness to tear down.
    auto onClose = [&closes](wxCloseEvent&) { ++closes; };
    Frame()->Bind(wxEVT_CLOSE_WINDOW, onClose);
    Frame()->ProcessCommand(wxID_EXIT);
    Frame()->Unbind(wxEVT_CLOSE_WINDOW, onClose);
    EXPECT_EQ(1, closes);
    EXPECT_EQ(0, emulatedBus->ClaimedInterfaceCount());
    EXPECT_EQ(nullptr, g_nxtConnection);
    EXPECT_EQ(0, g_nxtConnected);
}

// The X windows that process `pid` shows, by their ids; none when it shows
// none (yet).
std::vector<std::string> WindowsShownBy(int pid)
{
    const ProcessResult found =
        RunProcess({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, {}, ".");
    std::vector<std::string> windows;
    std::istringstream ids(found.out);
    for (std::string id; ids >> id;)
        windows.push_back(id);
    return windows;
}

// Started a second time while this run of the program is running, the
// window program says it is already running, in a message box and on
// stderr, and ends without a word to the brick.
TEST_F(ProgramOverUsb, ASecondStartRefusesAndLeavesTheBrickAlone)
{
    ASSERT_NE(nullptr, emulatedBus);
    const int resets = emulatedBus->Resets();
    const int refusedClaims = emulatedBus->RefusedClaims();
    const size_t written = emulatedBus->Written().size();

    ChildSetup setup;
    setup.safetyLimitMs = 20000;
    ChildProcess second({QB_WINDOW_PROGRAM}, {}, ".", setup);
    ASSERT_TRUE(second.WaitForError(kAlreadyRunningText));
    // Its message box, answered as a user would: the box has the focus of
    // its own window, and Return presses its OK.
    std::vector<std::string> windows;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (windows.empty() && std::chrono::steady_clock::now() < deadline) {
        windows = WindowsShownBy(second.Pid());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(1u, windows.size()) << "the second start showed no window, or more than its message box";
    for (const std::string& window : windows)
        RunProcess({"/usr/bin/xdotool", "windowfocus", "--sync", window, "key", "Return"}, {}, ".");
    const ProcessResult refused = second.Finish();

    EXPECT_NE(0, refused.exitCode);
    EXPECT_NE(137, refused.exitCode) << "the message box was never answered";
    EXPECT_EQ(std::string(kAlreadyRunningText) + "\n", refused.err);
    EXPECT_EQ(resets, emulatedBus->Resets());
    EXPECT_EQ(refusedClaims, emulatedBus->RefusedClaims());
    EXPECT_EQ(written, emulatedBus->Written().size());
}

// A pace the window program does not know is refused with its reason, and
// the program ends before it opens a window or looks for a brick.
TEST_F(ProgramOverUsb, AnUnknownPaceIsRefusedBeforeStartUp)
{
    ASSERT_NE(nullptr, emulatedBus);
    const size_t written = emulatedBus->Written().size();
    const ProcessResult refused = RunProcess({QB_WINDOW_PROGRAM, "--pace", "slow"}, {}, ".");
    EXPECT_EQ(2, refused.exitCode);
    EXPECT_EQ("quellbrook-upgrader: --pace takes standard or fast\n", refused.err);
    EXPECT_EQ(written, emulatedBus->Written().size());
}

// Closing the window from its title bar (the toolkit's close event, as the
// desktop sends it) hands the brick back as Exit does. The window is gone
// afterwards, so this test runs in a process of its own.
TEST_F(ProgramOverUsb, ClosingFromTheTitleBarHandsTheBrickBack)
{
    ASSERT_NE(nullptr, emulatedBus);
    ASSERT_NE(nullptr, g_nxtConnection);
    ASSERT_EQ(1, emulatedBus->ClaimedInterfaceCount());
    MyFrame* frame = Frame();
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(frame->Close());
    EXPECT_EQ(0, emulatedBus->ClaimedInterfaceCount());
    EXPECT_EQ(nullptr, g_nxtConnection);
    // Not vetoed: the window goes, as it does for a user.
    EXPECT_EQ(nullptr, Frame());
}

int main(int argc, char** argv)
{
    // The program must look on USB, as it does for a user.
    unsetenv("NXT_SIMULATOR");
    // The bus goes up before start-up opens the NXT, and comes down after
    // the program has handed the brick back.
    usbtest::EmulatedBrick bus(BrickSide());
    if (!bus.Ready()) {
        std::fprintf(stderr, "gui_usb_tests: umockdev cannot emulate the USB bus here (run under umockdev-wrapper)\n");
        return kCannotEmulate;
    }
    emulatedBus = &bus;
    const int result = RunGuiTestProgram(argc, argv);
    emulatedBus = nullptr;
    return result;
}
