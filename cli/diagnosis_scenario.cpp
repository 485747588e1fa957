// The diagnosis as a scenario file: a user's brick, as diagnose measured it,
// for the simulator to replay (NXT_SIMULATOR=FILE). The file changes the
// demo scenario, so every key that matters is written, the demo's device
// settings included.
//
// The simulated channel's timings come from the measurements by the model
// the simulated brick follows (driver/sim_brick_channel.cpp): an accepted
// LSWRITE goes on the bus after transaction_start_ms, each byte takes
// bus_us_per_byte, the received bytes land when the bus time is over, and
// the channel is idle one done step later. A one-byte write thus keeps the
// channel busy for start + 1 byte + done, and a one-byte read (the address,
// the address again for the read, the byte) has its byte in after start + 3
// bytes. Each measurement ends at the first poll after the state came, so
// half a poll is taken off to estimate the moment itself.
#include "cli/diagnosis.h"

#include "app/state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The one step of the brick's channel after the bytes are in.
constexpr double kDoneStepMs = 1.0;
// The brick applies a new port type on its next tick, then starts the
// invalid window.
constexpr double kTypeApplyMs = 1.0;

double Median(const TimingSeries& series)
{
    return Summarize(series.milliseconds).median;
}

unsigned WholeMs(double milliseconds)
{
    return static_cast<unsigned>(std::lround(std::max(0.0, milliseconds)));
}

std::string Hex2(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string Key(const std::string& key, const std::string& value)
{
    return key + " = " + value + "\n";
}

// A scenario line holds no line break, and the reader trims blanks at both
// ends of a value, so a name the brick reports with such characters is
// written with each of them as '_'; the file says so.
std::string NameValue(const std::string& name, bool& changed)
{
    std::string value = name;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const bool edgeBlank = (c == ' ' || c == '\t') && (i == 0 || i + 1 == value.size());
        if (c < 0x20 || c == 0x7F || edgeBlank)
            value[i] = '_';
    }
    changed = value != name;
    return value;
}

std::string Version(unsigned major, unsigned minor)
{
    return std::to_string(major) + "." + (minor < 10 ? "0" : "") + std::to_string(minor);
}

std::string BrickKeys(const BrickFacts& brick)
{
    std::string text;
    if (brick.infoRead) {
        bool changed = false;
        const std::string name = NameValue(brick.name, changed);
        if (changed)
            text += "# The brick's name held characters a scenario line cannot; each is written as _.\n";
        text += Key("brick.name", name);
        std::string address;
        for (size_t i = 0; i < sizeof brick.bluetoothAddress; ++i)
            address += (i == 0 ? "" : ":") + Hex2(brick.bluetoothAddress[i]);
        text += Key("brick.bluetooth", address);
        text += Key("brick.free_flash", std::to_string(brick.freeFlash));
    }
    if (brick.versionRead) {
        text += Key("brick.firmware", Version(brick.firmwareMajor, brick.firmwareMinor));
        text += Key("brick.protocol", std::to_string(brick.protocolMajor) + "." + std::to_string(brick.protocolMinor));
    }
    if (brick.batteryRead)
        text += Key("brick.battery_mv", std::to_string(brick.batteryMillivolts));
    return text;
}

std::string TimingKeys(const Diagnosis& diagnosis)
{
    if (diagnosis.roundTrips.milliseconds.empty())
        return std::string();
    const double roundTrip = Median(diagnosis.roundTrips);
    // A poll is the measurement's sleep and one round trip.
    const double halfPoll = (kMeasurePollSleepMs + roundTrip) / 2;
    std::string text = Key("timing.usb_round_trip_ms", std::to_string(std::max(1u, WholeMs(roundTrip))));
    if (!diagnosis.invalidWindows.milliseconds.empty())
        text += Key("timing.type_change_invalid_ms",
                    std::to_string(WholeMs(Median(diagnosis.invalidWindows) - halfPoll - kTypeApplyMs)));
    if (!diagnosis.writeBusy.milliseconds.empty() && !diagnosis.readTimes.milliseconds.empty()) {
        const double write = Median(diagnosis.writeBusy) - halfPoll;
        const double read = Median(diagnosis.readTimes) - halfPoll;
        // write = start + byte + done, read = start + 3 bytes.
        const double byteMs = std::max(0.0, (read - write + kDoneStepMs) / 2);
        text += Key("timing.bus_us_per_byte", std::to_string(std::lround(byteMs * 1000)));
        text += Key("timing.transaction_start_ms", std::to_string(WholeMs(write - byteMs - kDoneStepMs)));
        text += Key("timing.transaction_done_ms", std::to_string(static_cast<unsigned>(kDoneStepMs)));
    }
    return text;
}

std::string PortKeys(const Diagnosis& diagnosis)
{
    const PortFacts& port = diagnosis.port;
    std::string text;
    if (!port.ringBytes.empty()) {
        std::string bytes;
        // The ring counts modulo 16: at most 15 bytes can wait in it.
        for (size_t i = 0; i < port.ringBytes.size() && i < 15; ++i)
            bytes += (i == 0 ? "" : " ") + Hex2(port.ringBytes[i]);
        text += Key("brick.receive_ring", bytes);
    }
    if (!port.ready)
        return text + "# Port 1 never became ready, which the simulator cannot play; its device is left out.\n";

    const bool running = port.running == Probe::Answered;
    const bool bootloader = port.bootloader == Probe::Answered;
    if (!running && !bootloader)
        return text + Key("device", "none");
    const DeviceType* type = diagnosis.typeIndex >= 0 ? &g_deviceTypes[diagnosis.typeIndex] : nullptr;
    text += Key("device", "present");
    if (type != nullptr) {
        text += Key("device.i2c_address", "0x" + Hex2(type->i2cAddress));
        text += Key("device.checksum_register", "0x" + Hex2(type->checksumRegister));
    }
    text += Key("device.bootloader_address", "0x" + Hex2(diagnosis.bootloaderAddress));
    if (bootloader) {
        const unsigned char id = static_cast<unsigned char>(port.bootloaderReply);
        if (id >= 0x20 && id < 0x7F)
            text += Key("device.id", std::string("'") + static_cast<char>(id) + "'");
        else
            text += "# The bootloader answered 0x" + Hex2(id) + ", which a scenario cannot give.\n";
    }
    if (running) {
        // As diagnose found it: the firmware runs until the "?" query, which
        // the user answers by plugging the device in again; it then comes up
        // in its bootloader, at once when the bootloader answered.
        text += Key("device.plug_in_after_first_query", "yes");
        text += Key("device.running_before_first_query", "yes");
        text += Key("device.plug_in_delay_ms", bootloader ? "0" : "2000");
    } else {
        // Waiting in its bootloader from the start, for as long as it is
        // asked.
        text += Key("device.plug_in_after_first_query", "no");
        text += Key("device.plug_in_at_ms", "0");
        text += Key("device.bootloader_window_ms", "0");
    }
    return text;
}

}  // namespace

std::string DiagnosisScenario(const Diagnosis& diagnosis)
{
    std::string text =
        "# The NXT and port 1 as diagnose measured them; NXT_SIMULATOR=<this file> replays them.\n";
    if (diagnosis.brick.openStatus < 0)
        return text + "# The NXT could not be opened, so nothing of it is known.\n" + Key("brick.present", "no");
    text += BrickKeys(diagnosis.brick);
    text += TimingKeys(diagnosis);
    if (diagnosis.brickLost)
        text += "# The NXT stopped answering during " + diagnosis.lostDuring + "; what came after is not known.\n";
    else
        text += PortKeys(diagnosis);
    return text;
}
