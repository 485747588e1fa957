// TelegramNXT over a scripted transport: the bytes it sends, what it writes
// into the caller's buffers, and the status of every kind of failure.
#include "driver/telegram_nxt.h"

#include "tests/driver/fake_transport.h"

#include <gtest/gtest.h>

using namespace nxtdriver;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs a TelegramNXT against a fake transport that shares the fixture's log. A test queues replies
// or failures in log.reads, issues a command, then checks the returned count, the status, the
// caller's buffer and what the log recorded as written, read or drained. Replies must be queued
// before the command that consumes them, and a command that finds none left ends in a timeout. The
// log is declared ahead of nxt because members are built in that order and the transport is handed
// the log.
class TelegramNXTTest : public ::testing::Test {
protected:
    TelegramNXTTest() : nxt(std::make_unique<FakeTransport>(log)) {}

    void Script(Bytes reply) { log.reads.push_back({std::move(reply), 0}); }
    void ScriptFailure(int status) { log.reads.push_back({{}, status}); }

    // GETBATTERYLEVEL into a 6-byte buffer preset to 0x01.
    uint32_t Battery(uint8_t (&reply)[6], nFANTOM100::tStatus& status)
    {
        // The parameter is a reference to an array, so sizeof gives 6, not the size of a pointer.
        // The capacity passed below is 4, which leaves two guard bytes that must stay 0x01.
        std::memset(reply, 0x01, sizeof reply);
        const uint8_t command[] = {0x0B};
        return nxt.sendDirectCommand(true, command, 1, reply, 4, status);
    }

    FakeTransport::Log log;
    TelegramNXT nxt;
};

}  // namespace

TEST_F(TelegramNXTTest, DirectReplyIsWrittenWithoutTypeByteAndLeavesTheRestAlone)
{
    Script({0x02, 0x0B, 0x00, 0x28, 0x23});
    uint8_t reply[6];
    nFANTOM100::tStatus status;
    // Five bytes arrive and the leading 0x02 is dropped, so 4 are counted.
    EXPECT_EQ(Battery(reply, status), 4u);
    EXPECT_EQ(status.getCode(), kStatusSuccess);
    ASSERT_EQ(log.written.size(), 1u);
    EXPECT_EQ(log.written[0], (Bytes{0x00, 0x0B}));
    EXPECT_EQ(Bytes(reply, reply + 6), (Bytes{0x0B, 0x00, 0x28, 0x23, 0x01, 0x01}));

    // A three-byte error reply covers only opcode and status.
    Script({0x02, 0x0B, 0xBE});
    // The exchange itself worked, so the status stays a success. The brick's own error, 0xBE, is
    // left for the caller to find in reply[1].
    EXPECT_EQ(Battery(reply, status), 2u);
    EXPECT_EQ(Bytes(reply, reply + 6), (Bytes{0x0B, 0xBE, 0x01, 0x01, 0x01, 0x01}));
    EXPECT_EQ(status.getCode(), kStatusSuccess);
}

TEST_F(TelegramNXTTest, ReplyLongerThanTheCallersCapacityIsCut)
{
    // The reply is padded to the full 20 bytes of an LSREAD answer. Without the type byte 19
    // remain, of which the capacity lets 4 through, so 0x55 is lost.
    Bytes lsRead = {0x02, 0x10, 0x00, 0x02, 0x54, 0x55};
    lsRead.resize(20, 0);
    Script(lsRead);
    uint8_t reply[6] = {1, 1, 1, 1, 1, 1};
    const uint8_t command[] = {0x10, 0x00};
    nFANTOM100::tStatus status;
    EXPECT_EQ(nxt.sendDirectCommand(true, command, 2, reply, 4, status), 4u);
    EXPECT_EQ(Bytes(reply, reply + 6), (Bytes{0x10, 0x00, 0x02, 0x54, 1, 1}));
}

TEST_F(TelegramNXTTest, NoReplyTelegramIsWrittenAndNothingIsRead)
{
    const uint8_t command[] = {0x05, 0x00, 0x0B, 0x00};
    nFANTOM100::tStatus status;
    // Zero here means that no reply was asked for; the status is what tells it from a failure.
    EXPECT_EQ(nxt.sendDirectCommand(false, command, 4, nullptr, 0, status), 0u);
    EXPECT_EQ(status.getCode(), kStatusSuccess);
    ASSERT_EQ(log.written.size(), 1u);
    EXPECT_EQ(log.written[0], (Bytes{0x80, 0x05, 0x00, 0x0B, 0x00}));
    EXPECT_EQ(log.readsDone, 0);
}

TEST_F(TelegramNXTTest, StaleRepliesToEarlierCommandsAreSkipped)
{
    // The opcode in the second byte decides: 0x0E does not answer 0x0B, so reading goes on to the
    // next reply.
    Script({0x02, 0x0E, 0x00, 0x01});  // a late LSGETSTATUS reply
    Script({0x02, 0x0B, 0x00, 0x28, 0x23});
    uint8_t reply[6];
    nFANTOM100::tStatus status;
    EXPECT_EQ(Battery(reply, status), 4u);
    EXPECT_EQ(status.getCode(), kStatusSuccess);
    EXPECT_EQ(reply[2] | reply[3] << 8, 9000);
}

