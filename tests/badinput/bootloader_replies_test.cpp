// Every reply byte, 0x00 to 0xFF, at each point where the upgrader reads
// one from the device: the answer to the "?" query under both match rules,
// the wait for ready before a set, and the answer to a line. The device is
// a scripted bootloader behind the simulated brick, so each byte crosses
// the whole link.
#include "device/device_search.h"
#include "device/firmware_transfer.h"

#include "driver/clock.h"
#include "driver/simulator.h"
#include "firmware/hex_reader.h"
#include "tests/device/device_fixture.h"

#include <string>

namespace {

// A bootloader at 0xFC that answers the "?" query with `idReply`, and a
// reply read with `lineAnswer` when line bytes came since the last read,
// with `readyAnswer` otherwise.
class ByteBootloader : public nxtdriver::SimI2CDevice {
public:
    nxtdriver::SimBusResult Transaction(uint64_t, const uint8_t* tx, size_t txLength, uint8_t* rx, size_t rxLength) override
    {
        if (tx[0] != 0xFC)
            return false;
        if (txLength == 2 && tx[1] == '?' && rxLength == 1) {
            rx[0] = idReply;
            return true;
        }
        if (txLength == 1 && rxLength == 1) {
            rx[0] = lineBytesSinceRead ? lineAnswer : readyAnswer;
            ++(lineBytesSinceRead ? lineReads : readyReads);
            lineBytesSinceRead = false;
            return true;
        }
        lineBytesSinceRead = true;
        ++lineBytes;
        return true;
    }

    uint8_t idReply = 0xFF;
    uint8_t readyAnswer = 0x11;
    uint8_t lineAnswer = 0x11;
    bool lineBytesSinceRead = false;
    int readyReads = 0;
    int lineReads = 0;
    int lineBytes = 0;
};

class BootloaderRepliesTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ChooseDeviceType(0);  // the ThermoLink T1, id 'T'
        auto device = std::make_unique<ByteBootloader>();
        bootloader = device.get();
        nxtdriver::InstallSimulation(nxtdriver::SimBrickSettings{}, std::move(device));
        ASSERT_TRUE(Connect());
        // One data record and the end-of-file record.
        const HexRecord records[] = {{2, 0x0100, 0, {0x12, 0x34}, 0, 0}, {0, 0x0000, 1, {}, 0xFF, 0}};
        g_firmwareImage.recordCount = 2;
        for (int i = 0; i < 2; ++i) {
            g_firmwareImage.records[i] = records[i];
            g_firmwareImage.records[i].checksum = static_cast<int16_t>(HexRecordChecksum(records[i]));
        }
    }

    // One search whose dialog is cancelled at its first pulse: a reply that
    // matches is detected at once, any other ends the search at the pulse.
    SearchResult SearchOnce(uint8_t reply, DeviceIdMatch match)
    {
        bootloader->idReply = reply;
        TestUi searchUi;
        searchUi.progress.cancelAtPulse = 1;
        std::unique_ptr<ProgressSink> sink = searchUi.OpenProgress("title", "message", 1);
        return SearchForDevice(*sink, "message", match);
    }

    TransferOutcome Transfer(int& retries)
    {
        log.Clear();
        bootloader->readyReads = bootloader->lineReads = bootloader->lineBytes = 0;
        bootloader->lineBytesSinceRead = false;
        TestUi transferUi;
        std::unique_ptr<ProgressSink> sink = transferUi.OpenProgress("title", "message", 3);
        TransferPace pace;
        return WriteFirmware(*sink, retries, {}, pace);
    }

    ByteBootloader* bootloader = nullptr;
};

std::string Hex(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned(value));
    return text;
}

