// The diagnosis as the report a user reads and sends back, its verdict and
// the pace its timings support. Names from the brick and the config file go
// into the report as they are, never as a format.
#include "app/eight_bit_text.h"
#include "app/state.h"
#include "cli/diagnosis.h"
#include "cli/exit_codes.h"
#include "device/check_device.h"
#include "device/device_search.h"
#include "driver/status_codes.h"
#include "nxt/brick_queries.h"
#include "nxt/channel_status.h"
#include "nxt/connect_sequence.h"
#include "nxt/link_pace.h"
#include "nxt/nxt_connection.h"

#include <sys/utsname.h>

#include <algorithm>
#include <vector>

namespace {

// A byte write's waits for its channel (I2CWrite) are the link's: the
// standard pace sleeps kWritePollSleepMs before each poll, the fast pace
// kFastWriteFirstPauseMs before its first and kFastPollSleepMs before each
// later one; the estimates below follow those steps.
// A hex line of 16 data bytes: the colon, then count, address, type, the
// bytes and the checksum, a bus write each.
constexpr int kWritesPerSixteenByteLine = 22;
// Below this many times faster per byte the fast pace would not be worth
// its fallback; the fast pace is meant to be at least twice as fast.
constexpr double kHelpsRatio = 2.0;
// Ratios from 1.25 up to just under 2.0 are worded as helping a little; anything lower is worded
// as no expected help.
constexpr double kHelpsLittleRatio = 1.25;

// Pads to two digits, so 5 becomes 0x05. The value must be a byte widened without its sign: a
// negative int cast straight to unsigned would print eight digits.
wxString Hex(unsigned value)
{
    return wxString::Format("0x%02X", value);
}

// "1 try", "10 tries"
wxString Counted(int count, const char* one, const char* many)
{
    return wxString::Format("%d ", count) + (count == 1 ? one : many);
}

// Rounds for display only. The pace figures are worked out from the unrounded values, so a ratio
// or a line total may differ slightly from what the printed numbers give.
wxString Ms(double milliseconds)
{
    return wxString::Format("%.1f", milliseconds);
}

// Labels are padded to the section's width, so the values line up.
constexpr size_t kBrickLabelWidth = 11;
// The longest timing label, "Channel busy after a one-byte LSWRITE to 0xFC", has 45 characters and
// takes 46 with its colon, so it still fits. A longer label would push its value out of the
// column.
constexpr size_t kTimingLabelWidth = 47;
// "Running firmware" with its colon is exactly 17 characters, the widest label this section lines
// up.
constexpr size_t kPortLabelWidth = 17;

// The value starts one space after the padded width: at width 11, "Name:" has 5 characters and
// gets 7 spaces. A label too long for the width still gets one space, so label and value never run
// together.
wxString Line(const wxString& label, const wxString& text, size_t width)
{
    wxString padded = label + ":";
    if (padded.length() <= width)
        padded += wxString(' ', width + 1 - padded.length());
    else
        padded += " ";
    return "  " + padded + text + "\n";
}

// Null without a chosen type, so callers test it before they use a field. The pointer leads into
// the shared table, which must therefore keep its rows between the gathering of the diagnosis and
// its report.
const DeviceType* ChosenType(const Diagnosis& diagnosis)
{
    return diagnosis.typeIndex >= 0 ? &g_deviceTypes[diagnosis.typeIndex] : nullptr;
}

wxString Header()
{
    // Stays in the report when uname fails, so the header line is complete either way.
    wxString system = "an unknown system";
    utsname name;
    if (uname(&name) == 0)
        system = wxString(name.sysname) + " " + name.release + " (" + name.machine + ")";
    return wxString("Quellbrook Firmware Upgrader diagnosis: quellbrook-upgrader-cli ") + QB_VERSION + " on " +
           system + "\n";
}

// What a user can do about a brick that could not be opened.
wxString OpenAdvice(const Diagnosis& diagnosis)
{
    // Only reached with a negative status. A code without a case of its own falls through to the
    // general advice after the switch.
    switch (diagnosis.brick.openStatus) {
    case nxtdriver::kStatusNoNxt:
        return "connect the NXT by USB and switch it on (lsusb then lists 0694:0002); a brick that only "
               "ticks is in firmware-update mode and needs its firmware back first";
    case nxtdriver::kStatusPermissionDenied:
        // The rule gives the device file to the user of the active session,
        // and only to a brick plugged in after udev read it.
        return wxString(diagnosis.access.ruleFolder.empty()
                            ? "install the udev rule (see README, \"Using the NXT without root\"), then unplug "
                              "the NXT and plug it in again"
                            : "unplug the NXT and plug it in again, so that udev applies its rule") +
               ", and run this in the desktop session: the rule gives the NXT to the user logged in there";
    case nxtdriver::kStatusInterfaceBusy:
        return "close the other program that holds the NXT, or unplug the NXT and plug it in again";
    case nxtdriver::kStatusUsbInitFailed:
        return "this system gives no access to USB (in a container, /dev/bus/usb must be passed in)";
    case nxtdriver::kStatusBadScenario:
        return "correct the scenario file that NXT_SIMULATOR names (the line in error is shown above)";
    }
    return "unplug the NXT, switch it off and on, plug it in again and run this again";
}

// The order of the tests matters: a simulated brick involves no USB rights at all, a refusal for
// lack of permission is more telling than a general failure, and only after a successful opening
// can anything be said about what this user may do.
wxString AccessText(const Diagnosis& diagnosis)
{
    const BrickFacts& brick = diagnosis.brick;
    const AccessFacts& access = diagnosis.access;
    if (brick.simulated)
        return "not needed: the brick is simulated";
    const wxString rule = access.ruleFolder.empty()
                              ? wxString("the udev rule is not installed")
                              : "the udev rule is installed in " + wxString(access.ruleFolder);
    // Must come before the general test for a negative status, which would otherwise report this
    // known cause as "not known".
    if (brick.openStatus == nxtdriver::kStatusPermissionDenied)
        return "this user may not open the NXT; " + rule;
    if (brick.openStatus < 0)
        return "not known, the NXT was not opened; " + rule;
    // An opening that succeeded as root does not show whether an ordinary user could do the same,
    // so it gets a wording of its own, and the state of the rule is added.
    if (access.root)
        return "running as root, which may open any device; " + rule;
    return "this user may open the NXT without root; " + rule;
}

// The minor number takes two digits, so major 1 and minor 3 give "1.03", not "1.3". That matches
// the two decimals in which the minimum version is printed beside it.
wxString FirmwareText(const BrickFacts& brick)
{
    return wxString::Format("%u.%02u", static_cast<unsigned>(brick.firmwareMajor),
                            static_cast<unsigned>(brick.firmwareMinor));
}

// Why ConnectNXT would refuse the brick; empty when it is fit.
std::vector<wxString> UnfitReasons(const BrickFacts& brick)
{
    // Reasons are collected rather than returned at the first one, so a user with both an old
    // firmware and a low battery learns of both in one run.
    std::vector<wxString> reasons;
    // A version that was not read is a reason by itself; the number fields mean nothing then and
    // are not compared with the minimum.
    if (!brick.versionRead)
        reasons.push_back("the NXT did not tell its firmware version");
    else if (!FirmwareIsFit(FirmwareVersionNumber(brick.firmwareMajor, brick.firmwareMinor)))
        reasons.push_back("its firmware " + FirmwareText(brick) + " is older than " +
                          wxString::Format("%.2f", kMinimumFirmwareVersion));
    // The battery level comes from the round-trip measurement, so it counts as read once at least
    // one of those tries was timed.
    if (!brick.batteryRead)
        reasons.push_back("the NXT did not tell its battery level");
    else if (!BatteryIsFit(brick.batteryMillivolts))
        reasons.push_back(wxString::Format("its battery, %d mV, is below %d mV", brick.batteryMillivolts,
                                           kMinimumBatteryMillivolts));
    return reasons;
}

// Puts the separator between parts only: "a" and "b" with "; " give "a; b", a single part stays as
// it is, and an empty list gives an empty text.
wxString Joined(const std::vector<wxString>& parts, const wxString& separator)
{
    wxString text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : separator) + parts[i];
    return text;
}

