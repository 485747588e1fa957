// Finds zandrel.cfg and reads it into the device-type table.
//
// One line per device type, fields separated by ":":
//   id : name : i2cAddress : checksumRegister : bootloaderAddress : bootStart : bootLines : startBytes
// The reading is deliberately lenient: nothing is rejected, whatever fields a
// line yields are used, and missing fields keep their defaults.
#include "app/device_types.h"

#include "app/eight_bit_text.h"
#include "app/state.h"
#include "files/regular_file.h"


#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The longest piece of a line read at once; the rest of a longer line is
// read as the next line.
constexpr size_t kMaxLineChars = 199;

// The values a row holds before its line is read.
DeviceType DefaultRow()
{
    DeviceType row{};
    row.bootloaderAddress = 0xFC;
    row.bootStart[0] = 0xFF;
    row.bootStart[1] = 0xFF;
    for (uint8_t& byte : row.startBytes)
        byte = 0xFF;
    return row;
}

// Reads one line of at most kMaxLineChars characters, keeping its newline.
// A carriage return ends a line as a newline does, and one just before a
// newline makes one line end with it, so files written with CR LF or with
// CR alone (old Mac) read like one with LF, and the length limit counts the
// same characters. Returns false at the end of the file.
bool ReadLine(FILE* file, std::string& line)
{
    line.clear();
    while (line.size() < kMaxLineChars) {
        int c = std::getc(file);
        if (c == EOF)
            break;
        if (c == '\r') {
            c = '\n';
            const int next = std::getc(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
        }
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return !line.empty();
}

// Splits at every ':'. Two in a row give an empty field; one at the very end
// gives no further field.
std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < line.size()) {
        size_t colon = line.find(':', start);
        if (colon == std::string::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, colon - start));
        start = colon + 1;
    }
    return fields;
}

// After optional white space, sign and "0x", the leading hexadecimal digits
// as a number, of which the low 8 bits are kept. No digit reads 0. The
// number is accumulated modulo 2^32, so a value too large for 32 bits still
// gives the low 8 bits of what is written.
uint8_t ReadHex(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    uint32_t value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = text[i];
        const uint32_t digit = std::isdigit(static_cast<unsigned char>(c))
                                   ? c - '0'
                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        value = value * 16 + digit;
    }
    if (negative)
        value = 0u - value;
    return static_cast<uint8_t>(value & 0xFF);
}

// Characters `first` and `first + 1` (counting from 0) read as one
// hexadecimal field; what lies beyond the end of the text is absent.
uint8_t ReadHexPair(const std::string& text, size_t first)
{
    return first < text.size() ? ReadHex(text.substr(first, 2)) : 0;
}

// The id: the character after an apostrophe (a closing apostrophe is
// ignored), otherwise a hexadecimal number. An apostrophe with nothing after
// it on the line gives 0.
char ReadId(const std::string& field)
{
    if (!field.empty() && field[0] == '\'')
        return field.size() > 1 && field[1] != '\n' ? field[1] : 0;
    return static_cast<char>(ReadHex(field));
}

void FillRow(DeviceType& row, const std::string& line)
{
    const std::vector<std::string> fields = SplitFields(line);
    const size_t count = fields.size();

    if (count > 0)
        row.id = ReadId(fields[0]);
    // A NUL ends the name: every text it is shown in would end there.
    if (count > 1)
        row.name = FromEightBitText(fields[1].substr(0, fields[1].find('\0')));
    if (count > 2)
        row.i2cAddress = ReadHex(fields[2]);
    if (count > 3)
        row.checksumRegister = ReadHex(fields[3]);
    if (count > 4)
        row.bootloaderAddress = ReadHex(fields[4]);
    if (count > 5) {
        row.bootStart[0] = ReadHexPair(fields[5], 0);
        row.bootStart[1] = ReadHexPair(fields[5], 2);
    }
    if (count > 6)
        row.bootLines = ReadHex(fields[6]);
    // Sixteen digits are expected; fifteen still do (the last byte then comes
    // from one digit), and a newline at the end counts towards that length.
    if (count > 7 && fields[7].size() >= 15) {
        for (size_t k = 0; k < 8; ++k)
            row.startBytes[k] = ReadHexPair(fields[7], 2 * k);
    }

    // A row without a boot area is marked in its name.
    if (row.bootLines == 0)
        row.name += "----";
}

void ClearTable()
{
    for (DeviceType& row : g_deviceTypes)
        row = DeviceType{};
}