TEST_F(TelegramNXTTest, EachFailureHasItsOwnCodeAndLeavesTheBufferAlone)
{
    struct Case {
        const char* what;
        std::vector<ScriptedRead> reads;
        int writeStatus;
        int expected;
    };
    // One stale reply more than the limit, so the search gives up with a bad reply instead of
    // reading on.
    const std::vector<ScriptedRead> stale(kMaxStaleReplies + 1, ScriptedRead{{0x02, 0x0E, 0x00, 0x00}, 0});
    // The short reply has 4 of the 5 battery bytes. In the row that is not a reply telegram, the
    // second read has the right opcode and length but type 0x01, so it is passed over too and the
    // empty script ends in a timeout.
    const Case cases[] = {
        {"timeout", {{{}, kStatusTimeout}}, 0, kStatusTimeout},
        {"short reply", {{{0x02, 0x0B, 0x00, 0x28}, 0}}, 0, kStatusShortReply},
        {"never the right opcode", stale, 0, kStatusBadReply},
        {"not a reply telegram", {{{0x00, 0x0B}, 0}, {{0x01, 0x0B, 0x00, 0x28, 0x23}, 0}}, 0, kStatusTimeout},
        {"gone while reading", {{{}, kStatusDeviceGone}}, 0, kStatusDeviceGone},
        {"gone while writing", {}, kStatusDeviceGone, kStatusDeviceGone},
        {"transfer error", {{{}, kStatusIoError}}, 0, kStatusIoError},
    };
    for (const Case& c : cases) {
        // The log is overwritten in place because the transport keeps using this object. nxt is
        // not rebuilt, so a pending drain carries over into the next case.
        log = FakeTransport::Log();
        log.reads.assign(c.reads.begin(), c.reads.end());
        log.writeStatus = c.writeStatus;
        uint8_t reply[6];
        nFANTOM100::tStatus status;
        EXPECT_EQ(Battery(reply, status), 0u) << c.what;
        EXPECT_EQ(status.getCode(), c.expected) << c.what;
        EXPECT_EQ(Bytes(reply, reply + 6), Bytes(6, 0x01)) << c.what;
    }
}

TEST_F(TelegramNXTTest, AfterATimeoutTheNextCommandDrainsFirstAndStillRuns)
{
    ScriptFailure(kStatusTimeout);
    uint8_t reply[6];
    nFANTOM100::tStatus status;
    Battery(reply, status);
    EXPECT_EQ(status.getCode(), kStatusTimeout);
    // The drain is put off until the next command. It matters when the same opcode is sent twice,
    // since a late 0x0B reply could not be told from the new answer by its opcode.
    EXPECT_EQ(log.drains, 0);

    // The status keeps its first failure, but the command is carried all
    // the same: a lost reply must not silence the rest of the session.
    Script({0x02, 0x0B, 0x00, 0x64, 0x19});
    EXPECT_EQ(Battery(reply, status), 4u);
    EXPECT_EQ(log.drains, 1);
    EXPECT_EQ(reply[2] | reply[3] << 8, 6500);
    EXPECT_EQ(status.getCode(), kStatusTimeout);
}

TEST_F(TelegramNXTTest, CommandTooLongForATelegramIsRefusedUnsent)
{
    // 64 command bytes and the type byte make 65, one over the telegram limit.
    const Bytes command(64, 0x0F);
    nFANTOM100::tStatus status;
    EXPECT_EQ(nxt.sendDirectCommand(true, command.data(), 64, nullptr, 0, status), 0u);
    EXPECT_EQ(status.getCode(), kStatusBadArgument);
    EXPECT_TRUE(log.written.empty());
}

TEST_F(TelegramNXTTest, FirmwareVersionAndDeviceInfo)
{
    Script({0x02, 0x88, 0x00, 0x7C, 0x01, 0x05, 0x01});
    uint8_t protocolMajor = 0, protocolMinor = 0, firmwareMajor = 0, firmwareMinor = 0;
    nFANTOM100::tStatus status;
    nxt.getFirmwareVersion(protocolMajor, protocolMinor, firmwareMajor, firmwareMinor, status);
    EXPECT_EQ(status.getCode(), kStatusSuccess);
    EXPECT_EQ(log.written.back(), (Bytes{0x01, 0x88}));
    EXPECT_EQ(protocolMajor, 1);
    EXPECT_EQ(protocolMinor, 124);
    EXPECT_EQ(firmwareMajor, 1);
    EXPECT_EQ(firmwareMinor, 5);

    // The layout is 3 header bytes, 15 for the name, 7 for the address, 4 for the signal and 4 for
    // the flash size, 33 in all. The flash bytes 10 27 00 00 are low byte first: 0x2710 is 10000.
    Bytes info = {0x02, 0x9B, 0x00, 'B', 'r', 'i', 'c', 'k'};
    info.resize(18, 0);
    info.insert(info.end(), {0x00, 0x16, 0x53, 0xAA, 0xBB, 0xCC, 0x00, 0, 0, 0, 0, 0x10, 0x27, 0, 0});
    Script(info);
    char name[16];
    std::memset(name, 'x', sizeof name);
    uint8_t address[8];
    std::memset(address, 0xEE, sizeof address);
    uint8_t signal[4];
    uint32_t flash = 0;
    nxt.getDeviceInfo(name, address, signal, flash, status);
    EXPECT_EQ(status.getCode(), kStatusSuccess);
    EXPECT_EQ(log.written.back(), (Bytes{0x01, 0x9B}));
    EXPECT_EQ(std::string(name, 16), std::string("Brick") + std::string(11, '\0'));
    // The reply carries 7 address bytes; the eighth was preset to 0xEE and must come back as zero.
    EXPECT_EQ(Bytes(address, address + 8), (Bytes{0x00, 0x16, 0x53, 0xAA, 0xBB, 0xCC, 0x00, 0x00}));
    EXPECT_EQ(flash, 10000u);

    // A device-info query that gets no reply leaves the name as it was.
    std::memset(name, 'x', sizeof name);
    nxt.getDeviceInfo(name, address, signal, flash, status);
    EXPECT_EQ(status.getCode(), kStatusTimeout);
    EXPECT_EQ(std::string(name, 16), std::string(16, 'x'));
}
