// Any bytes as zandrel.cfg: the table is read, walked as the selection list
// and the lookup by id walk it, and the status page is built for every row
// those walks reach. The reader must take anything without crashing, keep
// its end marker, and a type's name must never become markup on the page.
#include "app/device_types.h"
#include "app/state.h"
#include "app/status_page.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

// The reader takes a path, so every input goes into one file, in /dev/shm
// (memory, no disk traffic) where there is one, else in /tmp. The file is
// unlinked at once and reached through /proc/self/fd: libFuzzer ends a run
// without exit handlers, and a crash would leave it behind too.
int ConfigFd()
{
    static const int fd = [] {
        for (const char* folder : {"/dev/shm", "/tmp"}) {
            std::string name = std::string(folder) + "/qb-fuzz-zandrel-XXXXXX";
            const int made = mkstemp(name.data());
            if (made == -1)
                continue;
            unlink(name.c_str());
            return made;
        }
        Require(false, "a temporary file can be made in /dev/shm or /tmp");
        return -1;
    }();
    return fd;
}

const std::string& ConfigPath()
{
    static const std::string path = "/proc/self/fd/" + std::to_string(ConfigFd());
    return path;
}

void WriteConfig(const uint8_t* data, size_t size)
{
    const int fd = ConfigFd();
    Require(ftruncate(fd, 0) == 0, "the temporary config can be emptied");
    size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        Require(n > 0, "the whole input is written");
        written += static_cast<size_t>(n);
    }
}

void CheckStatusPage(int32_t index)
{
    const wxString page = BuildStatusPage("/home/user/firmware.hex", g_deviceTypes, index, 1,
                                          "NXT", "Device type selected.");
    Require(page.StartsWith("<html><body>") && page.EndsWith("</body></html>"),
            "the status page is one whole HTML page");
    if (index < 0)
        return;
    const wxString shown = EscapeHtml(g_deviceTypes[index].name);
    Require(shown.find_first_of("<>\"") == wxString::npos, "a type name cannot open or close markup");
    Require(page.Contains(shown), "the status page shows the type's name");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A desktop session runs in a UTF-8 locale, where names that are not
    // valid UTF-8 take the reader's Latin-1 path.
    std::setlocale(LC_ALL, "C.UTF-8");
    InstallCountingLog();
    ConfigPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CountingLog& log = InstallCountingLog();
    log.Reset();
    WriteConfig(data, size);

    LoadDeviceTypesFrom(ConfigPath().c_str());
    Require(log.messages == 0 && log.others == 0, "reading the table reports nothing");

    // The selection list stops at the first empty name.
    int listed = 0;
    while (listed < kDeviceTypeRows && !g_deviceTypes[listed].name.empty())
        ++listed;
    Require(listed < kDeviceTypeRows, "the selection list ends inside the table");

    // Check Device's lookup by id stops at the first 0 id.
    int lookedUp = 0;
    while (lookedUp < kDeviceTypeRows && g_deviceTypes[lookedUp].id != 0)
        ++lookedUp;
    Require(lookedUp < kDeviceTypeRows, "the lookup by id ends inside the table");

    for (int i = 0; i < listed; ++i) {
        const DeviceType& row = g_deviceTypes[i];
        Require(row.bootLines != 0 || row.name.EndsWith("----"),
                "a listed type without a boot area is marked in its name");
    }

    CheckStatusPage(-1);
    for (int i = 0; i < std::max(listed, lookedUp); ++i)
        CheckStatusPage(i);
    return 0;
}
