// The diagnosis: what the brick is, how it and port 1 behave, and what
// answers on port 1, gathered by asking them, never by writing to the
// device's memory. diagnosis_report.cpp turns it into the report.
#pragma once

#include "nxt/link_timings.h"

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

// How often each timing is tried.
constexpr int kRoundTripTries = 20;
constexpr int kInvalidWindowTries = 6;  // even, so the port ends at LOWSPEED_9V
constexpr int kWriteBusyTries = 10;
constexpr int kReadTimeTries = 10;

struct BrickFacts {
    std::string location;  // where the driver found it; empty when none was found
    int openStatus = 0;    // the driver's status after opening; negative: not opened
    bool simulated = false;

    bool infoRead = false;  // GET DEVICE INFO answered
    std::string name;
    uint8_t bluetoothAddress[6] = {};
    uint32_t freeFlash = 0;

    bool versionRead = false;  // GET FIRMWARE VERSION answered
    uint8_t protocolMajor = 0;
    uint8_t protocolMinor = 0;
    uint8_t firmwareMajor = 0;
    uint8_t firmwareMinor = 0;

    bool batteryRead = false;
    int32_t batteryMillivolts = 0;

    // GETCURRENTPROGRAMNAME answered, and the program running, if any: asked,
    // never stopped (the device commands stop it before they use port 1).
    bool programAsked = false;
    bool programRunning = false;
    std::string program;
};

// Whether the user may open the NXT on USB without root, as the udev rule
// arranges.
struct AccessFacts {
    bool root = false;
    // Where udev would read the program's rule from, when it is installed
    // there; empty when it is not.
    std::string ruleFolder;
};

// What answered a probe of port 1.
enum class Probe {
    NotAsked,  // not asked (see the report for why)
    Answered,
    Silent,    // no answer
};

struct PortFacts {
    bool ready = false;  // port 1 took commands after being set to low speed
    std::vector<uint8_t> ringBytes;

    Probe running = Probe::NotAsked;  // the running firmware's checksum register
    uint16_t checksum = 0;
    Probe bootloader = Probe::NotAsked;  // the "?" query at the bootloader address
    int8_t bootloaderReply = 0;

    // The address the write and read timings were measured at; -1 when
    // they were not reached.
    int measuredAddress = -1;
};

struct Diagnosis {
    // The chosen device type's row, -1 without --type, and the bootloader
    // address asked (the type's, or 0xFC).
    int typeIndex = -1;
    uint8_t bootloaderAddress = 0xFC;

    BrickFacts brick;
    AccessFacts access;
    PortFacts port;

    TimingSeries roundTrips;
    TimingSeries invalidWindows;
    TimingSeries writeBusy;
    TimingSeries readTimes;

    // The brick stopped answering: where, and the driver's cause. The
    // diagnosis ends there.
    bool brickLost = false;
    std::string lostDuring;
    int lostCause = 0;

    // How often each channel status byte came back.
    uint32_t channelStatusCounts[256] = {};
};

// Runs the diagnosis on a connection of its own in g_nxtConnection (the NXT
// is kept there for the program to hand back, whether it is fit or not),
// for the type already chosen (g_selectedDeviceType, -1 for none). Without
// an NXT, g_nxtConnection stays null.
Diagnosis Diagnose();

// The plain-text report of a diagnosis, lines ended by "\n": the brick, the
// timings, port 1, then the verdict and the pace the timings support.
wxString DiagnosisReport(const Diagnosis& diagnosis);

// The diagnosis as scenario text ("key = value" lines and "#" comments):
// the brick's identity, the timings and what port 1 answered, so that
// NXT_SIMULATOR=FILE replays the brick as it was measured.
std::string DiagnosisScenario(const Diagnosis& diagnosis);

// 0 when the verdict is fit for an upgrade; 3 when the NXT is missing,
// refused or lost; 4 when no device of the type answers on port 1.
int DiagnosisExitCode(const Diagnosis& diagnosis);
