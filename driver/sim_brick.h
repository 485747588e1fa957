// The simulated NXT brick: a model of the brick's firmware as the USB host
// sees it. It takes telegrams as they arrive on the OUT endpoint, answers them
// as the brick would (reply lengths, opcode echo, status bytes) and queues the
// replies for the IN endpoint. The four sensor ports' low-speed channels are
// modelled with their type, invalid-data window, pending transactions, bus
// time and 16-byte receive ring; whatever is plugged into a port sees each
// transaction through nxtdriver::SimI2CDevice. Time comes from NowMs().
//
// The in-process simulation backend and the emulated USB brick share one
// SimBrick from different threads, so every public call takes its lock.
#pragma once

#include "driver/sim_i2c.h"
#include "driver/usb_timeouts.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nxtdriver {

// Brick-side timing, in the brick's 1 ms ticks unless the name says otherwise.
struct SimTimings {
    // Time each telegram costs, as a USB round trip would: the virtual
    // clock moves on, or the program waits in real time (PassTimeMs).
    unsigned usbRoundTripMs = 1;
    // After a change of a port's type the firmware applies it on the next
    // tick and then keeps the port's data invalid for this long.
    unsigned typeChangeInvalidMs = 20;
    // Time on the bus for each byte, the address byte sent again for a read
    // included.
    unsigned busMicrosecondsPerByte = 1000;
    // Ticks from an accepted LSWRITE until the first bit goes out.
    unsigned transactionStartMs = 2;
    // The channel's "done" step: status still pending, bytes already ready.
    unsigned transactionDoneMs = 1;
    // What a telegram whose reply never comes costs the host: its USB
    // timeout, waited out on the virtual clock or in real time.
    unsigned usbTimeoutMs = UsbTimeouts().replyMs;
};

struct SimFaults {
    // The brick is unplugged after answering this many telegrams: every later
    // transfer fails with kStatusDeviceGone. 0: never.
    uint32_t goneAfterCommands = 0;
    // LSGETSTATUS telegrams that get no reply (counted from 1 over the
    // brick's life): `count` calls from number `first` on. first 0: none;
    // count 0: every call from `first` on.
    uint32_t statusPollFailFirst = 0;
    uint32_t statusPollFailCount = 1;
    // After answering this many telegrams the brick stays on USB but answers
    // nothing more: every write and read times out. 0: never.
    uint32_t frozenAfterCommands = 0;
};

struct SimBrickSettings {
    bool present = true;           // on the USB bus at all
    uint64_t appearsAtMs = 0;      // NowMs() from which it is found
    std::string name = "NXT";      // up to 15 characters are reported
    uint8_t firmwareMajor = 1;
    uint8_t firmwareMinor = 28;
    uint8_t protocolMajor = 1;
    uint8_t protocolMinor = 124;
    uint16_t batteryMillivolts = 8200;
    uint8_t bluetoothAddress[6] = {0x00, 0x16, 0x53, 0x0A, 0x0B, 0x0C};
    uint32_t availableFlash = 72000;
    // The brick switches itself off after this long without a KEEPALIVE;
    // 0 never. Switched off it is gone from USB until wakeAtMs (0: for
    // ever), when someone switches it on again: a new USB device, its ports
    // reset.
    uint32_t sleepAfterMinutes = 0;
    uint64_t wakeAtMs = 0;
    // The brick's cable is pulled at this time and plugged in again
    // kReplugAbsentMs later: the old connection stays dead, a new one
    // works. 0: never.
    uint64_t replugAtMs = 0;
    // Bytes already waiting in port 1's receive ring when the brick starts,
    // as a host program killed between a query's write and its read leaves
    // them (at most 15: the ring counts modulo 16).
    std::vector<uint8_t> receiveRing;
    // A program running on the brick from the start (its file name, up to
    // 19 characters; empty: none), and whether it uses port 1: then it set
    // the port to the low-speed type long ago and polls a sensor there,
    // every kSimProgramPollMs from the first telegram the brick takes (see
    // SimBrick).
    std::string program;
    bool programUsesPort1 = false;
    SimTimings timings;
    SimFaults faults;
};

// What a test sees of one low-speed channel.
enum class SimChannelState { Idle, Pending, Error };

// How often a program on the brick that uses port 1 polls its sensor there.
constexpr uint64_t kSimProgramPollMs = 20;

// How long a re-plugged brick is off the bus.
constexpr uint64_t kReplugAbsentMs = 1500;

// How many telegrams SimBrick::Telegrams keeps: every telegram of an
// ordinary test, bounded for long runs.
constexpr size_t kSimTelegramLogSize = 50000;

struct SimPortView {
    uint8_t type;
    uint8_t mode;
    bool dataValid;
    SimChannelState channel;
    uint8_t bytesReady;
};

class SimBrick {
public:
    explicit SimBrick(const SimBrickSettings& settings);
    ~SimBrick();

    // Plugs `device` into sensor port `port` (0 to 3), replacing what was
    // there; null unplugs. The brick owns it.
    void PlugDevice(unsigned port, std::unique_ptr<SimI2CDevice> device);

