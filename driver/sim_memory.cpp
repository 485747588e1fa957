// What the simulated device's program memory amounts to: the firmware
// checksum its firmware reports, and an Intel HEX dump of it for scripts that
// check an upgrade end to end.
#include "driver/sim_device.h"

#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nxtdriver {

namespace {

// The checksum covers program memory below the area kept for the bootloader.
constexpr uint32_t kChecksummedBytes = 0x3E00;
constexpr uint16_t kChecksumStart = 0x2209;
constexpr uint32_t kDumpRowBytes = 16;

}  // namespace

uint16_t SimFirmwareChecksum(const SimProgramMemory& memory)
{
    // Program words are 14 bits wide; the top two bits read as set, so an
    // erased word is 0xFFFF and counts for nothing.
    uint16_t sum = kChecksumStart;
    for (uint32_t address = 0; address < kChecksummedBytes; address += 2) {
        uint16_t word = static_cast<uint16_t>(((memory[address + 1] | 0xC0) << 8) | memory[address]);
        if (word != 0xFFFF)
            sum = static_cast<uint16_t>(sum + word);
    }
    return sum;
}

namespace {

// The file a dump replaces: `path` itself, or the file its symlinks lead to,
// so that the link stays a link. Empty, with `error` set, when that is not a
// regular file or a name still free: a device, a folder or a pipe is never
// replaced.
std::string DumpTarget(const char* path, std::string& error)
{
    struct stat info;
    if (lstat(path, &info) != 0) {
        if (errno == ENOENT)
            return path;  // a new file
        error = std::strerror(errno);
        return std::string();
    }
    std::string target = path;
    if (S_ISLNK(info.st_mode)) {
        char* resolved = realpath(path, nullptr);
        if (resolved == nullptr) {
            error = "is a symlink that leads to no file";
            return std::string();
        }
        target = resolved;
        std::free(resolved);
        if (stat(target.c_str(), &info) != 0) {
            error = std::strerror(errno);
            return std::string();
        }
    }
    error = NotRegularFileReason(info);
    return error.empty() ? target : std::string();
}

// A new file beside `target` that no one else has: the dump is written there
// and renamed over the target, so a reader never sees half a dump.
std::FILE* CreatePartialFile(const std::string& target, std::string& partial)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        partial = target + ".partial" + (attempt == 0 ? "" : "." + std::to_string(attempt));
        const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::FILE* file = fdopen(fd, "w");
            if (file == nullptr) {
                close(fd);
                std::remove(partial.c_str());
            }
            return file;
        }
        if (errno != EEXIST)
            break;
    }
    return nullptr;
}

bool WriteRows(const SimProgramMemory& memory, const std::vector<std::string>& notes, std::FILE* file)
{
    bool ok = true;
    for (uint32_t row = 0; row < kSimProgramMemorySize && ok; row += kDumpRowBytes) {
        bool erased = true;
        for (uint32_t i = 0; i < kDumpRowBytes; ++i)
            erased = erased && memory[row + i] == 0xFF;
        if (erased)
            continue;

        uint8_t sum = static_cast<uint8_t>(kDumpRowBytes + (row >> 8) + (row & 0xFF));
        ok = std::fprintf(file, ":%02X%04X00", unsigned(kDumpRowBytes), unsigned(row)) > 0;
        for (uint32_t i = 0; i < kDumpRowBytes && ok; ++i) {
            sum = static_cast<uint8_t>(sum + memory[row + i]);
            ok = std::fprintf(file, "%02X", unsigned(memory[row + i])) > 0;
        }
        ok = ok && std::fprintf(file, "%02X\n", unsigned(uint8_t(0x100 - sum))) > 0;
    }
    ok = ok && std::fputs(":00000001FF\n", file) >= 0;
    for (const std::string& note : notes)
        ok = ok && std::fputs("; ", file) >= 0 && std::fputs(note.c_str(), file) >= 0 && std::fputc('\n', file) != EOF;
    return ok;
}

}  // namespace

bool WriteSimMemoryHex(const SimProgramMemory& memory, const char* path, std::string& error,
                       const std::vector<std::string>& notes)
{
    const std::string target = DumpTarget(path, error);
    if (target.empty())
        return false;
    std::string partial;
    std::FILE* file = CreatePartialFile(target, partial);
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = WriteRows(memory, notes, file);
    const bool closed = std::fclose(file) == 0;
    if (written && closed && std::rename(partial.c_str(), target.c_str()) == 0)
        return true;
    error = std::strerror(errno);
    std::remove(partial.c_str());
    return false;
}

}  // namespace nxtdriver
