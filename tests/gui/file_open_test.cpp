// Open Firmware Hex File in the running program: the file dialog it shows,
// and what each outcome does to the file name, the image, the status bar
// and the panel.
#include "tests/gui/gui_harness.h"

#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "tests/support/prepared_lines.h"
#include "tests/support/temporary_folder.h"

#include <wx/filedlg.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A blinker and a larger image, made by independent tools, with what the
// preparation must make of them for a type whose 8-line boot area starts at
// 0x3F80 with start bytes 1F308A00C02F0000.
const std::string kFixtures = QB_FIRMWARE_FIXTURES;
const char kBlinkerProcessed[] = "File processed (in: 11, prepared: 18, program checksum: 0xec73)";
const char kImageProcessed[] = "File processed (in: 84, prepared: 79, program checksum: 0x60ef)";

// The blinker prepared for a type without a boot area whose start bytes are
// erased flash, as the fixtures' expected values give it.
const char kBlinkerPlainProcessed[] = "File processed (in: 11, prepared: 10, program checksum: 0x8c0a)";

// Device types for these tests: the fixtures' type, one whose boot area
// would run past address 0xFFFF, so no image can be prepared for it, and one
// without a boot area.
const char kConfig[] =
    "'B:Bench B1:02:42:FC:3F80:08:1F308A00C02F0000\n"
    "'O:Overflow O1:02:42:FC:FFF0:02:1F308A00C02F0000\n"
    "'P:Plain P1:02:42:FC:FFFF:00:FFFFFFFFFFFFFFFF\n";
constexpr int kBench = 0;
constexpr int kOverflow = 1;
constexpr int kPlain = 2;

// What the file dialog was made with, read when it was shown.
struct FileDialogSeen {
    bool shown = false;
    wxWindow* parent = nullptr;
    wxString message;
    wxString directory;
    wxString filename;
    wxString wildcard;
    long style = 0;
    wxString name;
};

// Expects the file dialog and answers it: chooses `path` and confirms, or
// cancels when `path` is empty. The GTK chooser takes the path only after
// it has read the folder, so the expectation waits until the dialog reports
// it. `beforeOk` runs once the choice is made, just before confirming.
class ExpectFileChoice : public wxExpectModalBase<wxFileDialog, ExpectFileChoice> {
public:
    explicit ExpectFileChoice(wxString path, FileDialogSeen* seen = nullptr, std::function<void()> beforeOk = {})
        : path_(std::move(path)), seen_(seen), beforeOk_(std::move(beforeOk))
    {
    }

protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        if (seen_) {
            seen_->shown = true;
            seen_->parent = dialog->GetParent();
            seen_->message = dialog->GetMessage();
            seen_->directory = dialog->GetDirectory();
            seen_->filename = dialog->GetFilename();
            seen_->wildcard = dialog->GetWildcard();
            seen_->style = dialog->GetWindowStyleFlag();
            seen_->name = dialog->GetName();
        }
        if (path_.empty())
            return wxID_CANCEL;
        dialog->SetPath(path_);
        if (!PumpUntil([dialog] { return !dialog->GetPath().empty(); }, 3000)) {
            ADD_FAILURE() << "the file dialog never took " << path_;
            return wxID_CANCEL;
        }
        if (beforeOk_)
            beforeOk_();
        return wxID_OK;
    }

private:
    wxString path_;
    FileDialogSeen* seen_;
    std::function<void()> beforeOk_;
};

