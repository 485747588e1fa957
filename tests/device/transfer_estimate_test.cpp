// The dry run's estimate of an upgrade's time against the time a whole
// upgrade takes on the simulated brick and device (virtual clock), for
// images of a few and of many lines, with and without the checksum read, at
// both paces and at USB round trips of 1 and 3 ms.
#include "device/transfer_estimate.h"

#include "device/upgrade_device.h"
#include "driver/clock.h"
#include "tests/device/device_fixture.h"
#include "tests/support/prepared_lines.h"

#include <cstdlib>

namespace {

class TransferEstimateTest : public DeviceTest {};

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
        for (const LinkPace pace : {LinkPace::Standard, LinkPace::Fast}) {
            for (const unsigned roundTripMs : {1u, 3u}) {
                SCOPED_TRACE(std::string(c.file) + " for row " + std::to_string(c.row) +
                             (pace == LinkPace::Fast ? ", fast, " : ", standard, ") + std::to_string(roundTripMs) +
                             " ms round trip");
                ChooseDeviceType(c.row);
                ASSERT_TRUE(OpenImage(std::string(c.file) == "sample" ? SamplePath() : FixturePath(c.file)));
                nxtdriver::SimDeviceSettings device = ThermoLink();
                device.id = g_deviceTypes[c.row].id;
                device.checksumRegister = g_deviceTypes[c.row].checksumRegister;
                nxtdriver::SimBrickSettings brick;
                brick.timings.usbRoundTripMs = roundTripMs;
                Install(device, brick);

                const UpgradeResult result = UpgradeDevice(ui, pace);
                ASSERT_EQ(result.outcome, UpgradeOutcome::Completed);
                ASSERT_EQ(result.pacedDownAtSet, -1);
                // From the first line on: the connection and the search are
                // not the estimate's.
                const long taken = static_cast<long>(nxtdriver::NowMs() - ui.progress.transferStartedAtMs);
                const long expected = static_cast<long>(ExpectedUpgradeMs(
                    g_firmwareImage, g_deviceTypes[c.row].checksumRegister != 0, pace, roundTripMs));
                EXPECT_LE(std::labs(expected - taken), taken / 50)
                    << "expected " << expected << " ms, took " << taken;

                // One bus write for the colon and one for every pair of digits.
                size_t bytes = 0;
                for (const std::string& line : PreparedLines())
                    bytes += 1 + line.size() / 2;
                EXPECT_EQ(ImageBusBytes(g_firmwareImage), bytes);
                TearDown();
                SetUp();
            }
        }
    }
}

}  // namespace
