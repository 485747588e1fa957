// The firmware transfer's reply rules against a scripted bootloader, whose
// replies the test lists byte by byte, and Cancel during the transfer.
#include "device/firmware_transfer.h"

#include "driver/clock.h"
#include "driver/simulator.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"
#include "nxt/nxt_connection.h"
#include "tests/device/device_fixture.h"
#include "tests/nxt/fake_nxt.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace {

constexpr int kSilent = -1;  // the bootloader's reply never reaches the brick

// A bootloader at 0xFC that answers each one-byte reply read with the next
// entry of its script (ready once the script is used up), takes every other
// write as a line byte, and writes what it sees into a trace shared with the
// test's sleep observer: "R" for a reply read, "W" for a byte written.
class ScriptedBootloader : public nxtdriver::SimI2CDevice {
public:
    ScriptedBootloader(std::deque<int> replies, std::vector<std::string>& trace)
        : replies_(std::move(replies)), trace_(trace)
    {
    }

    nxtdriver::SimBusResult Transaction(uint64_t, const uint8_t* tx, size_t txLength, uint8_t* rx, size_t rxLength) override
    {
        if (tx[0] != 0xFC)
            return false;
        if (txLength == 1 && rxLength == 1) {
            trace_.push_back("R");
            int reply = kBootloaderReady;
            if (!replies_.empty()) {
                reply = replies_.front();
                replies_.pop_front();
            }
            if (reply == kSilent) {
                nxtdriver::SimBusResult lost(true);
                lost.replyLost = true;
                return lost;
            }
            rx[0] = static_cast<uint8_t>(reply);
            return true;
        }
        trace_.push_back("W");
        bytes.insert(bytes.end(), tx + 1, tx + txLength);
        return true;
    }

    std::vector<uint8_t> bytes;  // every line byte received, in order

private:
    std::deque<int> replies_;
    std::vector<std::string>& trace_;
};

// Two small data records and the end-of-file record.
void PrepareSmallImage()
{
    const HexRecord records[] = {
        {4, 0x0100, 0, {0x01, 0x02, 0x03, 0x04}, 0, 0},
        {2, 0x0110, 0, {0xAA, 0x55}, 0, 0},
        {0, 0x0000, 1, {}, 0xFF, 0},
    };
    g_firmwareImage.recordCount = 3;
    for (int i = 0; i < 3; ++i) {
        g_firmwareImage.records[i] = records[i];
        g_firmwareImage.records[i].checksum = static_cast<int16_t>(HexRecordChecksum(records[i]));
    }
}

// The bytes one prepared record is sent as.
std::vector<uint8_t> LineBytes(int set)
{
    const HexRecord& record = g_firmwareImage.records[set];
    std::vector<uint8_t> bytes = {':', uint8_t(record.byteCount), uint8_t(record.address >> 8),
                                  uint8_t(record.address), uint8_t(record.recordType)};
    for (int i = 0; i < record.byteCount; ++i)
        bytes.push_back(uint8_t(record.data[i]));
    bytes.push_back(uint8_t(record.checksum));
    return bytes;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class FirmwareTransferTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ChooseDeviceType(0);
        PrepareSmallImage();
        nxtdriver::SetSleepObserver([this](unsigned ms) {
            if (ms == kBusyPauseMs)
                trace.push_back("P");
        });
    }

    // The transfer against a bootloader that gives `replies`; nothing when
    // the brick could not be connected (a failure that says so).
    std::optional<TransferOutcome> Run(std::deque<int> replies)
    {
        auto device = std::make_unique<ScriptedBootloader>(std::move(replies), trace);
        bootloader = device.get();
        nxtdriver::InstallSimulation(nxtdriver::SimBrickSettings{}, std::move(device));
        if (const ::testing::AssertionResult connected = Connect(); !connected) {
            ADD_FAILURE() << connected.message();
            return std::nullopt;
        }
        trace.clear();
        sentBeforeTransfer = nxtdriver::SimulatedBrick()->Telegrams().size();
        std::unique_ptr<ProgressSink> sink = ui.OpenProgress("title", "message", g_firmwareImage.recordCount + 1);
        return WriteFirmware(*sink, retries, [this](const wxString& m) { ui.panel.push_back(m); }, pace);
    }

    // KEEPALIVE telegrams the transfer sent.
    int KeepAlivesSent() const
    {
        const auto telegrams = nxtdriver::SimulatedBrick()->Telegrams();
        return int(std::count_if(telegrams.begin() + sentBeforeTransfer, telegrams.end(),
                                 [](const std::vector<uint8_t>& t) { return t.size() >= 2 && t[1] == 0x0D; }));
    }

    std::vector<std::string> trace;
    ScriptedBootloader* bootloader = nullptr;
    int retries = 0;
    TransferPace pace;
    size_t sentBeforeTransfer = 0;
};