class FileOpen : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        const std::string config = Write("zandrel.cfg", kConfig);
        LoadDeviceTypesFrom(config.c_str());
        ASSERT_EQ("Bench B1", g_deviceTypes[kBench].name);
        ASSERT_EQ("Overflow O1", g_deviceTypes[kOverflow].name);
        ASSERT_EQ("Plain P1----", g_deviceTypes[kPlain].name);  // a type without boot area is marked so
    }

    // Writes a file into the test's folder; returns its full path.
    std::string Write(const std::string& name, const std::string& content)
    {
        return folder_.Write(name, content);
    }

    std::string CopyFixture(const std::string& name, const std::string& as = "")
    {
        std::ifstream in(kFixtures + "/" + name, std::ios::binary);
        EXPECT_TRUE(in.good()) << "fixture " << name;
        std::ostringstream content;
        content << in.rdbuf();
        return Write(as.empty() ? name : as, content.str());
    }

    // Opens `path` through the dialog; the caller checks the outcome.
    static void OpenThroughDialog(const std::string& path, std::function<void()> beforeOk = {})
    {
        wxTEST_DIALOG(Frame()->ProcessCommand(kIdFileOpen),
                      ExpectFileChoice(wxString::FromUTF8(path), nullptr, beforeOk).Describe("the file dialog"));
    }

    // Opens the blinker for the Bench type and checks that it loaded.
    std::string OpenBlinker()
    {
        ChooseDeviceType(kBench);
        const std::string path = CopyFixture("blinker.hex");
        OpenThroughDialog(path);
        EXPECT_EQ(wxString::FromUTF8(path), g_hexFileName);
        EXPECT_EQ(kBlinkerProcessed, StatusBarText());
        EXPECT_EQ(18, g_firmwareImage.recordCount);
        Log().Clear();
        return path;
    }

    static std::vector<std::string> Messages() { return Log().Texts(wxLOG_Message); }

    // Every record of the command names it as the reporting function.
    static void ExpectAllRecordsFromFileOpen()
    {
        for (const CapturedLog& record : Log().Records())
            EXPECT_EQ("MyFrame::FileOpen", record.function) << record.text;
    }

    TemporaryFolder folder_;
};

}  // namespace

TEST_F(FileOpen, WithoutADeviceTypeAsksForOneAndShowsNoDialog)
{
    g_hexFileName = "/earlier/file.hex";
    Frame()->SetStatusText("earlier text");

    // The safety net fails the test if a dialog opens.
    Frame()->ProcessCommand(kIdFileOpen);

    EXPECT_EQ(std::vector<std::string>{"First select device type."}, Messages());
    ExpectAllRecordsFromFileOpen();
    EXPECT_EQ("/earlier/file.hex", g_hexFileName);
    EXPECT_EQ("earlier text", StatusBarText());
}

TEST_F(FileOpen, ShowsTheHexFileDialogAndReportsTheCountsOfTheFileChosen)
{
    ChooseDeviceType(kBench);
    const std::string path = CopyFixture("blinker.hex");
    FileDialogSeen seen;

    wxTEST_DIALOG(Frame()->ProcessCommand(kIdFileOpen),
                  ExpectFileChoice(wxString::FromUTF8(path), &seen).Describe("the file dialog"));

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(Frame(), seen.parent);
    EXPECT_EQ("Open Firmware Hex file", seen.message);
    EXPECT_EQ("", seen.directory);
    EXPECT_EQ("", seen.filename);
    EXPECT_EQ("Hex files (*.hex)|*.hex", seen.wildcard);
    EXPECT_EQ(wxFD_OPEN, seen.style & (wxFD_OPEN | wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_FILE_MUST_EXIST
                                       | wxFD_MULTIPLE | wxFD_CHANGE_DIR | wxFD_PREVIEW | wxFD_SHOW_HIDDEN));
    EXPECT_EQ("filedlg", seen.name);

    EXPECT_EQ(wxString::FromUTF8(path), g_hexFileName);
    EXPECT_EQ(kBlinkerProcessed, StatusBarText());
    EXPECT_NE(wxNOT_FOUND, PanelText().Find(wxString::FromUTF8(path)));
    EXPECT_TRUE(Messages().empty());
    ExpectAllRecordsFromFileOpen();
}

TEST_F(FileOpen, CancellingKeepsTheEarlierFileImageAndStatusBar)
{
    const std::string path = OpenBlinker();
    const wxString panelBefore = PanelText();

    wxTEST_DIALOG(Frame()->ProcessCommand(kIdFileOpen), ExpectFileChoice("").Describe("the file dialog"));

    EXPECT_EQ(wxString::FromUTF8(path), g_hexFileName);
    EXPECT_EQ(18, g_firmwareImage.recordCount);
    EXPECT_EQ(kBlinkerProcessed, StatusBarText());
    EXPECT_EQ(panelBefore, PanelText());
    EXPECT_TRUE(Log().Records().empty());
}

TEST_F(FileOpen, AFileThatCannotBeOpenedIsNamedInFullAndForgotten)
{
    const std::string earlier = OpenBlinker();
    const wxString panelBefore = PanelText();
    // The GTK chooser only takes a file that exists; it goes away between
    // the choice and the opening.
    const std::string path = Write("gone.hex", ":00000001FF\n");

    OpenThroughDialog(path, [&path] { std::remove(path.c_str()); });

    EXPECT_EQ(std::vector<std::string>{"Can not open the firmware hexfile: " + path}, Messages());
    ExpectAllRecordsFromFileOpen();
    EXPECT_EQ("", g_hexFileName);
    EXPECT_EQ(18, g_firmwareImage.recordCount);
    EXPECT_EQ(kBlinkerProcessed, StatusBarText());
    EXPECT_EQ(panelBefore, PanelText());
}

