// Bad replies from the driver's side of the link: LSREAD answers with 0 to
// 16 data bytes and bytes-read counts up to 255, and reply telegrams of
// every length from 0 to 64 bytes for each command the upgrader sends. The
// replies come from a scripted byte pipe under the real telegram codec, so
// they reach the link exactly as a brick's would.
#include "app/state.h"
#include "driver/clock.h"
#include "driver/status_codes.h"
#include "driver/telegram.h"
#include "driver/telegram_nxt.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/connect_sequence.h"
#include "nxt/direct_commands.h"
#include "nxt/i2c_transactions.h"
#include "nxt/nxt_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers every telegram that wants a reply with what `answer` gives for
// its opcode; an empty answer is no reply at all.
class ScriptedPipe : public nxtdriver::Transport {
public:
    using Answer = std::function<std::vector<uint8_t>(uint8_t opcode)>;
    explicit ScriptedPipe(Answer answer) : answer_(std::move(answer)) {}

    int Write(const uint8_t* telegram, size_t length) override
    {
        if (length >= 2 && (telegram[0] & 0x80) == 0) {
            std::vector<uint8_t> reply = answer_(telegram[1]);
            if (!reply.empty())
                replies_.push_back(std::move(reply));
        }
        return 0;
    }

    int Read(uint8_t* buffer, size_t capacity, unsigned) override
    {
        if (replies_.empty())
            return nxtdriver::kStatusTimeout;
        const std::vector<uint8_t> reply = std::move(replies_.front());
        replies_.pop_front();
        const size_t length = std::min(reply.size(), capacity);
        std::copy(reply.begin(), reply.begin() + length, buffer);
        return static_cast<int>(length);
    }

    void Drain() override { replies_.clear(); }

private:
    Answer answer_;
    std::deque<std::vector<uint8_t>> replies_;
};

std::vector<uint8_t> Reply(uint8_t opcode, std::vector<uint8_t> payload, uint8_t status = 0x00)
{
    std::vector<uint8_t> reply = {nxtdriver::kReplyTelegram, opcode, status};
    reply.insert(reply.end(), payload.begin(), payload.end());
    return reply;
}

class DriverRepliesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nxtdriver::UseVirtualClock(true);
        g_bootloaderAddress = 0xFC;
        g_nxtConnection = new NxtConnection();
    }

    void TearDown() override
    {
        DropNxtConnection();
        nxtdriver::UseVirtualClock(false);
    }

    void Answer(ScriptedPipe::Answer answer)
    {
        delete g_nxtConnection->nxt;
        g_nxtConnection->nxt = new nxtdriver::TelegramNXT(std::make_unique<ScriptedPipe>(std::move(answer)));
        g_nxtConnection->status = nFANTOM100::tStatus();
    }
};

// An LSREAD reply of `dataBytes` bytes of data after a bytes-read count of
// `bytesRead`: 0xA0, 0xA1, ... so every position is told apart.
std::vector<uint8_t> LsReadReply(int bytesRead, int dataBytes)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < dataBytes; ++i)
        data.push_back(uint8_t(0xA0 + i));
    std::vector<uint8_t> payload = {uint8_t(bytesRead)};
    payload.insert(payload.end(), data.begin(), data.end());
    return Reply(nxtdriver::kOpLsRead, payload);
}

struct LsReadCase {
    int bytesRead;
    int dataBytes;
};

// Every data length the brick could cut a reply at, each with counts below,
// at and above what came, up to 255.
std::vector<LsReadCase> LsReadCases()
{
    std::vector<LsReadCase> cases;
    for (int data = 0; data <= 16; ++data)
        for (int count : {0, 1, 2, data, 16, 17, 100, 255})
            cases.push_back({count, data});
    return cases;
}

// The area an earlier reply left: a "ready" where the data starts, so a
// read that brought no data cannot pass for one that did.
void LeaveReadyInTheReplyArea()
{
    std::fill(std::begin(g_lsReadReply), std::end(g_lsReadReply), 0x11);
}

TEST_F(DriverRepliesTest, QueryTakesTheFirstDataByteOnlyFromAWholeLsReadReply)
{
    for (const LsReadCase& c : LsReadCases()) {
        SCOPED_TRACE("bytes read " + std::to_string(c.bytesRead) + ", " + std::to_string(c.dataBytes)
                     + " data bytes");
        LeaveReadyInTheReplyArea();
        Answer([&c](uint8_t opcode) {
            if (opcode == nxtdriver::kOpLsGetStatus)
                return Reply(opcode, {0x01});
            if (opcode == nxtdriver::kOpLsRead)
                return LsReadReply(c.bytesRead, c.dataBytes);
            return Reply(opcode, {});
        });
        // The brick always sends all sixteen data bytes; a reply cut short
        // is refused by the codec, and the query has no reply. A reply that
        // read no byte is no reply either.
        const bool whole = c.dataBytes == 16 && c.bytesRead >= 1;
        const int8_t expected = whole ? int8_t(0xA0) : int8_t(0xFF);
        EXPECT_EQ(ReadBootloaderReply(), expected);
        EXPECT_EQ(QueryDeviceId(), expected);
    }
}

