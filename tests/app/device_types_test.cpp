// Reading zandrel.cfg into the device-type table: every rule of the format
// as a case of one table, each loaded from a file of its own, plus the
// sample config shipped with the program.
#include "app/device_types.h"
#include "app/state.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A row as the test expects it; startBytes are the eight bytes read as one
// big-endian number, bootStart the two bytes as one 16-bit address.
struct Row {
    char id;
    std::string name;  // UTF-8
    uint8_t i2cAddress;
    uint8_t checksumRegister;
    uint8_t bootloaderAddress;
    uint16_t bootStart;
    uint8_t bootLines;
    uint64_t startBytes;
};

// Eight 0xFF bytes, which a row keeps when its startBytes field is absent or too short: twelve
// digits still give this value, fifteen do not.
constexpr uint64_t kNoStartBytes = 0xFFFFFFFFFFFFFFFFull;

// What a row holds before its line is read (and the end marker).
Row Defaults(char id, const std::string& name)
{
    // The values follow the member order of Row. 0xFC and 0xFFFF are what set a default row apart
    // from an unused one, which is zero throughout, so a marker in the wrong place shows up.
    return {id, name, 0x00, 0x00, 0xFC, 0xFFFF, 0, kNoStartBytes};
}

// Packs the bytes with the first one most significant, so 0x8A, 0x11, 0xAF ... becomes 0x8A11AF...
// and a mismatch prints as one number.
uint64_t StartBytesOf(const DeviceType& row)
{
    uint64_t value = 0;
    for (uint8_t byte : row.startBytes)
        value = value << 8 | byte;
    return value;
}

// Turns a row of the program's table into the form the cases are written in. The name goes through
// UTF-8, so a character read as Latin-1, such as 0xE9, has to compare equal to the two bytes C3
// A9. The high byte of bootStart comes first: 0x3F, 0xC0 gives 0x3FC0.
Row RowOf(const DeviceType& row)
{
    return {row.id,
            row.name.ToStdString(wxConvUTF8),
            row.i2cAddress,
            row.checksumRegister,
            row.bootloaderAddress,
            static_cast<uint16_t>(row.bootStart[0] << 8 | row.bootStart[1]),
            row.bootLines,
            StartBytesOf(row)};
}

// Uses EXPECT, not ASSERT, so one run reports every field that differs; `where` names the case and
// the row.
void ExpectRow(const Row& expected, const Row& actual, const std::string& where)
{
    EXPECT_EQ(expected.id, actual.id) << where;
    EXPECT_EQ(expected.name, actual.name) << where;
    EXPECT_EQ(expected.i2cAddress, actual.i2cAddress) << where;
    EXPECT_EQ(expected.checksumRegister, actual.checksumRegister) << where;
    EXPECT_EQ(expected.bootloaderAddress, actual.bootloaderAddress) << where;
    EXPECT_EQ(expected.bootStart, actual.bootStart) << where;
    EXPECT_EQ(expected.bootLines, actual.bootLines) << where;
    EXPECT_EQ(expected.startBytes, actual.startBytes) << where;
}

// The rows read must be followed by the end marker, and nothing after it
// may be left over from an earlier file.
void ExpectTable(const std::vector<Row>& rows, const std::string& where)
{
    // Strictly less, because the end marker needs a row as well. On failure the function returns
    // here, before the marker's index could run past the table.
    ASSERT_LT(rows.size(), static_cast<size_t>(kDeviceTypeRows)) << where;
    for (size_t i = 0; i < rows.size(); ++i)
        ExpectRow(rows[i], RowOf(g_deviceTypes[i]), where + ", row " + std::to_string(i));
    ExpectRow(Defaults(0, ""), RowOf(g_deviceTypes[rows.size()]), where + ", end marker");
    // Starts one past the marker. These rows must be zero throughout, bootloader address included,
    // so neither old data nor defaults may remain in them.
    for (size_t i = rows.size() + 1; i < static_cast<size_t>(kDeviceTypeRows); ++i)
        ExpectRow(Row{0, "", 0, 0, 0, 0, 0, 0}, RowOf(g_deviceTypes[i]), where + ", unused row " + std::to_string(i));
}

class TempConfig {
public:
    explicit TempConfig(const std::string& content) : path_(folder_.Write("zandrel.cfg", content)) {}
    // The pointer is into path_, so it is valid only while this object lives.
    const char* Path() const { return path_.c_str(); }

private:
    // Must stay declared before path_: members are initialised in declaration order, and path_
    // gets its value from a call on folder_.
    TemporaryFolder folder_;
    std::string path_;
};

