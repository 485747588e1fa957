// The record of upgrades that upgrade --log FILE keeps: one line for every
// device the upgrade found in its bootloader, whatever the outcome, in the
// JSON Lines form (one JSON object a line), with these keys in this order:
//
//   time             UTC when the device's upgrade ended, "2025-01-31T12:00:00Z"
//   brick            the NXT's name
//   brick_address    its Bluetooth address, "00:16:53:0A:0B:0C", or null
//   device_type      the device type's name
//   firmware_file    the firmware file's full path
//   firmware_sha256  the SHA-256 of the firmware file, 64 hex digits
//   image_lines      the lines of the prepared image
//   lines_sent       the lines the bootloader took
//   retries          the lines sent again
//   device_checksum  the checksum read afterwards, "5a5a", or null when none was read
//   verified         true when that checksum confirmed the new firmware, false
//                    otherwise (another value, none read, none to read, a failed
//                    transfer)
//   outcome          "upgraded", "checksum_unexpected", "checksum_unreadable",
//                    "device_not_responding" or "too_many_failures"
//   exit_code        the exit code this upgrade alone would end with
//
// Text is UTF-8. The file is opened for appending, created if missing, and
// each line goes out in one write as soon as its device is done, so a crash
// or a kill loses no line already written, and several programs may append
// to one file.
#pragma once

#include "cli/cli_log.h"
#include "cli/terminal.h"
#include "device/upgrade_device.h"

#include <cstdio>
#include <string>

class UpgradeLog {
public:
    UpgradeLog() = default;
    ~UpgradeLog();
    UpgradeLog(const UpgradeLog&) = delete;
    UpgradeLog& operator=(const UpgradeLog&) = delete;

    // Opens `path` and works out the SHA-256 of the firmware file at
    // `firmwarePath`. False, with the reason said on the terminal, when
    // either cannot be done.
    bool Open(const std::string& path, const std::string& firmwarePath, Terminal& terminal);

    // Appends the line of one device when the log is open; a line that
    // cannot be written is reported, and the next device's is tried again.
    // `brickAddress` is the brick's as it was when the upgrade started.
    void Append(const UpgradeResult& result, const CommandRecord& record, int exitCode,
                const std::string& brickAddress, Terminal& terminal);

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string firmwareSha256_;
};

// Whether an upgrade with this outcome found a device and so gets a line.
bool LoggedOutcome(UpgradeOutcome outcome);
