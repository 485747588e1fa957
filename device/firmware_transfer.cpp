// The firmware transfer with its reply table, bounds and reports.
#include "device/firmware_transfer.h"

#include "app/log_in.h"
#include "app/state.h"
#include "driver/clock.h"
#include "firmware/firmware_image_prep.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/direct_commands.h"
#include "nxt/nxt_connection.h"

#include <cstring>

namespace {

const char* const kFunction = "WriteFirmware";

const wxString kProgressMessage =
    "Upgrade in progress ...\nDo not disconnect the device or USB Cable.\nDo not cancel this operation.";
const wxString kCorruptedMessage = "Firmware may be corrupted. Retry the operation.";

// How a wait for the bootloader's answer ended.
enum class Answer { Ready, Resend, NotResponding };

// The transfer's pace as it goes, the set it is at, and what it has learnt
// of the bootloader's answers after a line.
struct Pacing {
    TransferPace& transfer;
    int set;
    // A data line was answered ready or busy right after its bytes: this
    // bootloader answers while it programs, and silence after a line is an
    // answer lost on the bus, perhaps a request to send the line again. (A
    // line that writes no flash says nothing about that.)
    bool answersLines = false;
    // It has shown that it answers nothing while it programs a line (a PIC
    // halts its CPU for the flash write): silence after a line whose bytes
    // were all confirmed on the bus, with ready after it, is the line taken.
    bool silenceMeansTaken = false;
};

// A fast transfer slows to the standard pace for good at the first sign of
// strain: the device's line checksum and the final device checksum stay
// the guards, and going on faster would only cost resends. The same rules
// for the replies apply at either pace.
void PaceDownOn(bool strained, Pacing& pacing)
{
    if (!strained || pacing.transfer.pace != LinkPace::Fast)
        return;
    pacing.transfer.pace = LinkPace::Standard;
    pacing.transfer.pacedDownAtSet = pacing.set;
    LogStatusIn(kFunction, wxString::Format("Paced down at set %d: the device does not keep up with the fast pace; "
                                            "the rest goes at the standard pace.",
                                            pacing.set));
}

// A byte that ended in the bus error was NACKed at each of the brick's
// attempts: the device takes bytes more slowly than the pace sends them. The
// rest of the transfer gives it a poll and 10 ms more per byte.
void WidenOn(bool busError, Pacing& pacing)
{
    if (!busError || pacing.transfer.pace == LinkPace::Wide)
        return;
    pacing.transfer.pace = LinkPace::Wide;
    pacing.transfer.widenedAtSet = pacing.set;
    LogStatusIn(kFunction, wxString::Format("Set %d: a byte met the bus error; the rest goes with 10 ms more per byte.",
                                            pacing.set));
}

// Waits for the bootloader to report ready before a line. A busy reply means
// it is still programming the previous line, so it gets a pause; anything
// else (no reply included) is simply read again. A request to send again,
// once a line has gone before, is for that line. A brick that stopped
// answering ends the wait at once. `reply` keeps the last byte read.
Answer WaitForReady(bool lineBefore, int8_t& reply, Pacing& pacing)
{
    for (int read = 0; read < kReadyReadsPerSet && !BrickLost(g_nxtConnection); ++read) {
        reply = ReadBootloaderReply(pacing.transfer.pace);
        PaceDownOn(reply == kNoReply || (reply == kBootloaderResend && lineBefore), pacing);
        if (reply == kBootloaderBusy)
            SleepMs(kBusyPauseMs);
        if (reply == kBootloaderReady)
            return Answer::Ready;
        if (reply == kBootloaderResend && lineBefore)
            return Answer::Resend;
    }
    return Answer::NotResponding;
}

// The bootloader's answer to a line it was sent, `reply` as SendHexLine gave
// it. Only the resend reply is a rejection. An answer lost on the bus says
// nothing about the line, and may have been a request to send it again that
// the bootloader makes only once: so the line is sent again, once the
// bootloader is ready for it. Sending a line it already took writes the
// same bytes again. Of a bootloader silent while it programs, silence after
// a line whose bytes all arrived is the line taken, once it is ready again.
Answer AwaitLineAnswer(const HexRecord& record, int8_t& reply, bool wholeLineSent, Pacing& pacing)
{
    if (reply == kBootloaderResend)
        return Answer::Resend;
    if (reply != kNoReply)
        return Answer::Ready;
    // A bootloader may start the new firmware as soon as it has the
    // end-of-file line, and then nothing answers at its address. One that
    // starts it once its answer is read may have been too slow to take the
    // read (a NACK the brick's attempts did not cover): it gets one more,
    // after a pause, which a started firmware does not answer.
    if (record.recordType == HexRecordType::EndOfFile) {
        if (!BrickLost(g_nxtConnection)) {
            SleepMs(kBusyPauseMs);
            ReadBootloaderReply(pacing.transfer.pace);
        }
        return Answer::Ready;
    }
    const Answer wait = WaitForReady(true, reply, pacing);
    if (wait == Answer::Ready && wholeLineSent && pacing.silenceMeansTaken)
        return Answer::Ready;
    return wait == Answer::NotResponding ? Answer::NotResponding : Answer::Resend;
}

// Sends the line until the bootloader takes it, `sends` counting every send
// of it. A bootloader that has answered no data line so far, and meets every
// send of this one with silence after all its bytes arrived and ready after
// that, never asking for it again, answers nothing while it programs: the
// line is taken, and from then on silence after a whole line means taken.
Answer SendLine(const HexRecord& record, const char* line, int& sends, int& retriesTotal, int8_t& reply,
               Pacing& pacing)
{
    // Silent sends of this line in a row, from its first send on.
    int silentSends = 0;
    const bool fromFirstSend = sends == 0;
    while (sends < kSendsPerSet) {
        // The brick switches itself off after a while without a keep-alive;
        // a long transfer must not let it.
        KeepAlive(g_nxtConnection);
        if (sends >= 1) {
            LogStatusIn(kFunction, kResendStatus + wxString::Format("%d", sends));
            ++retriesTotal;
        }
        ++sends;
        bool byteRefused = false;
        bool allConfirmed = false;
        bool byteBusError = false;
        reply = SendHexLine(line, pacing.transfer.pace, &byteRefused, &allConfirmed, &byteBusError);
        pacing.answersLines = pacing.answersLines
                              || (record.recordType == HexRecordType::Data
                                  && (reply == kBootloaderReady || reply == kBootloaderBusy));
        // Silence after the end-of-file line is the new firmware starting.
        const bool lost = reply == kNoReply && record.recordType != HexRecordType::EndOfFile;
        PaceDownOn(byteRefused || reply == kBootloaderResend || lost, pacing);
        WidenOn(byteBusError, pacing);
        const Answer answer = AwaitLineAnswer(record, reply, lost && allConfirmed, pacing);
        if (answer != Answer::Resend)
            return answer;
        if (lost && allConfirmed && reply == kBootloaderReady && silentSends == sends - 1)
            ++silentSends;
    }
    if (fromFirstSend && silentSends == kSendsPerSet && !pacing.answersLines && !pacing.silenceMeansTaken) {
        pacing.silenceMeansTaken = true;
        LogStatusIn(kFunction, wxString::Format("Set %d taken: the device answers nothing while it programs a line; "
                                                "from now on a line whose bytes all arrived is taken once the "
                                                "device is ready again.",
                                                pacing.set));
        return Answer::Ready;
    }
    return Answer::Resend;
}

TransferOutcome Fail(TransferOutcome outcome, const wxString& message, const PanelRefresh& refreshPanel)
{
    LogMessageIn(kFunction, message);
    LogStatusIn(kFunction, kCorruptedMessage);
    if (refreshPanel)
        refreshPanel(kCorruptedMessage);
    return outcome;
}

}  // namespace