// `what` labels failures, `content` is the whole file byte for byte, and `rows` lists the expected
// rows without the end marker, which ExpectTable adds itself.
struct Case {
    const char* what;
    std::string content;
    std::vector<Row> rows;
};

// 250 characters with the newline: the first 199 fill one row, the rest
// (a complete device type of its own) the next.
const std::string kFirstPiece = "'Z:" + std::string(196, 'N');
// 7 + 9 + 35 = 51 characters with the newline, which together with the 199 of the first piece
// makes 250.
const std::string kSecondPiece = "'Y:Rest" + std::string(9, 'r') + ":01:02:03:1234:05:0123456789ABCDEF\n";

}  // namespace

TEST(LoadDeviceTypes, ReadsEveryRuleOfTheFormat)
{
    ASSERT_EQ(250u, (kFirstPiece + kSecondPiece).size());

    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"comments only", "# one\n#two\n#\n", {}},
        {"a # in column 2 is no comment",
         "# comment\n #:Indented:01:02:03:0000:01\n",
         {{0, "Indented", 0x01, 0x02, 0x03, 0x0000, 0x01, kNoStartBytes}}},
        {"blank line gives a row named ----", "\n", {Defaults(0, "----")}},
        {"complete line",
         "'T:ThermoLink T1:02:42:FC:3FC0:04:8A11AF2F00000000\n",
         {{'T', "ThermoLink T1", 0x02, 0x42, 0xFC, 0x3FC0, 0x04, 0x8A11AF2F00000000ull}}},
        {"missing fields keep their defaults",
         "'A:Alpha:10\n",
         {{'A', "Alpha----", 0x10, 0x00, 0xFC, 0xFFFF, 0, kNoStartBytes}}},
        {"a name ending the line keeps its newline", "'B:Bravo\n", {Defaults('B', "Bravo\n----")}},
        {"apostrophe id and hex id, closing apostrophe ignored",
         "'A:One:01:02:03:1000:01\n41:Two:01:02:03:1000:01\n'A':Three:01:02:03:1000:01\n",
         {{'A', "One", 1, 2, 3, 0x1000, 1, kNoStartBytes},
          {'A', "Two", 1, 2, 3, 0x1000, 1, kNoStartBytes},
          {'A', "Three", 1, 2, 3, 0x1000, 1, kNoStartBytes}}},
        {"lone apostrophe gives id 0",
         "':Lone:01:02:03:1000:01\n'\n",
         {{0, "Lone", 1, 2, 3, 0x1000, 1, kNoStartBytes}, Defaults(0, "----")}},
        {"bootLines 0 appends ----",
         "'L:LightBar L8:08:44:FC:FFFF:00\n",
         {{'L', "LightBar L8----", 0x08, 0x44, 0xFC, 0xFFFF, 0, kNoStartBytes}}},
        {"empty name while the line goes on",
         "'E::01:02:03:1000:04\n'F:After:01:02:03:1000:04\n",
         {{'E', "", 1, 2, 3, 0x1000, 4, kNoStartBytes}, {'F', "After", 1, 2, 3, 0x1000, 4, kNoStartBytes}}},
        {"startBytes of 16, 15 and 12 digits",
         "'6:S:01:02:03:1000:04:0123456789ABCDEF\n"
         "'5:S:01:02:03:1000:04:0123456789ABCDE\n"
         "'2:S:01:02:03:1000:04:0123456789AB\n"
         "'e:S:01:02:03:1000:04:0123456789ABCDE",
         {{'6', "S", 1, 2, 3, 0x1000, 4, 0x0123456789ABCDEFull},
          {'5', "S", 1, 2, 3, 0x1000, 4, 0x0123456789ABCD0Eull},
          {'2', "S", 1, 2, 3, 0x1000, 4, kNoStartBytes},
          // At the end of the file without a newline 15 digits still count.
          {'e', "S", 1, 2, 3, 0x1000, 4, 0x0123456789ABCD0Eull}}},
        {"a 250-character line fills two rows",
         kFirstPiece + kSecondPiece,
         {Defaults('Z', std::string(196, 'N') + "----"),
          {'Y', "Rest" + std::string(9, 'r'), 1, 2, 3, 0x1234, 5, 0x0123456789ABCDEFull}}},
        {"CR LF line ends",
         "'C:Crlf:01:02:03:3FC0:04:0123456789ABCDE\r\n'D:Dee\r\n\r\n",
         {{'C', "Crlf", 1, 2, 3, 0x3FC0, 4, 0x0123456789ABCD0Eull},
          Defaults('D', "Dee\n----"),
          Defaults(0, "----")}},
        {"CR alone ends a line too (old Mac files), CR LF once",
         "'A:Alpha:01:02:03:3FC0:04:0123456789ABCDEF\r'B:Bravo:01:02:03:3FC0:04\r\n'C:Charlie\r",
         {{'A', "Alpha", 1, 2, 3, 0x3FC0, 4, 0x0123456789ABCDEFull},
          {'B', "Bravo", 1, 2, 3, 0x3FC0, 4, kNoStartBytes},
          Defaults('C', "Charlie\n----")}},
        {"a NUL ends the name, the fields after it count",
         std::string("'N:Nu\0ll:01:02:03:1000:04\n'M:Mike\0:05\n", 38),
         {{'N', "Nu", 1, 2, 3, 0x1000, 4, kNoStartBytes}, {'M', "Mike----", 5, 0, 0xFC, 0xFFFF, 0, kNoStartBytes}}},
        {"a field with no digit reads 0",
         "'N:Nodigit:zz::  :xyz:g\n",
         {{'N', "Nodigit----", 0, 0, 0, 0x0000, 0, kNoStartBytes}}},
        {"numbers keep their low 8 bits, even past 32 bits",
         "'O:Over:1FF:123456789AB:-1:3FC0:0X2A\n",
         {{'O', "Over", 0xFF, 0xAB, 0xFF, 0x3FC0, 0x2A, kNoStartBytes}}},
        {"a name that is not valid in the locale's character set is read as Latin-1",
         "'U:Caf\xE9:01:02:03:1000:04\n",
         {{'U', "Caf\xC3\xA9", 1, 2, 3, 0x1000, 4, kNoStartBytes}}},
    };

    for (const Case& c : cases) {
        TempConfig file(c.content);
        LoadDeviceTypesFrom(file.Path());
        ExpectTable(c.rows, c.what);
    }
}

