// Times a whole upgrade of a 1000-line image into the simulated device on
// the virtual clock, and a short upgrade on the real clock, and measures
// the memory a 6000-line upgrade (the largest image) takes.
//
//   bench_upgrade
//
// The virtual run gives the time the protocol costs (its fixed sleeps and
// the simulated bus and USB time) beside the CPU time the process spent on
// it, the simulated brick and device included, so the overhead figure is an
// upper bound. The real-clock run shows that the CPU is idle while the
// program sleeps. The memory figure is the growth of the resident set from
// before the largest upgrade to its end, with the simulated brick's and
// device's logs still held. Exits 1 when a run fails, the overhead reaches
// 1 % or the growth reaches 10 MB.
#include "app/state.h"
#include "device/command_ui.h"
#include "device/upgrade_device.h"
#include "driver/clock.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"
#include "nxt/nxt_connection.h"

#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

constexpr double kTargetOverhead = 0.01;
constexpr int kBenchLines = 1000;
constexpr int kLargestLines = 6000;
constexpr long kTargetGrowthKb = 10 * 1024;
constexpr int kRealClockLines = 10;
constexpr double kBusBitsPerSecond = 9600.0;

class SilentProgress : public ProgressSink {
public:
    bool Pulse(const wxString&) override { return true; }
    bool Update(int, const wxString&) override { return true; }
};

class SilentUi : public DeviceCommandUi {
public:
    std::unique_ptr<ProgressSink> OpenProgress(const wxString&, const wxString&, int) override
    {
        return std::make_unique<SilentProgress>();
    }
    void RefreshPanel(const wxString&) override {}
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
        // Wrapped into the device's 16 KB, as every line must land somewhere.
        record.address = (i * 16) & 0x3FFF;
        for (int b = 0; b < 16; ++b)
            record.data[b] = static_cast<int16_t>((i * 7 + b * 13) & 0x3F);
        record.checksum = static_cast<int16_t>(HexRecordChecksum(record));
    }
    HexRecord& end = g_firmwareImage.records[lines - 1];
    end = HexRecord{};
    end.recordType = 1;
    end.checksum = 0xFF;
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

double CpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct RunFigures {
    bool completed;
    double protocolSeconds;  // virtual: what the clock advanced; real: wall time
    double cpuSeconds;
    uint64_t sleptMs;
    long growthKb;  // resident set at the end less at the start
};

RunFigures RunUpgrade(int lines, bool virtualClock)
{
    nxtdriver::UseVirtualClock(virtualClock);
    nxtdriver::SimScenario scenario;
    scenario.device.id = g_deviceTypes[0].id;
    scenario.device.bootloaderWindowMs = 0;
    nxtdriver::InstallSimulation(scenario);
    BuildImage(lines);

    uint64_t slept = 0;
    nxtdriver::SetSleepObserver([&slept](unsigned ms) { slept += ms; });
    LastStatus status;
    wxLog* previous = wxLog::SetActiveTarget(&status);

    SilentUi ui;
    const long residentStart = ResidentKb();
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t clockStart = nxtdriver::NowMs();
    const double cpuStart = CpuSeconds();
    UpgradeDevice(ui);
    const double cpu = CpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double virtualSeconds = double(nxtdriver::NowMs() - clockStart) / 1000.0;
    const long growth = ResidentKb() - residentStart;

    wxLog::SetActiveTarget(previous);
    nxtdriver::SetSleepObserver({});
    CloseNXT(g_nxtConnection);
    delete g_nxtConnection;
    g_nxtConnection = nullptr;
    g_nxtConnected = 0;
    nxtdriver::RemoveSimulation();
    nxtdriver::UseVirtualClock(false);

    const bool completed = status.last.StartsWith("Firmware Upgrade complete.");
    if (!completed)
        std::fprintf(stderr, "upgrade did not complete: %s\n", static_cast<const char*>(status.last.utf8_str()));
    return {completed, virtualClock ? virtualSeconds : wall, cpu, slept, growth};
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

    // The largest run goes first, so that its growth is measured from a
    // process that has not grown for another run before.
    const RunFigures largest = RunUpgrade(kLargestLines, true);
    const RunFigures big = RunUpgrade(kBenchLines, true);
    const RunFigures small = RunUpgrade(kRealClockLines, false);
    if (!big.completed || !small.completed || !largest.completed)
        return 1;

    // The search, the 2000 ms wait and the checksum read are paid once; the
    // per-line figure counts the sleeps of the whole run over its lines.
    const double overhead = big.cpuSeconds / big.protocolSeconds;
    const double sleepPerLineMs = double(big.sleptMs) / kBenchLines;
    // A data line of 16 bytes is 21 bus writes of address and byte plus one
    // reply read of address and byte, 9 bits per byte on the bus.
    const double busPerLineMs = (21 * 2 + 2) * 9 / kBusBitsPerSecond * 1000.0;

    std::printf("upgrade of %d lines, virtual clock:\n", kBenchLines);
    std::printf("  protocol time (virtual)  %10.1f s\n", big.protocolSeconds);
    std::printf("  CPU time of the process  %10.3f s\n", big.cpuSeconds);
    std::printf("  CPU / protocol           %10.4f %%  (target under %.0f %%)\n", overhead * 100.0,
                kTargetOverhead * 100.0);
    std::printf("  fixed sleeps per line    %10.1f ms\n", sleepPerLineMs);
    std::printf("  bus limit per line       %10.1f ms  (9600 bit/s)\n", busPerLineMs);
    std::printf("upgrade of %d lines, real clock:\n", kRealClockLines);
    std::printf("  wall time                %10.3f s\n", small.protocolSeconds);
    std::printf("  CPU time of the process  %10.4f s  (%.2f %% of wall)\n", small.cpuSeconds,
                small.cpuSeconds / small.protocolSeconds * 100.0);
    std::printf("upgrade of %d lines, virtual clock:\n", kLargestLines);
    std::printf("  protocol time (virtual)  %10.1f s\n", largest.protocolSeconds);
    std::printf("  memory growth            %10.1f MB  (target under %ld MB)\n", largest.growthKb / 1024.0,
                kTargetGrowthKb / 1024);
    return overhead < kTargetOverhead && largest.growthKb < kTargetGrowthKb ? 0 : 1;
}
