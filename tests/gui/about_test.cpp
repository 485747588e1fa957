// The About command: what its box says, and that F1 opens it.
#include "tests/gui/gui_harness.h"

#include "app/about.h"
#include "app/state.h"
#include "tests/gui/about_box_probe.h"

#include <wx/uiaction.h>

TEST(AboutInfo, NamesTheProgramItsVersionPurposeMakerAndSite)
{
    const wxAboutDialogInfo info = BuildAboutInfo();
    EXPECT_EQ("Quellbrook firmware upgrader", info.GetName());
    EXPECT_EQ("Version 1.17", info.GetVersion());
    // Only the start is compared, because the text after the blank line depends on
    // g_deviceTypesFile; the next test checks both of its forms in full.
    EXPECT_TRUE(info.GetDescription().StartsWith("Upgrades firmware of supported i2c devices.\n\n"));
    EXPECT_NE(wxNOT_FOUND, info.GetCopyright().Find("Quellbrook"));
    ASSERT_TRUE(info.HasWebSite());
    EXPECT_TRUE(info.GetWebSiteURL().StartsWith("https://"));
    // wxAboutDialogInfo gives the URL as the description when no separate one is set, so the link
    // shows the address itself.
    EXPECT_EQ(info.GetWebSiteURL(), info.GetWebSiteDescription());
}

// The purpose, then which device-type file was read, or that none was found.
TEST(AboutInfo, NamesTheDeviceTypeFileThatWasRead)
{
    // The path is a global shared with the other tests, so it is put back at the end; the checks
    // are EXPECTs, since a failing ASSERT would return before that.
    const std::string previous = g_deviceTypesFile;
    g_deviceTypesFile = "/home/user/.config/quellbrook-upgrader/zandrel.cfg";
    EXPECT_EQ("Upgrades firmware of supported i2c devices.\n\n"
              "Device types: /home/user/.config/quellbrook-upgrader/zandrel.cfg",
              BuildAboutInfo().GetDescription());
    g_deviceTypesFile.clear();
    EXPECT_EQ("Upgrades firmware of supported i2c devices.\n\nDevice types: none found (zandrel.cfg)",
              BuildAboutInfo().GetDescription());
    g_deviceTypesFile = previous;
}

class AboutBox : public GuiTest {
protected:
    // Runs after a failed ASSERT too, so the box does not stay open into the next test. Events are
    // pumped until the probe no longer finds it.
    void TearDown() override
    {
        CloseAboutBox();
        PumpUntil([] {
            AboutBoxShown ignored;
            return !FindVisibleAboutBox(ignored);
        });
    }
};

TEST_F(AboutBox, F1ShowsTheBoxWithVersionAndDescription)
{
    ASSERT_TRUE(AboutBoxProbeAvailable());
    // The simulated key goes to whichever window has the keyboard focus, so the frame must have it
    // first.
    ASSERT_TRUE(GiveFrameFocus());

    wxUIActionSimulator keyboard;
    keyboard.Char(WXK_F1);

    AboutBoxShown shown;
    ASSERT_TRUE(PumpUntil([&shown] { return FindVisibleAboutBox(shown); })) << "F1 opened no About box";
    EXPECT_EQ("Quellbrook firmware upgrader", shown.programName);
    EXPECT_EQ("Version 1.17", shown.version);
    // With an empty path the box would say "none found (zandrel.cfg)", and the text built below
    // would not match.
    ASSERT_FALSE(g_deviceTypesFile.empty());
    EXPECT_EQ("Upgrades firmware of supported i2c devices.\n\nDevice types: " + g_deviceTypesFile, shown.comments);
    EXPECT_NE(std::string::npos, shown.copyright.find("Quellbrook"));
    EXPECT_EQ(BuildAboutInfo().GetWebSiteURL().utf8_string(), shown.website);
}
