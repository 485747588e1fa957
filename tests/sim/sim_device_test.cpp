// The simulated device's bootloader and firmware, driven with the upgrader's
// own byte sequences.
#include "tests/sim/sim_bus.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace nxtdriver;
using namespace simtest;

namespace {

const std::string kEndOfFile = ":00000001FF";

SimDeviceSettings Quick()
{
    SimDeviceSettings settings;
    settings.programMsPerWord = 0;  // ready at once unless a test wants busy time
    return settings;
}

}  // namespace

TEST(SimDeviceIdentity, AnswersTheQueryOnlyWhenPresentAndAddressed)
{
    struct Case {
        const char* what;
        SimDeviceSettings settings;
        uint64_t queryAt;
        uint8_t address;
        int expected;
    };
    SimDeviceSettings late = Quick();
    late.plugInAtMs = 1000;
    SimDeviceSettings silent = Quick();
    silent.noReply = true;
    SimDeviceSettings other = Quick();
    other.id = 'q';
    other.bootloaderAddress = 0xA0;
    const Case cases[] = {
        {"present", Quick(), 0, kBoot, 'A'},
        {"wrong address", Quick(), 0, 0xA0, kNoAck},
        {"firmware address while in bootloader", Quick(), 0, kFirm, kNoAck},
        {"not yet plugged in", late, 999, kBoot, kNoAck},
        {"plugged in at its time", late, 1000, kBoot, 'A'},
        {"never replies", silent, 0, kBoot, kNoAck},
        {"own id and address", other, 0, 0xA0, 'q'},
    };
    for (const Case& c : cases) {
        SimDevice device(c.settings);
        EXPECT_EQ(IdQuery(device, c.queryAt, c.address), c.expected) << c.what;
    }
}

TEST(SimDeviceIdentity, PlugsInADelayAfterTheFirstQuery)
{
    SimDeviceSettings settings = Quick();
    settings.plugInAfterFirstQuery = true;
    settings.plugInDelayMs = 2000;
    settings.plugInAtMs = 0;  // not used in this mode
    SimDevice device(settings);

    EXPECT_EQ(ReplyRead(device, 50), kNoAck);  // only a query starts the user's delay
    EXPECT_EQ(IdQuery(device, 100), kNoAck);
    EXPECT_EQ(IdQuery(device, 2099), kNoAck);
    EXPECT_EQ(device.Mode(), SimDeviceMode::NotPluggedIn);
    EXPECT_EQ(IdQuery(device, 2100), 'A');
    // Powered up at plug-in: its window counts from then, and it was spoken to.
    EXPECT_EQ(IdQuery(device, 9000), 'A');
}

TEST(SimDeviceIdentity, RunningDeviceIsUnpluggedByTheFirstQueryAndReturnsInItsBootloader)
{
    SimDeviceSettings settings = Quick();
    settings.plugInAfterFirstQuery = true;
    settings.runningBeforeFirstQuery = true;
    settings.plugInDelayMs = 2000;
    SimDevice device(settings);

    // Its firmware answers until the upgrader asks for the bootloader.
    EXPECT_EQ(device.Mode(), SimDeviceMode::Firmware);
    EXPECT_EQ(ReadChecksum(device, 10), 0x2209);  // erased memory
    EXPECT_EQ(IdQuery(device, 100), kNoAck);     // the user takes it off the port
    EXPECT_EQ(ReadChecksum(device, 200), kNoAck);
    EXPECT_EQ(IdQuery(device, 2099), kNoAck);
    EXPECT_EQ(IdQuery(device, 2100), 'A');       // plugged in again: its bootloader
    EXPECT_EQ(device.Mode(), SimDeviceMode::Bootloader);
}

TEST(SimDeviceBootloader, AssemblesLinesFromSingleByteWrites)
{
    SimDevice device(Quick());
    EXPECT_EQ(ReplyRead(device, 0), kSimReplyReady);  // before any line

    // 0x3A inside a record is data, not the start of a new line.
    const std::string first = HexLine(0x0010, 0x00, {0x3A, 0x01, 0x3A, 0x3A});
    const std::string second = HexLine(0x0020, 0x00, {0xAB, 0xCD});
    EXPECT_EQ(SendLine(device, 0, first), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 0, second), kSimReplyReady);

    EXPECT_EQ(device.ReceivedLines(), (std::vector<std::string>{first, second}));
    const uint8_t expected[] = {0x3A, 0x01, 0x3A, 0x3A};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(device.ReadMemory(0x10 + i), expected[i]) << i;
    EXPECT_EQ(device.ReadMemory(0x14), 0xFF);
    EXPECT_EQ(device.ReadMemory(0x20), 0xAB);
    EXPECT_EQ(device.ReadMemory(0x21), 0xCD);
    EXPECT_EQ(device.Mode(), SimDeviceMode::Bootloader);
}

