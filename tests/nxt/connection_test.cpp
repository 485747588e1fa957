// Opening the brick and judging it fit, through the connect-on-demand
// sequence, against the simulated brick of the driver layer: which bricks
// are refused, with which message, and what state each outcome leaves; and
// the pair that makes and ends the connection.
#include "nxt/connect_sequence.h"
#include "nxt/nxt_connection.h"

#include "app/state.h"
#include "driver/clock.h"
#include "driver/simulator.h"
#include "tests/nxt/fake_nxt.h"
#include "tests/support/log_capture.h"
#include "tests/support/simulated_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nxtdriver::UseVirtualClock(true);
        g_nxtConnection = nullptr;
        g_nxtConnected = 0;
        g_nxtName = "Earlier";
    }

    void TearDown() override
    {
        EndSimulatedSession();
    }
};

nxtdriver::SimBrickSettings Brick(uint8_t major, uint8_t minor, uint16_t millivolts)
{
    nxtdriver::SimBrickSettings brick;
    brick.name = "Zandrel bench";
    brick.firmwareMajor = major;
    brick.firmwareMinor = minor;
    brick.batteryMillivolts = millivolts;
    return brick;
}

const std::string kNoNxt = "Can not connect to NXT.";
const std::string kLowBattery = "NXT battery level is too low. Please insert fresh batteries in NXT.";
const std::string kLost = "Connection to NXT lost: ";
const std::string kLostEnd = ". It is connected again at the next command.";

std::string TooOld(const char* version)
{
    return std::string("NXT firmware is too old (") + version + "). Upgrade to 1.05 or higher.";
}

TEST_F(ConnectionTest, ConnectOnDemandOpensOnlyAFitBrick)
{
    struct ConnectCase {
        const char* name;
        nxtdriver::SimBrickSettings brick;
        std::string message;  // empty: accepted
        std::string nxtName;  // g_nxtName afterwards
        std::string cause = "";  // the driver's reason, a second entry after the message
    };
    nxtdriver::SimBrickSettings absent = Brick(1, 28, 8000);
    absent.present = false;
    // The brick stops answering after its name and version, or after its
    // name only: it is lost, and its battery and firmware are unknown (the
    // replies never written would read as 257 mV and version 0.0).
    nxtdriver::SimBrickSettings lostBeforeBattery = Brick(1, 28, 8000);
    lostBeforeBattery.faults.frozenAfterCommands = 2;
    nxtdriver::SimBrickSettings lostBeforeVersion = Brick(1, 28, 8000);
    lostBeforeVersion.faults.goneAfterCommands = 1;
    // A name in Latin-1, which the test's C locale cannot read: shown all
    // the same, not as an empty name.
    nxtdriver::SimBrickSettings latin1Name = Brick(1, 28, 8000);
    latin1Name.name = "Caf\xe9";

    const std::vector<ConnectCase> cases = {
        {"no brick", absent, kNoNxt, "Earlier", "Cause: no NXT found on USB."},
        {"firmware 1.0", Brick(1, 0, 8000), TooOld("1.000000"), "Zandrel bench"},
        {"firmware 0.29", Brick(0, 29, 8000), TooOld("0.290000"), "Zandrel bench"},
        {"firmware 1.5", Brick(1, 5, 8000), "", "Zandrel bench"},
        {"firmware 1.28", Brick(1, 28, 8000), "", "Zandrel bench"},
        {"firmware 1.4", Brick(1, 4, 8000), "", "Zandrel bench"},
        {"battery 6500 mV", Brick(1, 29, 6500), "", "Zandrel bench"},
        {"battery 6499 mV", Brick(1, 29, 6499), kLowBattery, "Zandrel bench"},
        {"battery reply never came", lostBeforeBattery, kLost + "the NXT did not answer in time" + kLostEnd,
         "Zandrel bench"},
        {"version reply never came", lostBeforeVersion, kLost + "the NXT was disconnected" + kLostEnd,
         "Zandrel bench"},
        {"name in Latin-1", latin1Name, "", "Caf\xc3\xa9"},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        nxtdriver::InstallSimulation(c.brick, nullptr);
        g_nxtName = "Earlier";
        LogCapture log;
        // An open brick's transport holds the simulated brick, so the count
        // of its holders tells whether a refused brick was handed back.
        const long holdersBefore = nxtdriver::SimulatedBrick().use_count();

        const bool accepted = c.message.empty();
        EXPECT_EQ(ConnectOnDemand(), accepted);
        EXPECT_EQ(g_nxtConnection != nullptr, accepted);
        EXPECT_EQ(g_nxtConnected, accepted ? 1 : 0);
        EXPECT_EQ(nxtdriver::SimulatedBrick().use_count(), holdersBefore + (accepted ? 1 : 0));
        if (accepted) {
            EXPECT_EQ(g_nxtConnection->iterator, nullptr);  // destroyed once the brick was taken
        }
        EXPECT_EQ(std::string(g_nxtName.utf8_str()), c.nxtName);
        if (accepted) {
            EXPECT_TRUE(log.Records().empty());
        } else {
            ASSERT_EQ(log.Records().size(), c.cause.empty() ? 1u : 2u);
            for (const auto& record : log.Records()) {
                EXPECT_EQ(record.level, wxLOG_Message);
                EXPECT_EQ(record.function, "ConnectNXT");
            }
            EXPECT_EQ(log.Records()[0].text, c.message);
            if (!c.cause.empty()) {
                EXPECT_EQ(log.Records()[1].text, c.cause);
            }
        }

        DropNxtConnection();
    }
}

