// The dry run's estimate of an upgrade's time against the time a whole
// upgrade takes on the simulated brick and device (virtual clock), for
// images of a few and of many lines, with and without the checksum read.
#include "device/transfer_estimate.h"

#include "device/upgrade_device.h"
#include "driver/clock.h"
#include "tests/device/device_fixture.h"
#include "tests/support/prepared_lines.h"

#include <cstdlib>

namespace {

class TransferEstimateTest : public DeviceTest {};

// The search for a device that is there at once, and the connection: what
// an upgrade takes before its first line, which the estimate leaves out.
constexpr long kBeforeTheFirstLineMs = 60;

TEST_F(TransferEstimateTest, TheEstimateIsWithinAFiftiethOfTheUpgradesTime)
{
    const struct {
        int row;
        const char* file;
    } cases[] = {
        {0, "sample"},
        {0, "blinker.hex"},
        {0, "image.hex"},
        {2, "sample"},  // the ColourEye C2 has no checksum register
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " for row " + std::to_string(c.row));
        SelectType(c.row);
        ASSERT_TRUE(OpenImage(std::string(c.file) == "sample" ? SamplePath() : FixturePath(c.file)));
        nxtdriver::SimDeviceSettings device = ThermoLink();
        device.id = g_deviceTypes[c.row].id;
        device.checksumRegister = g_deviceTypes[c.row].checksumRegister;
        Install(device);

        const uint64_t start = nxtdriver::NowMs();
        const UpgradeResult result = UpgradeDevice(ui);
        ASSERT_EQ(result.outcome, UpgradeOutcome::Completed);
        const long taken = static_cast<long>(nxtdriver::NowMs() - start) - kBeforeTheFirstLineMs;
        const long expected =
            static_cast<long>(ExpectedUpgradeMs(g_firmwareImage, g_deviceTypes[c.row].checksumRegister != 0));
        EXPECT_LE(std::labs(expected - taken), taken / 50) << "expected " << expected << " ms, took " << taken;

        // One bus write for the colon and one for every pair of digits.
        size_t bytes = 0;
        for (const std::string& line : PreparedLines())
            bytes += 1 + line.size() / 2;
        EXPECT_EQ(ImageBusBytes(g_firmwareImage), bytes);
        TearDown();
        SetUp();
    }
}

}  // namespace
