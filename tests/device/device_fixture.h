// What the device tests share: the virtual clock, the device-type table of
// the sample zandrel.cfg, a simulated brick with a device of the test's
// choosing, firmware images read and prepared as Open does it, and a
// command UI without a window that records the dialog and the panel.
#pragma once

#include "driver/clock.h"

#include "app/state.h"
#include "device/command_ui.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the scripted progress dialog saw, and when it says Cancel.
struct ProgressRecord {
    int opened = 0;
    bool open = false;
    wxString title;
    wxString message;
    int maximum = -1;
    std::vector<wxString> pulses;
    std::vector<std::pair<int, wxString>> updates;
    // The updates made before the transfer said it was starting, -1 when
    // it did not; the notes, each with the updates made before it.
    int transferStartedAfterUpdates = -1;
    uint64_t transferStartedAtMs = 0;  // NowMs() then
    std::vector<std::pair<int, wxString>> notes;
    // Cancel is pressed during this pulse or update (counted from 1); once
    // pressed, every later call returns false too, as the real dialog does.
    int cancelAtPulse = 0;
    int cancelAtUpdate = 0;
    bool cancelled = false;
};

class ScriptedProgress : public ProgressSink {
public:
    explicit ScriptedProgress(ProgressRecord& record) : record_(record) {}
    ~ScriptedProgress() override { record_.open = false; }

    bool Pulse(const wxString& message) override
    {
        record_.pulses.push_back(message);
        if (int(record_.pulses.size()) == record_.cancelAtPulse)
            record_.cancelled = true;
        return !record_.cancelled;
    }

    bool Update(int value, const wxString& message) override
    {
        record_.updates.emplace_back(value, message);
        if (int(record_.updates.size()) == record_.cancelAtUpdate)
            record_.cancelled = true;
        return !record_.cancelled;
    }

    void TransferStarting() override
    {
        record_.transferStartedAfterUpdates = int(record_.updates.size());
        record_.transferStartedAtMs = nxtdriver::NowMs();
    }

    void NoteStep(const wxString& message) override { record_.notes.emplace_back(int(record_.updates.size()), message); }

private:
    ProgressRecord& record_;
};

class TestUi : public DeviceCommandUi {
public:
    std::unique_ptr<ProgressSink> OpenProgress(const wxString& title, const wxString& message, int maximum) override
    {
        ++progress.opened;
        progress.open = true;
        progress.title = title;
        progress.message = message;
        progress.maximum = maximum;
        return std::make_unique<ScriptedProgress>(progress);
    }

    void RefreshPanel(const wxString& message) override { panel.push_back(message); }

    ProgressRecord progress;
    std::vector<wxString> panel;  // the news line of every refresh, in order
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Reads and prepares a hex file as Open Firmware Hex File does, for the
    // selected type. The name is relative to the samples or fixtures folder.
    // A failure says why; the test asserts on it, since nothing after it can
    // run on a missing image.
    [[nodiscard]] static ::testing::AssertionResult OpenImage(const std::string& path);
    // The sample firmware for the ThermoLink T1 (row 0).
    static std::string SamplePath();
    static std::string FixturePath(const std::string& name);

    // Installs a brick with `device` on port 1; the connection is opened by
    // the command under test.
    static void Install(const nxtdriver::SimDeviceSettings& device, const nxtdriver::SimBrickSettings& brick = {});
    static nxtdriver::SimDevice& Device();
    // Connects now with port 1 ready, for tests of the search and transfer
    // alone. Asserted on like OpenImage: without a connection the link
    // would have nothing to talk to.
    [[nodiscard]] static ::testing::AssertionResult Connect();

    // Texts logged at message or status level.
    std::vector<std::string> Messages() const { return log.Texts(wxLOG_Message); }
    std::vector<std::string> Statuses() const { return log.Texts(wxLOG_Status); }

    LogCapture log;
    TestUi ui;
};

// A device like the sample's ThermoLink T1, plugged in from the start.
nxtdriver::SimDeviceSettings ThermoLink();

// Program memory as it should be after the prepared image has been written
// into erased memory.
nxtdriver::SimProgramMemory MemoryOfPreparedImage();