    // --- the USB side ---
    // True while the brick can be found on the bus: present, appeared, not
    // unplugged by a fault and not switched off by its sleep timer.
    bool OnBus();
    // The brick's time on USB since it last appeared: it changes whenever
    // the brick leaves the bus and comes back as a new device (re-plugged,
    // switched on again). A connection opened in one session is dead in the
    // next.
    uint32_t UsbSession();
    // One OUT transfer: runs the telegram and queues its reply, if any.
    // 0; kStatusDeviceGone once the brick has left the bus (or `session`,
    // when not 0, is over); kStatusTimeout while it is frozen.
    [[nodiscard]] int Receive(const uint8_t* telegram, size_t length, uint32_t session = 0);
    // One IN transfer: the oldest queued reply, or kStatusTimeout when none
    // is queued (the brick never answers later), or kStatusDeviceGone.
    [[nodiscard]] int TakeReply(uint8_t* buffer, size_t capacity, uint32_t session = 0);
    // What a missing reply costs the host (timing.usb_timeout_ms).
    unsigned UsbTimeoutMs() const { return settings_.timings.usbTimeoutMs; }
    // The USB serial number the brick reports: its Bluetooth address as
    // twelve upper-case hexadecimal digits.
    std::string UsbSerial() const;
    // A USB bus reset: the endpoints are flushed.
    void ResetUsb();

    // --- inspection ---
    SimPortView Port(unsigned port);
    // Telegrams received so far, in order, type byte first (the last
    // kSimTelegramLogSize of them; CommandCount counts them all).
    std::vector<std::vector<uint8_t>> Telegrams();
    uint32_t CommandCount();
    // When the brick last took a telegram (0: never).
    uint64_t LastTelegramMs();
    // The name of the program running on the brick; empty when none runs.
    std::string RunningProgram();
    // The lock every call takes; hold it to look at the plugged-in devices
    // while another thread may be driving the brick.
    std::recursive_mutex& Mutex() { return mutex_; }

private:
    enum class Channel { Idle, Pending, Done, Error };

    struct PortState {
        uint8_t type = 0;
        uint8_t mode = 0;
        uint64_t validFromMs = 0;
        Channel channel = Channel::Idle;
        // The firmware's send buffer: an LSWRITE copies its bytes to the
        // start and leaves the rest as earlier, longer writes left it.
        uint8_t sendBuffer[16] = {};
        size_t txLength = 0;
        size_t rxLength = 0;
        uint64_t busStartMs = 0;  // when the transaction goes on the bus
        uint64_t landsAtMs = 0;   // when its received bytes are in the ring
        uint64_t idleAtMs = 0;    // when the channel is idle again
        unsigned attempts = 0;    // sends of this transaction so far
        uint64_t busHeldUntilMs = 0;  // the device holds the clock low until then
        // The receive ring: the firmware counts unread bytes modulo 16, so
        // sixteen unread bytes look like none.
        uint8_t ring[16] = {};
        uint8_t ringIn = 0;
        uint8_t ringOut = 0;
        std::unique_ptr<SimI2CDevice> device;
    };

    bool OnBusLocked(uint64_t now);
    bool SessionOver(uint32_t session, uint64_t now);
    void SwitchOn(uint64_t now);
    // Schedules the next attempt of a port's transaction from `startMs`.
    void ScheduleAttempt(PortState& port, uint64_t startMs);
    void Run(const uint8_t* telegram, size_t length, uint64_t now, std::vector<uint8_t>& reply);
    void RunSetInputMode(const uint8_t* telegram, size_t length, uint64_t now, std::vector<uint8_t>& reply);
    void RunLsGetStatus(PortState& port, uint64_t now, std::vector<uint8_t>& reply);
    void RunLsWrite(PortState& port, const uint8_t* telegram, size_t length, uint64_t now,
                    std::vector<uint8_t>& reply);
    void RunLsRead(PortState& port, uint64_t now, std::vector<uint8_t>& reply);
    void RunStopProgram(uint64_t now, std::vector<uint8_t>& reply);
    void RunGetCurrentProgramName(std::vector<uint8_t>& reply);
    // Takes a transaction into the send buffer and starts it: what an
    // accepted LSWRITE does, ours or the program's.
    void StartTransaction(PortState& port, const uint8_t* tx, size_t txLength, size_t rxLength, uint64_t now);
    // Puts one attempt of a port's transaction on the bus. True when its
    // read, if any, was made and its bytes are in `rx`.
    bool SendAttempt(PortState& port, SimBusResult& result, uint8_t* rx);
    // True on firmware that sends a NACKed transaction's bytes again as they
    // were; older firmware sends what follows them in its send buffer.
    bool ResendsTheSameBytes() const;
    // Lets the program on the brick do what it does on port 1 up to `now`.
    void RunProgram(uint64_t now);
    // Every port unconfigured and empty, as a program start or stop leaves
    // them; the devices stay plugged in.
    void ResetPorts();
    // Moves a port's channel on to `now`, handing a transaction whose bus
    // time has passed to the device.
    void Advance(PortState& port, uint64_t now);
    // 0x00, 0x20, 0xDD or 0xE0, as the firmware's channel check gives it.
    uint8_t ChannelStatus(const PortState& port, uint64_t now) const;
    static uint8_t BytesReady(const PortState& port);
    bool StatusPollFails();

    std::recursive_mutex mutex_;
    SimBrickSettings settings_;
    PortState ports_[4];
    std::deque<std::vector<uint8_t>> replies_;
    uint64_t lastReplyQueuedMs_ = 0;
    uint64_t lastTelegramMs_ = 0;
    std::deque<std::vector<uint8_t>> telegrams_;
    uint32_t commandCount_ = 0;
    uint32_t statusPollCount_ = 0;
    uint64_t lastKeepAliveMs_ = 0;
    bool gone_ = false;       // unplugged for good
    bool asleep_ = false;     // switched off by its sleep timer
    bool frozen_ = false;
    bool replugged_ = false;  // the re-plug of replugAtMs has happened
    uint32_t session_ = 1;
    bool programRunning_ = false;
    uint64_t programNextPollMs_ = 0;  // 0: not yet counted
};

}  // namespace nxtdriver