TEST(SimDeviceBootloader, BadChecksumAsksForResendAndDiscardsTheLine)
{
    SimDevice device(Quick());
    std::string good = HexLine(0x0000, 0x00, {0x11, 0x22});
    std::string bad = good;
    bad.back() = bad.back() == '0' ? '1' : '0';

    EXPECT_EQ(SendLine(device, 0, bad), kSimReplyResend);
    EXPECT_EQ(device.ReadMemory(0), 0xFF);
    EXPECT_TRUE(device.ReceivedLines().empty());
    EXPECT_EQ(ReplyRead(device, 0), kSimReplyReady);  // the resend request is given once

    EXPECT_EQ(SendLine(device, 0, good), kSimReplyReady);
    EXPECT_EQ(device.ReadMemory(0), 0x11);
    EXPECT_EQ(device.ReceivedLines(), std::vector<std::string>{good});
    EXPECT_EQ(device.ResendsRequested(), 1u);
}

TEST(SimDeviceBootloader, BusyForTheProgrammingTimeOfEachLine)
{
    SimDeviceSettings settings;
    settings.programMsPerLine = 10;
    settings.programMsPerWord = 4;
    SimDevice device(settings);
    ASSERT_EQ(IdQuery(device, 0), 'A');  // keeps the bootloader listening

    // 16 data bytes = 8 words: 10 + 32 ms.
    std::vector<uint8_t> data(16, 0x5A);
    EXPECT_EQ(SendLine(device, 1000, HexLine(0x0100, 0x00, data)), kSimReplyBusy);
    EXPECT_EQ(ReplyRead(device, 1041), kSimReplyBusy);
    EXPECT_EQ(ReplyRead(device, 1042), kSimReplyReady);

    // Records the bootloader ignores cost only the fixed part; an odd byte
    // count rounds up to whole words.
    EXPECT_EQ(SendLine(device, 2000, HexLine(0x0000, 0x04, {0x00, 0x00})), kSimReplyBusy);
    EXPECT_EQ(ReplyRead(device, 2010), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 3000, HexLine(0x0200, 0x00, {1, 2, 3})), kSimReplyBusy);
    EXPECT_EQ(ReplyRead(device, 3017), kSimReplyBusy);
    EXPECT_EQ(ReplyRead(device, 3018), kSimReplyReady);
}

TEST(SimDeviceBootloader, RecordsOutsideProgramMemoryAndOtherTypes)
{
    SimDevice device(Quick());
    // A row that runs past the end of program memory keeps what fits.
    std::vector<uint8_t> row(16);
    for (int i = 0; i < 16; ++i)
        row[i] = uint8_t(i);
    EXPECT_EQ(SendLine(device, 0, HexLine(0x3FF8, 0x00, row)), kSimReplyReady);
    EXPECT_EQ(device.ReadMemory(0x3FF8), 0x00);
    EXPECT_EQ(device.ReadMemory(0x3FFF), 0x07);

    // The configuration word and address records are taken and change nothing.
    const SimProgramMemory before = device.Memory();
    EXPECT_EQ(SendLine(device, 0, HexLine(0x400E, 0x00, {0x72, 0x3F})), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 0, HexLine(0x0000, 0x04, {0x00, 0x00})), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 0, HexLine(0x0000, 0x02, {0x00, 0x00})), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 0, HexLine(0x0000, 0x07, {0x12})), kSimReplyReady);
    EXPECT_TRUE(device.Memory() == before);
    EXPECT_EQ(device.ReceivedLines().size(), 5u);

    // An ignored type must still carry a good checksum.
    std::string bad = HexLine(0x0000, 0x04, {0x00, 0x00});
    bad.back() = bad.back() == '0' ? '1' : '0';
    EXPECT_EQ(SendLine(device, 0, bad), kSimReplyResend);
    EXPECT_EQ(device.ReceivedLines().size(), 5u);
}

