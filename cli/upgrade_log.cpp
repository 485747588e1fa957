// Writing the upgrade log's lines.
#include "cli/upgrade_log.h"

#include "app/state.h"
#include "cli/file_sha256.h"
#include "driver/clock.h"
#include "files/regular_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Builds one JSON object for an upgrade and appends it to the log as a single line. Open prepares
// the file and the firmware's hash, and StartRound takes the start time that later lines report.
// Append and AppendWithoutDevice turn an outcome into field values and both end in Write, which
// adds the global device, firmware and NXT state, numbers the line and hands it to WriteWhole.
// Without an open file Write does nothing, so callers need no check of their own.
const char kProgram[] = "quellbrook-upgrader-cli: ";

// A JSON string: quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& utf8)
{
    std::string json = "\"";
    for (const char c : utf8) {
        // Where char is signed, bytes of 0x80 and above are negative and would pass the test for
        // control characters; as unsigned they are copied unchanged, which keeps multi-byte UTF-8
        // whole.
        const unsigned char code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (code < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string JsonString(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return JsonString(std::string(utf8.data(), utf8.length()));
}

// Empty text stands for a value that is not known, so an empty string never appears as "" in a
// field written through here.
std::string JsonTextOrNull(const std::string& text)
{
    return text.empty() ? "null" : JsonString(text);
}

std::string JsonNumberOrNull(long long value, bool known)
{
    return known ? std::to_string(value) : "null";
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
    char text[32] = {};
    // If the conversion fails, the zeroed buffer gives an empty string instead of a wrong time.
    if (gmtime_r(&now, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The order decides the name: a failed transfer is named before the checksum is looked at, and
// each checksum result other than the two tested here counts as "upgraded".
const char* OutcomeName(const UpgradeResult& result)
{
    if (result.outcome == UpgradeOutcome::DeviceNotResponding)
        return "device_not_responding";
    if (result.outcome == UpgradeOutcome::TooManyFailures)
        return "too_many_failures";
    if (result.checksum == ChecksumResult::Unexpected)
        return "checksum_unexpected";
    if (result.checksum == ChecksumResult::Unreadable)
        return "checksum_unreadable";
    return "upgraded";
}

std::string ChecksumRead(const UpgradeResult& result)
{
    // A checksum counts as read even when it is the wrong one, so the log shows the value that did
    // not match. Otherwise the empty string becomes null in the line.
    const bool read = result.outcome == UpgradeOutcome::Completed &&
                      (result.checksum == ChecksumResult::Expected || result.checksum == ChecksumResult::Unexpected);
    if (!read)
        return std::string();
    char text[8];
    // Leading zeros are kept: 0xa5 is written as "00a5".
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(result.checksumValue));
    return text;
}

// Writes all of `line` with as few writes as the system allows: one for a
// regular file, so that lines of programs appending at once never mix.
bool WriteWhole(int fd, const std::string& line)
{
    size_t done = 0;
    while (done < line.size()) {
        // A short write goes on where it stopped: if 120 of 300 bytes went out, the next call
        // offers the remaining 180.
        const ssize_t written = write(fd, line.data() + done, line.size() - done);
        // A signal that came before any byte was written is no failure; the same bytes are offered
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since a write that makes no progress could keep the loop
        // going forever.
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool LoggedOutcome(UpgradeOutcome outcome)
{
    return outcome == UpgradeOutcome::Completed || TransferFailed(outcome);
}

// Callers must check for null before passing the name to AppendWithoutDevice, which compares it
// with strcmp.
const char* OutcomeWithoutDevice(UpgradeOutcome outcome)
{
    switch (outcome) {
    case UpgradeOutcome::NotDetected:
        return "no_device_detected";
    case UpgradeOutcome::SearchCancelled:
        return "cancelled";
    case UpgradeOutcome::NoConnection:
        // ConnectNXT read the firmware version only from a brick it opened.
        return g_nxtFirmwareVersion >= 0 ? "nxt_refused" : "no_nxt";
    default:
        return nullptr;
    }
}

UpgradeLog::~UpgradeLog()
{
    // The file is null when Open was not called or could not open it, and fclose does not accept
    // null.
    if (file_ != nullptr)
        std::fclose(file_);
}

bool UpgradeLog::Open(const std::string& path, const std::string& firmwarePath, bool fastPace, Terminal& terminal)
{
    fastPace_ = fastPace;
    const wxString shownPath(path.c_str(), wxConvFile);
    std::string refusal;
    file_ = OpenRegularFileToAppend(path.c_str(), refusal);
    if (file_ == nullptr) {
        // An empty refusal means the system call failed and errno has the reason; otherwise the
        // refusal text completes a sentence that starts with "it".
        terminal.Message(kProgram + wxString("cannot open the upgrade log ") + shownPath + ": " +
                         wxString(refusal.empty() ? std::strerror(errno) : ("it " + refusal).c_str(), wxConvLibc));
        return false;
    }
    path_ = path;
    std::string error;
    // The hash is worked out once here and repeated in every line. If it fails, the file stays
    // open until the destructor closes it.
    if (!FileSha256(firmwarePath.c_str(), firmwareSha256_, error)) {
        terminal.Message(kProgram + wxString("cannot work out the SHA-256 of the firmware file ") +
                         wxString(firmwarePath.c_str(), wxConvFile) + ": " + wxString(error.c_str(), wxConvLibc));
        return false;
    }
    return true;
}

void UpgradeLog::StartRound()
{
    // The UTC text is only for display; the duration comes from the difference of two NowMs
    // readings. Without a new call, later lines keep the earlier start.
    startedUtc_ = UtcNow();
    startedMs_ = nxtdriver::NowMs();
}

void UpgradeLog::Append(const UpgradeResult& result, const CommandRecord& record, int exitCode,
                        const std::string& brickAddress, Terminal& terminal)
{
    const wxScopedCharBuffer name = g_nxtName.utf8_str();
    const std::string brick(name.data(), name.length());
    Write(&brick, brickAddress, record.setsTaken, result.retriesTotal,
          ChecksumRead(result), FirmwareVerified(result), OutcomeName(result), exitCode, result.pacedDownAtSet,
          terminal);
}

void UpgradeLog::AppendWithoutDevice(const char* outcome, int exitCode, const std::string& brickAddress,
                                     Terminal& terminal)
{
    // No NXT was opened: the name of an earlier one would mislead.
    const wxScopedCharBuffer name = g_nxtName.utf8_str();
    const std::string brick(name.data(), name.length());
    // Only "no_nxt" drops the name; a refused NXT keeps it. The empty checksum and the -1 both
    // come out as null.
    Write(std::strcmp(outcome, "no_nxt") != 0 ? &brick : nullptr, brickAddress, 0, 0, std::string(), false, outcome,
          exitCode, -1, terminal);
}

void UpgradeLog::Write(const std::string* brickName, const std::string& brickAddress, int linesSent, int retries,
                       const std::string& deviceChecksum, bool verified, const std::string& outcome, int exitCode,
                       int pacedDownAtSet, Terminal& terminal)
{
    if (file_ == nullptr)
        return;
    // Counted before the write, so a line that fails leaves a gap: if the second is lost, the file
    // shows 1 and then 3.
    ++sequence_;
    char firmware[32] = "null";
    // A negative version means none was read and leaves the text null; 1.28 goes in as a bare
    // number, without quotes.
    if (g_nxtFirmwareVersion >= 0)
        std::snprintf(firmware, sizeof firmware, "%.6g", g_nxtFirmwareVersion);
    // The whole line, newline included, is built before any output so that it can go out in one
    // write. A device type must be selected, because g_selectedDeviceType indexes the table
    // directly.
    const std::string line =
        "{\"time\":" + JsonString(UtcNow()) +
        ",\"brick\":" + (brickName != nullptr ? JsonString(*brickName) : std::string("null")) +
        ",\"brick_address\":" + JsonTextOrNull(brickAddress) +
        ",\"device_type\":" + JsonString(g_deviceTypes[g_selectedDeviceType].name) +
        ",\"firmware_file\":" + JsonString(g_hexFileName) +
        ",\"firmware_sha256\":" + JsonString(firmwareSha256_) +
        ",\"image_lines\":" + std::to_string(g_firmwareImage.recordCount) +
        ",\"lines_sent\":" + std::to_string(linesSent) +
        ",\"retries\":" + std::to_string(retries) +
        ",\"device_checksum\":" + JsonTextOrNull(deviceChecksum) +
        ",\"verified\":" + (verified ? "true" : "false") +
        ",\"outcome\":" + JsonString(outcome) +
        ",\"exit_code\":" + std::to_string(exitCode) +
        ",\"sequence\":" + std::to_string(sequence_) +
        ",\"started\":" + JsonString(startedUtc_) +
        ",\"duration_ms\":" + std::to_string(nxtdriver::NowMs() - startedMs_) +
        ",\"program_version\":" + JsonString(std::string(QB_VERSION)) +
        ",\"pace\":" + JsonString(std::string(fastPace_ ? "fast" : "standard")) +
        ",\"paced_down_at_set\":" + JsonNumberOrNull(pacedDownAtSet, pacedDownAtSet >= 0) +
        ",\"nxt_firmware\":" + firmware +
        ",\"nxt_battery_mv\":" + JsonNumberOrNull(g_nxtBatteryMillivolts, g_nxtBatteryMillivolts >= 0) + "}\n";
    // Writing to the descriptor bypasses the stream's buffer, so no line waits there for fclose.
    if (!WriteWhole(fileno(file_), line))
        terminal.Message(kProgram + wxString("writing to the upgrade log ") + wxString(path_.c_str(), wxConvFile) +
                         " failed: " + wxString(std::strerror(errno), wxConvLibc) + "; this device's line is missing");
}