std::deque<int> Times(int count, int reply)
{
    return std::deque<int>(count, reply);
}

std::deque<int> Join(std::initializer_list<std::deque<int>> parts)
{
    std::deque<int> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::string kCorrupted = "Firmware may be corrupted. Retry the operation.";

TEST_F(FirmwareTransferTest, BusyNineteenTimesThenReadyGoesOnAfterNineteenPauses)
{
    ASSERT_EQ(Run(Join({Times(19, kBootloaderBusy), {kBootloaderReady}})), TransferOutcome::Completed);

    // The wait of the first set: twenty reads with a pause after each busy
    // one, and not a byte of the line before the ready reply.
    std::vector<std::string> wait;
    for (const std::string& event : trace) {
        wait.push_back(event);
        if (std::count(wait.begin(), wait.end(), "R") == 20)
            break;
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 19; ++i) {
        expected.push_back("R");
        expected.push_back("P");
    }
    expected.push_back("R");
    EXPECT_EQ(wait, expected);
    EXPECT_EQ(bootloader->bytes, Concat({LineBytes(0), LineBytes(1), LineBytes(2)}));
}

TEST_F(FirmwareTransferTest, BootloaderThatNeverAnswersIsNotResponding)
{
    ASSERT_EQ(Run(Times(20, kSilent)), TransferOutcome::DeviceNotResponding);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "R"), 20);
    EXPECT_TRUE(bootloader->bytes.empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Device not responding, (status: -1) terminating operation."});
    EXPECT_EQ(Statuses().back(), kCorrupted);
    EXPECT_EQ(ui.panel, std::vector<wxString>{kCorrupted});
}

TEST_F(FirmwareTransferTest, LastReplyOfTheWaitIsTheReportedStatus)
{
    ASSERT_EQ(Run(Times(20, kBootloaderBusy)), TransferOutcome::DeviceNotResponding);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Device not responding, (status: 19) terminating operation."});
}

TEST_F(FirmwareTransferTest, LineRejectedNineteenTimesIsTakenOnTheTwentiethTry)
{
    ASSERT_EQ(Run(Join({{kBootloaderReady}, Times(19, kBootloaderResend), {kBootloaderReady}})),
              TransferOutcome::Completed);
    EXPECT_EQ(retries, 19);
    std::vector<std::string> repeats;
    for (const std::string& text : Statuses())
        if (text.rfind("REPEAT: ", 0) == 0)
            repeats.push_back(text);
    ASSERT_EQ(repeats.size(), 19u);
    EXPECT_EQ(repeats.front(), "REPEAT: 1");
    EXPECT_EQ(repeats.back(), "REPEAT: 19");
    EXPECT_EQ(KeepAlivesSent(), 20 + 1 + 1) << "one before every send of every set";
    std::vector<std::vector<uint8_t>> sends(20, LineBytes(0));
    std::vector<uint8_t> expected;
    for (const auto& send : sends)
        expected.insert(expected.end(), send.begin(), send.end());
    expected = Concat({expected, LineBytes(1), LineBytes(2)});
    EXPECT_EQ(bootloader->bytes, expected);
    const std::vector<std::string> statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "Communicating with device ... Set: 0, status: 17, Retries so far: 19."),
              statuses.end());
}

