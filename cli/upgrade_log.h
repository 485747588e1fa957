// The record of upgrades that upgrade --log FILE keeps: one line for every
// device the upgrade found in its bootloader, whatever the outcome, and one
// for a run that ended without a device (none detected, no NXT or a refused
// one, the search cancelled), in the JSON Lines form (one JSON object a
// line), with these keys in this order:
//
//   time               UTC when the device's upgrade ended, "2025-01-31T12:00:00Z"
//   brick              the NXT's name, or null when no NXT was opened
//   brick_address      its Bluetooth address, "00:16:53:0A:0B:0C", or null
//   device_type        the device type's name
//   firmware_file      the firmware file's full path
//   firmware_sha256    the SHA-256 of the firmware file, 64 hex digits
//   image_lines        the lines of the prepared image
//   lines_sent         the lines the bootloader took
//   retries            the lines sent again
//   device_checksum    the checksum read afterwards, "5a5a", or null when none was read
//   verified           true when that checksum confirmed the new firmware, false
//                      otherwise (another value, none read, none to read, a failed
//                      transfer, a run without a device)
//   outcome            "upgraded", "checksum_unexpected", "checksum_unreadable",
//                      "device_not_responding" or "too_many_failures" for a
//                      device found; "no_device_detected", "no_nxt",
//                      "nxt_refused" or "cancelled" for a run without one
//   exit_code          the exit code this upgrade alone would end with
//   sequence           the line's number in this run, from 1 (--repeat counts on)
//   started            UTC when the search for the device began
//   duration_ms        from the search's start to the end of the upgrade
//   program_version    this program's version, "1.17"
//   pace               "standard" or "fast", as --pace asked
//   paced_down_at_set  the set at which a fast transfer went on at the
//                      standard pace, or null when it did not
//   nxt_firmware       the NXT's firmware version as judged, 1.28, or null
//                      when it was not read
//   nxt_battery_mv     the NXT's battery in mV, or null when it was not read
//
// Text is UTF-8. The file is opened for appending, created if missing, and
// each line goes out in one write as soon as its device is done, so a crash
// or a kill loses no line already written, and several programs may append
// to one file.
#pragma once

#include "cli/cli_log.h"
#include "cli/terminal.h"
#include "device/upgrade_device.h"

#include <cstdint>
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
    // either cannot be done. `fastPace`: --pace fast was asked for.
    bool Open(const std::string& path, const std::string& firmwarePath, bool fastPace, Terminal& terminal);

    // The search for the next device starts now: the next line gives this
    // as its start.
    void StartRound();

    // Appends the line of one device when the log is open; a line that
    // cannot be written is reported, and the next device's is tried again.
    // `brickAddress` is the brick's as it was when the upgrade started.
    void Append(const UpgradeResult& result, const CommandRecord& record, int exitCode,
                const std::string& brickAddress, Terminal& terminal);

    // Appends the line of a run that ended without a device: `outcome` is
    // one of the four such outcomes above.
    void AppendWithoutDevice(const char* outcome, int exitCode, const std::string& brickAddress, Terminal& terminal);

private:
    void Write(const std::string* brickName, const std::string& brickAddress, int linesSent, int retries,
               const std::string& deviceChecksum, bool verified, const std::string& outcome, int exitCode,
               int pacedDownAtSet, Terminal& terminal);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string firmwareSha256_;
    bool fastPace_ = false;
    int sequence_ = 0;
    std::string startedUtc_;
    uint64_t startedMs_ = 0;
};

// Whether an upgrade with this outcome found a device and so gets a line
// of its own (Append).
bool LoggedOutcome(UpgradeOutcome outcome);

// The outcome's name in a line of a run without a device, for the outcomes
// UpgradeDevice ends such a run with; null for the others.
const char* OutcomeWithoutDevice(UpgradeOutcome outcome);