TEST(SimDeviceBootloader, TextRecordsAreTakenWithoutChecksum)
{
    SimDevice device(Quick());
    // ":01000055A" goes out as the colon, four header bytes and 'A' read as a
    // hex digit; ":03000055" with nothing after its fixed part.
    EXPECT_EQ(SendBytes(device, 0, {0x3A, 0x01, 0x00, 0x00, 0x55, 0x0A}), kSimReplyReady);
    EXPECT_EQ(SendBytes(device, 0, {0x3A, 0x03, 0x00, 0x00, 0x55}), kSimReplyReady);
    const std::string data = HexLine(0x0000, 0x00, {0x42, 0x00});
    EXPECT_EQ(SendLine(device, 0, data), kSimReplyReady);

    EXPECT_EQ(device.ReceivedLines(),
              (std::vector<std::string>{":010000550A", ":03000055", data}));
    EXPECT_EQ(device.ReadMemory(0), 0x42);
    EXPECT_EQ(device.ReadMemory(1), 0x00);
    EXPECT_EQ(device.ReadMemory(2), 0xFF);
}

TEST(SimDeviceBootloader, EndOfFileStartsTheFirmwareAfterItsReply)
{
    SimDevice device(Quick());
    ASSERT_EQ(IdQuery(device, 0), 'A');
    ASSERT_EQ(SendLine(device, 10, HexLine(0x0000, 0x00, {0x34, 0x12})), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 20, kEndOfFile), kSimReplyReady);

    EXPECT_EQ(device.Mode(), SimDeviceMode::Firmware);
    EXPECT_EQ(IdQuery(device, 30), kNoAck);
    EXPECT_EQ(ReplyRead(device, 30), kNoAck);
    EXPECT_EQ(ReadChecksum(device, 30), 0x2209 + 0xD234);
    EXPECT_EQ(device.ReceivedLines().back(), kEndOfFile);
}

TEST(SimDeviceBootloader, OneThatStaysAfterTheEndOfFileLineWaitsForTheNextUpgrade)
{
    SimDeviceSettings settings = Quick();
    settings.staysInBootloader = true;
    SimDevice device(settings);
    ASSERT_EQ(IdQuery(device, 0), 'A');
    ASSERT_EQ(SendLine(device, 10, HexLine(0x0000, 0x00, {0x34, 0x12})), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 20, kEndOfFile), kSimReplyReady);

    EXPECT_EQ(device.Mode(), SimDeviceMode::Bootloader);
    EXPECT_EQ(ReadChecksum(device, 30), kNoAck);
    EXPECT_EQ(IdQuery(device, 30), 'A');
    EXPECT_EQ(device.ReadMemory(0), 0x34);
}

TEST(SimDeviceBootloader, WindowRunsOutWhenNobodySpeaks)
{
    SimDeviceSettings settings = Quick();
    settings.plugInAtMs = 500;
    settings.bootloaderWindowMs = 3000;
    {
        SimDevice device(settings);
        EXPECT_EQ(ReplyRead(device, 3499), kSimReplyReady);  // a reply read does not hold it
        EXPECT_EQ(IdQuery(device, 3500), kNoAck);
        EXPECT_EQ(device.Mode(), SimDeviceMode::Firmware);
        EXPECT_EQ(ReadChecksum(device, 3500), 0x2209);  // erased memory
    }
    {
        SimDevice device(settings);
        EXPECT_EQ(IdQuery(device, 3499), 'A');
        EXPECT_EQ(IdQuery(device, 60000), 'A');
    }
    settings.bootloaderWindowMs = 0;
    {
        SimDevice device(settings);
        EXPECT_EQ(IdQuery(device, 600000), 'A');
    }
}

