// The program-memory dump named by NXT_SIM_MEMORY, read back and compared
// with the device's memory.
#include "tests/sim/sim_bus.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace nxtdriver;
using namespace simtest;

namespace {

// Reads an Intel HEX dump strictly: every line checked, only 16-byte data
// records and one final end-of-file record. Fails the test on anything else.
struct Dump {
    // Bytes that no record covers read 0xFF here, so the whole array can be compared with a
    // device's memory.
    SimProgramMemory memory;
    // Record addresses in file order, repeats kept, so comparing the list also checks the order of
    // the rows.
    std::vector<uint16_t> rows;
};

// The checks are EXPECT ones because gtest's ASSERT macros work only in functions returning void.
// A failed check is therefore recorded and reading goes on.
Dump ReadDump(const std::string& path)
{
    Dump dump;
    dump.memory.fill(0xFF);
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    bool ended = false;
    while (std::getline(in, line)) {
        EXPECT_FALSE(ended) << "line after end of file: " << line;
        EXPECT_EQ(line[0], ':') << line;
        std::vector<uint8_t> bytes;
        // Starts after the colon and takes two digits at a time, so "3E" becomes 0x3E. The
        // checksum lands in `bytes` as its last element.
        for (size_t i = 1; i + 1 < line.size(); i += 2)
            bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
        uint8_t sum = 0;
        for (uint8_t byte : bytes)
            sum = uint8_t(sum + byte);
        // The checksum byte is part of the sum, so an intact record adds up to 0 modulo 256.
        EXPECT_EQ(sum, 0) << line;
        // Has to come before the length check: this record is 11 characters long, a data record
        // 43.
        if (line == ":00000001FF") {
            ended = true;
            continue;
        }
        // 11 is the colon plus two digits of count, four of address, two of type and two of
        // checksum; 32 is the digits of 16 data bytes.
        EXPECT_EQ(line.size(), 11u + 32u) << line;
        EXPECT_EQ(bytes[0], 16) << line;
        EXPECT_EQ(bytes[3], 0) << line;
        uint16_t address = uint16_t(bytes[1] << 8 | bytes[2]);
        EXPECT_EQ(address % 16, 0) << line;
        dump.rows.push_back(address);
        // `address + i` is computed as int, so it cannot wrap at 0x10000 and the bound keeps every
        // write inside the array.
        for (int i = 0; i < 16 && address + i < int(kSimProgramMemorySize); ++i)
            dump.memory[address + i] = bytes[4 + i];
    }
    EXPECT_TRUE(ended) << "no end-of-file record";
    return dump;
}

class SimMemoryDump : public ::testing::Test {
protected:
    // Runs before the test body, so the variable is already set when a test builds its device.
    void SetUp() override { setenv("NXT_SIM_MEMORY", path_.c_str(), 1); }
    void TearDown() override { unsetenv("NXT_SIM_MEMORY"); }
    bool DumpExists() const { return std::ifstream(path_).good(); }

    TemporaryFolder folder_;
    // Initialised from `folder_`, so it must stay declared after it: members are built in
    // declaration order.
    const std::string path_ = folder_.PathOf("memory.hex");
};

}  // namespace

TEST_F(SimMemoryDump, WrittenWhenTheBootloaderEndsAndMatchesMemory)
{
    SimDeviceSettings settings;
    settings.programMsPerWord = 0;
    SimDevice device(settings);

    std::vector<uint8_t> row(16);
    for (int i = 0; i < 16; ++i)
        row[i] = uint8_t(0x10 + i);
    ASSERT_EQ(SendLine(device, 0, HexLine(0x0000, 0x00, {0x8A, 0x01})), kSimReplyReady);
    ASSERT_EQ(SendLine(device, 0, HexLine(0x0128, 0x00, row)), kSimReplyReady);  // spans two rows
    ASSERT_EQ(SendLine(device, 0, HexLine(0x3FF0, 0x00, {0xFF, 0x00})), kSimReplyReady);
    EXPECT_FALSE(DumpExists());

    ASSERT_EQ(SendLine(device, 0, ":00000001FF"), kSimReplyReady);
    ASSERT_TRUE(DumpExists());
    Dump dump = ReadDump(path_);
    EXPECT_TRUE(dump.memory == device.Memory());
    // Only rows holding data are listed. The 16 bytes from 0x0128 end at 0x0137 and so touch rows
    // 0x0120 and 0x0130.
    EXPECT_EQ(dump.rows, (std::vector<uint16_t>{0x0000, 0x0120, 0x0130, 0x3FF0}));
    EXPECT_FALSE(std::ifstream(path_ + ".partial").good());  // renamed into place
}

