// The scenario keys and the readers of their values: numbers, yes or no,
// versions, addresses, byte lists, rates and the few two-word values.
#include "driver/sim_scenario_keys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace nxtdriver {

namespace {

// A whole number, decimal or 0x-hexadecimal, no larger than `maximum`.
bool ParseNumber(const std::string& text, uint64_t maximum, uint64_t& value)
{
    // strtoull takes a sign itself and would turn "-1" into 18446744073709551615, so signs are
    // refused before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a failure of this call.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0xFC" gives 252 and "252" gives the same.
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // Refuses, in this order, a number too large for 64 bits, text without digits, trailing
    // characters as in "12ms", and a value over the caller's maximum. `value` is left as it was in
    // each case.
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// Takes the limit from the field's own type, so changing the type of a settings field also changes
// the range its key accepts. The setters below rely on this wherever a key has no narrower range
// of its own.
template <typename T>
bool ParseInto(const std::string& text, T& field)
{
    uint64_t value = 0;
    // For a uint8_t field the maximum is 255, so "256" is refused here rather than cut to 0 by the
    // cast below.
    if (!ParseNumber(text, std::numeric_limits<T>::max(), value))
        return false;
    field = static_cast<T>(value);
    return true;
}

// The words must match exactly, in lower case: "Yes" and "on" are refused, and `value` then keeps
// what it had.
bool ParseBool(const std::string& text, bool& value)
{
    if (text == "yes" || text == "true" || text == "1") {
        value = true;
        return true;
    }
    if (text == "no" || text == "false" || text == "0") {
        value = false;
        return true;
    }
    return false;
}

// "1.28": major and minor, each a decimal byte.
bool ParseVersion(const std::string& text, uint8_t& major, uint8_t& minor)
{
    // Splits at the first dot. "1.124" gives "1" and "124"; in "1.2.3" the second half is "2.3",
    // which the digit check refuses.
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return false;
    uint8_t parsedMajor = 0;
    uint8_t parsedMinor = 0;
    const std::string majorText = text.substr(0, dot);
    const std::string minorText = text.substr(dot + 1);
    // ParseInto alone would also take a 0x prefix, so each half must consist of digits first. An
    // empty half, as in ".28", passes this check and is refused by ParseInto.
    if (majorText.find_first_not_of("0123456789") != std::string::npos ||
        minorText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Both halves go into locals first, so a bad minor number does not leave a new major number
    // beside the old minor one.
    if (!ParseInto(majorText, parsedMajor) || !ParseInto(minorText, parsedMinor))
        return false;
    major = parsedMajor;
    minor = parsedMinor;
    return true;
}

// "00:16:53:0A:0B:0C"
bool ParseBluetoothAddress(const std::string& text, uint8_t (&address)[6])
{
    uint8_t parsed[6];
    std::istringstream parts(text);
    std::string part;
    int count = 0;
    while (std::getline(parts, part, ':')) {
        // The count is tested before anything is stored, which keeps a seventh part from being
        // written past the end of `parsed`. Each part needs exactly two hex digits, so
        // "0:16:53:0A:0B:0C" is refused.
        if (count == 6 || part.size() != 2 || part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        // Two checked hex digits give at most 0xFF, so the conversion needs no error check and the
        // cast loses nothing.
        parsed[count++] = static_cast<uint8_t>(std::strtoul(part.c_str(), nullptr, 16));
    }
    // Fewer than six parts would leave the rest of `parsed` unset, so they are refused before the
    // copy.
    if (count != 6)
        return false;
    std::copy(parsed, parsed + 6, address);
    return true;
}

// Reads a fraction such as "0.25", both ends included: 0 and 1 are valid rates. On failure `rate`
// stays as it was.
bool ParseRate(const std::string& text, double& rate)
{
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The range test is written as a negated "inside" test because strtod also reads "nan". Every
    // comparison with NaN is false, so this form refuses it, where "below 0 or above 1" would let
    // it through.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(parsed >= 0.0 && parsed <= 1.0))
        return false;
    rate = parsed;
    return true;
}

// A key that may repeat: each value adds a number to the list.
bool AppendNumber(const std::string& text, std::vector<uint64_t>& numbers)
{
    uint64_t value = 0;
    // The limit is the full 64-bit range, so only the number's form and overflow can fail here.
    if (!ParseNumber(text, std::numeric_limits<uint64_t>::max(), value))
        return false;
    // Adds to whatever the list holds, including entries the scenario had before this text was
    // parsed. Order and duplicates are kept.
    numbers.push_back(value);
    return true;
}

// "54 11": bytes in hex, separated by blanks; 1 to 15 of them.
bool ParseByteList(const std::string& text, std::vector<uint8_t>& bytes)
{
    std::istringstream words(text);
    std::vector<uint8_t> parsed;
    std::string word;
    // Extraction skips any run of blanks, so two spaces or a tab between bytes make no difference.
    while (words >> word) {
        // One or two hex digits make a byte: "5" is 0x05. A 0x prefix is refused, since "x" is no
        // hex digit.
        if (word.size() > 2 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        parsed.push_back(static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    }
    if (parsed.empty() || parsed.size() > 15)
        return false;
    // Replaces the list instead of adding to it, unlike AppendNumber, so the last line with such a
    // key decides alone.
    bytes = parsed;
    return true;
}

// A value of one or two words, split at blanks; false for more.
bool SplitWords(const std::string& text, std::string& first, std::string& second)
{
    // `rest` only catches a third word. An extraction that finds no word leaves its string
    // untouched, so callers must pass empty strings; they can then tell a missing second word by
    // its being empty.
    std::istringstream words(text);
    std::string rest;
    words >> first >> second >> rest;
    return rest.empty();
}

// "MICROSECONDS" or "MICROSECONDS BYTE": a clock hold, before the first read
// byte or before read byte BYTE (from 0).
bool ParseReplyHold(const std::string& text, SimDeviceSettings& device)
{
    std::string holdText;
    std::string byteText;
    unsigned hold = 0;
    unsigned byte = 0;
    // An empty value also splits without error; it is the empty first word that ParseInto then
    // refuses.
    if (!SplitWords(text, holdText, byteText) || !ParseInto(holdText, hold))
        return false;
    // The byte number may be left out, but if given it must be 0 to 15.
    if (!byteText.empty() && (!ParseInto(byteText, byte) || byte >= 16))
        return false;
    // Both fields are set together, after all checks. A value without a byte number therefore puts
    // the hold back before byte 0, even if an earlier line named another byte.
    device.replyHoldMicroseconds = hold;
    device.replyHoldByte = byte;
    return true;
}

// One character, bare or in apostrophes: T or 'T'.
bool ParseCharacter(const std::string& text, char& value)
{
    // A single character stands for itself, so a lone apostrophe is accepted as the apostrophe
    // character.
    if (text.size() == 1) {
        value = text[0];
        return true;
    }
    // The quoted form is the way to give a blank: ParseScenario trims the value, so a bare blank
    // would arrive here as empty text and be refused.
    if (text.size() == 3 && text[0] == '\'' && text[2] == '\'') {
        value = text[1];
        return true;
    }
    return false;
}

// "LINE" or "LINE TIMES": a line the bootloader rejects, once or TIMES times.
bool ParseResendRequest(const std::string& text, SimResendRequest& request)
{
    std::string lineText;
    std::string timesText;
    if (!SplitWords(text, lineText, timesText))
        return false;
    SimResendRequest parsed;
    if (!ParseInto(lineText, parsed.line))
        return false;
    // A count of 0 is refused when it is written out, so a parsed request stands for at least one
    // rejection.
    if (!timesText.empty() && (!ParseInto(timesText, parsed.times) || parsed.times == 0))
        return false;
    request = parsed;
    return true;
}

}  // namespace

// Each row holds a key's name, a description of its values and a setter. ParseScenario finds the
// row by exact name, calls the setter on its working copy and, when that returns false, puts the
// description into the error message. A new key therefore needs only a new row, with a description
// that also reads well inside that message.
const std::vector<ScenarioKey>& ScenarioKeys()
{
    // Built on the first call and kept until the program ends, so ParseScenario may hold a pointer
    // to a row while it uses it. The setters capture nothing and work only on the scenario handed
    // to them.
    static const std::vector<ScenarioKey> keys = {
        {"brick.present", "yes or no: the brick is on USB at all",
         [](const std::string& v, SimScenario& s) { return ParseBool(v, s.brick.present); }},
        {"brick.appears_at_ms", "milliseconds after start at which the brick can be found",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.appearsAtMs); }},
        {"brick.count", "1 to 4: bricks on the bus, the further ones named after the first with -2, -3, -4",
         [](const std::string& v, SimScenario& s) {
             uint64_t count = 0;
             // The maximum refuses 5 and more, and the second test refuses 0, which leaves 1 to
             // kMaxSimulatedBricks.
             if (!ParseNumber(v, kMaxSimulatedBricks, count) || count == 0)
                 return false;
             s.brickCount = static_cast<unsigned>(count);
             return true;
         }},
        {"brick.name", "up to 15 characters",
         [](const std::string& v, SimScenario& s) {
             // Counts bytes, so a character that takes several bytes in the file uses up several
             // of the 15. An empty name is accepted.
             if (v.size() > 15)
                 return false;
             s.brick.name = v;
             return true;
         }},
        {"brick.firmware", "major.minor, e.g. 1.28",
         [](const std::string& v, SimScenario& s) {
             // One key fills two fields. ParseVersion changes both or neither.
             return ParseVersion(v, s.brick.firmwareMajor, s.brick.firmwareMinor);
         }},
        {"brick.protocol", "major.minor, e.g. 1.124",
         [](const std::string& v, SimScenario& s) {
             return ParseVersion(v, s.brick.protocolMajor, s.brick.protocolMinor);
         }},
        {"brick.battery_mv", "millivolts, 0 to 65535",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.batteryMillivolts); }},
        {"brick.bluetooth", "six hex bytes, e.g. 00:16:53:0A:0B:0C",
         [](const std::string& v, SimScenario& s) { return ParseBluetoothAddress(v, s.brick.bluetoothAddress); }},
        {"brick.free_flash", "bytes of free user flash",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.availableFlash); }},
        {"brick.sleep_minutes", "minutes without KEEPALIVE until the brick switches off; 0 never",
         [](const std::string& v, SimScenario& s) {
             uint64_t minutes = 0;
             // This key has a limit below that of its 32-bit field, so it calls ParseNumber itself
             // instead of ParseInto. 0 is accepted and, as the description says, means never.
             if (!ParseNumber(v, 60000, minutes))
                 return false;
             s.brick.sleepAfterMinutes = static_cast<uint32_t>(minutes);
             return true;
         }},
        {"brick.wake_at_ms", "milliseconds after start at which a brick that fell asleep is switched on again; 0 never",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.wakeAtMs); }},
        {"brick.replug_at_ms", "milliseconds after start at which the brick's cable is pulled and plugged in again; 0 never",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.replugAtMs); }},
        {"brick.receive_ring", "1 to 15 hex bytes waiting in port 1's receive ring at start, e.g. 54 11",
         [](const std::string& v, SimScenario& s) { return ParseByteList(v, s.brick.receiveRing); }},
        {"brick.program", "file name of a program running on the brick, up to 19 characters",
         [](const std::string& v, SimScenario& s) {
             // An empty name is refused here, unlike for brick.name, so this key can name a
             // program but cannot take one away again.
             if (v.empty() || v.size() > 19)
                 return false;
             s.brick.program = v;
             return true;
         }},
        {"brick.program_uses_port1", "yes or no: that program polls a sensor on port 1",
         [](const std::string& v, SimScenario& s) { return ParseBool(v, s.brick.programUsesPort1); }},
        {"timing.usb_timeout_ms", "milliseconds a telegram whose reply never comes costs the host",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.timings.usbTimeoutMs); }},
        {"timing.usb_round_trip_ms", "milliseconds each telegram costs, virtual or real",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.timings.usbRoundTripMs); }},
        {"timing.type_change_invalid_ms", "milliseconds a port stays invalid after a change of type",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.timings.typeChangeInvalidMs); }},
        {"timing.bus_us_per_byte", "microseconds of bus time per byte",
         [](const std::string& v, SimScenario& s) {
             return ParseInto(v, s.brick.timings.busMicrosecondsPerByte);
         }},
        {"timing.transaction_start_ms", "milliseconds from an accepted LSWRITE to the bus",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.timings.transactionStartMs); }},
        {"timing.transaction_done_ms", "milliseconds of the channel's done step",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.timings.transactionDoneMs); }},
        {"fault.gone_after_commands", "the brick is unplugged after this many telegrams; 0 never",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.faults.goneAfterCommands); }},
        {"fault.frozen_after_commands", "the brick stays on USB but answers nothing after this many telegrams; 0 never",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.faults.frozenAfterCommands); }},
        {"fault.status_poll_fail_first", "number (from 1) of the first LSGETSTATUS that gets no reply; 0 none",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.faults.statusPollFailFirst); }},
        {"fault.status_poll_fail_count", "how many in a row get no reply; 0 all from the first on",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.brick.faults.statusPollFailCount); }},
        {"device", "present or none: a device on sensor port 1",
         [](const std::string& v, SimScenario& s) {
             // Both words are checked before the comparison below. Without this, a misspelling
             // such as "presnt" would count as "none" and quietly remove the device.
             if (v != "present" && v != "none")
                 return false;
             // Only the flag changes. The other device settings are kept, so this key may stand
             // before or after them.
             s.hasDevice = v == "present";
             return true;
         }},
        {"device.id", "the character the bootloader answers to \"?\", e.g. T",
         [](const std::string& v, SimScenario& s) { return ParseCharacter(v, s.device.id); }},
        {"device.i2c_address", "8-bit address of the running firmware, e.g. 0x02",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.i2cAddress); }},
        {"device.checksum_register", "register of the firmware checksum; 0 none",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.checksumRegister); }},
        {"device.bootloader_address", "8-bit address of the bootloader, e.g. 0xFC",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.bootloaderAddress); }},
        {"device.plug_in_at_ms", "milliseconds after start at which the device is plugged in",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.plugInAtMs); }},
        {"device.plug_in_after_first_query", "yes or no: plugged in a delay after the first \"?\" query",
         [](const std::string& v, SimScenario& s) { return ParseBool(v, s.device.plugInAfterFirstQuery); }},
        {"device.running_before_first_query",
         "yes or no: with plug_in_after_first_query, on the port running its firmware until that query",
         [](const std::string& v, SimScenario& s) { return ParseBool(v, s.device.runningBeforeFirstQuery); }},
        {"device.plug_in_delay_ms", "that delay in milliseconds",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.plugInDelayMs); }},
        {"device.bootloader_window_ms", "how long the bootloader waits for a query; 0 for ever",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.bootloaderWindowMs); }},
        {"device.program_ms_per_line", "busy milliseconds per line taken",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.programMsPerLine); }},
        {"device.program_ms_per_word", "busy milliseconds per 16-bit word written",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.programMsPerWord); }},
        {"device.silent_while_programming",
         "yes or no: while it programs a line the bootloader holds the clock for reads (0xDD) instead of answering 0x13",
         [](const std::string& v, SimScenario& s) { return ParseBool(v, s.device.silentWhileProgramming); }},
        {"device.bootloader_start", "address from which the bootloader's code fills program memory, up to 0x4000",
         [](const std::string& v, SimScenario& s) {
             uint64_t start = 0;
             // The end of program memory itself, 0x4000, is accepted: the region from there to the
             // end then has no bytes.
             if (!ParseNumber(v, kSimProgramMemorySize, start))
                 return false;
             s.device.bootloaderStart = static_cast<uint32_t>(start);
             return true;
         }},
        {"device.boot_rows", "START COUNT: the bootloader's boot rows, COUNT 16-byte rows from START, e.g. 0x3FC0 4",
         [](const std::string& v, SimScenario& s) {
             std::string startText;
             std::string countText;
             uint64_t start = 0;
             uint64_t count = 0;
             // Both words are required, since ParseNumber refuses an empty one. The count may be 0
             // and goes up to 0x4000 / 16 = 1024 rows.
             if (!SplitWords(v, startText, countText) || !ParseNumber(startText, kSimProgramMemorySize, start)
                 || !ParseNumber(countText, kSimProgramMemorySize / 16, count))
                 return false;
             // Set only once both numbers are valid. With "0x3FC0 4" the rows take 4 * 16 = 64
             // bytes, from 0x3FC0 to 0x3FFF.
             s.device.bootRowsStart = static_cast<uint32_t>(start);
             s.device.bootRows = static_cast<unsigned>(count);
             return true;
         }},
        {"device.bootloader_protected", "yes or no: lines into the bootloader's region are ignored, or overwrite it",
         [](const std::string& v, SimScenario& s) { return ParseBool(v, s.device.bootloaderProtected); }},
        {"device.no_reply", "yes or no: the device never acknowledges",
         [](const std::string& v, SimScenario& s) { return ParseBool(v, s.device.noReply); }},
        {"device.busy_replies_per_line", "busy (0x13) replies after each line",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.busyRepliesPerLine); }},
        {"device.resend_line", "LINE [TIMES]: that line is answered with resend (0x14); may repeat",
         [](const std::string& v, SimScenario& s) {
             SimResendRequest request;
             if (!ParseResendRequest(v, request))
                 return false;
             // Each line with this key adds a request of its own; one for a line number already
             // listed does not replace the earlier one.
             s.device.resendLines.push_back(request);
             return true;
         }},
        {"device.resend_rate", "0 to 1: chance that a line is answered with resend",
         [](const std::string& v, SimScenario& s) { return ParseRate(v, s.device.resendRate); }},
        {"device.byte_loss_rate", "0 to 1: chance that a hex-line byte is lost",
         [](const std::string& v, SimScenario& s) { return ParseRate(v, s.device.byteLossRate); }},
        {"device.lost_byte", "number (from 0) of a hex-line byte that is lost; may repeat",
         [](const std::string& v, SimScenario& s) { return AppendNumber(v, s.device.lostBytes); }},
        {"device.unplug_after_line", "the device is unplugged once this line is taken; -1 never",
         [](const std::string& v, SimScenario& s) {
             // ParseNumber refuses any sign, so the one negative value allowed is matched as text.
             // Other spellings, such as "-2", go on to ParseNumber and fail there.
             if (v == "-1") {
                 s.device.unplugAfterLine = -1;
                 return true;
             }
             uint64_t line = 0;
             if (!ParseNumber(v, std::numeric_limits<int>::max(), line))
                 return false;
             s.device.unplugAfterLine = static_cast<int>(line);
             return true;
         }},
        {"device.stays_in_bootloader", "yes or no: after the end-of-file line the bootloader waits for the next upgrade",
         [](const std::string& v, SimScenario& s) { return ParseBool(v, s.device.staysInBootloader); }},
        {"device.reply_hold_us",
         "MICROSECONDS [BYTE]: the device holds the clock that long before read byte BYTE (from 0; default 0)",
         [](const std::string& v, SimScenario& s) { return ParseReplyHold(v, s.device); }},
        {"device.reply_hold_rate", "0 to 1: share of the reads it holds the clock for",
         [](const std::string& v, SimScenario& s) { return ParseRate(v, s.device.replyHoldRate); }},
        {"device.lose_reply", "number (from 0) of a one-byte reply lost on the bus; may repeat",
         [](const std::string& v, SimScenario& s) { return AppendNumber(v, s.device.lostReplies); }},
        {"device.lose_reply_rate", "0 to 1: chance that a one-byte reply is lost on the bus",
         [](const std::string& v, SimScenario& s) { return ParseRate(v, s.device.lostReplyRate); }},
        {"device.resend_state", "once or sticky: after asking for a line again, answer 0x14 once or until the next line",
         [](const std::string& v, SimScenario& s) {
             // Checked first because the comparison below would read any other word as "once".
             if (v != "once" && v != "sticky")
                 return false;
             s.device.stickyResend = v == "sticky";
             return true;
         }},
        {"device.min_byte_spacing_ms", "milliseconds the bootloader needs per received byte; a byte sooner is NACKed",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.minByteSpacingMs); }},
        {"device.seed", "seed of the random faults",
         [](const std::string& v, SimScenario& s) { return ParseInto(v, s.device.seed); }},
    };
    return keys;
}

}  // namespace nxtdriver