// The program running on the brick, which the diagnosis leaves running.
wxString ProgramText(const BrickFacts& brick)
{
    // Tested first, because programRunning is also false when the question got no answer, and that
    // must not be reported as "none running".
    if (!brick.programAsked)
        return "no answer to GETCURRENTPROGRAMNAME";
    if (!brick.programRunning)
        return "none running";
    // The name is the brick's, outside text: joined, never a format.
    return FromEightBitText(brick.program) +
           " is running: left running here, though its own use of port 1 may disturb what follows; "
           "upgrade, check and checksum stop it first";
}

wxString BrickSection(const Diagnosis& diagnosis)
{
    const BrickFacts& brick = diagnosis.brick;
    wxString text = "NXT\n";
    // A brick can be found and still not be opened, so a location may stand above an "Opened: no"
    // line.
    const wxString location = brick.location.empty() ? wxString("no NXT found") : wxString(brick.location);
    text += Line("Found at", location, kBrickLabelWidth);
    // Nothing below this branch was asked of a brick that did not open. Returning here keeps the
    // defaults of those fields, such as a zero firmware version, out of the report.
    if (brick.openStatus < 0) {
        text += Line("Opened", wxString("no: ") + nxtdriver::StatusText(brick.openStatus), kBrickLabelWidth);
        text += Line("What to do", OpenAdvice(diagnosis), kBrickLabelWidth);
        text += Line("Access", AccessText(diagnosis), kBrickLabelWidth);
        return text;
    }
    text += Line("Opened", "yes", kBrickLabelWidth);
    text += Line("Access", AccessText(diagnosis), kBrickLabelWidth);
    // Name, Bluetooth address and free flash come in one reply, so a single flag covers all three,
    // and one line stands for them when it is missing.
    if (brick.infoRead) {
        text += Line("Name", FromEightBitText(brick.name), kBrickLabelWidth);
        const uint8_t* a = brick.bluetoothAddress;
        text += Line("Bluetooth", wxString::Format("%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]),
                     kBrickLabelWidth);
        text += Line("Free flash", wxString::Format("%u bytes", static_cast<unsigned>(brick.freeFlash)),
                     kBrickLabelWidth);
    } else {
        text += Line("Name", "no answer to GET DEVICE INFO", kBrickLabelWidth);
    }
    wxString firmware = "no answer to GET FIRMWARE VERSION";
    if (brick.versionRead)
        firmware = FirmwareText(brick) + wxString::Format(", protocol %u.%u",
                                                          static_cast<unsigned>(brick.protocolMajor),
                                                          static_cast<unsigned>(brick.protocolMinor));
    text += Line("Firmware", firmware, kBrickLabelWidth);
    text += Line("Battery",
                 brick.batteryRead ? wxString::Format("%d mV", brick.batteryMillivolts)
                                   : wxString("no answer to GETBATTERYLEVEL"),
                 kBrickLabelWidth);
    text += Line("Program", ProgramText(brick), kBrickLabelWidth);
    // Weighs firmware and battery alone. "Fit: yes" can therefore stand in a report whose verdict
    // is "not fit", when the trouble lies with port 1 or the device.
    const std::vector<wxString> reasons = UnfitReasons(brick);
    text += Line("Fit", reasons.empty() ? wxString("yes") : "no: " + Joined(reasons, "; "), kBrickLabelWidth);
    return text;
}

// The wording is made to follow a count, as in "2 ended in 0xDD". The return after the switch
// catches a value without a case, since SeriesText makes its TryEnd values from plain integers.
const char* TryEndText(TryEnd end)
{
    switch (end) {
    case TryEnd::Measured: return "measured";
    case TryEnd::Refused: return "refused by the brick";
    case TryEnd::BusError: return "ended in 0xDD";
    case TryEnd::NotReady: return "met 0xE0";
    case TryEnd::NeverDone: return "never finished";
    case TryEnd::NoReply: return "got no answer from the NXT";
    }
    return "ended";
}

// Why a step was never taken: the diagnosis stopped before it.
wxString NotReached(const Diagnosis& diagnosis)
{
    // A brick lost while port 1 was being set up leaves the port not ready too. The loss is the
    // cause, so it is tested first.
    if (diagnosis.brickLost)
        return "the NXT had stopped answering";
    if (!diagnosis.port.ready)
        return "port 1 was not ready";
    return "not reached";
}

// Tells three cases apart: no try was made, tries were made but none gave a time, and at least one
// did. With 10 tries of which 2 ended in a bus error, the figures are followed by "(8 of 10 tries;
// 2 ended in 0xDD)".
wxString SeriesText(const Diagnosis& diagnosis, const TimingSeries& series)
{
    if (series.tries == 0)
        return "not measured: " + NotReached(diagnosis);
    std::vector<wxString> failures;
    // Starts at 1 to pass over the entry for tries that were measured, so TryEnd::Measured has to
    // keep the value 0.
    for (int end = 1; end < kTryEnds; ++end)
        if (series.ends[end] > 0)
            failures.push_back(wxString::Format("%d ", series.ends[end]) + TryEndText(static_cast<TryEnd>(end)));
    const int measured = static_cast<int>(series.milliseconds.size());
    // Returns before Summarize is called, since an empty series has no minimum, median or maximum.
    if (measured == 0)
        return "not measured (" + Counted(series.tries, "try", "tries") + ": " + Joined(failures, ", ") + ")";
    const TimingSummary summary = Summarize(series.milliseconds);
    wxString text = Ms(summary.min) + " / " + Ms(summary.median) + " / " + Ms(summary.max) + " ms";
    if (failures.empty())
        return text + " (" + Counted(series.tries, "try", "tries") + ")";
    return text + wxString::Format(" (%d of ", measured) + Counted(series.tries, "try", "tries") + "; " +
           Joined(failures, ", ") + ")";
}

wxString TimingsSection(const Diagnosis& diagnosis)
{
    const int measuredAt = diagnosis.port.measuredAddress;
    // The address shows whether the running firmware or the bootloader was timed. It is -1 until
    // that step is reached, and then the labels go without it rather than print -1 as a hex
    // number.
    const wxString to = measuredAt >= 0 ? " to " + Hex(static_cast<unsigned>(measuredAt)) : wxString();
    const wxString from = measuredAt >= 0 ? " from " + Hex(static_cast<unsigned>(measuredAt)) : wxString();
    wxString text = wxString::Format("Timings (min / median / max; port 1 polled every %u ms, each poll one USB "
                                     "round trip more)\n",
                                     kMeasurePollSleepMs);
    const size_t width = kTimingLabelWidth;
    text += Line("USB round trip of GETBATTERYLEVEL", SeriesText(diagnosis, diagnosis.roundTrips), width);
    text += Line("Port 1 invalid after SETINPUTMODE", SeriesText(diagnosis, diagnosis.invalidWindows), width);
    text += Line("Channel busy after a one-byte LSWRITE" + to, SeriesText(diagnosis, diagnosis.writeBusy), width);
    text += Line("One-byte read" + from + " until its byte is in", SeriesText(diagnosis, diagnosis.readTimes), width);
    return text;
}

wxString ReplyText(int8_t reply)
{
    // Goes through uint8_t first, because int8_t is signed: a reply of -4 becomes 0xFC, where a
    // direct cast to unsigned would give 0xFFFFFFFC.
    const unsigned byte = static_cast<uint8_t>(reply);
    // Printable ASCII runs from 0x20 to 0x7E. A reply of 0x41 is shown as 'A' (0x41), and one of
    // 0x05 as 0x05 alone, so no control character gets into the report.
    if (byte >= 0x20 && byte < 0x7F)
        return wxString::Format("'%c' (0x%02X)", static_cast<char>(byte), byte);
    return Hex(byte);
}

wxString RunningText(const Diagnosis& diagnosis)
{
    const DeviceType* type = ChosenType(diagnosis);
    const PortFacts& port = diagnosis.port;
    // Has to come before the switch, whose cases read the type's address and register.
    if (type == nullptr)
        return "not asked: no device type chosen (--type)";
    switch (port.running) {
    case Probe::Answered:
        return Hex(type->i2cAddress) + wxString::Format(" answers its checksum register: checksum %04x",
                                                        static_cast<unsigned>(port.checksum));
    case Probe::Silent:
        return Hex(type->i2cAddress) + " gives no checksum from register " + Hex(type->checksumRegister);
    case Probe::NotAsked:
        break;
    }
    // The missing register is given as the reason only when the port was ready and the brick still
    // answers; otherwise NotReached names what ended the diagnosis.
    if (type->checksumRegister == 0 && port.ready && !diagnosis.brickLost)
        return "not asked: " + type->name + " has no checksum register";
    return "not asked: " + NotReached(diagnosis);
}

// Reports the reply as it came, with the type name looked up for it, even when that is not the
// chosen type. Whether the reply suits an upgrade is left to Judge.
wxString BootloaderText(const Diagnosis& diagnosis)
{
    const PortFacts& port = diagnosis.port;
    switch (port.bootloader) {
    case Probe::Answered:
        return Hex(diagnosis.bootloaderAddress) + " answers \"?\" with " + ReplyText(port.bootloaderReply) + ", type " +
               DeviceTypeNameFor(port.bootloaderReply);
    case Probe::Silent:
        return Hex(diagnosis.bootloaderAddress) + " gives no answer to \"?\"";
    case Probe::NotAsked:
        break;
    }
    return "not asked: " + NotReached(diagnosis);
}

wxString PortSection(const Diagnosis& diagnosis)
{
    const PortFacts& port = diagnosis.port;
    wxString text = "Port 1\n";
    if (const DeviceType* type = ChosenType(diagnosis)) {
        text += Line("Device type", type->name + wxString::Format(" (row %d): bootloader ", diagnosis.typeIndex) +
                                        Hex(type->bootloaderAddress) + ", running firmware " + Hex(type->i2cAddress) +
                                        ", checksum register " + Hex(type->checksumRegister), kPortLabelWidth);
    } else {
        text += Line("Device type", "none chosen (--type): the bootloader is asked at " +
                                        Hex(diagnosis.bootloaderAddress), kPortLabelWidth);
    }
    // When the brick was lost before the port was ready, neither branch applies and the line is
    // left out: nothing is then known of the port itself. A brick lost later still has its ring
    // reported.
    if (!port.ready && !diagnosis.brickLost) {
        text += Line("Ready", "no: it kept answering 0xE0 after SETINPUTMODE", kPortLabelWidth);
    } else if (port.ready) {
        wxString ring = "empty";
        if (!port.ringBytes.empty()) {
            ring = Counted(static_cast<int>(port.ringBytes.size()), "byte", "bytes") +
                   " left by an earlier program, read and discarded:";
            for (uint8_t byte : port.ringBytes)
                ring += wxString::Format(" %02X", static_cast<unsigned>(byte));
        }
        text += Line("Receive ring", ring, kPortLabelWidth);
    }
    text += Line("Running firmware", RunningText(diagnosis), kPortLabelWidth);
    text += Line("Bootloader", BootloaderText(diagnosis), kPortLabelWidth);
    text += "  Status bytes seen:\n";
    bool any = false;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop. The
    // cast below is exact for the 256 values.
    for (int status = 0; status < 256; ++status) {
        const uint32_t count = diagnosis.channelStatusCounts[status];
        if (count == 0)
            continue;
        any = true;
        text += "    " + wxString(ChannelStatusLine(static_cast<uint8_t>(status))) +
                " (" + Counted(static_cast<int>(count), "time", "times") + ")\n";
    }
    if (!any)
        text += "    none\n";
    return text;
}

// Holds text and exit code together, so that what the report says and what the command returns
// come from the same decision.
struct Verdict {
    int exitCode = kExitSuccess;
    wxString text;
};

// Goes from the brick outwards: opened, still answering, fit, port ready, then what is on the
// port. Each test relies on the ones before it, as later facts are unset or worthless once an
// earlier one fails. Trouble with the brick gives kExitNoNxt, trouble with the port or device
// kExitNotDetected.
Verdict Judge(const Diagnosis& diagnosis)
{
    const BrickFacts& brick = diagnosis.brick;
    const PortFacts& port = diagnosis.port;
    if (brick.openStatus < 0)
        return {kExitNoNxt, wxString("not fit for an upgrade: the NXT could not be opened (") +
                                nxtdriver::StatusText(brick.openStatus) + ")"};
    if (diagnosis.brickLost)
        return {kExitNoNxt, wxString("not fit for an upgrade: the NXT stopped answering (") +
                                nxtdriver::StatusText(diagnosis.lostCause) + ")"};
    const std::vector<wxString> reasons = UnfitReasons(brick);
    if (!reasons.empty())
        return {kExitNoNxt, "not fit for an upgrade: the NXT would be refused: " + Joined(reasons, "; ")};
    if (!port.ready)
        return {kExitNotDetected, "not fit for an upgrade: port 1 never became ready for the low-speed bus"};

    const DeviceType* type = ChosenType(diagnosis);
    // Weighed before the running firmware: a bootloader reply that does not fit gives "not fit",
    // even if the firmware had answered its checksum register earlier in the run.
    if (port.bootloader == Probe::Answered) {
        const int8_t reply = port.bootloaderReply;
        // MatchesSelectedDeviceId is given the reply alone, so the selection it compares with is
        // not taken from the diagnosis. The selected type must still be the one the diagnosis was
        // made for.
        if (type != nullptr && MatchesSelectedDeviceId(reply))
            return {kExitSuccess, "fit for an upgrade: the bootloader of " + type->name + " answers on port 1"};
        if (type == nullptr && MatchesUpgradableDevice(reply))
            return {kExitSuccess, "fit for an upgrade: a bootloader of type " + DeviceTypeNameFor(reply) +
                                      " answers on port 1; name its type with --type to upgrade it"};
        // The device could be upgraded, but as another type than the one chosen. Both replies are
        // shown, so the user can see whether --type or the device is the wrong one.
        if (type != nullptr && MatchesUpgradableDevice(reply))
            return {kExitNotDetected, "not fit for an upgrade: the bootloader on port 1 answers as " +
                                          ReplyText(reply) + ", type " + DeviceTypeNameFor(reply) + ", not as " +
                                          type->name + "'s " + ReplyText(static_cast<int8_t>(type->id))};
        // Left for a reply that belongs to no upgradable type, whether or not a type was chosen.
        return {kExitNotDetected, "not fit for an upgrade: something answers \"?\" at " +
                                      Hex(diagnosis.bootloaderAddress) + ", but not as a bootloader (" +
                                      ReplyText(reply) + ")"};
    }
    if (port.running == Probe::Answered)
        return {kExitSuccess, "fit for an upgrade: the device runs its firmware; when the upgrade asks, plug it in "
                              "again, so that its bootloader starts"};
    // Names only the addresses that were asked: the running firmware's is added when a type with a
    // checksum register was chosen, as otherwise it was never queried.
    wxString where = "at " + Hex(diagnosis.bootloaderAddress);
    if (type != nullptr && type->checksumRegister != 0)
        where = "at " + Hex(type->i2cAddress) + " or " + Hex(diagnosis.bootloaderAddress);
    // Neither probe got an answer here, so any write and read timings were taken at the bootloader
    // address. They can still add a hint about the cause.
    wxString text = "not fit for an upgrade: no device answers on port 1 " + where;
    // Writes acknowledged while every read fails: the device is there but
    // its replies do not reach the brick.
    if (!diagnosis.writeBusy.milliseconds.empty() && diagnosis.readTimes.tries > 0 &&
        diagnosis.readTimes.milliseconds.empty())
        text += "; something acknowledges " + Hex(static_cast<unsigned>(port.measuredAddress)) +
                ", but its replies fail: it may hold the clock longer than the brick allows";
    else if (type == nullptr)
        text += "; with --type its running firmware is asked as well";
    return {kExitNotDetected, text};
}

// The standard pace's cost of one byte write: its LSWRITE, then a sleep
// before each poll, until a poll's reply comes after the channel's busy
// time.
double StandardByteMs(double roundTripMs, double busyMs)
{
    // Finds the smallest number of polls whose last one falls at or after the end of the busy
    // time. If the sleep were 10 ms, with a 4 ms round trip and 12 ms busy, one poll at 10 ms is
    // too early and a second at 24 ms is enough: 4 + 2 * (10 + 4) = 32 ms.
    const double sleepMs = kWritePollSleepMs;
    // Starts at one, since even a channel that is free at once is polled once before the write
    // counts as done.
    int polls = 1;
    while (polls * sleepMs + (polls - 1) * roundTripMs < busyMs)
        ++polls;
    return roundTripMs + polls * (sleepMs + roundTripMs);
}

// The fast pace's: its LSWRITE, a short pause near the channel's usual end,
// then polls a tick apart, so about the busy time, or the pause if longer.
double FastByteMs(double roundTripMs, double busyMs)
{
    // With the same 4 ms round trip and 12 ms busy, and a first pause no longer than that, this
    // gives 16 ms, half of the standard pace's 32 ms. The round trips of the polls are not added,
    // so it is a rough figure.
    return roundTripMs + std::max(static_cast<double>(kFastWriteFirstPauseMs), busyMs);
}

wxString PaceSection(const Diagnosis& diagnosis)
{
    // Keeps empty series away from Summarize. When both are missing, the round trip is the one
    // named.
    if (diagnosis.roundTrips.milliseconds.empty() || diagnosis.writeBusy.milliseconds.empty()) {
        const wxString missing = diagnosis.roundTrips.milliseconds.empty() ? "the USB round trip"
                                                                           : "the channel's busy time";
        return "Pace: not known, since " + missing + " could not be measured.\n";
    }
    // The advice needs a device that answers, and writes the channel took
    // and finished: a write that a device did not acknowledge, or that the
    // brick refused (another program on the port), is not a time per byte.
    const PortFacts& port = diagnosis.port;
    if (port.running != Probe::Answered && port.bootloader != Probe::Answered)
        return "Pace: not known, since no device answered on port 1.\n";
    const TimingSeries& writes = diagnosis.writeBusy;
    // Counts refused writes and bus errors, and a single one is enough to withhold the estimate.
    // Writes that ended in another way are merely absent from the median below.
    const int failed = writes.ends[static_cast<int>(TryEnd::BusError)] + writes.ends[static_cast<int>(TryEnd::Refused)];
    if (failed > 0)
        return wxString::Format("Pace: not known, since %d of the %d timed bus writes were refused or failed "
                                "(0xE0 or 0xDD).\n",
                                failed, writes.tries);
    // The median is used so that one slow try, when the system was busy for instance, does not
    // shift the estimate.
    const double roundTrip = Summarize(diagnosis.roundTrips.milliseconds).median;
    const double busy = Summarize(diagnosis.writeBusy.milliseconds).median;
    const double standard = StandardByteMs(roundTrip, busy);
    const double fast = FastByteMs(roundTrip, busy);
    // Both costs include the LSWRITE's own round trip, so a slow USB link pulls the ratio towards
    // the share that polling adds.
    const double ratio = standard / fast;
    wxString verdict;
    // Compares the unrounded ratio: 1.96 is printed as "2.0" but still gets the "a little"
    // wording.
    if (ratio >= kHelpsRatio)
        verdict = "would be expected to help on this brick";
    else if (ratio >= kHelpsLittleRatio)
        verdict = "would help a little on this brick";
    else
        verdict = "would not be expected to help on this brick";
    wxString text = "Pace: the fast pace, the default, " + verdict +
                    wxString::Format(": about %.1f times faster per byte than --pace standard.\n", ratio);
    // Scales the cost per byte to a whole line: 32 ms against 16 ms a write comes to 22 * 32 = 704
    // ms against 22 * 16 = 352 ms.
    text += "  Each byte of a hex line is a bus write of its own. One costs about " + Ms(standard) +
            " ms at the standard pace,\n  which sleeps " + wxString::Format("%u", kWritePollSleepMs) +
            " ms before each poll of the channel, and about " + Ms(fast) +
            " ms at the fast pace,\n  polled as soon as the channel is done: " +
            wxString::Format("%d", kWritesPerSixteenByteLine) + " writes of a line of 16 data bytes take about " +
            wxString::Format("%.0f", standard * kWritesPerSixteenByteLine) + " ms against about " +
            wxString::Format("%.0f", fast * kWritesPerSixteenByteLine) + " ms.\n" +
            "  How fast the bootloader takes bytes is not measured: that shows only in an upgrade.\n";
    return text;
}

}  // namespace

