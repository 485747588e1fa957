// Times whole upgrades into the simulated device at three paces side by
// side: the original one (a poll, then 10 ms after each byte, nothing
// confirmed), the standard pace and the fast pace (the default), and
// measures the memory a 6000-line upgrade (the largest image) takes.
//
//   bench_upgrade        (or ./scripts/bench, which builds it in a release build)
//
// The runs go on the virtual clock, against a brick with a real one's
// timings: one USB round trip per telegram (1 ms, and 3 ms for the slow end
// of what USB gives), the channel's steps at its 1 ms tick (2 to start, 1 for
// "done"), 0.9 ms per byte on the bus, and a bootloader that programs 4 ms
// per word. The protocol time per line is the transfer's alone, from its
// first set to its end (the pause before the checksum read); the CPU time
// beside it is the process's over the same stretch, the simulated brick and
// device included, so it is an upper bound. Each round runs every image at
// every pace, one after the other, so that all meet the same machine.
//
// For 100-line images it also counts the telegrams and the status polls
// (LSGETSTATUS) per line, and times the byte phase of each line (from its
// first byte's LSWRITE to its reply read's) against the simulated channel's
// floor: each byte's transaction (start, bus, done) and one round trip for
// the poll that sees it done.
//
// Then bootloaders that need 8, 16 or 24 ms per received byte, on firmware
// 1.28 and 1.31, at both paces; a short upgrade on the real clock at both
// paces, to show the CPU idle while the program waits; and the memory growth
// of the largest upgrade, from before it to its end, with the simulated
// brick's and device's logs still held.
//
// Every run must end complete with the device memory equal to the image.
// Exits 1 when one does not, or a target is missed: the fast pace at most
// 180 ms per 16-byte line at 1 ms round trip, its byte phase at most 1.1
// times the channel's floor, at most 40 status polls a line and within 5 %
// of the fast pace's earlier time; the standard pace at most 1.05 times the
// original pace; the CPU under 1 % of the protocol time and the growth under
// 10 MB.
#include "app/state.h"
#include "device/command_ui.h"
#include "device/device_search.h"
#include "device/firmware_transfer.h"
#include "device/upgrade_device.h"
#include "driver/clock.h"
#include "driver/sim_brick.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"
#include "driver/telegram.h"
#include "driver/trace.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/connect_sequence.h"
#include "nxt/direct_commands.h"
#include "nxt/hex_line_bytes.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTargetOverhead = 0.01;
constexpr double kTargetFastMsPerLine = 180;
constexpr double kTargetFloorRatio = 1.1;
constexpr double kTargetStandardToOriginal = 1.05;
constexpr double kTargetFastPolls = 40;
// The fast pace's time per 16-byte line at 1 ms round trip before it paused
// after each byte's write (it polled every 1 ms from the write on), as this
// benchmark measured it; the pause must not cost more than 5 % of it.
constexpr double kEarlierFastMsPerLine = 170.0;
constexpr double kTargetFastDrift = 0.05;
constexpr long kTargetGrowthKb = 10 * 1024;
constexpr int kRounds = 3;
constexpr int kCpuLines = 1000;    // the image whose CPU figures are printed
constexpr int kCountedLines = 100;  // the image whose telegrams are counted
constexpr int kImageLines[] = {kCountedLines, kCpuLines, 6000};
constexpr unsigned kRoundTrips[] = {1, 3};
constexpr int kRealClockLines = 10;
// Bootloaders that need this long per received byte, on both firmware
// families: on 1.28 a NACKed byte is lost (the brick's attempts send other
// bytes), on 1.31 the brick's attempts send it again.
constexpr unsigned kSlowByteSpacingsMs[] = {8, 16, 24};
constexpr uint8_t kFirmwareMinors[] = {28, 31};
constexpr unsigned kBusMicrosecondsPerByte = 900;
constexpr double kBusBitsPerSecond = 9600.0;
constexpr int kLargestLines = 6000;