// After the end-of-file record the dump says what reached no program
// memory: lines beyond it, lines into the bootloader's code.
TEST_F(SimMemoryDump, EndsWithWhatWentOutsideProgramMemory)
{
    SimDeviceSettings settings;
    settings.programMsPerWord = 0;
    settings.bootloaderProtected = false;
    SimDevice device(settings);
    ASSERT_EQ(SendLine(device, 0, HexLine(0x4200, 0x00, {0x01})), kSimReplyReady);
    ASSERT_EQ(SendLine(device, 0, HexLine(0x400E, 0x00, {0x72, 0x3F})), kSimReplyReady);
    ASSERT_EQ(SendLine(device, 0, HexLine(0x3E00, 0x00, {0x01})), kSimReplyReady);
    ASSERT_EQ(SendLine(device, 0, ":00000001FF"), kSimReplyReady);
    std::ifstream in(path_);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared as text because ReadDump rejects anything after the end-of-file record. The two
    // outside lines are 0x4200 and 0x400E. The checksum: 0x10 + 0x3E + 0x01 + 15 * 0xFF is 0xF40,
    // and 0x40 + 0xC0 gives 0 in the low byte.
    EXPECT_EQ(text, ":10" "3E00" "00" "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF" "C0\n"
                    ":00000001FF\n"
                    "; lines outside program memory: 2\n"
                    "; lines into the bootloader's code: 1\n"
                    "; bootloader overwritten\n");
}

TEST_F(SimMemoryDump, WrittenOnDestructionAndWhenTheWindowRunsOut)
{
    {
        // No end-of-file record is sent in this block, so the dump found after it comes from the
        // device's destruction.
        SimDeviceSettings settings;
        settings.programMsPerWord = 0;
        SimDevice device(settings);
        ASSERT_EQ(SendLine(device, 0, HexLine(0x0200, 0x00, {0x01, 0x02})), kSimReplyReady);
        EXPECT_FALSE(DumpExists());
    }
    ASSERT_TRUE(DumpExists());
    Dump dump = ReadDump(path_);
    EXPECT_EQ(dump.rows, std::vector<uint16_t>{0x0200});
    EXPECT_EQ(dump.memory[0x200], 0x01);
    EXPECT_EQ(dump.memory[0x201], 0x02);

    // Clears the first device's dump, so that a file found below must come from the second one.
    std::remove(path_.c_str());
    SimDevice device{SimDeviceSettings{}};
    EXPECT_EQ(IdQuery(device, 3000), kNoAck);  // the firmware starts
    // The second device is still alive here, so its destructor cannot have written this file.
    ASSERT_TRUE(DumpExists());
    EXPECT_TRUE(ReadDump(path_).rows.empty());  // erased: the end-of-file record alone
}

TEST(SimMemoryHex, ReportsAFileThatCannotBeWritten)
{
    SimProgramMemory memory;
    memory.fill(0xFF);
    std::string error;
    EXPECT_FALSE(WriteSimMemoryHex(memory, "/nonexistent-folder/memory.hex", error));
    EXPECT_EQ(error, "No such file or directory");
}

// The dump goes through a symlink to the file it names, and never replaces
// a device node, a folder, a pipe or a link that leads nowhere.
TEST(SimMemoryHex, WritesOnlyARegularFile)
{
    const TemporaryFolder temporary;
    const std::string& folder = temporary.Path();
    SimProgramMemory memory;
    memory.fill(0xFF);
    memory[0] = 0x8A;

    const std::string real = folder + "/real.hex";
    const std::string link = folder + "/link.hex";
    // The temporary stream closes at the end of the statement. If this text survived, ReadDump
    // would fail on its missing colon.
    std::ofstream(real) << "old\n";
    // A relative target is resolved from the link's own folder, so the bare name reaches real.hex.
    ASSERT_EQ(symlink("real.hex", link.c_str()), 0);
    std::string error;
    EXPECT_TRUE(WriteSimMemoryHex(memory, link.c_str(), error)) << error;
    struct stat info;
    // lstat looks at the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadDump(real).memory[0], 0x8A);

    const std::string device = folder + "/null";
    const std::string pipe = folder + "/pipe";
    const std::string dangling = folder + "/dangling";
    // A blocking open of this pipe for writing would wait for a reader, and the test has none.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(symlink("nowhere/memory.hex", dangling.c_str()), 0);
    // A node of /dev/null's numbers, in our folder; making one needs root.
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    struct Case {
        std::string path;
        mode_t type;  // what the path must still be afterwards
        const char* error;
    };
    std::vector<Case> cases = {
        {folder, S_IFDIR, "is a folder, not a regular file"},
        {pipe, S_IFIFO, "is a named pipe, not a regular file"},
        {dangling, S_IFLNK, "is a symlink that leads to no file"},
    };
    if (haveDevice)
        cases.push_back({device, S_IFCHR, "is a device, not a regular file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(WriteSimMemoryHex(memory, c.path.c_str(), error));
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(lstat(c.path.c_str(), &info), 0);
        // The mask drops the permission bits and leaves the file type alone.
        EXPECT_EQ(info.st_mode & S_IFMT, c.type);
    }

    // Nothing else was left in the folder: no partial dump.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    std::set<std::string> expected = {"dangling", "link.hex", "pipe", "real.hex"};
    if (haveDevice)
        expected.insert("null");
    EXPECT_EQ(names, expected);

    // Skipping comes last because GTEST_SKIP returns from the test; the checks above have all run
    // by then, and their failures still count.
    if (!haveDevice)
        GTEST_SKIP() << "not root: the device-node case did not run";
}
