// Open Firmware Hex File in the running program: the file dialog it shows,
// and what each outcome does to the file name, the image, the status bar
// and the panel.
#include "tests/gui/gui_harness.h"

#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "tests/support/prepared_lines.h"
#include "tests/support/temporary_folder.h"

#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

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
const char kImageProcessed[] = "File processed (in: 84, prepared: 83, program checksum: 0x60ef)";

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

// What the toolkit's log box showed: one box for all messages of a flush, a
// message dialog for one, its own dialog with the list of them for several.
struct LogBoxSeen {
    int shown = 0;
    wxString title;
    wxString text;  // every text in the box, one a line
};

class ExpectLogBox : public wxExpectModalBase<wxDialog, ExpectLogBox> {
public:
    explicit ExpectLogBox(LogBoxSeen* seen) : seen_(seen) {}

protected:
    int OnInvoked(wxDialog* dialog) const override
    {
        ++seen_->shown;
        seen_->title = dialog->GetTitle();
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            seen_->text += box->GetMessage() + "\n";
        Collect(dialog);
        return wxID_OK;
    }

private:
    void Collect(wxWindow* window) const
    {
        for (wxWindow* child : window->GetChildren()) {
            if (auto* label = dynamic_cast<wxStaticText*>(child))
                seen_->text += label->GetLabel() + "\n";
            if (auto* list = dynamic_cast<wxListCtrl*>(child))
                for (long item = 0; item < list->GetItemCount(); ++item)
                    seen_->text += list->GetItemText(item) + "\n";
            Collect(child);
        }
    }

    LogBoxSeen* seen_;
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

    static void Select(int row) { g_selectedDeviceType = row; }

    // Opens `path` through the dialog; the caller checks the outcome.
    static void OpenThroughDialog(const std::string& path, std::function<void()> beforeOk = {})
    {
        wxTEST_DIALOG(Frame()->ProcessCommand(kIdFileOpen),
                      ExpectFileChoice(wxString::FromUTF8(path), nullptr, beforeOk).Describe("the file dialog"));
    }

    // Opens the blinker for the Bench type and checks that it loaded.
    std::string OpenBlinker()
    {
        Select(kBench);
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
    Select(kBench);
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
    };
    const Case cases[] = {
        {"a line without colon", kBench, ":020000040000FA\nnot a record\n:00000001FF\n", ""},
        {"a wrong line checksum", kBench, ":020000040000FB\n:00000001FF\n",
         "Incorrect line checksum in the firmware file. Line 1, Found checksum fb, Expected checksum fa"},
        {"a file for a larger address space", kBench, ":020000001028C6\n:020000040001F9\n:00000001FF\n", ""},
        {"a file cut short", kBench, ":020000001028C6\n", ""},
        {"an empty file", kBench, "", ""},
        {"an image that cannot be prepared for the type", kOverflow, "blinker",
         "The boot area of the device type Overflow O1 reaches beyond address 0xFFFF; no firmware can be prepared "
         "for it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().Clear();
        const std::string earlier = OpenBlinker();
        const wxString panelBefore = PanelText();
        const uint16_t checksumBefore = g_firmwareImage.programChecksum;

        Select(c.type);
        const std::string path =
            c.content == "blinker" ? CopyFixture("blinker.hex", "again.hex") : Write("bad.hex", c.content);
        OpenThroughDialog(path);

        EXPECT_EQ(std::vector<std::string>{c.message.empty() ? "Incorrect file format of firmware file: " + path
                                                             : c.message},
                  Messages());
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
// first, then the warnings in one message box, as a person sees them once
// the command has ended.
TEST_F(FileOpen, WarningsFollowTheReportInOneMessageBox)
{
    Select(kBench);
    const std::string path = CopyFixture("image.hex");
    const std::vector<std::string> warnings = {
        "the firmware uses 0x3FF8 to 0x3FFF, where this device's bootloader lives; that part is not sent as it is, "
        "and the firmware may not work on this device",
        "the firmware's first four words hold no GOTO: moved into the boot row, they will not reach the rest of the "
        "firmware"};

    OpenThroughDialog(path);

    EXPECT_EQ(kImageProcessed, StatusBarText());
    EXPECT_EQ(wxString::FromUTF8(path), g_hexFileName);
    EXPECT_EQ(warnings, Messages());
    ExpectAllRecordsFromFileOpen();
    ASSERT_EQ(3u, Log().Records().size());
    EXPECT_EQ(wxLOG_Status, Log().Records()[0].level);

    // The same through the toolkit's own log, which the program uses.
    wxLogGui* gui = new wxLogGui;
    wxLog* previous = wxLog::SetActiveTarget(gui);
    OpenThroughDialog(path);
    LogBoxSeen seen;
    wxTEST_DIALOG(wxLog::FlushActive(), ExpectLogBox(&seen).Describe("the message box"));
    wxLog::SetActiveTarget(previous);
    delete gui;

    // The box lists each entry cut to its first hundred or so characters.
    EXPECT_EQ(1, seen.shown);
    EXPECT_TRUE(seen.title.EndsWith(" Information")) << seen.title;
    for (const std::string& warning : warnings)
        EXPECT_NE(wxNOT_FOUND, seen.text.Find(wxString::FromUTF8(warning.substr(0, 90)))) << seen.text;
}

TEST_F(FileOpen, ASecondFileReplacesTheFirstWithItsOwnCounts)
{
    OpenBlinker();
    const std::string path = CopyFixture("image.hex");

    OpenThroughDialog(path);

    EXPECT_EQ(kImageProcessed, StatusBarText());
    EXPECT_EQ(wxString::FromUTF8(path), g_hexFileName);
    EXPECT_EQ(83, g_firmwareImage.recordCount);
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
    Select(kBench);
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