// The original pace is this benchmark's own replica of the transfer as it
// first was: every byte an LSWRITE, then up to four status polls, each
// followed by 10 ms, until one shows no bytes ready (a write-only
// transaction always does, at once), and nothing confirmed. It is a
// yardstick only; the program never sends this way.
enum class BenchPace { Original, Standard, Fast };
const BenchPace kPaces[] = {BenchPace::Original, BenchPace::Standard, BenchPace::Fast};
constexpr size_t kPaceCount = std::size(kPaces);

const char* PaceName(BenchPace pace)
{
    switch (pace) {
    case BenchPace::Original:
        return "original";
    case BenchPace::Standard:
        return "standard";
    case BenchPace::Fast:
        break;
    }
    return "fast";
}

LinkPace LinkPaceOf(BenchPace pace)
{
    return pace == BenchPace::Fast ? LinkPace::Fast : LinkPace::Standard;
}

// Where the transfer of one run starts and ends: its first set, and the
// pause before the checksum read (the original pace: its last set).
struct TransferSpan {
    uint64_t startMs = 0;
    uint64_t endMs = 0;
    double cpuStart = 0;
    double cpuEnd = 0;
    uint32_t startTelegrams = 0;
    uint32_t endTelegrams = 0;
    size_t startLogged = 0;  // telegrams in the brick's log at the start
};

double CpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void MarkStart(TransferSpan& span)
{
    span.startMs = nxtdriver::NowMs();
    span.cpuStart = CpuSeconds();
    span.startTelegrams = nxtdriver::SimulatedBrick()->CommandCount();
    span.startLogged = nxtdriver::SimulatedBrick()->Telegrams().size();
}

void MarkEnd(TransferSpan& span)
{
    span.endMs = nxtdriver::NowMs();
    span.cpuEnd = CpuSeconds();
    span.endTelegrams = nxtdriver::SimulatedBrick()->CommandCount();
}

class SilentProgress : public ProgressSink {
public:
    explicit SilentProgress(TransferSpan& span) : span_(span) {}
    bool Pulse(const wxString&) override { return true; }
    bool Update(int value, const wxString&) override
    {
        if (value == 0)
            MarkStart(span_);
        return true;
    }

private:
    TransferSpan& span_;
};

class SilentUi : public DeviceCommandUi {
public:
    explicit SilentUi(TransferSpan& span) : span_(span) {}
    std::unique_ptr<ProgressSink> OpenProgress(const wxString&, const wxString&, int) override
    {
        return std::make_unique<SilentProgress>(span_);
    }
    void RefreshPanel(const wxString&) override {}

private:
    TransferSpan& span_;
};

// Keeps the log from the terminal and remembers the last status text. The
// synthetic image's checksum is not adjusted, so its two checksum messages
// are expected and dropped.
class LastStatus : public wxLog {
public:
    wxString last;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Status)
            last = msg;
    }
};

// `lines` - 1 data records of 16 bytes from address 0, then end of file.
void BuildImage(int lines)
{
    g_firmwareImage.recordCount = lines;
    for (int i = 0; i < lines - 1; ++i) {
        HexRecord& record = g_firmwareImage.records[i];
        record = HexRecord{};
        record.byteCount = 16;
        // Wrapped into the device's program memory below its bootloader, as
        // every line must land somewhere the bootloader writes.
        record.address = (i * 16) % nxtdriver::SimDeviceSettings().bootloaderStart;
        for (int b = 0; b < 16; ++b)
            record.data[b] = static_cast<int16_t>((i * 7 + b * 13) & 0x3F);
        record.checksum = static_cast<int16_t>(HexRecordChecksum(record));
    }
    HexRecord& end = g_firmwareImage.records[lines - 1];
    end = HexRecord{};
    end.recordType = HexRecordType::EndOfFile;
    end.checksum = 0xFF;
}

// Erased memory with the image written into it, in sending order.
nxtdriver::SimProgramMemory ImageMemory()
{
    nxtdriver::SimProgramMemory memory;
    memory.fill(0xFF);
    for (int i = 0; i < g_firmwareImage.recordCount; ++i) {
        const HexRecord& record = g_firmwareImage.records[i];
        for (int b = 0; record.recordType == HexRecordType::Data && b < record.byteCount; ++b)
            memory[(record.address + b) % memory.size()] = static_cast<uint8_t>(record.data[b]);
    }
    return memory;
}

