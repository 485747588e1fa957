// Gathering the diagnosis, in an order that disturbs the device least: the
// brick first, then port 1 set up as every command sets it up, the running
// firmware asked before the bootloader (a "?" is what an upgrade sends, and a
// user plugs the device in again when it comes), and last the switches of
// the port's type, which take the battery voltage off pin 1 for a moment.
#include "cli/diagnosis.h"

#include "app/state.h"
#include "driver/simulator.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/connect_sequence.h"
#include "nxt/direct_commands.h"
#include "nxt/nxt_connection.h"

#include <unistd.h>

#include <cstring>

namespace {

// The program's udev rule, and the folders udev reads rules from.
const char kUdevRuleName[] = "60-quellbrook-nxt.rules";
const char* const kUdevRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                        "/lib/udev/rules.d"};

// A reply can be lost on the bus now and then; a bootloader that is there
// answers one of these.
constexpr int kIdQueries = 3;

std::string InstalledRuleFolder()
{
    for (const char* folder : kUdevRuleFolders) {
        const std::string path = std::string(folder) + "/" + kUdevRuleName;
        if (access(path.c_str(), F_OK) == 0)
            return folder;
    }
    return std::string();
}

// The system commands are asked with a status of their own, so each
// answer is judged by itself.
void ReadBrickFacts(NxtConnection* connection, BrickFacts& brick)
{
    char name[16] = {};
    uint8_t bluetoothAddress[8] = {};
    uint8_t signalStrength[4] = {};
    nFANTOM100::tStatus info;
    connection->nxt->getDeviceInfo(name, bluetoothAddress, signalStrength, brick.freeFlash, info);
    brick.infoRead = !info.isFatal();
    name[15] = '\0';
    brick.name = name;
    std::memcpy(brick.bluetoothAddress, bluetoothAddress, sizeof brick.bluetoothAddress);

    nFANTOM100::tStatus version;
    connection->nxt->getFirmwareVersion(brick.protocolMajor, brick.protocolMinor, brick.firmwareMajor,
                                        brick.firmwareMinor, version);
    brick.versionRead = !version.isFatal();

    const ProgramOnBrick program = GetCurrentProgramName(connection);
    brick.programAsked = program.answered;
    brick.programRunning = program.running;
    brick.program = program.name;
}

// True, with where and why noted, once the brick has stopped answering.
bool Lost(Diagnosis& diagnosis, const NxtConnection* connection, const char* during)
{
    if (!BrickLost(connection))
        return false;
    diagnosis.brickLost = true;
    diagnosis.lostDuring = during;
    diagnosis.lostCause = connection->lastFailure;
    return true;
}

void AskBootloader(PortFacts& port)
{
    for (int query = 0; query < kIdQueries && !BrickLost(g_nxtConnection); ++query) {
        const int8_t reply = QueryDeviceId();
        if (reply != kNoReply) {
            port.bootloader = Probe::Answered;
            port.bootloaderReply = reply;
            return;
        }
        port.bootloader = Probe::Silent;
    }
}

void MeasureAt(Diagnosis& diagnosis, NxtConnection* connection, uint8_t address)
{
    diagnosis.port.measuredAddress = address;
    diagnosis.writeBusy = MeasureWriteBusy(connection, address, kWriteBusyTries);
    if (!BrickLost(connection))
        diagnosis.readTimes = MeasureReadTimes(connection, address, kReadTimeTries);
}

void ExamineOpenBrick(Diagnosis& diagnosis, NxtConnection* connection)
{
    ReadBrickFacts(connection, diagnosis.brick);
    diagnosis.roundTrips = MeasureRoundTrips(connection, kRoundTripTries, diagnosis.brick.batteryMillivolts);
    diagnosis.brick.batteryRead = !diagnosis.roundTrips.milliseconds.empty();
    if (Lost(diagnosis, connection, "the USB round trips"))
        return;

    const PortSetUp setUp = SetUpPort1(connection);
    diagnosis.port.ready = setUp.ready;
    diagnosis.port.ringBytes = setUp.ringBytes;
    if (Lost(diagnosis, connection, "the set-up of port 1") || !setUp.ready)
        return;

    PortFacts& port = diagnosis.port;
    const DeviceType* type = diagnosis.typeIndex >= 0 ? &g_deviceTypes[diagnosis.typeIndex] : nullptr;
    if (type != nullptr && type->checksumRegister != 0) {
        port.running = ReadDeviceChecksum(diagnosis.typeIndex, port.checksum) == 0 ? Probe::Answered : Probe::Silent;
        if (Lost(diagnosis, connection, "the checksum read"))
            return;
    }
    // Measured where something answers: the running firmware, which a "?"
    // may send off the port (the user takes it off to plug it in again),
    // or else the bootloader once it has been asked.
    if (port.running == Probe::Answered) {
        MeasureAt(diagnosis, connection, type->i2cAddress);
        if (Lost(diagnosis, connection, "the channel timings"))
            return;
        AskBootloader(port);
        if (Lost(diagnosis, connection, "the \"?\" query"))
            return;
    } else {
        AskBootloader(port);
        if (Lost(diagnosis, connection, "the \"?\" query"))
            return;
        MeasureAt(diagnosis, connection, diagnosis.bootloaderAddress);
        if (Lost(diagnosis, connection, "the channel timings"))
            return;
    }

    diagnosis.invalidWindows = MeasureInvalidWindows(connection, kInvalidWindowTries);
    Lost(diagnosis, connection, "the port's settling after SETINPUTMODE");
}

}  // namespace

Diagnosis Diagnose()
{
    Diagnosis diagnosis;
    diagnosis.typeIndex = g_selectedDeviceType;
    diagnosis.bootloaderAddress = static_cast<uint8_t>(g_bootloaderAddress & 0xFF);
    diagnosis.access.root = geteuid() == 0;
    diagnosis.access.ruleFolder = InstalledRuleFolder();

    // Opened but not judged: a brick unfit for an upgrade is examined all
    // the same, and kept until the program hands it back at its end. Where
    // it was found and how opening went are noted before a failed record is
    // dropped.
    const bool opened = OpenNxtConnection([&diagnosis](NxtConnection* connection) {
        const bool open = OpenNXT(connection);
        diagnosis.brick.location = connection->location;
        diagnosis.brick.openStatus = connection->status.getCode();
        return open;
    });
    diagnosis.brick.simulated = nxtdriver::SimulationInstalled();
    if (!opened)
        return diagnosis;
    NxtConnection* connection = g_nxtConnection;
    ExamineOpenBrick(diagnosis, connection);
    std::memcpy(diagnosis.channelStatusCounts, connection->channelStatusCounts, sizeof diagnosis.channelStatusCounts);
    return diagnosis;
}