TEST(LoadDeviceTypes, ReadsAtMost49TypesAndKeepsTheEndMarker)
{
    std::string content;
    // Ids are written as two hex digits counting from 01, so i = 9 gives the line "0A:Type 9:..."
    // and the id 10. Sixty lines are more than the table can hold.
    for (int i = 0; i < 60; ++i)
        content += wxString::Format("%02X:Type %d:01:02:03:1000:04\n", i + 1, i).ToStdString();
    TempConfig file(content);
    LoadDeviceTypesFrom(file.Path());

    std::vector<Row> rows;
    // One row fewer than the table has, as the last is kept for the end marker. ExpectTable then
    // finds the marker in the final row and has no unused rows left to check.
    for (int i = 0; i < kDeviceTypeRows - 1; ++i)
        rows.push_back({static_cast<char>(i + 1), "Type " + std::to_string(i), 1, 2, 3, 0x1000, 4, kNoStartBytes});
    ExpectTable(rows, "60 types");
}

// A named pipe or a device is refused at once like a missing file, never
// waited on or read without end; the alarm turns a hang into a failure.
TEST(LoadDeviceTypes, MissingOrUnreadableFileGivesTheSingleMissingRow)
{
    // Three rows, so that anything a failed load leaves behind would show in rows 1 and 2.
    TempConfig earlier("'A:Alpha:01:02:03:1000:04\n'B:Bravo:01:02:03:1000:04\n'C:Charlie:01:02:03:1000:04\n");
    const TemporaryFolder folder;
    const std::string pipe = folder.PathOf("zandrel.cfg");
    // Nothing ever opens this pipe for writing, so a plain blocking open for reading would wait
    // forever.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    for (const char* path : {"/nonexistent/zandrel.cfg", folder.Path().c_str(), pipe.c_str(), "/dev/zero"}) {
        // SIGALRM ends the process by default. The second covers both loads and the checks of one
        // path.
        alarm(1);
        // Refills the table on each turn; otherwise later paths would start from the already
        // emptied table and prove nothing about clearing.
        LoadDeviceTypesFrom(earlier.Path());
        LoadDeviceTypesFrom(path);
        // Checked row by row, not through ExpectTable, because here the row after the first is
        // zero throughout and not a marker holding defaults.
        ExpectRow(Row{0, "missing zandrel.cfg", 0, 0, 0, 0, 0, 0}, RowOf(g_deviceTypes[0]), path);
        for (int i = 1; i < kDeviceTypeRows; ++i)
            ExpectRow(Row{0, "", 0, 0, 0, 0, 0, 0}, RowOf(g_deviceTypes[i]), std::string(path) + " row " + std::to_string(i));
        // Cancels the pending alarm, which could otherwise go off in a later test.
        alarm(0);
    }
}