TEST(SimDeviceFirmware, ChecksumFollowsWhatWasWritten)
{
    struct Case {
        const char* what;
        uint16_t address;
        std::vector<uint8_t> data;
        uint16_t expected;
    };
    const Case cases[] = {
        {"erased memory", 0x0000, {}, 0x2209},
        {"high bits forced on", 0x0000, {0x34, 0x12}, 0x2209 + 0xD234},
        {"zero word", 0x0000, {0x00, 0x00}, 0x2209 + 0xC000},
        {"0xFFFF words skipped, also 0x3FFF", 0x0000, {0x8A, 0x01, 0xFF, 0x3F, 0xFF, 0xFF},
         0x2209 + 0xC18A},
        {"odd start pairs with the byte before", 0x0001, {0x00}, 0x2209 + 0xC0FF},
        {"last word below 0x3E00 counts", 0x3DFE, {0x01, 0x00}, 0x2209 + 0xC001},
        {"0x3E00 and above do not", 0x3E00, {0x01, 0x00, 0x02, 0x03}, 0x2209},
        {"sum wraps at 16 bits", 0x0000, {0x00, 0x3E, 0x00, 0x3E}, uint16_t(0x2209 + 2 * 0xFE00)},
    };
    for (const Case& c : cases) {
        SimDevice device(Quick());
        if (!c.data.empty()) {
            ASSERT_EQ(SendLine(device, 0, HexLine(c.address, 0x00, c.data)), kSimReplyReady) << c.what;
        }
        ASSERT_EQ(SendLine(device, 0, kEndOfFile), kSimReplyReady) << c.what;
        EXPECT_EQ(ReadChecksum(device, 0), c.expected) << c.what;
        EXPECT_EQ(device.FirmwareChecksum(), c.expected) << c.what;
    }
}

TEST(SimDeviceFirmware, RegisterHoldsTheValueOfTheLastCommand)
{
    SimDeviceSettings settings = Quick();
    settings.bootloaderWindowMs = 1;
    SimDevice device(settings);
    uint8_t tx[] = {kFirm, 0x42};
    uint8_t rx[2] = {0xEE, 0xEE};
    ASSERT_TRUE(device.Transaction(5, tx, 2, rx, 2).acknowledged);
    EXPECT_EQ(rx[0], 0x00);  // nothing computed yet
    EXPECT_EQ(rx[1], 0x00);
    EXPECT_EQ(ReadChecksum(device, 5), 0x2209);
    // Low byte first.
    ASSERT_TRUE(device.Transaction(5, tx, 2, rx, 2).acknowledged);
    EXPECT_EQ(rx[0], 0x09);
    EXPECT_EQ(rx[1], 0x22);
}

TEST(SimDeviceFirmware, NoChecksumRegisterGivesNoAcknowledge)
{
    SimDeviceSettings settings = Quick();
    settings.checksumRegister = 0;
    SimDevice device(settings);
    ASSERT_EQ(SendLine(device, 0, kEndOfFile), kSimReplyReady);
    EXPECT_EQ(ReadChecksum(device, 0, 0x00), kNoAck);
    // The device itself is there.
    uint8_t command[] = {kFirm, 0x41, 0x3F};
    EXPECT_TRUE(device.Transaction(0, command, 3, nullptr, 0).acknowledged);
}

TEST(SimDeviceFaults, BusyRepliesBeforeReady)
{
    SimDeviceSettings settings = Quick();
    settings.busyRepliesPerLine = 3;
    SimDevice device(settings);
    EXPECT_EQ(SendLine(device, 0, HexLine(0, 0, {1, 2})), kSimReplyBusy);
    EXPECT_EQ(ReplyRead(device, 0), kSimReplyBusy);
    EXPECT_EQ(ReplyRead(device, 0), kSimReplyBusy);
    EXPECT_EQ(ReplyRead(device, 0), kSimReplyReady);
    // Again after the next line.
    EXPECT_EQ(SendLine(device, 0, HexLine(2, 0, {3, 4})), kSimReplyBusy);
    EXPECT_EQ(device.ReceivedLines().size(), 2u);
}

TEST(SimDeviceFaults, ResendsForGivenLines)
{
    SimDeviceSettings settings = Quick();
    settings.resendLines = {{1, 2}, {2, 1}};
    SimDevice device(settings);
    const std::string lines[] = {HexLine(0, 0, {1, 2}), HexLine(2, 0, {3, 4}), HexLine(4, 0, {5, 6})};

    EXPECT_EQ(SendLine(device, 0, lines[0]), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 0, lines[1]), kSimReplyResend);
    EXPECT_EQ(SendLine(device, 0, lines[1]), kSimReplyResend);
    EXPECT_EQ(device.ReadMemory(2), 0xFF);  // a rejected line is not written
    EXPECT_EQ(SendLine(device, 0, lines[1]), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 0, lines[2]), kSimReplyResend);
    EXPECT_EQ(SendLine(device, 0, lines[2]), kSimReplyReady);

    EXPECT_EQ(device.ReceivedLines(), (std::vector<std::string>{lines[0], lines[1], lines[2]}));
    EXPECT_EQ(device.ResendsRequested(), 3u);
    EXPECT_EQ(device.ReadMemory(5), 6);
}