TEST_F(ConnectionTest, CloseNXTHandsTheBrickBackAndKeepsTheRecord)
{
    bool destroyed = false;
    NxtConnection connection;
    connection.nxt = new FakeNxt(&destroyed);
    nFANTOM100::iNXT* const nxt = connection.nxt;
    CloseNXT(&connection);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(connection.nxt, nxt);  // not cleared: the record is left as it was

    connection.nxt = nullptr;
    CloseNXT(&connection);  // a brick that never opened is handed back as null
}

// The one pair that makes and ends the connection: steps that fail leave no
// record and no brick held, a connection that opened is kept and not opened
// again, and dropping it hands its brick back, nulls the pointer and clears
// the flag, once however often it is called.
TEST_F(ConnectionTest, OpenAndDropMakeAndEndTheConnectionInTheGlobals)
{
    bool destroyed = false;
    bool madeBeforeSteps = false;
    const auto failing = [&](NxtConnection* connection) {
        madeBeforeSteps = g_nxtConnection == connection && g_nxtConnected == 1;
        connection->nxt = new FakeNxt(&destroyed);
        return false;
    };
    EXPECT_FALSE(OpenNxtConnection(failing));
    EXPECT_TRUE(madeBeforeSteps);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(g_nxtConnection, nullptr);
    EXPECT_EQ(g_nxtConnected, 0);

    destroyed = false;
    int runs = 0;
    const auto opening = [&](NxtConnection* connection) {
        ++runs;
        connection->nxt = new FakeNxt(&destroyed);
        return true;
    };
    ASSERT_TRUE(OpenNxtConnection(opening));
    NxtConnection* const open = g_nxtConnection;
    EXPECT_TRUE(OpenNxtConnection(opening));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(g_nxtConnection, open);
    EXPECT_EQ(g_nxtConnected, 1);
    EXPECT_FALSE(destroyed);

    DropNxtConnection();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(g_nxtConnection, nullptr);
    EXPECT_EQ(g_nxtConnected, 0);
    destroyed = false;
    DropNxtConnection();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(g_nxtConnected, 0);
}

TEST_F(ConnectionTest, ConnectOnDemandLeavesAnOpenConnectionAlone)
{
    FakeNxt fake;
    NxtConnection open;
    open.nxt = &fake;
    g_nxtConnection = &open;
    g_nxtConnected = 1;
    LogCapture log;

    EXPECT_TRUE(ConnectOnDemand());
    EXPECT_EQ(g_nxtConnection, &open);
    EXPECT_EQ(g_nxtConnected, 1);
    EXPECT_TRUE(fake.trace.empty());
    EXPECT_TRUE(log.Records().empty());
    g_nxtConnection = nullptr;
}

}  // namespace