TEST(LoadDeviceTypes, ReadsZandrelCfgFromTheWorkingFolder)
{
    const TemporaryFolder folder;
    folder.Write("zandrel.cfg", "'W:Working:01:02:03:1000:04\n");
    char previous[4096];
    // The working folder belongs to the whole process, so it is remembered here and restored
    // before the result is checked; later tests would otherwise run in the temporary folder.
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(folder.Path().c_str()));

    LoadDeviceTypes();

    ASSERT_EQ(0, chdir(previous));
    ExpectTable({{'W', "Working", 1, 2, 3, 0x1000, 4, kNoStartBytes}}, "working folder");
}

// Sets or unsets an environment variable for one scope, putting back what
// was there before.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        const char* previous = std::getenv(name);
        hadValue_ = previous != nullptr;
        if (hadValue_)
            previous_ = previous;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (hadValue_)
            setenv(name_, previous_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool hadValue_ = false;
    std::string previous_;
};

// The places in their order, for the environment the XDG rules read.
TEST(DeviceTypesPlaces, WorkingFolderFirstThenTheUsersThenTheSystems)
{
    const TemporaryFolder folder;
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(folder.Path().c_str()));
    const std::string working = folder.Path() + "/zandrel.cfg";
    const struct {
        const char* home;
        const char* configHome;
        std::string user;  // empty: no user place
    } cases[] = {
        {"/home/ann", nullptr, "/home/ann/.config/quellbrook-upgrader/zandrel.cfg"},
        {"/home/ann", "", "/home/ann/.config/quellbrook-upgrader/zandrel.cfg"},
        {"/home/ann", "relative/config", "/home/ann/.config/quellbrook-upgrader/zandrel.cfg"},
        {"/home/ann", "/srv/config", "/srv/config/quellbrook-upgrader/zandrel.cfg"},
        {nullptr, "/srv/config", "/srv/config/quellbrook-upgrader/zandrel.cfg"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(no HOME)") + " " + (c.configHome ? c.configHome : "(unset)"));
        const ScopedVariable home("HOME", c.home);
        const ScopedVariable configHome("XDG_CONFIG_HOME", c.configHome);
        const std::vector<std::string> places = DeviceTypesPlaces();
        ASSERT_GE(places.size(), 2u);
        EXPECT_EQ(working, places[0]);
        size_t next = 1;
        if (!c.user.empty()) {
            EXPECT_EQ(c.user, places[next++]);
        }
        ASSERT_GT(places.size(), next);
        EXPECT_EQ("/etc/quellbrook-upgrader/zandrel.cfg", places[next]);
        // The test program is in build/bin, so the sample place follows, in
        // build/share; the installed programs' place is tested on them.
        EXPECT_LE(places.size(), next + 2);
    }
    ASSERT_EQ(0, chdir(previous));
}

