// Times whole upgrades into the simulated device at the standard and the
// fast pace, run in turn, and measures the memory a 6000-line upgrade (the
// largest image) takes.
//
//   bench_upgrade
//
// The runs go on the virtual clock, against a brick with a real one's
// timings: one USB round trip per telegram (1 ms, and 3 ms for the slow end
// of what USB gives), the channel's steps at its 1 ms tick (2 to start, 1 for
// "done"), 0.9 ms per byte on the bus, and a bootloader that programs 4 ms
// per word. The protocol time per line is the transfer's alone, from its
// first set to the pause before the checksum read; the CPU time beside it is
// the process's over the same stretch, the simulated brick and device
// included, so it is an upper bound. Each round runs every image at both
// paces, one after the other, so that both meet the same machine.
//
// Then a bootloader that needs 8 ms per received byte, at both paces; a
// short upgrade on the real clock at both paces, to show the CPU idle while
// the program waits; and the memory growth of the largest upgrade, from
// before it to its end, with the simulated brick's and device's logs still
// held.
//
// Every run must end complete with the device memory equal to the image.
// Exits 1 when one does not, the fast pace is less than twice as fast per
// line, the CPU reaches 1 % of the protocol time or the growth reaches 10 MB.
#include "app/state.h"
#include "device/command_ui.h"
#include "device/upgrade_device.h"
#include "driver/clock.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"
#include "nxt/nxt_connection.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr double kTargetOverhead = 0.01;
constexpr double kTargetRatio = 2.0;
constexpr long kTargetGrowthKb = 10 * 1024;
constexpr int kRounds = 3;
constexpr int kCpuLines = 1000;  // the image whose figures per line are printed
constexpr int kImageLines[] = {100, kCpuLines, 6000};
constexpr unsigned kRoundTrips[] = {1, 3};
constexpr int kRealClockLines = 10;
// Bootloaders that need this long per received byte. On the simulated
// brick's firmware 1.28 a NACKed byte is lost (the brick's attempts send
// other bytes); the upgrader sees it, sends it again and goes on at the
// standard pace.
constexpr unsigned kSlowByteSpacingsMs[] = {8, 16};
constexpr unsigned kBusMicrosecondsPerByte = 900;
constexpr double kBusBitsPerSecond = 9600.0;
constexpr int kLargestLines = 6000;

const LinkPace kPaces[] = {LinkPace::Standard, LinkPace::Fast};

const char* PaceName(LinkPace pace)
{
    return pace == LinkPace::Fast ? "fast" : "standard";
}

// Where the transfer of one run starts and ends: its first set, and the
// pause before the checksum read.
struct TransferSpan {
    uint64_t startMs = 0;
    uint64_t endMs = 0;
    double cpuStart = 0;
    double cpuEnd = 0;
};

double CpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