TEST_F(DriverRepliesTest, RegisterReadNeedsAWholeReplyWithBytesRead)
{
    for (const LsReadCase& c : LsReadCases()) {
        SCOPED_TRACE("bytes read " + std::to_string(c.bytesRead) + ", " + std::to_string(c.dataBytes)
                     + " data bytes");
        LeaveReadyInTheReplyArea();
        Answer([&c](uint8_t opcode) {
            if (opcode == nxtdriver::kOpLsGetStatus)
                return Reply(opcode, {0x00});
            if (opcode == nxtdriver::kOpLsRead)
                return LsReadReply(c.bytesRead, c.dataBytes);
            return Reply(opcode, {});
        });
        uint8_t destination[2] = {0x55, 0x55};
        const int read = I2CReadRegister(g_nxtConnection, 0x02, 0x42, 2, destination);
        if (c.dataBytes == 16 && c.bytesRead > 0) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(destination[0], 0xA0);
            EXPECT_EQ(destination[1], 0xA1);
        } else {
            EXPECT_EQ(read, -1);
            EXPECT_EQ(destination[0], 0x00);
            EXPECT_EQ(destination[1], 0x00);
        }
    }
}

// The upgrader's commands, as it sends them, with the reply capacity it
// gives each and the reply length a good answer has.
struct CommandCase {
    const char* name;
    std::vector<uint8_t> command;
    uint32_t capacity;
};

const CommandCase kCommands[] = {
    {"LSGETSTATUS", {0x0E, 0x00}, 3},
    {"LSWRITE", {0x0F, 0x00, 0x02, 0x00, 0xFC, 0x3A}, 2},
    {"LSREAD", {0x10, 0x00}, 19},
};

TEST_F(DriverRepliesTest, ReplyTelegramsOfEveryLengthStayInsideTheCallersBuffer)
{
    for (const CommandCase& command : kCommands) {
        const uint8_t opcode = command.command[0];
        const size_t fullLength = nxtdriver::DirectReplyLength(opcode);
        for (size_t length = 0; length <= nxtdriver::kMaxTelegram; ++length) {
            for (uint8_t status : {uint8_t(0x00), uint8_t(0xDD)}) {
                SCOPED_TRACE(std::string(command.name) + " answered by " + std::to_string(length)
                             + " bytes, status " + std::to_string(status));
                // The reply's own bytes after the header are 0xE0, 0xE1, ...
                std::vector<uint8_t> reply = Reply(opcode, {}, status);
                for (size_t i = reply.size(); i < length; ++i)
                    reply.push_back(uint8_t(0xE0 + i));
                reply.resize(length);
                Answer([&reply](uint8_t) { return reply; });

                // Exactly the capacity the program gives, on the heap, so
                // the sanitized build sees a byte written past it.
                std::vector<uint8_t> buffer(command.capacity, 0x01);
                const uint32_t written =
                    SendDirectCommand(g_nxtConnection, true, command.command.data(),
                                      uint32_t(command.command.size()), buffer.data(), command.capacity);
                const int code = g_nxtConnection->status.getCode();

                const bool errorReply = length == nxtdriver::kErrorReplyLength && status != 0;
                if (length >= fullLength || errorReply) {
                    // A reply that answers: the bytes it covers, at most the
                    // capacity, and the rest of the buffer as preset.
                    EXPECT_EQ(code, nxtdriver::kStatusSuccess);
                    EXPECT_EQ(written, std::min<uint32_t>(uint32_t(length - 1), command.capacity));
                    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + written, reply.begin() + 1));
                    EXPECT_TRUE(std::all_of(buffer.begin() + written, buffer.end(), [](uint8_t b) { return b == 1; }));
                } else {
                    // Too short to be this command's reply, or no reply at
                    // all: a failure, and the buffer keeps its preset.
                    EXPECT_LT(code, 0);
                    EXPECT_EQ(written, 0u);
                    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 1; }));
                }
            }
        }
    }
}

TEST_F(DriverRepliesTest, RepliesThatAnswerAnotherCommandAreNeverTaken)
{
    // Wrong type byte, or the echo of another opcode, at full length.
    for (const CommandCase& command : kCommands) {
        for (const std::vector<uint8_t>& header : {std::vector<uint8_t>{0x00, command.command[0], 0x00},
                                                   std::vector<uint8_t>{0x02, 0x0D, 0x00},
                                                   std::vector<uint8_t>{0x02, 0xFF, 0x00}}) {
            SCOPED_TRACE(std::string(command.name) + " answered with header "
                         + std::to_string(header[0]) + " " + std::to_string(header[1]));
            std::vector<uint8_t> reply = header;
            reply.resize(nxtdriver::kMaxTelegram, 0x11);
            Answer([&reply](uint8_t) { return reply; });
            std::vector<uint8_t> buffer(command.capacity, 0x01);
            const uint32_t written = SendDirectCommand(g_nxtConnection, true, command.command.data(),
                                                       uint32_t(command.command.size()), buffer.data(),
                                                       command.capacity);
            EXPECT_EQ(written, 0u);
            EXPECT_LT(g_nxtConnection->status.getCode(), 0);
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 1; }));
        }
    }
}

TEST_F(DriverRepliesTest, StatusPollWithoutAReplyReadsAsOneByteReady)
{
    for (size_t length : {size_t(0), size_t(2), size_t(3)}) {
        SCOPED_TRACE(std::to_string(length) + "-byte LSGETSTATUS reply");
        std::vector<uint8_t> reply = Reply(nxtdriver::kOpLsGetStatus, {0x00});
        reply.resize(length);
        Answer([&reply](uint8_t) { return reply; });
        EXPECT_EQ(LSGetStatus(g_nxtConnection, nxtdriver::kSensorPort1), 1);
    }
}

}  // namespace
