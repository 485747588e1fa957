// The device search: its two match rules, the number of attempts, a device
// plugged in while it runs, and Cancel.
#include "device/device_search.h"

#include "driver/clock.h"
#include "driver/simulator.h"
#include "tests/device/device_fixture.h"
#include "tests/support/case_names.h"

namespace {

class DeviceSearchTest : public DeviceTest {
protected:
    // Runs the search against the recording dialog, so its pulses can be read from ui.progress
    // afterwards. The sink is destroyed on return, which marks the dialog as closed.
    SearchResult Search(DeviceIdMatch match)
    {
        std::unique_ptr<ProgressSink> sink = ui.OpenProgress("title", "message", 1);
        return SearchForDevice(*sink, "Searching", match);
    }

    // Identification queries the brick has carried to port 1.
    static int QueriesSent()
    {
        int queries = 0;
        // The length is tested first because byte 6 is read; a shorter telegram cannot be a query.
        // Other traffic, such as setting the port mode, is not counted.
        for (const auto& telegram : nxtdriver::SimulatedBrick()->Telegrams())
            if (telegram.size() >= 7 && telegram[1] == 0x0F && telegram[6] == 0x3F)
                ++queries;
        return queries;
    }
};

TEST_F(DeviceSearchTest, DeviceAnsweringAtOnceIsDetectedWithoutAPulse)
{
    ChooseDeviceType(0);
    Install(ThermoLink());
    ASSERT_TRUE(Connect());
    const SearchResult result = Search(MatchesSelectedDeviceId);
    EXPECT_EQ(result.outcome, SearchOutcome::Detected);
    EXPECT_EQ(result.reply, 'T');
    // A pulse belongs to a miss, so a hit on the first query leaves none.
    EXPECT_TRUE(ui.progress.pulses.empty());
    EXPECT_EQ(QueriesSent(), 1);
}

struct MatchCase {
    const char* what;
    DeviceIdMatch match;
    uint8_t selectedId;  // for the upgrade rule
    uint8_t deviceAnswers;
    bool detected;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.what; }

class MatchRuleTest : public DeviceSearchTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchRuleTest, MatchOrAllAttempts)
{
    const MatchCase& c = GetParam();
    // Set directly instead of through a table row, so that a case can use any id, such as 0xC1.
    g_selectedDeviceId = c.selectedId;
    nxtdriver::SimDeviceSettings device = ThermoLink();
    // Where char is signed, 0x80 becomes -128, which lies below the lowest upgradable id and is
    // therefore refused.
    device.id = static_cast<char>(c.deviceAnswers);
    Install(device);
    ASSERT_TRUE(Connect());

    const SearchResult result = Search(c.match);
    if (c.detected) {
        EXPECT_EQ(result.outcome, SearchOutcome::Detected);
        EXPECT_EQ(static_cast<uint8_t>(result.reply), c.deviceAnswers);
        EXPECT_TRUE(ui.progress.pulses.empty());
    } else {
        EXPECT_EQ(result.outcome, SearchOutcome::NotDetected);
        EXPECT_EQ(QueriesSent(), 101);
        // An assertion that stops the test, since front() on an empty vector is undefined.
        ASSERT_EQ(ui.progress.pulses.size(), 101u);
        EXPECT_EQ(ui.progress.pulses.front(), "Searching");
    }
}

// The check cases sit on both sides of each edge: 0x0F and 0x10 at the bottom, 0x7F and 0x80 at
// the top.
INSTANTIATE_TEST_SUITE_P(
    Rules, MatchRuleTest,
    ::testing::Values(
        MatchCase{"upgrade: the selected id", MatchesSelectedDeviceId, 'T', 'T', true},
        MatchCase{"upgrade: another type's id", MatchesSelectedDeviceId, 'T', 'M', false},
        MatchCase{"upgrade: an id of 0x80 or above is never found", MatchesSelectedDeviceId, 0xC1, 0xC1, false},
        MatchCase{"check: lowest upgradable", MatchesUpgradableDevice, 0, 0x10, true},
        MatchCase{"check: highest upgradable", MatchesUpgradableDevice, 0, 0x7F, true},
        MatchCase{"check: below the range", MatchesUpgradableDevice, 0, 0x0F, false},
        MatchCase{"check: 0x80 and above read as negative", MatchesUpgradableDevice, 0, 0x80, false}),
    NamedByWhat());

// Pulses the dialog and notes, for each pulse, the first sleep after it and
// how many telegrams the brick had received at each of the two.
class PauseTracingSink : public ProgressSink {
public:
    struct Miss {
        size_t sentAtPulse;
        unsigned pauseMs;
        size_t sentAtPause;
    };