TEST_F(FileOpen, AFileInErrorAfterAGoodOneEmptiesTheNameAndKeepsTheImage)
{
    struct Case {
        const char* name;
        int type;
        std::string content;  // empty: the blinker fixture
        std::string message;  // empty: the format error, naming the file
        std::string reason;   // the reason under the format error
    };
    const Case cases[] = {
        {"a line without colon", kBench, ":020000040000FA\nnot a record\n:00000001FF\n", "",
         "line 2 does not begin with \":\""},
        {"a wrong line checksum", kBench, ":020000040000FB\n:00000001FF\n",
         "Incorrect line checksum in the firmware file. Line 1, Found checksum fb, Expected checksum fa", ""},
        {"a file for a larger address space", kBench, ":020000001028C6\n:020000040001F9\n:00000001FF\n", "",
         "line 2 is an extended address record (type 04) with base 0x0001: the file is built for a larger address "
         "space, and the data after it would be written at the wrong addresses"},
        {"a file cut short", kBench, ":020000001028C6\n", "",
         "the file has no end-of-file record: the file may be cut short"},
        {"a file that goes on after its end", kBench, ":020000001028C6\n:00000001FF\n:020000001028C6\n", "",
         "line 3 follows the end: the file goes on after its end-of-file record at line 2"},
        {"an empty file", kBench, "", "", "the file holds no data record"},
        {"an image that cannot be prepared for the type", kOverflow, "blinker",
         "The boot area of the device type Overflow O1 reaches beyond address 0xFFFF; no firmware can be prepared "
         "for it.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().Clear();
        const std::string earlier = OpenBlinker();
        const wxString panelBefore = PanelText();
        const uint16_t checksumBefore = g_firmwareImage.programChecksum;

        ChooseDeviceType(c.type);
        const std::string path =
            c.content == "blinker" ? CopyFixture("blinker.hex", "again.hex") : Write("bad.hex", c.content);
        OpenThroughDialog(path);

        std::vector<std::string> messages = {c.message.empty() ? "Incorrect file format of firmware file: " + path
                                                               : c.message};
        if (!c.reason.empty())
            messages.push_back(c.reason);
        EXPECT_EQ(messages, Messages());
        ExpectAllRecordsFromFileOpen();
        EXPECT_EQ("", g_hexFileName);
        EXPECT_EQ("Error in firmware file. File processing cancelled.", StatusBarText());
        EXPECT_EQ(18, g_firmwareImage.recordCount);
        EXPECT_EQ(checksumBefore, g_firmwareImage.programChecksum);
        // The panel still names the good file until another command refreshes it.
        EXPECT_EQ(panelBefore, PanelText());
        EXPECT_NE(wxNOT_FOUND, PanelText().Find(wxString::FromUTF8(earlier)));
    }
}

// A file that is accepted with warnings: "File processed" on the status bar
// first, then the warnings in one plain box with the warning icon, as a
// person sees them once the command has ended.
TEST_F(FileOpen, WarningsFollowTheReportInOneMessageBox)
{
    ChooseDeviceType(kBench);
    const std::string path = CopyFixture("image.hex");
    const std::vector<std::string> warnings = {
        "the firmware has 128 bytes at 0x3F80 to 0x3FFF, in the boot area that is sent for this device's "
        "bootloader: 120 of them sent as the file has them, 8 replaced by the firmware's first bytes; build the "
        "firmware to leave 0x3F80 to 0x3FFF free, or choose the device type it was built for",
        "the firmware uses 0x3E00 to 0x3E3F, where the bootloader of this device lives; that part is not sent: this "
        "firmware needs a device without a bootloader, or a build that leaves the top 512 bytes free",
        "the firmware's first four words hold no GOTO: moved into the boot row, they will not reach the rest of the "
        "firmware; build it to begin with a GOTO to its start code, or choose the device type it was built for"};

    OpenThroughDialog(path);

    EXPECT_EQ(kImageProcessed, StatusBarText());
    EXPECT_EQ(wxString::FromUTF8(path), g_hexFileName);
    EXPECT_EQ(warnings, Messages());
    ExpectAllRecordsFromFileOpen();
    ASSERT_EQ(4u, Log().Records().size());
    EXPECT_EQ(wxLOG_Status, Log().Records()[0].level);

    // The same through the program's own log: every warning whole, one a line.
    const LogBoxSeen seen = FlushThroughProgramLog([&path] { OpenThroughDialog(path); });
    EXPECT_EQ(1, seen.shown);
    EXPECT_EQ(wxString::FromUTF8(warnings[0] + "\n" + warnings[1] + "\n" + warnings[2]), seen.message);
    EXPECT_EQ(wxICON_WARNING, seen.icon);
    EXPECT_TRUE(seen.title.EndsWith(" Warning")) << seen.title;
}

// A refused file: the command's own text first, its reason on the next line
// of the same box, with the error icon; a file that cannot be opened and
// what the name is instead, the same.
TEST_F(FileOpen, ARefusalShowsItsReasonUnderTheFormatErrorInOneBox)
{
    ChooseDeviceType(kBench);
    const std::string path = Write("after-the-end.hex", ":020000001028C6\n:00000001FF\n:02010000FFFFFF\n");
    LogBoxSeen seen = FlushThroughProgramLog([&path] { OpenThroughDialog(path); });
    EXPECT_EQ(1, seen.shown);
    EXPECT_EQ(wxString::FromUTF8("Incorrect file format of firmware file: " + path +
                                 "\nline 3 follows the end: the file goes on after its end-of-file record at line 2"),
              seen.message);
    EXPECT_EQ(wxICON_ERROR, seen.icon);
    EXPECT_TRUE(seen.title.EndsWith(" Error")) << seen.title;
    EXPECT_EQ("Error in firmware file. File processing cancelled.", StatusBarText());

    const std::string pipe = folder_.Path() + "/pipe.hex";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    seen = FlushThroughProgramLog([&pipe] { OpenThroughDialog(pipe); });
    EXPECT_EQ(1, seen.shown);
    EXPECT_TRUE(seen.message.StartsWith(wxString::FromUTF8("Can not open the firmware hexfile: " + pipe + "\nIt is ")))
        << seen.message;
    EXPECT_EQ(wxICON_ERROR, seen.icon);
}

TEST_F(FileOpen, ASecondFileReplacesTheFirstWithItsOwnCounts)
{
    OpenBlinker();
    const std::string path = CopyFixture("image.hex");

    OpenThroughDialog(path);

    EXPECT_EQ(kImageProcessed, StatusBarText());
    EXPECT_EQ(wxString::FromUTF8(path), g_hexFileName);
    EXPECT_EQ(79, g_firmwareImage.recordCount);
    EXPECT_NE(wxNOT_FOUND, PanelText().Find(wxString::FromUTF8(path)));
}

TEST_F(FileOpen, AnotherTypeChosenLaterTakesEffectWhenTheFileIsOpenedAgain)
{
    const std::string path = OpenBlinker();
    const std::vector<std::string> before = PreparedLines();
    const uint16_t checksumBefore = g_firmwareImage.programChecksum;

    wxTEST_DIALOG(Frame()->ProcessCommand(kIdSelectDeviceType), ExpectChoice(kPlain).Describe("the type list"));
    ASSERT_EQ(kPlain, g_selectedDeviceType);

    // The image keeps the start bytes and boot area of the type it was made for.
    EXPECT_EQ(wxString::FromUTF8(path), g_hexFileName);
    EXPECT_EQ(before, PreparedLines());
    EXPECT_EQ(checksumBefore, g_firmwareImage.programChecksum);

    OpenThroughDialog(path);

    EXPECT_EQ(kBlinkerPlainProcessed, StatusBarText());
    EXPECT_EQ(10, g_firmwareImage.recordCount);
    // Only the choice of a type whose erased start bytes hold no jump warns;
    // the file brings no warning of its own.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("the start bytes of Plain P1---- hold no jump", 0), 0u);
}

TEST_F(FileOpen, ANameOutsideAsciiIsOpenedWhateverTheLocale)
{
    ChooseDeviceType(kBench);
    const std::string path = CopyFixture("blinker.hex", "Blinker f\xc3\xbcr Br\xc3\xbc" "cke.hex");

    // File names follow the file system's encoding, not the user's locale:
    // in the plain C locale the name has no narrow text of its own.
    const std::string locale = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    OpenThroughDialog(path);
    std::setlocale(LC_CTYPE, locale.c_str());

    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(wxString::FromUTF8(path), g_hexFileName);
    EXPECT_EQ(kBlinkerProcessed, StatusBarText());
}
