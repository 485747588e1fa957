// The status panel's page for the states the program can be in, checked as
// whole pages so that order, line breaks and number format all count.
#include "app/status_page.h"

#include <gtest/gtest.h>

namespace {

// The three prompts stand in for a missing file, type or connection. Each ends in its own <br>, so
// the blocks are joined with nothing between them.
const char kNoFile[] = "<b>Firmware Hex File: </b><br>Open a firmware hex file from Device Menu.<br>";
const char kNoType[] = "<b>Device Type: </b><br>Select device type from Device Menu.<br>";
const char kNoNxt[] =
    "<b>Connection: </b><br>Connect NXT to USB and power it on (do not connect your device to NXT yet).<br>";

// Sets just the four fields the page prints; the empty braces below zero the rest.
DeviceType Type(const char* name, uint8_t i2cAddress, uint8_t checksumRegister, uint8_t bootloaderAddress)
{
    DeviceType row{};
    row.name = name;
    row.i2cAddress = i2cAddress;
    row.checksumRegister = checksumRegister;
    row.bootloaderAddress = bootloaderAddress;
    return row;
}

struct Case {
    const char* what;
    wxString hexFileName;
    // -1 means nothing is selected; otherwise an index into the table below, where 0 is a valid
    // choice.
    int32_t selectedIndex;
    // Sixteen bits wide on purpose for the 0x0101 case: a test for non-zero, or one of the low
    // byte alone, would wrongly take it as connected.
    uint16_t nxtConnected;
    wxString nxtName;
    wxString message;
    wxString page;
};

}  // namespace

// BuildStatusPage gets all its state as arguments, so the cases need no set-up and do not depend
// on their order.
TEST(StatusPage, ShowsFileTypeConnectionAndMessage)
{
    // Cases pick rows by position, so a new row belongs after those in use. Row 2 carries markup,
    // an ampersand and quotes to show that names from the config are escaped.
    const DeviceType table[] = {
        Type("missing zandrel.cfg", 0, 0, 0),
        Type("LightBar L8----", 0x08, 0x44, 0xFC),
        Type("<i>Sonar</i> & \"Pod\"", 0x0A, 0x46, 0xF8),
        DeviceType{},
    };

    // Each page starts from a wxString because two plain literals or char arrays cannot be joined
    // with +. The numbers come out as two lower-case hex digits: 0xFC prints as fc, 0x08 as 08.
    // Outside text is escaped once, so "R&D <1>" must appear as "R&amp;D &lt;1&gt;".
    const std::vector<Case> cases = {
        {"start-up state", "", -1, 0, "", "",
         wxString("<html><body>") + kNoFile + kNoType + kNoNxt + "</body></html>"},
        {"connected to an NXT without a name", "", -1, 1, "", "",
         wxString("<html><body>") + kNoFile + kNoType + "<b>Connection: </b><br>Established.<br></body></html>"},
        {"connected to a named NXT", "", -1, 1, "Brick 7", "",
         wxString("<html><body>") + kNoFile + kNoType +
             "<b>Connection: </b><br>Established with: Brick 7<br></body></html>"},
        {"only 1 counts as connected", "", -1, 0x0101, "Brick 7", "",
         wxString("<html><body>") + kNoFile + kNoType + kNoNxt + "</body></html>"},
        {"the missing-config row", "", 0, 0, "", "",
         wxString("<html><body>") + kNoFile +
             "<b>Device Type: </b><br>missing zandrel.cfg (i2c Address: 00, CheckSum Register: 00, "
             "Bootloader address: 00)<br>" +
             kNoNxt + "</body></html>"},
        {"a type without boot area, numbers in two lower-case digits", "/home/u/light.hex", 1, 1, "", "",
         wxString("<html><body><b>Firmware Hex File: </b><br>/home/u/light.hex<br>") +
             "<b>Device Type: </b><br>LightBar L8---- (i2c Address: 08, CheckSum Register: 44, "
             "Bootloader address: fc)<br>" +
             "<b>Connection: </b><br>Established.<br></body></html>"},
        {"a message follows the connection directly", "", -1, 0, "", "Looking for device...",
         wxString("<html><body>") + kNoFile + kNoType + kNoNxt + "Looking for device...</body></html>"},
        {"outside texts show as they are", "/tmp/a&b<c>.hex", 2, 1, "R&D <1>", "50% \"done\" & <b>bold</b>",
         wxString("<html><body><b>Firmware Hex File: </b><br>/tmp/a&amp;b&lt;c&gt;.hex<br>") +
             "<b>Device Type: </b><br>&lt;i&gt;Sonar&lt;/i&gt; &amp; &quot;Pod&quot; (i2c Address: 0a, "
             "CheckSum Register: 46, Bootloader address: f8)<br>" +
             "<b>Connection: </b><br>Established with: R&amp;D &lt;1&gt;<br>" +
             "50% &quot;done&quot; &amp; &lt;b&gt;bold&lt;/b&gt;</body></html>"},
    };

    // EXPECT lets the remaining cases run after a mismatch, and the label tells which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.page, BuildStatusPage(c.hexFileName, table, c.selectedIndex, c.nxtConnected, c.nxtName,
                                          c.message))
            << c.what;
}