    PauseTracingSink()
    {
        // The observer holds a pointer to this sink, so the destructor has to remove it before the
        // sink is gone.
        nxtdriver::SetSleepObserver([this](unsigned ms) {
            // Only the first sleep after a pulse is the pause being measured; sleeps at other
            // times, such as during a query, are passed over.
            if (!pending_)
                return;
            pending_ = false;
            // There is an entry to fill in, because pending_ is set only after Pulse has added
            // one.
            misses.back().pauseMs = ms;
            misses.back().sentAtPause = Sent();
        });
    }
    ~PauseTracingSink() override { nxtdriver::SetSleepObserver({}); }

    bool Pulse(const wxString&) override
    {
        // The pause fields stay 0 until a sleep is seen. A miss without a pause would thus show 0
        // ms and fail the comparison with 5.
        misses.push_back({Sent(), 0, 0});
        pending_ = true;
        // Never cancels, so the search goes through all its attempts.
        return true;
    }

    bool Update(int, const wxString&) override { return true; }

    static size_t Sent() { return nxtdriver::SimulatedBrick()->Telegrams().size(); }

    std::vector<Miss> misses;

private:
    bool pending_ = false;
};

TEST_F(DeviceSearchTest, EachAttemptSetsThePortFirstAndEachMissIsPulsedThenPaused)
{
    ChooseDeviceType(0);
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.id = 'M';  // answers every query, never with the selected id
    Install(device);
    ASSERT_TRUE(Connect());
    // Connecting has already sent telegrams; this count is the index of the first one that belongs
    // to the search.
    const size_t before = PauseTracingSink::Sent();

    PauseTracingSink sink;
    ASSERT_EQ(SearchForDevice(sink, "Searching", MatchesSelectedDeviceId).outcome, SearchOutcome::NotDetected);

    const auto telegrams = nxtdriver::SimulatedBrick()->Telegrams();
    ASSERT_GT(telegrams.size(), before);
    EXPECT_EQ(telegrams[before][1], 0x05) << "the first attempt starts with SETINPUTMODE";
    ASSERT_EQ(sink.misses.size(), 101u);
    for (size_t i = 0; i < sink.misses.size(); ++i) {
        SCOPED_TRACE("attempt " + std::to_string(i + 1));
        const PauseTracingSink::Miss& miss = sink.misses[i];
        EXPECT_EQ(miss.pauseMs, 5u);
        // Equal counts show that the pause follows the pulse directly, with no telegram between
        // them.
        EXPECT_EQ(miss.sentAtPause, miss.sentAtPulse) << "nothing is sent between the pulse and the pause";
        // The last miss has no attempt after it, so it is checked separately below the loop.
        if (i + 1 < sink.misses.size()) {
            ASSERT_LT(miss.sentAtPause, telegrams.size());
            // A count of telegrams sent is also the index of the next one: if 12 had gone out by
            // the pause, telegrams[12] opens the next attempt.
            EXPECT_EQ(telegrams[miss.sentAtPause][1], 0x05) << "the next attempt starts with SETINPUTMODE";
        }
    }
    EXPECT_EQ(sink.misses.back().sentAtPause, telegrams.size()) << "nothing is sent after the last attempt";
}

TEST_F(DeviceSearchTest, DevicePluggedInDuringTheSearchIsFound)
{
    ChooseDeviceType(0);
    nxtdriver::SimDeviceSettings device = ThermoLink();
    // The first query always misses, because the device appears only 2000 ms after it.
    device.plugInAfterFirstQuery = true;
    device.plugInDelayMs = 2000;
    Install(device);
    ASSERT_TRUE(Connect());

    const SearchResult result = Search(MatchesSelectedDeviceId);
    EXPECT_EQ(result.outcome, SearchOutcome::Detected);
    // The exact number of misses depends on how long an attempt takes, so only bounds are checked:
    // several misses, but fewer than the full 101.
    EXPECT_GT(ui.progress.pulses.size(), 5u);
    EXPECT_LT(ui.progress.pulses.size(), 101u);
    // Each query but the last was a miss with its own pulse, so 40 pulses would go with 41
    // queries.
    EXPECT_EQ(int(ui.progress.pulses.size()) + 1, QueriesSent());
}

TEST_F(DeviceSearchTest, CancelEndsTheSearchAtThatPulse)
{
    ChooseDeviceType(0);
    nxtdriver::SimDeviceSettings device = ThermoLink();
    device.plugInAtMs = 1000000;  // not plugged in during the test
    Install(device);
    ASSERT_TRUE(Connect());
    ui.progress.cancelAtPulse = 3;

    EXPECT_EQ(Search(MatchesSelectedDeviceId).outcome, SearchOutcome::Cancelled);
    EXPECT_EQ(ui.progress.pulses.size(), 3u);
    // Three pulses and three queries: once Cancel is reported, no further query goes out.
    EXPECT_EQ(QueriesSent(), 3);
}

}  // namespace