TEST_F(FirmwareTransferTest, LineRejectedTwentyTimesStopsTheTransfer)
{
    ASSERT_EQ(Run(Join({{kBootloaderReady}, Times(20, kBootloaderResend)})), TransferOutcome::TooManyFailures);
    EXPECT_EQ(retries, 19);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 20; ++i)
        expected = Concat({expected, LineBytes(0)});
    EXPECT_EQ(bootloader->bytes, expected) << "no later set may be sent";
    EXPECT_EQ(Messages(), std::vector<std::string>{"Too many failures while writing, terminating operation."});
    EXPECT_EQ(Statuses().back(), kCorrupted);
    EXPECT_EQ(ui.panel, std::vector<wxString>{kCorrupted});
    // The repeats, the failure and the status-bar text are the transfer's own.
    for (const CapturedLog& record : log.Records())
        EXPECT_EQ(record.function, "WriteFirmware") << record.text;
}

TEST_F(FirmwareTransferTest, SilenceAfterALineIsReadAgainUntilTheBootloaderAnswers)
{
    // Set 0's answer is lost twice; read again, the bootloader asks for the
    // line once more, which is then taken.
    ASSERT_EQ(Run({kBootloaderReady, kSilent, kSilent, kBootloaderResend}), TransferOutcome::Completed);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(bootloader->bytes, Concat({LineBytes(0), LineBytes(0), LineBytes(1), LineBytes(2)}));
    EXPECT_EQ(Statuses()[1], "Communicating with device ... Set: 0, status: 17, Retries so far: 1.");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FirmwareTransferTest, LineWhoseAnswerWasLostIsSentAgainOnceTheBootloaderIsReady)
{
    // The lost answer may have been a request to send the line again, which
    // the bootloader then does not repeat.
    ASSERT_EQ(Run({kBootloaderReady, kSilent, kBootloaderBusy, kBootloaderReady}), TransferOutcome::Completed);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(bootloader->bytes, Concat({LineBytes(0), LineBytes(0), LineBytes(1), LineBytes(2)}));
}

TEST_F(FirmwareTransferTest, SilenceAfterALineThatLastsIsNotResponding)
{
    ASSERT_EQ(Run(Join({{kBootloaderReady}, Times(21, kSilent)})), TransferOutcome::DeviceNotResponding);
    EXPECT_EQ(bootloader->bytes, LineBytes(0)) << "a line whose fate is unknown is not followed by the next";
    EXPECT_EQ(Messages(), std::vector<std::string>{"Device not responding, (status: -1) terminating operation."});
}

TEST_F(FirmwareTransferTest, SilenceAfterTheEndOfFileLineIsTaken)
{
    // The bootloader may start the new firmware at once. One that waits for
    // its answer to be read, and was too slow for the first read, gets one
    // more.
    ASSERT_EQ(Run({kBootloaderReady, kBootloaderReady, kBootloaderReady, kBootloaderReady, kBootloaderReady, kSilent}),
              TransferOutcome::Completed);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "R"), 7);
    EXPECT_EQ(Statuses().back(), "Communicating with device ... Set: 2, status: -1, Retries so far: 0.");
}

TEST_F(FirmwareTransferTest, ResendAskedForBeforeTheNextLineSendsTheLineBeforeAgain)
{
    // Set 0 is answered busy; while waiting to send set 1, the bootloader
    // asks for it again. Before set 0 nothing has been sent, and a resend
    // reply is only read again.
    ASSERT_EQ(Run({kBootloaderResend, kBootloaderReady, kBootloaderBusy, kBootloaderResend}),
              TransferOutcome::Completed);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(bootloader->bytes, Concat({LineBytes(0), LineBytes(0), LineBytes(1), LineBytes(2)}));
    const std::vector<std::string> statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "REPEAT: 1"), statuses.end());
    EXPECT_EQ(KeepAlivesSent(), 4);
}

