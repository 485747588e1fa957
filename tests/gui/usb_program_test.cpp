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
#include "tests/usb/emulated_brick.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr int kCannotEmulate = 77;
constexpr int kThermoLink = 0;  // row of the sample zandrel.cfg: I2C address 0x02, checksum register 0x42
constexpr uint8_t kLsWrite = 0x0F;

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
    return telegram.size() == 7 && telegram[1] == kLsWrite && telegram[2] == 0x00 && telegram[3] == 2
           && telegram[4] == 2 && telegram[5] == address && telegram[6] == reg;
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

    g_selectedDeviceType = kThermoLink;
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