class SilentProgress : public ProgressSink {
public:
    explicit SilentProgress(TransferSpan& span) : span_(span) {}
    bool Pulse(const wxString&) override { return true; }
    bool Update(int value, const wxString&) override
    {
        if (value == 0) {
            span_.startMs = nxtdriver::NowMs();
            span_.cpuStart = CpuSeconds();
        }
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
    end.recordType = 1;
    end.checksum = 0xFF;
}

// Erased memory with the image written into it, in sending order.
nxtdriver::SimProgramMemory ImageMemory()
{
    nxtdriver::SimProgramMemory memory;
    memory.fill(0xFF);
    for (int i = 0; i < g_firmwareImage.recordCount; ++i) {
        const HexRecord& record = g_firmwareImage.records[i];
        for (int b = 0; record.recordType == 0 && b < record.byteCount; ++b)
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

struct RunSetup {
    int lines = kCpuLines;
    LinkPace pace = LinkPace::Standard;
    unsigned roundTripMs = 1;
    unsigned byteSpacingMs = 0;
    bool virtualClock = true;
};

struct RunFigures {
    bool good = false;           // complete, with the image in the device
    double upgradeSeconds = 0;   // the whole command: virtual, or wall time on the real clock
    double msPerLine = 0;        // protocol time of the transfer per line
    double cpuUsPerLine = 0;     // CPU time of the transfer per line
    double cpuShare = 0;         // CPU time over the whole command's time
    int pacedDownAtSet = -1;
    int retries = 0;
    long growthKb = 0;           // resident set at the end less at the start
};

RunFigures RunUpgrade(const RunSetup& setup)
{
    nxtdriver::UseVirtualClock(setup.virtualClock);
    nxtdriver::SimScenario scenario;
    scenario.brick.timings.usbRoundTripMs = setup.roundTripMs;
    scenario.brick.timings.busMicrosecondsPerByte = kBusMicrosecondsPerByte;
    scenario.device.id = g_deviceTypes[0].id;
    scenario.device.bootloaderWindowMs = 0;
    scenario.device.minByteSpacingMs = setup.byteSpacingMs;
    nxtdriver::InstallSimulation(scenario);
    BuildImage(setup.lines);

    TransferSpan span;
    nxtdriver::SetSleepObserver([&span](unsigned ms) {
        if (ms == kVerifyDelayMs && span.endMs == 0) {
            span.endMs = nxtdriver::NowMs();
            span.cpuEnd = CpuSeconds();
        }
    });
    LastStatus status;
    wxLog* previous = wxLog::SetActiveTarget(&status);

    SilentUi ui(span);
    const long residentStart = ResidentKb();
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t clockStart = nxtdriver::NowMs();
    const double cpuStart = CpuSeconds();
    const UpgradeResult result = UpgradeDevice(ui, setup.pace);
    const double cpu = CpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double clockSeconds = double(nxtdriver::NowMs() - clockStart) / 1000.0;

    RunFigures figures;
    figures.growthKb = ResidentKb() - residentStart;
    figures.upgradeSeconds = setup.virtualClock ? clockSeconds : wall;
    figures.msPerLine = double(span.endMs - span.startMs) / setup.lines;
    figures.cpuUsPerLine = (span.cpuEnd - span.cpuStart) * 1e6 / setup.lines;
    figures.cpuShare = cpu / figures.upgradeSeconds;
    figures.pacedDownAtSet = result.pacedDownAtSet;
    figures.retries = result.retriesTotal;
    const bool complete = status.last.StartsWith("Firmware Upgrade complete.");
    const bool imageWritten = nxtdriver::SimulatedDevice()->Memory() == ImageMemory();
    figures.good = complete && imageWritten && span.endMs != 0;

    wxLog::SetActiveTarget(previous);
    nxtdriver::SetSleepObserver({});
    CloseNXT(g_nxtConnection);
    delete g_nxtConnection;
    g_nxtConnection = nullptr;
    g_nxtConnected = 0;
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

}  // namespace

int main()
{
    wxLog::SetLogLevel(wxLOG_Info);
    g_deviceTypes[0] = DeviceType{'T', "ThermoLink T1", 0x02, 0x42, 0xFC, {0x3F, 0xC0}, 4, {}};
    g_selectedDeviceType = 0;
    g_selectedDeviceId = 'T';
    g_bootloaderAddress = 0xFC;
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
    RunFigures whole[kTrips][kImages][2];
    std::vector<double> cpuPerLine[2];
    std::vector<double> cpuShare[2];
    for (int round = 0; round < kRounds; ++round) {
        for (size_t trip = 0; trip < kTrips; ++trip) {
            for (size_t image = 0; image < kImages; ++image) {
                for (size_t pace = 0; pace < 2; ++pace) {
                    RunSetup setup;
                    setup.lines = kImageLines[image];
                    setup.pace = kPaces[pace];
                    setup.roundTripMs = kRoundTrips[trip];
                    const RunFigures run = RunUpgrade(setup);
                    good = good && run.good;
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
    RunFigures slow[kSlowCases][2];
    RunFigures real[2];
    for (size_t spacing = 0; spacing < kSlowCases; ++spacing) {
        for (size_t pace = 0; pace < 2; ++pace) {
            RunSetup setup;
            setup.pace = kPaces[pace];
            setup.byteSpacingMs = kSlowByteSpacingsMs[spacing];
            slow[spacing][pace] = RunUpgrade(setup);
            good = good && slow[spacing][pace].good;
        }
    }
    for (size_t pace = 0; pace < 2; ++pace) {
        RunSetup setup;
        setup.lines = kRealClockLines;
        setup.pace = kPaces[pace];
        setup.virtualClock = false;
        real[pace] = RunUpgrade(setup);
        good = good && real[pace].good;
    }

    const size_t cpuImage = 1;  // kCpuLines in kImageLines
    const RunFigures& standard = whole[0][cpuImage][0];
    const RunFigures& fast = whole[0][cpuImage][1];
    const double ratio = standard.msPerLine / fast.msPerLine;
    const double worstShare = std::max(Median(cpuShare[0]), Median(cpuShare[1]));
    // A data line of 16 bytes is 22 bus writes of address and byte, then the
    // reply read: address, the address again for the read, one byte. Nine
    // bits a byte on the bus.
    const double busPerLineMs = (22 * 2 + 3) * 9 / kBusBitsPerSecond * 1000.0;

    std::printf("Simulated brick: USB round trip %u ms (%u ms for the slow column), channel steps of 1 ms,\n"
                "bus %.1f ms per byte; the bootloader programs 4 ms per word. Virtual clock, %d rounds.\n\n",
                kRoundTrips[0], kRoundTrips[1], kBusMicrosecondsPerByte / 1000.0, kRounds);

    std::printf("Per line of a %d-line image (16 data bytes), the transfer alone:\n", kCpuLines);
    std::printf("                         %-16s  %s\n", "standard", "fast");
    std::printf("  protocol time          %-16s  %-16s  fast is %.2f times faster (target %.0f)\n",
                Cell("%.1f ms", standard.msPerLine).c_str(), Cell("%.1f ms", fast.msPerLine).c_str(), ratio,
                kTargetRatio);
    std::printf("  CPU, min / median      %-16s  %s\n",
                Cell("%.1f / %.1f us", Min(cpuPerLine[0]), Median(cpuPerLine[0])).c_str(),
                Cell("%.1f / %.1f us", Min(cpuPerLine[1]), Median(cpuPerLine[1])).c_str());
    std::printf("  CPU / protocol time    %-16s  %-16s  (medians; target under %.0f %%)\n",
                Cell("%.4f %%", Median(cpuShare[0]) * 100.0).c_str(),
                Cell("%.4f %%", Median(cpuShare[1]) * 100.0).c_str(), kTargetOverhead * 100.0);
    std::printf("  bus time alone         %-16s  %-16s  (47 bytes at 9600 bit/s)\n\n",
                Cell("%.1f ms", busPerLineMs).c_str(), "");

    std::printf("Whole upgrades, search to checksum (m:ss):\n");
    std::printf("  lines   round trip   standard       fast\n");
    for (size_t trip = 0; trip < kTrips; ++trip)
        for (size_t image = 0; image < kImages; ++image)
            std::printf("  %5d   %7u ms   %8s   %8s\n", kImageLines[image], kRoundTrips[trip],
                        static_cast<const char*>(Minutes(whole[trip][image][0].upgradeSeconds).utf8_str()),
                        static_cast<const char*>(Minutes(whole[trip][image][1].upgradeSeconds).utf8_str()));

    for (size_t spacing = 0; spacing < kSlowCases; ++spacing) {
        std::printf("\nA bootloader that needs %u ms per byte, %d lines:\n", kSlowByteSpacingsMs[spacing], kCpuLines);
        for (size_t pace = 0; pace < 2; ++pace) {
            const RunFigures& run = slow[spacing][pace];
            std::printf("  %-8s  %6.1f ms per line, %s, resends: %d, device memory %s\n", PaceName(kPaces[pace]),
                        run.msPerLine, static_cast<const char*>(PacedDown(run).utf8_str()), run.retries,
                        run.good ? "equal to the image" : "NOT equal to the image");
        }
    }

    std::printf("\nUpgrade of %d lines, real clock:\n", kRealClockLines);
    for (size_t pace = 0; pace < 2; ++pace)
        std::printf("  %-8s  wall %.3f s, CPU %.2f %% of it (the simulated brick's included)\n",
                    PaceName(kPaces[pace]), real[pace].upgradeSeconds, real[pace].cpuShare * 100.0);

    std::printf("\nUpgrade of %d lines, standard pace: memory growth %.1f MB (target under %ld MB)\n", kLargestLines,
                largest.growthKb / 1024.0, kTargetGrowthKb / 1024);

    if (!good)
        std::printf("\nA run did not end complete with the image in the device.\n");
    return good && ratio >= kTargetRatio && worstShare < kTargetOverhead && largest.growthKb < kTargetGrowthKb ? 0
                                                                                                                : 1;
}