// Sends `lines` distinct lines, each until taken, and counts the resends.
static unsigned ResendsForRate(double rate, uint32_t seed, int lines)
{
    SimDeviceSettings settings = Quick();
    settings.resendRate = rate;
    settings.seed = seed;
    SimDevice device(settings);
    for (int i = 0; i < lines; ++i) {
        std::string line = HexLine(uint16_t(2 * i), 0, {uint8_t(i), 0});
        for (int tries = 0; tries < 50 && SendLine(device, 0, line) == kSimReplyResend; ++tries) {
        }
    }
    EXPECT_EQ(device.ReceivedLines().size(), size_t(lines));
    return device.ResendsRequested();
}

TEST(SimDeviceFaults, ResendsAtARateRepeatWithTheSeed)
{
    EXPECT_EQ(ResendsForRate(0.0, 1, 200), 0u);
    unsigned first = ResendsForRate(0.25, 7, 200);
    // 200 lines at 1 in 4 ask for about 67 resends.
    EXPECT_GT(first, 30u);
    EXPECT_LT(first, 110u);
    EXPECT_EQ(ResendsForRate(0.25, 7, 200), first);
}

TEST(SimDeviceFaults, LostBytesMakeTheLineResent)
{
    // Positions count every hex-line byte written since power-up. The line
    // below is 7 bytes: colon, 4 header bytes, 1 data byte, checksum.
    struct Case {
        const char* what;
        uint64_t lost;
    };
    const Case cases[] = {{"colon", 0}, {"byte count", 1}, {"data byte", 5}, {"checksum", 6}};
    const std::string line = HexLine(0x0030, 0x00, {0x77});
    for (const Case& c : cases) {
        SimDeviceSettings settings = Quick();
        settings.lostBytes = {c.lost};
        SimDevice device(settings);
        EXPECT_EQ(SendLine(device, 0, line), kSimReplyResend) << c.what;
        EXPECT_EQ(device.ReadMemory(0x30), 0xFF) << c.what;
        EXPECT_EQ(SendLine(device, 0, line), kSimReplyReady) << c.what;
        EXPECT_EQ(device.ReadMemory(0x30), 0x77) << c.what;
        EXPECT_EQ(device.ReceivedLines(), std::vector<std::string>{line}) << c.what;
    }

    // When every byte is lost the bootloader heard nothing and reports ready:
    // only the checksum afterwards can show it.
    SimDeviceSettings settings = Quick();
    settings.byteLossRate = 1.0;
    SimDevice device(settings);
    EXPECT_EQ(SendLine(device, 0, line), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 0, kEndOfFile), kSimReplyReady);
    EXPECT_TRUE(device.ReceivedLines().empty());
    EXPECT_EQ(device.Mode(), SimDeviceMode::Bootloader);

    // At a lower rate some lines come through and some are resent, the same
    // way each time for one seed.
    auto run = [&line](uint32_t seed) {
        SimDeviceSettings lossy = Quick();
        lossy.byteLossRate = 0.05;
        lossy.seed = seed;
        SimDevice device(lossy);
        std::vector<int> replies;
        for (int i = 0; i < 100; ++i)
            replies.push_back(SendLine(device, 0, line));
        return replies;
    };
    std::vector<int> replies = run(3);
    long resends = std::count(replies.begin(), replies.end(), kSimReplyResend);
    EXPECT_GT(resends, 10);  // 7 bytes at 1 in 20: about 30 lines in 100
    EXPECT_LT(resends, 60);
    EXPECT_EQ(run(3), replies);
}