TEST_F(FirmwareTransferTest, EmptyImageSendsNothing)
{
    g_firmwareImage.recordCount = 0;
    ASSERT_EQ(Run({}), TransferOutcome::Completed);
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(ui.progress.updates.empty());
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(FirmwareTransferTest, CancelChangesTheMessageButEverySetIsSent)
{
    ui.progress.cancelAtUpdate = 2;
    ASSERT_EQ(Run({}), TransferOutcome::Completed);
    const wxString working =
        "Upgrade in progress ...\nDo not disconnect the device or USB Cable.\nDo not cancel this operation.";
    const wxString cannotCancel = "Upgrade in progress ...\nCannot cancel!";
    const std::vector<std::pair<int, wxString>> expected = {{0, working}, {1, working}, {2, cannotCancel}};
    EXPECT_EQ(ui.progress.updates, expected);
    EXPECT_EQ(bootloader->bytes, Concat({LineBytes(0), LineBytes(1), LineBytes(2)}));
}

// ---- the fast pace -----------------------------------------------------------

const std::string kPacedDownAtSet = "Paced down at set ";

class FastTransferTest : public FirmwareTransferTest {
protected:
    void SetUp() override
    {
        FirmwareTransferTest::SetUp();
        // Fresh for each case of a table, too.
        log.Clear();
        retries = 0;
        sleeps.clear();
        pace = TransferPace{LinkPace::Fast};
        // Each pause, with the number of log records by then, so that a test
        // can tell the polls before the pace came down from those after.
        nxtdriver::SetSleepObserver([this](unsigned ms) { sleeps.emplace_back(ms, log.Records().size()); });
    }

    // The records logged before pacing down, or all of them.
    size_t RecordsBeforePacingDown() const
    {
        const auto& records = log.Records();
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].text.rfind(kPacedDownAtSet, 0) == 0)
                return i;
        return records.size();
    }

    // Polls about every millisecond were made before, and none after.
    void ExpectFastUntilPacedDown() const
    {
        const size_t pacedDown = RecordsBeforePacingDown();
        int fastBefore = 0;
        int fastAfter = 0;
        for (const auto& [ms, records] : sleeps) {
            if (ms == 1 && records <= pacedDown)
                ++fastBefore;
            else if (ms == 1)
                ++fastAfter;
        }
        EXPECT_GT(fastBefore, 0);
        EXPECT_EQ(fastAfter, 0) << "a poll at the fast pace after pacing down";
    }

    std::vector<std::string> PacedDownTexts() const
    {
        std::vector<std::string> texts;
        for (const std::string& text : Statuses())
            if (text.rfind(kPacedDownAtSet, 0) == 0)
                texts.push_back(text);
        return texts;
    }

    std::vector<std::pair<unsigned, size_t>> sleeps;
};

