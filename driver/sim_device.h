// The simulated I2C device on the simulated brick's port 1: a small board
// with 16 KB of program memory, a resident bootloader at the top of it that
// takes Intel HEX lines one byte per bus write, and a firmware that reports
// its checksum.
// Faults (silence, busy replies, resend requests, lost bytes, unplugging) can
// be switched on to exercise the upgrader's retry paths.
#pragma once

#include "driver/sim_i2c.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace nxtdriver {

constexpr uint32_t kSimProgramMemorySize = 0x4000;
using SimProgramMemory = std::array<uint8_t, kSimProgramMemorySize>;

// Reply bytes of the bootloader's status read.
constexpr uint8_t kSimReplyReady = 0x11;
constexpr uint8_t kSimReplyBusy = 0x13;
constexpr uint8_t kSimReplyResend = 0x14;

// A line that the bootloader rejects a number of times before taking it.
struct SimResendRequest {
    unsigned line = 0;   // line number: lines taken before it, from 0 (the tool's set number)
    unsigned times = 1;  // how many sends of it are answered with "resend"
};

struct SimDeviceSettings {
    // The device's identity, as a row of the device-type table describes it.
    char id = 'A';                     // answer to the "?" query
    uint8_t i2cAddress = 0x02;         // 8-bit write address while the firmware runs
    uint8_t checksumRegister = 0x42;   // 0 = the firmware has no checksum register
    uint8_t bootloaderAddress = 0xFC;  // 8-bit write address of the bootloader

    // When it is plugged in (and powered up): at plugInAtMs, or, with
    // plugInAfterFirstQuery, plugInDelayMs after the first "?" query seen on
    // the port (the user plugs it in while the search runs).
    uint64_t plugInAtMs = 0;
    bool plugInAfterFirstQuery = false;
    uint64_t plugInDelayMs = 2000;
    // With plugInAfterFirstQuery: until that query the device is already on
    // the port, running its firmware (so its checksum can be read); the
    // query finds it being unplugged, as the user takes it off to plug it in
    // again when the upgrader asks, and it powers up in its bootloader
    // plugInDelayMs later.
    bool runningBeforeFirstQuery = false;

    // The bootloader answers for this long after power-up; if no "?" query
    // came by then it starts the firmware. 0 = it waits for ever.
    uint64_t bootloaderWindowMs = 3000;

    // Time one good line keeps the bootloader busy: a fixed part plus a part
    // per 16-bit data word written.
    uint64_t programMsPerLine = 0;
    uint64_t programMsPerWord = 4;
    // While busy the bootloader answers its reply read with 0x13; a silent
    // one has its CPU halted for the flash write of a data line instead: its
    // bus interface acknowledges a read and then holds the clock low until
    // the line is programmed, so the read ends in the brick's error state,
    // and so does every transaction that starts before then. A line that
    // writes no flash (an address or text record) it answers at once.
    bool silentWhileProgramming = false;

    // The bootloader's own code fills program memory from here to the end,
    // but for its boot rows: the 16-byte rows from bootRowsStart on, where
    // the upgrader puts the firmware's first instructions for the bootloader
    // to start it with, written like any other row. Protected: lines written
    // into the rest of the region are ignored (and answered as taken).
    // Unprotected: they overwrite the code, and from the next power-up
    // nothing answers at the bootloader address.
    uint32_t bootloaderStart = 0x3E00;
    bool bootloaderProtected = true;
    uint32_t bootRowsStart = 0x3FC0;
    unsigned bootRows = 4;

    // Faults.
    bool noReply = false;                       // never acknowledges anything
    unsigned busyRepliesPerLine = 0;            // at least this many 0x13 replies after each good line
    std::vector<SimResendRequest> resendLines;  // lines answered with 0x14 a given number of times
    double resendRate = 0.0;                    // chance that a good line is answered with 0x14
    double byteLossRate = 0.0;                  // chance that a hex-line byte never arrives
    std::vector<uint64_t> lostBytes;            // hex-line bytes that never arrive, counted from 0 since power-up
    int unplugAfterLine = -1;                   // gone once this line number is taken; -1 = never
    // After the end-of-file line the bootloader does not start the firmware
    // but waits for the next upgrade, as one that needs a power cycle does.
    bool staysInBootloader = false;
    uint32_t seed = 1;                          // for the random faults