// Each place alone and with the ones it comes before: the first that holds
// a file gives the table, and the file read is named.
TEST(LoadDeviceTypes, ReadsTheFirstPlaceThatHoldsTheFile)
{
    const TemporaryFolder folder;
    ASSERT_EQ(0, mkdir(folder.PathOf("work").c_str(), 0755));
    for (const char* path : {"home", "home/.config", "home/.config/quellbrook-upgrader", "xdg", "xdg/quellbrook-upgrader"})
        ASSERT_EQ(0, mkdir(folder.PathOf(path).c_str(), 0755));
    const std::string working = folder.PathOf("work/zandrel.cfg");
    const std::string xdg = folder.PathOf("xdg/quellbrook-upgrader/zandrel.cfg");
    const std::string home = folder.PathOf("home/.config/quellbrook-upgrader/zandrel.cfg");
    // Nothing else may be found for the last case to mean anything.
    const bool systemHasNone = access(kSystemDeviceTypesFile, F_OK) != 0;

    const struct {
        bool inWorking, inXdg, inHome, xdgSet;
        std::string expectedFile;  // empty: none found
        std::string expectedName;
    } cases[] = {
        {true, true, true, true, working, "Working"},
        {true, false, false, false, working, "Working"},
        {false, true, true, true, xdg, "Xdg"},
        {false, true, false, true, xdg, "Xdg"},
        {false, false, true, true, "", ""},   // XDG_CONFIG_HOME set: ~/.config is not looked at
        {false, true, true, false, home, "Home"},  // unset: ~/.config is, and xdg/ is not
        {false, false, true, false, home, "Home"},
        {false, false, false, false, "", ""},
    };
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(folder.PathOf("work").c_str()));
    const ScopedVariable homeVariable("HOME", folder.PathOf("home").c_str());
    for (const auto& c : cases) {
        const std::string what = std::string(c.inWorking ? "working " : "") + (c.inXdg ? "xdg " : "") +
                                 (c.inHome ? "home " : "") + (c.xdgSet ? "(XDG_CONFIG_HOME set)" : "");
        SCOPED_TRACE(what);
        std::remove(working.c_str());
        std::remove(xdg.c_str());
        std::remove(home.c_str());
        if (c.inWorking)
            folder.Write("work/zandrel.cfg", "'W:Working:01:02:03:1000:04\n");
        if (c.inXdg)
            folder.Write("xdg/quellbrook-upgrader/zandrel.cfg", "'X:Xdg:01:02:03:1000:04\n");
        if (c.inHome)
            folder.Write("home/.config/quellbrook-upgrader/zandrel.cfg", "'H:Home:01:02:03:1000:04\n");
        const ScopedVariable configHome("XDG_CONFIG_HOME", c.xdgSet ? folder.PathOf("xdg").c_str() : nullptr);

        LoadDeviceTypes();

        if (c.expectedFile.empty()) {
            if (!systemHasNone)
                continue;
            EXPECT_EQ("missing zandrel.cfg", g_deviceTypes[0].name.utf8_string());
            EXPECT_EQ("", g_deviceTypesFile);
        } else {
            EXPECT_EQ(c.expectedName, g_deviceTypes[0].name.utf8_string());
            EXPECT_EQ(c.expectedFile, g_deviceTypesFile);
        }
    }

    // A place that holds something unreadable is not passed over for a
    // later one: the table says the file is missing.
    std::remove(working.c_str());
    ASSERT_EQ(0, mkdir(working.c_str(), 0755));
    folder.Write("home/.config/quellbrook-upgrader/zandrel.cfg", "'H:Home:01:02:03:1000:04\n");
    LoadDeviceTypes();
    EXPECT_EQ("missing zandrel.cfg", g_deviceTypes[0].name.utf8_string());
    EXPECT_EQ("", g_deviceTypesFile);
    ASSERT_EQ(0, chdir(previous));
}

TEST(LoadDeviceTypes, SampleConfigHoldsTheFiveDemoTypes)
{
    // The macro must expand to a string literal, since the path is joined by literal
    // concatenation.
    LoadDeviceTypesFrom(QB_SOURCE_DIR "/zandrel.cfg");
    // The match is exact: a type added to the sample file would land where the end marker is
    // expected, so it needs a row here too. LightBar L8 has bootLines 00, hence its "----".
    ExpectTable({{'T', "ThermoLink T1", 0x02, 0x42, 0xFC, 0x3FC0, 0x04, 0x8A11AF2F00000000ull},
                 {'M', "MotorMux M4", 0x04, 0x48, 0xFA, 0x3FC0, 0x04, 0x8A118F2F00000000ull},
                 {'C', "ColourEye C2", 0x06, 0x00, 0xFC, 0x3FC0, 0x04, 0x8A11AF2F00000000ull},
                 {'L', "LightBar L8----", 0x08, 0x44, 0xFC, 0xFFFF, 0x00, kNoStartBytes},
                 {'S', "SonarPod S3", 0x0A, 0x46, 0xF8, 0x1FC0, 0x02, 0x8A150F2F00000000ull}},
                "sample zandrel.cfg");
}

// Each choice copies what the commands need from its row; an id above 0x7F
// stays one byte wide in g_selectedDeviceId. Clearing the choice leaves the
// id and address of the last one, as Select Device Type always has.
TEST(ChooseDeviceType, CopiesTheRowAndMinusOneClearsOnlyTheType)
{
    LoadDeviceTypesFrom(QB_SOURCE_DIR "/zandrel.cfg");
    g_deviceTypes[1].id = static_cast<char>(0xE9);
    const struct {
        int row;
        int32_t type;
        uint16_t id;
        int32_t bootloaderAddress;
    } steps[] = {
        {0, 0, 'T', 0xFC},
        {1, 1, 0xE9, 0xFA},
        {4, 4, 'S', 0xF8},
        {-1, -1, 'S', 0xF8},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        ChooseDeviceType(step.row);
        EXPECT_EQ(step.type, g_selectedDeviceType);
        EXPECT_EQ(step.id, g_selectedDeviceId);
        EXPECT_EQ(step.bootloaderAddress, g_bootloaderAddress);
    }
    g_selectedDeviceId = 0;
    g_bootloaderAddress = 0xFC;
}