// The process's resident set in kB, from /proc; 0 when it cannot be read.
long ResidentKb()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

// The original pace's byte: the LSWRITE, whose status it never looked at,
// then up to four polls of 10 ms, stopping at the first that shows no bytes
// ready.
void OriginalWriteByte(uint8_t value)
{
    const uint8_t transmit[] = {static_cast<uint8_t>(g_bootloaderAddress & 0xFF), value};
    static_cast<void>(LSWrite(g_nxtConnection, nxtdriver::kSensorPort1, transmit, 0, sizeof transmit));
    for (int poll = 0; poll < 4; ++poll) {
        const uint8_t ready = LSGetStatus(g_nxtConnection, nxtdriver::kSensorPort1);
        SleepMs(10);
        if (ready == 0)
            break;
    }
}

// The original transfer over the search's find: ready before each set, the
// line byte by byte, a rejected line sent again up to 20 times. True when
// every set was taken.
bool OriginalTransfer(TransferSpan& span)
{
    MarkStart(span);
    for (int set = 0; set < g_firmwareImage.recordCount; ++set) {
        char line[kHexLineBufferSize];
        FormatHexRecord(g_firmwareImage.records[set], line);
        bool ready = false;
        for (int read = 0; read < kReadyReadsPerSet && !ready; ++read) {
            const int8_t reply = ReadBootloaderReply();
            if (reply == kBootloaderBusy)
                SleepMs(kBusyPauseMs);
            ready = reply == kBootloaderReady;
        }
        if (!ready)
            return false;
        int8_t reply = kBootloaderResend;
        for (int send = 0; send < kSendsPerSet && reply == kBootloaderResend; ++send) {
            KeepAlive(g_nxtConnection);
            for (uint8_t byte : HexLineBytes(line))
                OriginalWriteByte(byte);
            reply = ReadBootloaderReply();
        }
        if (reply == kBootloaderResend)
            return false;
    }
    MarkEnd(span);
    return true;
}

struct RunSetup {
    int lines = kCpuLines;
    BenchPace pace = BenchPace::Fast;
    unsigned roundTripMs = 1;
    unsigned byteSpacingMs = 0;
    uint8_t firmwareMinor = 28;
    bool virtualClock = true;
    bool countTelegrams = false;  // also the status polls and the byte phase
};

struct RunFigures {
    bool good = false;           // complete, with the image in the device
    double upgradeSeconds = 0;   // the whole command: virtual, or wall time on the real clock
    double msPerLine = 0;        // protocol time of the transfer per line
    double cpuUsPerLine = 0;     // CPU time of the transfer per line
    double cpuShare = 0;         // CPU time over the whole command's time
    double telegramsPerLine = 0;
    double pollsPerLine = 0;     // LSGETSTATUS telegrams per line (countTelegrams)
    double bytePhaseMsPerLine = 0;  // from the trace (countTelegrams)
    int pacedDownAtSet = -1;
    int retries = 0;
    long growthKb = 0;           // resident set at the end less at the start
};

// The telegrams of a trace line "<ms> out <type> <opcode> ...".
struct TracedTelegram {
    uint64_t ms;
    std::vector<unsigned> bytes;
};

std::vector<TracedTelegram> ReadTrace(const std::string& path)
{
    std::vector<TracedTelegram> telegrams;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return telegrams;
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long ms = 0;
        int used = 0;
        if (std::sscanf(line, "%llu out%n", &ms, &used) != 1 || used == 0)
            continue;
        TracedTelegram telegram{ms, {}};
        const char* at = line + used;
        unsigned byte = 0;
        int taken = 0;
        while (std::sscanf(at, " %x%n", &byte, &taken) == 1) {
            telegram.bytes.push_back(byte);
            at += taken;
        }
        telegrams.push_back(telegram);
    }
    std::fclose(file);
    return telegrams;
}

