// Scenario files: the keys a scenario sets, the messages for bad ones, and
// NXT_SIMULATOR naming a file the simulation cannot use.
#include "driver/sim_scenario.h"

#include "driver/nxt_driver.h"
#include "driver/simulator.h"
#include "driver/status_codes.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace nxtdriver;

// Feeds scenario text to ParseScenario, file paths to ReadScenarioFile, and one path through
// NXT_SIMULATOR to createNXTIterator. The two readers return a bool and work on a scenario and an
// error string owned by the caller, so the checks take the bool first and then look into whichever
// of the two matters. DemoScenario takes no input and is checked field by field.
TEST(SimScenario, ReadsEveryKindOfValue)
{
    // Besides plain pairs the text holds a # comment, an empty line, spaces around a key and its
    // value, and a signed -1, all of which must be accepted. The quotes around Q are not part of
    // the value.
    const std::string text =
        "# workbench brick with a weak battery\n"
        "brick.name = Workbench 7\n"
        "brick.firmware = 1.05\n"
        "brick.battery_mv = 6499\n"
        "  brick.appears_at_ms = 1500   \n"
        "brick.bluetooth = 00:16:53:de:ad:01\n"
        "\n"
        "timing.bus_us_per_byte = 850\n"
        "fault.gone_after_commands = 40\n"
        "fault.status_poll_fail_first = 3\n"
        "device.id = 'Q'\n"
        "device.bootloader_address = 0xF0\n"
        "device.plug_in_after_first_query = yes\n"
        "device.resend_line = 4 3\n"
        "device.resend_line = 9\n"
        "device.byte_loss_rate = 0.25\n"
        "device.unplug_after_line = -1\n";
    SimScenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario(text, "bench.scn", scenario, error)) << error;
    EXPECT_EQ(scenario.brick.name, "Workbench 7");
    EXPECT_EQ(scenario.brick.firmwareMajor, 1);
    // The part after the dot is a whole number, not a fraction: 1.05 gives minor 5.
    EXPECT_EQ(scenario.brick.firmwareMinor, 5);
    EXPECT_EQ(scenario.brick.batteryMillivolts, 6499);
    EXPECT_EQ(scenario.brick.appearsAtMs, 1500u);
    EXPECT_EQ(scenario.brick.bluetoothAddress[3], 0xDE);
    EXPECT_EQ(scenario.brick.bluetoothAddress[5], 0x01);
    EXPECT_EQ(scenario.brick.timings.busMicrosecondsPerByte, 850u);
    EXPECT_EQ(scenario.brick.faults.goneAfterCommands, 40u);
    EXPECT_EQ(scenario.brick.faults.statusPollFailFirst, 3u);
    EXPECT_EQ(scenario.device.id, 'Q');
    EXPECT_EQ(scenario.device.bootloaderAddress, 0xF0);
    EXPECT_TRUE(scenario.device.plugInAfterFirstQuery);
    ASSERT_EQ(scenario.device.resendLines.size(), 2u);
    EXPECT_EQ(scenario.device.resendLines[0].line, 4u);
    EXPECT_EQ(scenario.device.resendLines[0].times, 3u);
    EXPECT_EQ(scenario.device.resendLines[1].times, 1u);
    EXPECT_DOUBLE_EQ(scenario.device.byteLossRate, 0.25);
    EXPECT_TRUE(scenario.hasDevice);

    // The same object goes in again with hasDevice still true, so the false below must come from
    // this parse.
    ASSERT_TRUE(ParseScenario("device = none\n", "x", scenario, error));
    EXPECT_FALSE(scenario.hasDevice);
}