TEST(SimDeviceFaults, UnpluggedAfterALine)
{
    SimDeviceSettings settings = Quick();
    settings.unplugAfterLine = 1;
    SimDevice device(settings);
    EXPECT_EQ(SendLine(device, 0, HexLine(0, 0, {1, 2})), kSimReplyReady);
    EXPECT_EQ(SendLine(device, 0, HexLine(2, 0, {3, 4})), kNoAck);  // taken, then gone
    EXPECT_EQ(device.Mode(), SimDeviceMode::Unplugged);
    EXPECT_EQ(device.ReadMemory(3), 4);
    EXPECT_EQ(ReplyRead(device, 0), kNoAck);
    EXPECT_EQ(IdQuery(device, 0), kNoAck);
    EXPECT_FALSE(WriteByte(device, 0, 0x3A));
    EXPECT_EQ(ReadChecksum(device, 0), kNoAck);
}

// The bootloader's code from 0x3E00 up, less its boot rows at 0x3FC0: a
// protected one ignores lines there and still answers ready; an unprotected
// one is overwritten and gone at the next power-up.
TEST(SimDeviceBootloaderRegion, LinesIntoItsCodeAreIgnoredOrOverwriteIt)
{
    for (const bool isProtected : {true, false}) {
        SCOPED_TRACE(isProtected ? "protected" : "unprotected");
        SimDeviceSettings settings = Quick();
        settings.bootloaderProtected = isProtected;
        SimDevice device(settings);
        EXPECT_EQ(SendLine(device, 0, HexLine(0x3DFE, 0x00, {0x11, 0x22, 0x33, 0x44})), kSimReplyReady);
        EXPECT_EQ(SendLine(device, 0, HexLine(0x3FF0, 0x00, {0x55, 0x66})), kSimReplyReady);  // a boot row
        EXPECT_EQ(device.LinesIntoBootloader(), 1u);
        EXPECT_EQ(device.ReadMemory(0x3DFF), 0x22);
        EXPECT_EQ(device.ReadMemory(0x3E00), isProtected ? 0xFF : 0x33);
        EXPECT_EQ(device.ReadMemory(0x3FF1), 0x66);
        EXPECT_EQ(device.BootloaderIntact(), isProtected);
        // Still running from RAM and its untouched rows until it loses power.
        EXPECT_EQ(IdQuery(device, 10), 'A');
        device.PowerUp(20);
        EXPECT_EQ(IdQuery(device, 30), isProtected ? 'A' : kNoAck);
        EXPECT_EQ(IdQuery(device, 30, kFirm), kNoAck);
        EXPECT_EQ(device.Mode(), isProtected ? SimDeviceMode::Bootloader : SimDeviceMode::BootloaderGone);
    }
}

TEST(SimDeviceBootloaderRegion, LinesBeyondProgramMemoryAreCounted)
{
    SimDevice device(Quick());
    EXPECT_EQ(SendLine(device, 0, HexLine(0x4200, 0x00, {0x01, 0x02})), kSimReplyReady);  // EEPROM
    EXPECT_EQ(SendLine(device, 0, HexLine(0x0000, 0x00, {0x01, 0x02})), kSimReplyReady);
    EXPECT_EQ(device.LinesOutsideProgramMemory(), 1u);
    std::vector<uint8_t> row(16, 0x20);
    EXPECT_EQ(SendLine(device, 0, HexLine(0x3FF8, 0x00, row)), kSimReplyReady);  // runs past the end
    EXPECT_EQ(device.LinesOutsideProgramMemory(), 2u);
    EXPECT_EQ(device.LinesIntoBootloader(), 0u);
}

// While it programs a line, a silent bootloader holds the clock on every
// read addressed to it, until the line is programmed; then it answers ready.
TEST(SimDeviceBootloader, SilentWhileProgrammingHoldsTheClockOnReads)
{
    SimDeviceSettings settings = Quick();
    settings.silentWhileProgramming = true;
    settings.programMsPerLine = 60;
    SimDevice device(settings);
    for (uint8_t byte : std::vector<uint8_t>{':', 0x01, 0x00, 0x00, 0x00, 0x12, 0xED})
        WriteByte(device, 100, byte);
    uint8_t tx[] = {kBoot};
    uint8_t rx = 0;
    const SimBusResult held = device.Transaction(130, tx, 1, &rx, 1);
    EXPECT_TRUE(held.acknowledged);
    EXPECT_EQ(held.clockHoldMicroseconds, 30000u);
    EXPECT_EQ(held.busHeldUntilMs, 160u);
    EXPECT_EQ(ReplyRead(device, 160), kSimReplyReady);
    EXPECT_EQ(device.RepliesHandedOut(), 1u);
}