    // Failure physics of a real PIC bootloader on the brick's bus.
    // Before it answers a read, the device holds the clock low this long
    // (its firmware is loading the reply byte); the brick gives up on the
    // read beyond a fraction of a millisecond. With replyHoldRate below 1,
    // only that share of the reads is held.
    // replyHoldByte names the read byte (from 0) the clock is held before:
    // the brick's slack is about 0.35 ms before the first byte and about
    // 0.17 ms before each later one.
    unsigned replyHoldMicroseconds = 0;
    unsigned replyHoldByte = 0;
    double replyHoldRate = 1.0;
    // One-byte replies (to "?" and the reply read, counted from 0 since
    // power-up) lost on the bus after the device handed them out: it
    // believes it answered.
    std::vector<uint64_t> lostReplies;
    double lostReplyRate = 0.0;
    // After asking for a line again (0x14), keep answering 0x14 to every
    // reply read until a new line starts with ':'. Otherwise the request is
    // answered once.
    bool stickyResend = false;
    // The bootloader's firmware needs this long to take each received byte
    // out of its receive buffer; until then it NACKs its address, and in a
    // write of several bytes every byte after the first (a NACK the brick
    // does not notice). 0: at once.
    unsigned minByteSpacingMs = 0;

    // The device writes its memory to NXT_SIM_MEMORY; only one device of a
    // run with several bricks does.
    bool dumpsMemory = true;
};

// BootloaderGone: powered up with its bootloader overwritten; nothing
// answers.
enum class SimDeviceMode { NotPluggedIn, Bootloader, Firmware, Unplugged, BootloaderGone };

class SimDevice : public SimI2CDevice {
public:
    explicit SimDevice(const SimDeviceSettings& settings);
    ~SimDevice() override;

    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    SimBusResult Transaction(uint64_t nowMs, const uint8_t* tx, size_t txLength,
                             uint8_t* rx, size_t rxLength) override;
    // Switched off and on again: a device on the port starts in its
    // bootloader (or, with that overwritten, nowhere).
    void PowerUp(uint64_t nowMs) override;

    // For tests and scenario checks. The mode is as of the last transaction.
    SimDeviceMode Mode() const { return mode_; }
    uint8_t ReadMemory(uint32_t address) const;
    const SimProgramMemory& Memory() const { return memory_; }
    uint16_t FirmwareChecksum() const;
    // Lines taken by the bootloader, in order, as ":" and the bytes received
    // in upper-case hex (a rejected send is not listed; its resend is). Only
    // the last kSimLineLogSize are kept; LinesTaken counts them all.
    std::vector<std::string> ReceivedLines() const { return {receivedLines_.begin(), receivedLines_.end()}; }
    unsigned LinesTaken() const { return linesTaken_; }
    // Times the bootloader asked for a line again (a sticky request counts
    // once, however often it is read).
    unsigned ResendsRequested() const { return resendsRequested_; }
    // One-byte replies handed out, and those of them lost on the bus.
    uint64_t RepliesHandedOut() const { return repliesHandedOut_; }
    uint64_t RepliesLost() const { return repliesLost_; }
    // Lines taken that had bytes beyond program memory (at 0x4000 and up:
    // ID, configuration or EEPROM records sent as program lines), and lines
    // with bytes in the bootloader's code (its region less its boot rows).
    // Memory() and the dump show program memory as the lines wrote it, the
    // bootloader's own code left out.
    unsigned LinesOutsideProgramMemory() const { return linesOutsideProgramMemory_; }
    unsigned LinesIntoBootloader() const { return linesIntoBootloader_; }
    // False once a line has overwritten any of the bootloader's code.
    bool BootloaderIntact() const { return bootloaderIntact_; }

private:
    // Idle: waiting for a colon. Assembling: inside a record. Text: a type-0x55
    // record, whose text runs to the reply read. Complete: a whole record is in.
    // Stray: bytes came without a colon before them.
    enum class LineState { Idle, Assembling, Text, Complete, Stray };