TEST_F(BootloaderRepliesTest, EveryAnswerToTheQueryUnderBothMatchRules)
{
    for (int value = 0; value <= 0xFF; ++value) {
        SCOPED_TRACE("the device answers " + Hex(value));
        const int8_t reply = static_cast<int8_t>(value);

        // Upgrade Device: only the selected type's id; as a signed byte
        // nothing from 0x80 up, the no-reply value included.
        const SearchResult upgrade = SearchOnce(uint8_t(value), MatchesSelectedDeviceId);
        EXPECT_EQ(upgrade.outcome, value == 'T' ? SearchOutcome::Detected : SearchOutcome::Cancelled);
        // Check Device: any device-type character, 0x10 to 0x7F.
        const SearchResult check = SearchOnce(uint8_t(value), MatchesUpgradableDevice);
        const bool upgradable = value >= 0x10 && value <= 0x7F;
        EXPECT_EQ(check.outcome, upgradable ? SearchOutcome::Detected : SearchOutcome::Cancelled);
        if (upgradable) {
            EXPECT_EQ(check.reply, reply);
        }
    }
}

TEST_F(BootloaderRepliesTest, EveryAnswerWhileWaitingForReady)
{
    for (int value = 0; value <= 0xFF; ++value) {
        SCOPED_TRACE("the bootloader answers " + Hex(value) + " before the first set");
        bootloader->readyAnswer = uint8_t(value);
        int pauses = 0;
        nxtdriver::SetSleepObserver([&pauses](unsigned ms) { pauses += ms == kBusyPauseMs; });
        int retries = 0;
        const TransferOutcome outcome = Transfer(retries);
        nxtdriver::SetSleepObserver({});

        if (value == 0x11) {
            // Only "ready" lets a line go out.
            EXPECT_EQ(outcome, TransferOutcome::Completed);
            EXPECT_GT(bootloader->lineBytes, 0);
            continue;
        }
        EXPECT_EQ(outcome, TransferOutcome::DeviceNotResponding);
        EXPECT_EQ(bootloader->readyReads, 20);
        EXPECT_EQ(bootloader->lineBytes, 0) << "no byte of a line before the bootloader said ready";
        EXPECT_EQ(pauses, value == 0x13 ? 20 : 0) << "only a busy reply earns a pause";
        EXPECT_EQ(Messages(), std::vector<std::string>{"Device not responding, (status: "
                                                       + std::to_string(int(int8_t(value)))
                                                       + ") terminating operation."});
    }
}

TEST_F(BootloaderRepliesTest, EveryAnswerToALine)
{
    for (int value = 0; value <= 0xFF; ++value) {
        SCOPED_TRACE("the bootloader answers " + Hex(value) + " to every line");
        bootloader->lineAnswer = uint8_t(value);
        int retries = 0;
        const TransferOutcome outcome = Transfer(retries);

        if (value == 0x14) {
            // Only "resend" rejects a line: twenty sends of the first set.
            EXPECT_EQ(outcome, TransferOutcome::TooManyFailures);
            EXPECT_EQ(bootloader->lineReads, 20);
            EXPECT_EQ(retries, 19);
            EXPECT_EQ(Messages(), std::vector<std::string>{"Too many failures while writing, terminating operation."});
            continue;
        }
        if (value == 0xFF) {
            // 0xFF is no answer at all, which may have been a "resend" lost
            // on the bus, so the line is sent again: twenty sends of the
            // first set. A bootloader silent after every one of them, and
            // ready after each, never asking for the line again, answers
            // nothing while it programs: the set is taken, and silence after
            // the end-of-file line is the new firmware starting.
            EXPECT_EQ(outcome, TransferOutcome::Completed);
            EXPECT_EQ(bootloader->lineReads, 21);
            EXPECT_EQ(retries, 19);
            EXPECT_TRUE(Messages().empty());
            const std::vector<std::string> statuses = Statuses();
            EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                                    [](const std::string& text) {
                                        return text.rfind("Set 0 taken: the device answers nothing while it "
                                                          "programs a line;",
                                                          0)
                                               == 0;
                                    }),
                      1);
            continue;
        }
        // Anything else is taken, each set sent once, and its status shown
        // as a signed number.
        EXPECT_EQ(outcome, TransferOutcome::Completed);
        EXPECT_EQ(bootloader->lineReads, 2);
        EXPECT_EQ(retries, 0);
        EXPECT_TRUE(Messages().empty());
        const std::vector<std::string> statuses = Statuses();
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), "Communicating with device ... Set: 1, status: " + std::to_string(int(int8_t(value)))
                                       + ", Retries so far: 0.");
    }
}

}  // namespace
