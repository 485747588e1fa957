// Upgrades of a firmware that reaches into the bootloader's region and past
// program memory, into a device whose region is protected and into one whose
// region is not: the image keeps both out, so whichever the bootloader does,
// its code stays whole and memory is what the warnings describe.
#include "device/upgrade_device.h"
#include "firmware/firmware_file.h"
#include "tests/device/device_fixture.h"
#include "tests/support/temporary_folder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One data record as its Intel HEX line.
std::string DataLine(int address, const std::vector<int>& bytes)
{
    int sum = static_cast<int>(bytes.size()) + (address >> 8) + (address & 0xFF);
    char text[8];
    std::snprintf(text, sizeof text, ":%02X%04X", static_cast<unsigned>(bytes.size()), static_cast<unsigned>(address));
    std::string line = std::string(text) + "00";
    for (const int byte : bytes) {
        std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte));
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>((256 - sum % 256) % 256));
    return line + text + "\n";
}

std::vector<int> Run(int from, int count)
{
    std::vector<int> bytes;
    for (int k = 0; k < count; ++k)
        bytes.push_back((from + k) & 0xFF);
    return bytes;
}

// A firmware for the ThermoLink T1 (boot rows 0x3FC0 to 0x3FFF): a GOTO at 0,
// code that runs from 0x3DF8 into the bootloader's region, code at 0x3E20
// and in the first boot row, ID locations, the configuration word and
// EEPROM data.
std::string FirmwareOverTheBootloader()
{
    return DataLine(0x0000, {0x10, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) + DataLine(0x0020, Run(0x20, 16)) +
           DataLine(0x3DF8, Run(0x70, 16)) + DataLine(0x3E20, Run(0x30, 16)) + DataLine(0x3FC0, Run(0x50, 16)) +
           DataLine(0x4000, {0x01, 0x00, 0x02, 0x00}) + DataLine(0x400E, {0x32, 0x3F}) +
           DataLine(0x4200, {0x11, 0x00, 0x22, 0x00}) + ":00000001FF\n";
}

class BootloaderRegionTest : public DeviceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BootloaderRegionTest, NothingReachesTheRegionButTheBootRowsNorLeavesProgramMemory)
{
    const bool isProtected = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.Write("over-the-bootloader.hex", FirmwareOverTheBootloader());
    ChooseDeviceType(0);
    FirmwareNotes notes;
    ASSERT_TRUE(LoadFirmwareFile(wxString::FromUTF8(path), &notes));
    EXPECT_EQ(notes.warnings,
              (std::vector<wxString>{
                  "the firmware has 16 bytes at 0x3FC0 to 0x3FCF, in the boot area that is sent for this device's "
                  "bootloader: 16 of them sent as the file has them; build the firmware to leave 0x3FC0 to 0x3FFF "
                  "free, or choose the device type it was built for",
                  "the firmware uses 0x3E00 to 0x3E2F, where the bootloader of this device lives; that part is not "
                  "sent: this firmware needs a device without a bootloader, or a build that leaves the top 512 bytes "
                  "free",
                  "ID locations (4 bytes at 0x4000 to 0x4003) are not written by the bootloader: the device keeps the "
                  "ID it has; write it with a PIC programmer if it matters",
                  "EEPROM data (4 bytes at 0x4200 to 0x4203) is not written by the bootloader: the firmware's EEPROM "
                  "defaults will be missing"}));

    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.bootloaderProtected = isProtected;
    Install(device);
    const UpgradeResult result = UpgradeDevice(ui);

    EXPECT_EQ(result.outcome, UpgradeOutcome::Completed);
    EXPECT_EQ(Device().LinesOutsideProgramMemory(), 0u);
    EXPECT_EQ(Device().LinesIntoBootloader(), 0u);
    EXPECT_TRUE(Device().BootloaderIntact());
    EXPECT_TRUE(Device().Memory() == MemoryOfPreparedImage());
    // As the warnings say: the code below the region is there, the part of
    // it inside and the code at 0x3E20 are not; the boot rows hold the
    // firmware's row and, in the last one, its own first bytes for the
    // bootloader to start it with.
    EXPECT_EQ(Device().ReadMemory(0x3DFF), 0x77);
    EXPECT_EQ(Device().ReadMemory(0x3E00), 0xFF);
    EXPECT_EQ(Device().ReadMemory(0x3E20), 0xFF);
    EXPECT_EQ(Device().ReadMemory(0x3FC0), 0x50);
    EXPECT_EQ(Device().ReadMemory(0x3FF8), 0x10);
    EXPECT_EQ(Device().ReadMemory(0x3FF9), 0x28);
}

INSTANTIATE_TEST_SUITE_P(Region, BootloaderRegionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Protected" : "Unprotected");
                         });

}  // namespace