    void AdvanceTime(uint64_t nowMs);
    void StartFirmware();
    bool BootloaderTransaction(uint64_t nowMs, const uint8_t* tx, size_t txLength,
                               uint8_t* rx, size_t rxLength);
    bool FirmwareTransaction(const uint8_t* tx, size_t txLength, uint8_t* rx, size_t rxLength);
    bool ByteStillInBuffer(uint64_t nowMs) const;
    void ResetLineState();
    void StoreData(uint32_t address, const uint8_t* data, size_t count);
    bool ReplyHeld();
    bool ReplyLost();
    bool Chance(double rate);
    void ReceiveLineByte(uint64_t nowMs, uint8_t byte);
    void FinishLine(uint64_t nowMs);
    uint8_t ReplyRead(uint64_t nowMs);
    bool ByteLost();
    bool ResendFaultFor(unsigned lineNumber);
    void DumpMemory() const;

    SimDeviceSettings settings_;
    SimDeviceMode mode_ = SimDeviceMode::NotPluggedIn;
    SimProgramMemory memory_;
    std::mt19937 random_;

    bool plugInKnown_ = false;  // plugInMs_ is settled
    uint64_t plugInMs_ = 0;
    bool spokenTo_ = false;     // a "?" query reached the bootloader in its window

    LineState lineState_ = LineState::Idle;
    std::vector<uint8_t> line_;  // the record bytes after the colon
    bool resendPending_ = false;
    bool resendAnswered_ = false;  // this line's request was read at least once
    bool leaveAfterReply_ = false;  // the end-of-file line was taken
    uint64_t busyUntilMs_ = 0;
    unsigned busyRepliesLeft_ = 0;
    uint64_t lineBytesSeen_ = 0;
    unsigned linesTaken_ = 0;
    std::vector<unsigned> resendsDone_;  // per entry of settings_.resendLines

    uint16_t checksumRegisterValue_ = 0;

    bool byteReceived_ = false;   // a line byte reached the receive buffer
    uint64_t lastByteMs_ = 0;     // when it did
    uint64_t repliesHandedOut_ = 0;
    uint64_t repliesLost_ = 0;

    std::deque<std::string> receivedLines_;
    unsigned resendsRequested_ = 0;

    unsigned linesOutsideProgramMemory_ = 0;
    unsigned linesIntoBootloader_ = 0;
    bool bootloaderIntact_ = true;
};

// How many of the lines taken SimDevice::ReceivedLines keeps: enough for
// every line of the largest image, bounded for long runs.
constexpr size_t kSimLineLogSize = 8192;

// 0x2209 plus the 16-bit words (high byte = second byte OR 0xC0) at even
// addresses below 0x3E00, leaving out 0xFFFF, modulo 0x10000.
uint16_t SimFirmwareChecksum(const SimProgramMemory& memory);

// Writes the memory as Intel HEX: 16-byte data records, rows that are all
// 0xFF left out, then the end-of-file record, then each of `notes` on a line
// of its own after "; " (a reader of the records stops at the end-of-file
// record). Only a regular file is written (a new one, or one replaced whole;
// a symlink's target, not the link). False with `error` when the file cannot
// be written.
[[nodiscard]] bool WriteSimMemoryHex(const SimProgramMemory& memory, const char* path, std::string& error,
                       const std::vector<std::string>& notes = {});

// The file NXT_SIM_MEMORY names for the memory dump; empty when it is unset
// or empty.
std::string MemoryDumpFileFromEnvironment();

}  // namespace nxtdriver