TEST(SimScenario, BadLinesAreNamedAndChangeNothing)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The first row puts a valid line ahead of the bad one, which tests both the line number and
    // that the valid name is dropped. The long name is 17 characters.
    const Case cases[] = {
        {"brick.name = ok\nbrick.colour = red\n", "f.scn:2: unknown key \"brick.colour\""},
        {"battery 7000\n", "f.scn:1: expected \"key = value\", found \"battery 7000\""},
        {"brick.battery_mv = 70000\n", "f.scn:1: bad value \"70000\" for brick.battery_mv"},
        {"brick.battery_mv = -5\n", "f.scn:1: bad value \"-5\""},
        {"brick.battery_mv = 7000 mV\n", "f.scn:1: bad value \"7000 mV\""},
        {"brick.firmware = 1\n", "f.scn:1: bad value \"1\" for brick.firmware"},
        {"brick.name = SixteenCharacters\n", "f.scn:1: bad value \"SixteenCharacters\""},
        {"device.id = TT\n", "f.scn:1: bad value \"TT\" for device.id"},
        {"device.resend_rate = 2\n", "f.scn:1: bad value \"2\""},
        {"brick.present = maybe\n", "f.scn:1: bad value \"maybe\""},
        {"brick.count = 0\n", "f.scn:1: bad value \"0\" for brick.count"},
        {"brick.count = 5\n", "f.scn:1: bad value \"5\" for brick.count"},
    };
    for (const Case& c : cases) {
        SimScenario scenario;
        std::string error;
        EXPECT_FALSE(ParseScenario(c.text, "f.scn", scenario, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // NXT and 8200 are the values of a fresh SimScenario. Had lines been applied as they were
        // read, the first row would leave the name as ok.
        EXPECT_EQ(scenario.brick.name, "NXT") << c.text;
        EXPECT_EQ(scenario.brick.batteryMillivolts, 8200) << c.text;
    }
}

// Refused at once with what the name is: a pipe is never waited on, a
// device or a huge file never read without end (the alarm turns a hang into
// a failure).
TEST(SimScenario, UnreadableFileIsReported)
{
    const TemporaryFolder temporary;
    const std::string& folder = temporary.Path();
    const std::string pipe = temporary.PathOf("pipe.scn");
    const std::string huge = temporary.PathOf("huge.scn");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // 64 * 1024 characters and the newline make 65537 bytes, one over 64 KiB. The unnamed stream
    // closes at the end of this statement, so the file is complete before it is read.
    std::ofstream(huge) << std::string(64 * 1024, '#') << "\n";
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"/nonexistent/brick.scn", "cannot open the scenario file /nonexistent/brick.scn"},
        {folder, "the scenario file " + folder + " is a folder, not a regular file"},
        {pipe, "the scenario file " + pipe + " is a named pipe, not a regular file"},
        {"/dev/zero", "the scenario file /dev/zero is a device, not a regular file"},
        {huge, "the scenario file " + huge + " is larger than 64 KiB"},
    };
    for (const auto& c : cases) {
        SimScenario scenario;
        std::string error;
        // SIGALRM has no handler here, so it ends the whole test process; alarm(0) must cancel it
        // before the next case.
        alarm(1);
        EXPECT_FALSE(ReadScenarioFile(c.path, scenario, error));
        alarm(0);
        EXPECT_EQ(error, c.error);
    }
}

TEST(SimScenario, DemoIsAHealthyBrickWithATypeTDevice)
{
    const SimScenario demo = DemoScenario();
    EXPECT_EQ(demo.brick.name, "SIMULATED") << "no real brick has this name";
    EXPECT_EQ(demo.brick.firmwareMajor, 1);
    EXPECT_EQ(demo.brick.firmwareMinor, 28);
    EXPECT_GE(demo.brick.batteryMillivolts, 6500);
    ASSERT_TRUE(demo.hasDevice);
    EXPECT_EQ(demo.device.id, 'T');
    EXPECT_EQ(demo.device.i2cAddress, 0x02);
    EXPECT_EQ(demo.device.checksumRegister, 0x42);
    EXPECT_EQ(demo.device.bootloaderAddress, 0xFC);
    EXPECT_TRUE(demo.device.plugInAfterFirstQuery);
    EXPECT_EQ(demo.device.plugInDelayMs, 2000u);
}

TEST(SimScenario, BadScenarioFileFailsTheSearchWithAMessage)
{
    const TemporaryFolder folder;
    const std::string path = folder.Write("bad_scenario.scn", "brick.battery_mv = lots\n");
    RemoveSimulation();
    // The environment belongs to the whole process, so the variable is unset again after the
    // search, or later tests would meet the bad file.
    setenv("NXT_SIMULATOR", path.c_str(), 1);

    ::testing::internal::CaptureStderr();
    nFANTOM100::tStatus status;
    // The status carries just a code; the file, line and value are reported on stderr, which is
    // captured around this call.
    nFANTOM100::iNXTIterator* iterator = nFANTOM100::iNXT::createNXTIterator(0, 1, status);
    const std::string message = ::testing::internal::GetCapturedStderr();
    unsetenv("NXT_SIMULATOR");
    RemoveSimulation();

    EXPECT_EQ(iterator, nullptr);
    EXPECT_EQ(status.getCode(), kStatusBadScenario);
    EXPECT_NE(message.find(path + ":1: bad value \"lots\" for brick.battery_mv"), std::string::npos) << message;
}
