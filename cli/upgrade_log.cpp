// Writing the upgrade log's lines.
#include "cli/upgrade_log.h"

#include "app/state.h"
#include "cli/file_sha256.h"
#include "files/regular_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

const char kProgram[] = "quellbrook-upgrader-cli: ";

// A JSON string: quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& utf8)
{
    std::string json = "\"";
    for (const char c : utf8) {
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

std::string JsonTextOrNull(const std::string& text)
{
    return text.empty() ? "null" : JsonString(text);
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
    char text[32] = {};
    if (gmtime_r(&now, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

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
    const bool read = result.outcome == UpgradeOutcome::Completed &&
                      (result.checksum == ChecksumResult::Expected || result.checksum == ChecksumResult::Unexpected);
    if (!read)
        return std::string();
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(result.checksumValue));
    return text;
}

// Writes all of `line` with as few writes as the system allows: one for a
// regular file, so that lines of programs appending at once never mix.
bool WriteWhole(int fd, const std::string& line)
{
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = write(fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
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

UpgradeLog::~UpgradeLog()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

bool UpgradeLog::Open(const std::string& path, const std::string& firmwarePath, Terminal& terminal)
{
    const wxString shownPath(path.c_str(), wxConvFile);
    std::string refusal;
    file_ = OpenRegularFileToAppend(path.c_str(), refusal);
    if (file_ == nullptr) {
        terminal.Message(kProgram + wxString("cannot open the upgrade log ") + shownPath + ": " +
                         wxString(refusal.empty() ? std::strerror(errno) : ("it " + refusal).c_str(), wxConvLibc));
        return false;
    }
    path_ = path;
    std::string error;
    if (!FileSha256(firmwarePath.c_str(), firmwareSha256_, error)) {
        terminal.Message(kProgram + wxString("cannot work out the SHA-256 of the firmware file ") +
                         wxString(firmwarePath.c_str(), wxConvFile) + ": " + wxString(error.c_str(), wxConvLibc));
        return false;
    }
    return true;
}

void UpgradeLog::Append(const UpgradeResult& result, const CommandRecord& record, int exitCode,
                        const std::string& brickAddress, Terminal& terminal)
{
    if (file_ == nullptr)
        return;
    const std::string line =
        "{\"time\":" + JsonString(UtcNow()) +
        ",\"brick\":" + JsonString(g_nxtName) +
        ",\"brick_address\":" + JsonTextOrNull(brickAddress) +
        ",\"device_type\":" + JsonString(g_deviceTypes[g_selectedDeviceType].name) +
        ",\"firmware_file\":" + JsonString(g_hexFileName) +
        ",\"firmware_sha256\":" + JsonString(firmwareSha256_) +
        ",\"image_lines\":" + std::to_string(g_firmwareImage.recordCount) +
        ",\"lines_sent\":" + std::to_string(record.setsTaken) +
        ",\"retries\":" + std::to_string(result.retriesTotal) +
        ",\"device_checksum\":" + JsonTextOrNull(ChecksumRead(result)) +
        ",\"verified\":" + (FirmwareVerified(result) ? "true" : "false") +
        ",\"outcome\":" + JsonString(std::string(OutcomeName(result))) +
        ",\"exit_code\":" + std::to_string(exitCode) + "}\n";
    if (!WriteWhole(fileno(file_), line))
        terminal.Message(kProgram + wxString("writing to the upgrade log ") + wxString(path_.c_str(), wxConvFile) +
                         " failed: " + wxString(std::strerror(errno), wxConvLibc) + "; this device's line is missing");
}