// Puts the sections together from the finished diagnosis and asks nothing of the brick. A brick
// that was not opened gets its own section and the verdict only, as there is nothing to tell of
// timings, port or pace.
wxString DiagnosisReport(const Diagnosis& diagnosis)
{
    wxString report = Header() + "Device types: " + wxString(g_deviceTypesFile.c_str(), wxConvFile) + "\n\n" +
                      BrickSection(diagnosis);
    if (diagnosis.brick.openStatus >= 0)
        report += "\n" + TimingsSection(diagnosis) + "\n" + PortSection(diagnosis);
    report += "\n";
    // A lost brick does not cut the report short: what was gathered before the loss is still shown
    // above, and steps that were not taken give their reason.
    if (diagnosis.brickLost)
        report += "Stopped: the NXT stopped answering during " + wxString(diagnosis.lostDuring) + " (" +
                  nxtdriver::StatusText(diagnosis.lostCause) + "); the diagnosis ended there.\n";
    // The full stop is added here, so the texts from Judge must end without one.
    report += "Verdict: " + Judge(diagnosis).text + ".\n";
    if (diagnosis.brick.openStatus >= 0)
        report += PaceSection(diagnosis);
    // The last line ends in a newline on each path. RunDiagnose prints the text up to the last
    // newline, so without it the whole last line would be dropped.
    return report;
}

int DiagnosisExitCode(const Diagnosis& diagnosis)
{
    // Judges anew instead of keeping the earlier verdict. The result agrees with the report as
    // long as the device table and the selected type have not changed in between.
    return Judge(diagnosis).exitCode;
}