TransferOutcome WriteFirmware(ProgressSink& progress, int& retriesTotal, const PanelRefresh& refreshPanel,
                              TransferPace& pace)
{
    const auto notResponding = [&refreshPanel](int8_t reply) {
        return Fail(TransferOutcome::DeviceNotResponding,
                    wxString::Format("Device not responding, (status: %d) terminating operation.", int(reply)),
                    refreshPanel);
    };
    const auto tooManyFailures = [&refreshPanel]() {
        return Fail(TransferOutcome::TooManyFailures, "Too many failures while writing, terminating operation.",
                    refreshPanel);
    };

    wxString progressMessage = kProgressMessage;
    char previousLine[kHexLineBufferSize] = {};
    int previousSends = 0;
    Pacing pacing{pace, 0};
    for (int set = 0; set < g_firmwareImage.recordCount; ++set) {
        pacing.set = set;
        const HexRecord& record = g_firmwareImage.records[set];
        char line[kHexLineBufferSize];
        FormatHexRecord(record, line);

        // Once a line may be half-way into program memory, stopping would
        // leave the device without a working firmware, so Cancel only tells
        // the user that it is not honoured.
        if (!progress.Update(set, progressMessage))
            progressMessage = kCannotCancelMessage;

        int8_t reply = kNoReply;
        for (;;) {
            const Answer wait = WaitForReady(set > 0, reply, pacing);
            if (wait == Answer::Ready)
                break;
            if (wait == Answer::NotResponding)
                return notResponding(reply);
            // The bootloader asks for the last line again after all.
            const Answer again = SendLine(g_firmwareImage.records[set - 1], previousLine, previousSends,
                                          retriesTotal, reply, pacing);
            if (again == Answer::NotResponding)
                return notResponding(reply);
            if (again == Answer::Resend)
                return tooManyFailures();
        }

        int sends = 0;
        const Answer sent = SendLine(record, line, sends, retriesTotal, reply, pacing);
        if (sent == Answer::NotResponding)
            return notResponding(reply);
        if (sent == Answer::Resend)
            return tooManyFailures();
        std::memcpy(previousLine, line, sizeof line);
        previousSends = sends;

        LogStatusIn(kFunction, kSetTakenStatus + wxString::Format("%d, status: %d, Retries so far: %d.", set,
                                                                  int(reply), retriesTotal));
    }
    return TransferOutcome::Completed;
}