// Reported only through this row, which the selection list offers.
void MarkConfigMissing()
{
    ClearTable();
    g_deviceTypes[0].name = "missing zandrel.cfg";
    g_deviceTypesFile.clear();
}

// The folder of this program's own file, from the kernel's link to it.
std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string program(path, static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// The installed sample for a program in PREFIX/QB_INSTALL_BINDIR; empty
// for a program run from elsewhere, a build folder say.
std::string InstalledSampleFile()
{
    const std::string folder = ProgramFolder();
    const std::string binSuffix = std::string("/") + QB_INSTALL_BINDIR;
    if (folder.size() <= binSuffix.size() || folder.compare(folder.size() - binSuffix.size(), binSuffix.size(), binSuffix) != 0)
        return std::string();
    const std::string prefix = folder.substr(0, folder.size() - binSuffix.size());
    return prefix + "/" + QB_INSTALL_DATADIR + "/quellbrook-upgrader/" + kDeviceTypesFile;
}

// The user's own file, after the XDG base-directory rules: a relative
// XDG_CONFIG_HOME is ignored as they say.
std::string UserDeviceTypesFile()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (configHome != nullptr && configHome[0] == '/') {
        folder = configHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0')
            return std::string();
        folder = std::string(home) + "/.config";
    }
    return folder + "/quellbrook-upgrader/" + kDeviceTypesFile;
}

std::string WorkingFolderFile()
{
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr)
        return kDeviceTypesFile;
    const std::string path(folder);
    return (path == "/" ? path : path + "/") + kDeviceTypesFile;
}

}  // namespace

void LoadDeviceTypesFrom(const char* path)
{
    ClearTable();

    // A named pipe or a device is refused unopened, like a missing file,
    // rather than waited on.
    std::string refusal;
    FILE* file = OpenRegularFileToRead(path, refusal);
    if (!file) {
        MarkConfigMissing();
        return;
    }

    // The last row always stays the end marker; lines after the 49th device
    // type are ignored.
    int row = 0;
    g_deviceTypes[row] = DefaultRow();
    std::string line;
    while (row < kDeviceTypeRows - 1 && ReadLine(file, line)) {
        if (line[0] == '#')
            continue;
        FillRow(g_deviceTypes[row], line);
        ++row;
        g_deviceTypes[row] = DefaultRow();
    }
    // A file that opens but cannot be read (a folder of that name, an I/O
    // error) counts as missing rather than leaving part of a table.
    const bool unreadable = std::ferror(file);
    std::fclose(file);
    if (unreadable)
        MarkConfigMissing();
    else
        g_deviceTypesFile = path;
}

std::vector<std::string> DeviceTypesPlaces()
{
    std::vector<std::string> places = {WorkingFolderFile()};
    for (const std::string& place : {UserDeviceTypesFile(), std::string(kSystemDeviceTypesFile), InstalledSampleFile()})
        if (!place.empty())
            places.push_back(place);
    return places;
}

std::string FindDeviceTypesFile(const std::vector<std::string>& places)
{
    struct stat info;
    for (const std::string& place : places)
        if (stat(place.c_str(), &info) == 0)
            return place;
    return std::string();
}

bool StartBytesHoldGoto(const DeviceType& type)
{
    for (size_t k = 0; k + 1 < sizeof type.startBytes; k += 2)
        if (IsGotoWord(type.startBytes[k], type.startBytes[k + 1]))
            return true;
    return false;
}

wxString StartBytesWarning(const DeviceType& type, const wxString& fileName)
{
    if (StartBytesHoldGoto(type))
        return wxString();
    // The name and the file name are outside text: never the format.
    return "the start bytes of " + type.name + " hold no jump into the bootloader: a device upgraded with them "
           "would not reach its bootloader again; check " + fileName;
}

void LoadDeviceTypes()
{
    const std::string path = FindDeviceTypesFile(DeviceTypesPlaces());
    if (path.empty())
        MarkConfigMissing();
    else
        LoadDeviceTypesFrom(path.c_str());
}

void ChooseDeviceType(int row)
{
    if (row == -1) {
        g_selectedDeviceType = -1;
        return;
    }
    const DeviceType& type = g_deviceTypes[row];
    g_selectedDeviceType = row;
    g_selectedDeviceId = static_cast<uint16_t>(static_cast<unsigned char>(type.id));
    g_bootloaderAddress = type.bootloaderAddress;
}