// The byte phase of every line: from its first byte's LSWRITE (nothing to
// read) to the LSWRITE of the reply read after it (one byte to read), in
// the trace of the transfer's span.
double BytePhaseMs(const std::vector<TracedTelegram>& telegrams, uint64_t startMs, uint64_t endMs)
{
    double total = 0;
    bool inPhase = false;
    uint64_t phaseStart = 0;
    for (const TracedTelegram& telegram : telegrams) {
        if (telegram.ms < startMs || telegram.ms > endMs || telegram.bytes.size() < 5 ||
            telegram.bytes[1] != nxtdriver::kOpLsWrite)
            continue;
        const unsigned receiveLength = telegram.bytes[4];
        if (receiveLength == 0 && !inPhase) {
            inPhase = true;
            phaseStart = telegram.ms;
        } else if (receiveLength == 1 && inPhase) {
            inPhase = false;
            total += double(telegram.ms - phaseStart);
        }
    }
    return total;
}

RunFigures RunUpgrade(const RunSetup& setup)
{
    nxtdriver::UseVirtualClock(setup.virtualClock);
    nxtdriver::SimScenario scenario;
    scenario.brick.timings.usbRoundTripMs = setup.roundTripMs;
    scenario.brick.timings.busMicrosecondsPerByte = kBusMicrosecondsPerByte;
    scenario.brick.firmwareMinor = setup.firmwareMinor;
    scenario.device.id = g_deviceTypes[0].id;
    scenario.device.bootloaderWindowMs = 0;
    scenario.device.minByteSpacingMs = setup.byteSpacingMs;
    nxtdriver::InstallSimulation(scenario);
    BuildImage(setup.lines);
    char tracePath[] = "/tmp/bench_upgrade_trace_XXXXXX";
    if (setup.countTelegrams) {
        const int fd = mkstemp(tracePath);
        if (fd >= 0)
            close(fd);
        nxtdriver::SetTraceFile(tracePath);
    }

    TransferSpan span;
    nxtdriver::SetSleepObserver([&span](unsigned ms) {
        if (ms == kVerifyDelayMs && span.endMs == 0)
            MarkEnd(span);
    });
    LastStatus status;
    wxLog* previous = wxLog::SetActiveTarget(&status);

    SilentUi ui(span);
    const long residentStart = ResidentKb();
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t clockStart = nxtdriver::NowMs();
    const double cpuStart = CpuSeconds();
    UpgradeResult result;
    bool complete = false;
    if (setup.pace == BenchPace::Original) {
        TransferSpan unused;
        SilentProgress search(unused);
        complete = ConnectOnDemand() &&
                   SearchForDevice(search, kUpgradeSearchMessage, MatchesSelectedDeviceId).outcome ==
                       SearchOutcome::Detected &&
                   OriginalTransfer(span);
    } else {
        result = UpgradeDevice(ui, LinkPaceOf(setup.pace));
        complete = status.last.StartsWith("Firmware Upgrade complete.");
    }
    const double cpu = CpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double clockSeconds = double(nxtdriver::NowMs() - clockStart) / 1000.0;

    RunFigures figures;
    figures.growthKb = ResidentKb() - residentStart;
    figures.upgradeSeconds = setup.virtualClock ? clockSeconds : wall;
    figures.msPerLine = double(span.endMs - span.startMs) / setup.lines;
    figures.cpuUsPerLine = (span.cpuEnd - span.cpuStart) * 1e6 / setup.lines;
    figures.cpuShare = cpu / figures.upgradeSeconds;
    figures.telegramsPerLine = double(span.endTelegrams - span.startTelegrams) / setup.lines;
    figures.pacedDownAtSet = result.pacedDownAtSet;
    figures.retries = result.retriesTotal;
    if (setup.countTelegrams) {
        const std::vector<std::vector<uint8_t>> logged = nxtdriver::SimulatedBrick()->Telegrams();
        const size_t end = span.startLogged + (span.endTelegrams - span.startTelegrams);
        int polls = 0;
        for (size_t i = span.startLogged; i < end && i < logged.size(); ++i)
            polls += logged[i].size() >= 2 && logged[i][1] == nxtdriver::kOpLsGetStatus;
        figures.pollsPerLine = double(polls) / setup.lines;
        nxtdriver::SetTraceFile(nullptr);
        figures.bytePhaseMsPerLine = BytePhaseMs(ReadTrace(tracePath), span.startMs, span.endMs) / setup.lines;
        std::remove(tracePath);
    }
    const bool imageWritten = nxtdriver::SimulatedDevice()->Memory() == ImageMemory();
    figures.good = complete && imageWritten && span.endMs != 0;

    wxLog::SetActiveTarget(previous);
    nxtdriver::SetSleepObserver({});
    DropNxtConnection();
    nxtdriver::RemoveSimulation();
    nxtdriver::UseVirtualClock(false);

    if (!complete)
        std::fprintf(stderr, "%d lines at the %s pace did not complete: %s\n", setup.lines, PaceName(setup.pace),
                     static_cast<const char*>(status.last.utf8_str()));
    else if (!imageWritten)
        std::fprintf(stderr, "%d lines at the %s pace: the device memory differs from the image\n", setup.lines,
                     PaceName(setup.pace));
    return figures;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Min(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

wxString PacedDown(const RunFigures& run)
{
    return run.pacedDownAtSet < 0 ? wxString("never paced down")
                                  : wxString::Format("paced down at set %d", run.pacedDownAtSet);
}

// One figure of a table, formatted to be printed as a column.
template <typename... Values>
std::string Cell(const char* format, Values... values)
{
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

wxString Minutes(double seconds)
{
    const int whole = static_cast<int>(seconds + 0.5);
    return wxString::Format("%d:%02d", whole / 60, whole % 60);
}

// The simulated channel's floor for the byte phase of a 16-byte line: 22
// bus writes of address and byte, each its transaction's steps and bus time,
// and one round trip for the poll that sees it done.
double ChannelFloorMs(unsigned roundTripMs)
{
    const nxtdriver::SimTimings timings;
    const double busMs = double((2 * kBusMicrosecondsPerByte + 999) / 1000);
    return 22 * (timings.transactionStartMs + busMs + timings.transactionDoneMs + roundTripMs);
}

bool Check(bool holds, const char* what)
{
    if (!holds)
        std::printf("Target missed: %s\n", what);
    return holds;
}

}  // namespace

int main()
{
    wxLog::SetLogLevel(wxLOG_Info);
    g_deviceTypes[0] = DeviceType{'T', "ThermoLink T1", 0x02, 0x42, 0xFC, {0x3F, 0xC0}, 4, {}};
    ChooseDeviceType(0);
    g_hexFileName = "bench.hex";
    bool good = true;

    // The largest run goes first, so that its growth is measured from a
    // process that has not grown for another run before.
    RunSetup largestSetup;
    largestSetup.lines = kLargestLines;
    const RunFigures largest = RunUpgrade(largestSetup);
    good = good && largest.good;

    // [round trip][image][pace], each round in turn.
    constexpr size_t kTrips = std::size(kRoundTrips);
    constexpr size_t kImages = std::size(kImageLines);
    RunFigures whole[kTrips][kImages][kPaceCount];
    std::vector<double> cpuPerLine[kPaceCount];
    std::vector<double> cpuShare[kPaceCount];
    for (int round = 0; round < kRounds; ++round) {
        for (size_t trip = 0; trip < kTrips; ++trip) {
            for (size_t image = 0; image < kImages; ++image) {
                for (size_t pace = 0; pace < kPaceCount; ++pace) {
                    RunSetup setup;
                    setup.lines = kImageLines[image];
                    setup.pace = kPaces[pace];
                    setup.roundTripMs = kRoundTrips[trip];
                    setup.countTelegrams = round == 0 && setup.lines == kCountedLines;
                    RunFigures run = RunUpgrade(setup);
                    good = good && run.good;
                    if (round > 0 && setup.lines == kCountedLines) {
                        // The counts of the first round stay.
                        const RunFigures& counted = whole[trip][image][pace];
                        run.pollsPerLine = counted.pollsPerLine;
                        run.bytePhaseMsPerLine = counted.bytePhaseMsPerLine;
                    }
                    whole[trip][image][pace] = run;
                    if (trip == 0 && setup.lines == kCpuLines) {
                        cpuPerLine[pace].push_back(run.cpuUsPerLine);
                        cpuShare[pace].push_back(run.cpuUsPerLine / 1000.0 / run.msPerLine);
                    }
                }
            }
        }
    }

    constexpr size_t kSlowCases = std::size(kSlowByteSpacingsMs);
    constexpr size_t kFirmwares = std::size(kFirmwareMinors);
    RunFigures slow[kSlowCases][kFirmwares][2];
    RunFigures real[2];
    for (size_t spacing = 0; spacing < kSlowCases; ++spacing) {
        for (size_t firmware = 0; firmware < kFirmwares; ++firmware) {
            for (size_t pace = 0; pace < 2; ++pace) {
                RunSetup setup;
                setup.pace = kPaces[pace + 1];
                setup.byteSpacingMs = kSlowByteSpacingsMs[spacing];
                setup.firmwareMinor = kFirmwareMinors[firmware];
                slow[spacing][firmware][pace] = RunUpgrade(setup);
                good = good && slow[spacing][firmware][pace].good;
            }
        }
    }
    for (size_t pace = 0; pace < 2; ++pace) {
        RunSetup setup;
        setup.lines = kRealClockLines;
        setup.pace = kPaces[pace + 1];
        setup.virtualClock = false;
        real[pace] = RunUpgrade(setup);
        good = good && real[pace].good;
    }

    const size_t cpuImage = 1;  // kCpuLines in kImageLines
    const RunFigures& original = whole[0][cpuImage][0];
    const RunFigures& standard = whole[0][cpuImage][1];
    const RunFigures& fast = whole[0][cpuImage][2];
    const RunFigures& fastCounted = whole[0][0][2];
    const double worstShare = std::max(Median(cpuShare[1]), Median(cpuShare[2]));
    // A data line of 16 bytes is 22 bus writes of address and byte, then the
    // reply read: address, the address again for the read, one byte. Nine
    // bits a byte on the bus.
    const double busPerLineMs = (22 * 2 + 3) * 9 / kBusBitsPerSecond * 1000.0;

    std::printf("Simulated brick: USB round trip %u ms (and %u ms), channel steps of 1 ms, bus %.1f ms per byte;\n"
                "the bootloader programs 4 ms per word. Virtual clock, %d rounds. Lines of 16 data bytes.\n\n",
                kRoundTrips[0], kRoundTrips[1], kBusMicrosecondsPerByte / 1000.0, kRounds);

    std::printf("Per line, the transfer alone (m:ss for whole upgrades, search to checksum):\n");
    std::printf("  round trip  lines   %-26s  %-26s  %-26s\n", "original", "standard", "fast (default)");
    for (size_t trip = 0; trip < kTrips; ++trip)
        for (size_t image = 0; image < kImages; ++image) {
            std::printf("  %7u ms  %5d", kRoundTrips[trip], kImageLines[image]);
            for (size_t pace = 0; pace < kPaceCount; ++pace) {
                const RunFigures& run = whole[trip][image][pace];
                std::printf("   %-26s", Cell("%.1f ms, %s", run.msPerLine,
                                             static_cast<const char*>(Minutes(run.upgradeSeconds).utf8_str()))
                                            .c_str());
            }
            std::printf("\n");
        }

    std::printf("\nPer line of a %d-line image:\n", kCountedLines);
    for (size_t trip = 0; trip < kTrips; ++trip) {
        const double floor = ChannelFloorMs(kRoundTrips[trip]);
        for (size_t pace = 0; pace < kPaceCount; ++pace) {
            const RunFigures& run = whole[trip][0][pace];
            std::printf("  %7u ms  %-9s %6.1f telegrams, %5.1f status polls, byte phase %6.1f ms = %.2f x the "
                        "channel floor (%.0f ms)\n",
                        kRoundTrips[trip], PaceName(kPaces[pace]), run.telegramsPerLine, run.pollsPerLine,
                        run.bytePhaseMsPerLine, run.bytePhaseMsPerLine / floor, floor);
        }
    }

    std::printf("\nCPU per line of a %d-line image at %u ms:\n", kCpuLines, kRoundTrips[0]);
    for (size_t pace = 1; pace < kPaceCount; ++pace)
        std::printf("  %-9s min / median %s, %s of the protocol time (target under %.0f %%)\n",
                    PaceName(kPaces[pace]),
                    Cell("%.1f / %.1f us", Min(cpuPerLine[pace]), Median(cpuPerLine[pace])).c_str(),
                    Cell("%.4f %%", Median(cpuShare[pace]) * 100.0).c_str(), kTargetOverhead * 100.0);
    std::printf("  bus time alone %.1f ms a line (47 bytes at 9600 bit/s)\n", busPerLineMs);

    for (size_t spacing = 0; spacing < kSlowCases; ++spacing)
        for (size_t firmware = 0; firmware < kFirmwares; ++firmware) {
            std::printf("\nA bootloader that needs %u ms per byte, firmware 1.%u, %d lines:\n",
                        kSlowByteSpacingsMs[spacing], kFirmwareMinors[firmware], kCpuLines);
            for (size_t pace = 0; pace < 2; ++pace) {
                const RunFigures& run = slow[spacing][firmware][pace];
                std::printf("  %-8s  %6.1f ms per line, %s, resends: %d, device memory %s\n",
                            PaceName(kPaces[pace + 1]), run.msPerLine,
                            static_cast<const char*>(PacedDown(run).utf8_str()), run.retries,
                            run.good ? "equal to the image" : "NOT equal to the image");
            }
        }

    std::printf("\nUpgrade of %d lines, real clock:\n", kRealClockLines);
    for (size_t pace = 0; pace < 2; ++pace)
        std::printf("  %-8s  wall %.3f s, CPU %.2f %% of it (the simulated brick's included)\n",
                    PaceName(kPaces[pace + 1]), real[pace].upgradeSeconds, real[pace].cpuShare * 100.0);

    std::printf("\nUpgrade of %d lines, fast pace: memory growth %.1f MB (target under %ld MB)\n\n", kLargestLines,
                largest.growthKb / 1024.0, kTargetGrowthKb / 1024);

    const double floorRatio = fastCounted.bytePhaseMsPerLine / ChannelFloorMs(kRoundTrips[0]);
    const double standardRatio = standard.msPerLine / original.msPerLine;
    const double drift = fast.msPerLine / kEarlierFastMsPerLine - 1.0;
    std::printf("Targets at %u ms round trip: fast %.1f ms a line (at most %.0f), byte phase %.2f x the floor (at most "
                "%.1f), %.1f status polls a line (at most %.0f), %+.1f %% against its earlier %.0f ms (within %.0f %%); "
                "standard %.2f x the original pace (at most %.2f).\n",
                kRoundTrips[0], fast.msPerLine, kTargetFastMsPerLine, floorRatio, kTargetFloorRatio,
                fastCounted.pollsPerLine, kTargetFastPolls, drift * 100.0, kEarlierFastMsPerLine,
                kTargetFastDrift * 100.0, standardRatio, kTargetStandardToOriginal);

    bool held = Check(good, "a run did not end complete with the image in the device");
    held = Check(fast.msPerLine <= kTargetFastMsPerLine, "fast pace per line") && held;
    held = Check(floorRatio <= kTargetFloorRatio, "fast pace's byte phase against the channel floor") && held;
    held = Check(fastCounted.pollsPerLine <= kTargetFastPolls, "fast pace's status polls per line") && held;
    held = Check(drift <= kTargetFastDrift, "fast pace against its earlier time") && held;
    held = Check(standardRatio <= kTargetStandardToOriginal, "standard pace against the original pace") && held;
    held = Check(worstShare < kTargetOverhead, "CPU share of the protocol time") && held;
    held = Check(largest.growthKb < kTargetGrowthKb, "memory growth of the largest upgrade") && held;
    return held ? 0 : 1;
}
