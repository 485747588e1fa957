// The firmware transfer with its reply table, bounds and reports.
#include "device/firmware_transfer.h"

#include "app/log_in.h"
#include "app/state.h"
#include "driver/clock.h"
#include "firmware/firmware_image_prep.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/direct_commands.h"

namespace {

const char* const kFunction = "WriteFirmware";

const wxString kProgressMessage =
    "Upgrade in progress ...\nDo not disconnect the device or USB Cable.\nDo not cancel this operation.";
const wxString kCannotCancelMessage = "Upgrade in progress ...\nCannot cancel!";
const wxString kCorruptedMessage = "Firmware may be corrupted. Retry the operation.";

// Waits for the bootloader to report ready. A busy reply means it is still
// programming the previous line, so it gets a pause; anything else (no reply
// included) is simply read again. `reply` keeps the last byte read.
bool WaitForReady(int8_t& reply)
{
    for (int read = 0; read < kReadyReadsPerSet; ++read) {
        reply = ReadBootloaderReply();
        if (reply == kBootloaderBusy)
            SleepMs(kBusyPauseMs);
        if (reply == kBootloaderReady)
            return true;
    }
    return false;
}

// Sends the line until the bootloader stops asking for it again. Only the
// resend reply counts as a rejection: silence after a line is taken as
// success, and the next set's wait for ready catches a bootloader that died.
bool SendLine(const char* line, int& retriesTotal, int8_t& reply)
{
    for (int attempt = 0; attempt < kSendsPerSet; ++attempt) {
        // The brick switches itself off after a while without a keep-alive;
        // a long transfer must not let it.
        KeepAlive(g_nxtConnection);
        if (attempt >= 1) {
            LogStatusIn(kFunction, wxString::Format("REPEAT: %d", attempt));
            ++retriesTotal;
        }
        reply = SendHexLine(line);
        if (reply != kBootloaderResend)
            return true;
    }
    return false;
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

TransferOutcome WriteFirmware(ProgressSink& progress, int& retriesTotal, const PanelRefresh& refreshPanel)
{
    wxString progressMessage = kProgressMessage;
    for (int set = 0; set < g_firmwareImage.recordCount; ++set) {
        char line[kHexLineBufferSize];
        FormatHexRecord(g_firmwareImage.records[set], line);

        // Once a line may be half-way into program memory, stopping would
        // leave the device without a working firmware, so Cancel only tells
        // the user that it is not honoured.
        if (!progress.Update(set, progressMessage))
            progressMessage = kCannotCancelMessage;

        int8_t reply = -1;
        if (!WaitForReady(reply))
            return Fail(TransferOutcome::DeviceNotResponding,
                        wxString::Format("Device not responding, (status: %d) terminating operation.", int(reply)),
                        refreshPanel);
        if (!SendLine(line, retriesTotal, reply))
            return Fail(TransferOutcome::TooManyFailures, "Too many failures while writing, terminating operation.",
                        refreshPanel);

        LogStatusIn(kFunction, wxString::Format("Communicating with device ... Set: %d, status: %d, Retries so far: %d.",
                                                set, int(reply), retriesTotal));
    }
    return TransferOutcome::Completed;
}