// The first sign that the device does not keep up brings the rest of the
// transfer to the standard pace, said once with the set the transfer was
// at; the replies are taken by the same rules at either pace.
TEST_F(FastTransferTest, PacesDownOnceAtTheFirstSignOfADeviceThatDoesNotKeepUp)
{
    const struct {
        const char* what;
        std::deque<int> replies;  // the wait before set 0, the answer to line 0, the wait before set 1, ...
        int set;
        int retries;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a line asked for again, twice",
         {kBootloaderReady, kBootloaderResend, kBootloaderReady, kBootloaderReady, kBootloaderResend},
         0,
         2,
         Concat({LineBytes(0), LineBytes(0), LineBytes(1), LineBytes(1), LineBytes(2)})},
        {"the answer to a line lost",
         {kBootloaderReady, kBootloaderReady, kBootloaderReady, kSilent},
         1,
         1,
         Concat({LineBytes(0), LineBytes(1), LineBytes(1), LineBytes(2)})},
        {"the line before asked for again while waiting for ready",
         {kBootloaderReady, kBootloaderBusy, kBootloaderResend},
         1,
         1,
         Concat({LineBytes(0), LineBytes(0), LineBytes(1), LineBytes(2)})},
        {"no reply while waiting for ready",
         {kBootloaderReady, kBootloaderReady, kSilent},
         1,
         0,
         Concat({LineBytes(0), LineBytes(1), LineBytes(2)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(Run(c.replies), TransferOutcome::Completed);
        EXPECT_EQ(pace.pace, LinkPace::Standard);
        EXPECT_EQ(pace.pacedDownAtSet, c.set);
        EXPECT_EQ(PacedDownTexts(), std::vector<std::string>{kPacedDownAtSet + std::to_string(c.set)
                                                             + ": the device does not keep up with the fast pace; "
                                                               "the rest goes at the standard pace."});
        EXPECT_EQ(retries, c.retries);
        EXPECT_EQ(bootloader->bytes, c.bytes);
        EXPECT_TRUE(Messages().empty());
        ExpectFastUntilPacedDown();
    }
}

TEST_F(FastTransferTest, AnswersThatAreNoSignKeepTheFastPace)
{
    // Busy replies, a request to send again before any line has gone, and
    // silence after the end-of-file line (the new firmware starting).
    ASSERT_EQ(Run({kBootloaderResend, kBootloaderBusy, kBootloaderReady, kBootloaderBusy, kBootloaderBusy,
                   kBootloaderReady, kBootloaderReady, kBootloaderReady, kSilent}),
              TransferOutcome::Completed);
    EXPECT_EQ(pace.pace, LinkPace::Fast);
    EXPECT_EQ(pace.pacedDownAtSet, -1);
    EXPECT_TRUE(PacedDownTexts().empty());
    EXPECT_EQ(bootloader->bytes, Concat({LineBytes(0), LineBytes(1), LineBytes(2)}));
    ExpectFastUntilPacedDown();
}

TEST_F(FastTransferTest, PacesDownAtAByteWriteTheBrickRefused)
{
    // A brick whose channel is idle at every poll and whose device answers
    // every read "ready", but that refuses the second byte of line 1 once.
    auto* fake = new FakeNxt();  // handed back, and deleted, by the session's end
    fake->Fallback(nxtdriver::kOpLsGetStatus, StatusReply(1));
    fake->Fallback(nxtdriver::kOpLsRead, ReadReply({kBootloaderReady}));
    const size_t line0 = LineBytes(0).size();
    // The wait before set 0, line 0, its reply read, the wait before set 1,
    // the colon of line 1: taken; its next byte refused once.
    std::vector<Reply> writes(1 + line0 + 1 + 1 + 1, WriteReply());
    writes.push_back(WriteReply(0xE0));
    fake->Script(nxtdriver::kOpLsWrite, writes);
    g_nxtConnection = new NxtConnection();
    g_nxtConnection->nxt = fake;
    g_nxtConnected = 1;

    std::unique_ptr<ProgressSink> sink = ui.OpenProgress("title", "message", g_firmwareImage.recordCount + 1);
    ASSERT_EQ(WriteFirmware(*sink, retries, {}, pace), TransferOutcome::Completed);
    EXPECT_EQ(pace.pacedDownAtSet, 1);
    EXPECT_EQ(PacedDownTexts().size(), 1u);
    EXPECT_EQ(retries, 0) << "the byte went out when sent again, and so did the line";
}

}  // namespace

// A bootloader that has answered a data line right after its bytes answers
// while it programs: silence after a later line is a lost answer, never the
// line taken, however often it comes. Set 1 meets silence, then ready, at
// every one of its twenty sends.
TEST_F(FirmwareTransferTest, SilenceIsNeverTakenFromABootloaderThatAnsweredALine)
{
    std::deque<int> replies = {kBootloaderReady, kBootloaderReady, kBootloaderReady};
    for (int send = 0; send < kSendsPerSet; ++send) {
        replies.push_back(kSilent);
        replies.push_back(kBootloaderReady);
    }
    ASSERT_EQ(Run(replies), TransferOutcome::TooManyFailures);
    EXPECT_EQ(retries, kSendsPerSet - 1);
    const std::vector<std::string> statuses = Statuses();
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const std::string& text) { return text.find("answers nothing") != std::string::npos; }),
              0);
}

// A set taken only at its twentieth send and then asked for again is not
// sent a twenty-first time, and not taken either.
TEST_F(FirmwareTransferTest, SetAskedForAgainAfterItsLastSendEndsTheTransfer)
{
    std::deque<int> replies = {kBootloaderReady};
    for (int send = 1; send < kSendsPerSet; ++send)
        replies.push_back(kBootloaderResend);
    replies.push_back(kBootloaderReady);
    replies.push_back(kBootloaderResend);  // before set 1: set 0 again
    ASSERT_EQ(Run(replies), TransferOutcome::TooManyFailures);
    std::vector<uint8_t> twentyTimes;
    for (int send = 0; send < kSendsPerSet; ++send)
        twentyTimes = Concat({twentyTimes, LineBytes(0)});
    EXPECT_EQ(bootloader->bytes, twentyTimes);
}
