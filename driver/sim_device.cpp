// The simulated device's behaviour on the bus: plugging in, the bootloader's
// window, line assembly and checking, busy time, the firmware's checksum
// register, and the faults.
//
// The device has no clock of its own. Everything that depends on time (being
// plugged in, the bootloader window running out, programming finishing) is
// settled when the next transaction arrives, from the time it carries.
#include "driver/sim_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace nxtdriver {

namespace {

constexpr uint8_t kLineStart = 0x3A;  // ':'
constexpr uint8_t kIdQuery = 0x3F;    // '?'
constexpr uint8_t kChecksumCommandRegister = 0x41;
constexpr uint8_t kChecksumCommand = 0x3F;

constexpr uint8_t kRecordData = 0x00;
constexpr uint8_t kRecordEndOfFile = 0x01;
constexpr uint8_t kRecordText = 0x55;

// Byte count, address high, address low, type; then data, then the checksum.
constexpr size_t kRecordHeaderBytes = 4;

std::string LineText(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = ":";
    for (uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace

SimDevice::SimDevice(const SimDeviceSettings& settings)
    : settings_(settings), random_(settings.seed),
      resendsDone_(settings.resendLines.size(), 0)
{
    memory_.fill(0xFF);
    if (!settings_.plugInAfterFirstQuery) {
        plugInKnown_ = true;
        plugInMs_ = settings_.plugInAtMs;
    } else if (settings_.runningBeforeFirstQuery) {
        mode_ = SimDeviceMode::Firmware;
    }
}

SimDevice::~SimDevice()
{
    DumpMemory();
}

uint8_t SimDevice::ReadMemory(uint32_t address) const
{
    return address < kSimProgramMemorySize ? memory_[address] : 0xFF;
}

uint16_t SimDevice::FirmwareChecksum() const
{
    return SimFirmwareChecksum(memory_);
}

SimBusResult SimDevice::Transaction(uint64_t nowMs, const uint8_t* tx, size_t txLength,
                                    uint8_t* rx, size_t rxLength)
{
    if (txLength == 0 || settings_.noReply)
        return false;

    // The port sees the query whether or not anything is plugged in yet.
    bool idQuery = txLength == 2 && tx[1] == kIdQuery && rxLength > 0;
    if (idQuery && !plugInKnown_) {
        plugInKnown_ = true;
        plugInMs_ = nowMs + settings_.plugInDelayMs;
        if (mode_ == SimDeviceMode::Firmware) {
            // Off the port until it is plugged in again; the bootloader
            // keeps its state (nothing is mid-line) and memory is flash.
            mode_ = SimDeviceMode::NotPluggedIn;
            spokenTo_ = false;
        }
    }

    AdvanceTime(nowMs);
    if (rxLength > 0)
        std::fill(rx, rx + rxLength, 0xFF);

    SimBusResult result;
    if (mode_ == SimDeviceMode::Bootloader && tx[0] == settings_.bootloaderAddress) {
        if (rxLength > 0 && settings_.silentWhileProgramming && nowMs < busyUntilMs_) {
            // The CPU is halted while the flash is written: the bus interface
            // acknowledges the address and holds the clock low until the
            // firmware runs again to load a reply. The brick has long given
            // up by then; the reply read never reached the firmware.
            result.acknowledged = true;
            result.clockHoldMicroseconds = static_cast<unsigned>(std::min<uint64_t>((busyUntilMs_ - nowMs) * 1000, 1u << 30));
            result.busHeldUntilMs = busyUntilMs_;
            return result;
        }
        // A byte still waiting in the receive buffer makes the device NACK
        // its address: nothing of this attempt is taken in.
        if (ByteStillInBuffer(nowMs))
            return false;
        result.acknowledged = BootloaderTransaction(nowMs, tx, txLength, rx, rxLength);
        if (result.acknowledged && rxLength == 1) {
            ++repliesHandedOut_;
            result.replyLost = ReplyLost();
        }
    } else if (mode_ == SimDeviceMode::Firmware && tx[0] == settings_.i2cAddress) {
        result.acknowledged = FirmwareTransaction(tx, txLength, rx, rxLength);
    }
    if (result.acknowledged && rxLength > 0 && ReplyHeld()) {
        result.clockHoldMicroseconds = settings_.replyHoldMicroseconds;
        result.clockHoldByte = settings_.replyHoldByte;
    }

    // Unplugged in the middle of this transaction: its end never came.
    if (mode_ == SimDeviceMode::Unplugged)
        result.acknowledged = false;
    return result;
}

bool SimDevice::ByteStillInBuffer(uint64_t nowMs) const
{
    return settings_.minByteSpacingMs != 0 && byteReceived_ && nowMs < lastByteMs_ + settings_.minByteSpacingMs;
}

bool SimDevice::Chance(double rate)
{
    if (rate <= 0.0)
        return false;
    if (rate >= 1.0)
        return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < rate;
}

bool SimDevice::ReplyHeld()
{
    return settings_.replyHoldMicroseconds != 0 && Chance(settings_.replyHoldRate);
}

bool SimDevice::ReplyLost()
{
    const uint64_t number = repliesHandedOut_ - 1;
    const bool lost = std::find(settings_.lostReplies.begin(), settings_.lostReplies.end(), number)
                          != settings_.lostReplies.end()
                      || Chance(settings_.lostReplyRate);
    if (lost)
        ++repliesLost_;
    return lost;
}

void SimDevice::PowerUp(uint64_t nowMs)
{
    AdvanceTime(nowMs);
    if (mode_ == SimDeviceMode::NotPluggedIn || mode_ == SimDeviceMode::Unplugged)
        return;
    plugInKnown_ = true;
    plugInMs_ = nowMs;
    spokenTo_ = false;
    ResetLineState();
    busyUntilMs_ = 0;
    busyRepliesLeft_ = 0;
    byteReceived_ = false;
    mode_ = bootloaderIntact_ ? SimDeviceMode::Bootloader : SimDeviceMode::BootloaderGone;
}

void SimDevice::ResetLineState()
{
    lineState_ = LineState::Idle;
    line_.clear();
    resendPending_ = false;
    resendAnswered_ = false;
    leaveAfterReply_ = false;
}

void SimDevice::AdvanceTime(uint64_t nowMs)
{
    // Its reset vector leads into the bootloader; with that overwritten the
    // device never gets as far as its bus interface.
    if (mode_ == SimDeviceMode::NotPluggedIn && plugInKnown_ && nowMs >= plugInMs_)
        mode_ = bootloaderIntact_ ? SimDeviceMode::Bootloader : SimDeviceMode::BootloaderGone;

    // Such bootloaders wait a short while after power-up for the upgrader to
    // speak, then hand over to the firmware so a device in normal use starts
    // by itself.
    if (mode_ == SimDeviceMode::Bootloader && !spokenTo_ && settings_.bootloaderWindowMs != 0
        && nowMs >= plugInMs_ + settings_.bootloaderWindowMs)
        StartFirmware();
}

void SimDevice::StartFirmware()
{
    mode_ = SimDeviceMode::Firmware;
    lineState_ = LineState::Idle;
    line_.clear();
    DumpMemory();
}

bool SimDevice::BootloaderTransaction(uint64_t nowMs, const uint8_t* tx, size_t txLength,
                                      uint8_t* rx, size_t rxLength)
{
    if (txLength == 2 && tx[1] == kIdQuery && rxLength > 0) {
        spokenTo_ = true;
        rx[0] = static_cast<uint8_t>(settings_.id);
        return true;
    }
    if (txLength == 1 && rxLength > 0) {
        rx[0] = ReplyRead(nowMs);
        return true;
    }
    if (rxLength == 0) {
        // The upgrader sends one byte per write; a longer write is the same
        // bytes in a row on the bus. A bootloader slow to empty its receive
        // buffer loses every byte after the first: it does not acknowledge
        // them, which the brick does not look at.
        const size_t end = settings_.minByteSpacingMs != 0 ? std::min<size_t>(txLength, 2) : txLength;
        for (size_t i = 1; i < end && mode_ == SimDeviceMode::Bootloader; ++i)
            ReceiveLineByte(nowMs, tx[i]);
        if (txLength > 1) {
            byteReceived_ = true;
            lastByteMs_ = nowMs;
        }
        return true;
    }
    // Any other write-then-read is no part of the bootloader's protocol: it
    // acknowledges its address and the read sees an idle bus (0xFF).
    return true;
}

bool SimDevice::FirmwareTransaction(const uint8_t* tx, size_t txLength, uint8_t* rx,
                                    size_t rxLength)
{
    if (txLength == 3 && rxLength == 0 && tx[1] == kChecksumCommandRegister
        && tx[2] == kChecksumCommand) {
        checksumRegisterValue_ = FirmwareChecksum();
        return true;
    }
    if (txLength == 2 && rxLength > 0 && tx[1] == settings_.checksumRegister) {
        // A device without a checksum has no such register and does not
        // acknowledge a read of it.
        if (settings_.checksumRegister == 0)
            return false;
        std::fill(rx, rx + rxLength, 0x00);
        rx[0] = static_cast<uint8_t>(checksumRegisterValue_ & 0xFF);
        if (rxLength > 1)
            rx[1] = static_cast<uint8_t>(checksumRegisterValue_ >> 8);
        return true;
    }
    // Other registers exist but hold nothing of interest.
    if (rxLength > 0)
        std::fill(rx, rx + rxLength, 0x00);
    return true;
}

bool SimDevice::ByteLost()
{
    uint64_t position = lineBytesSeen_++;
    if (std::find(settings_.lostBytes.begin(), settings_.lostBytes.end(), position)
        != settings_.lostBytes.end())
        return true;
    return Chance(settings_.byteLossRate);
}

// Line assembly. A colon starts a line only between lines: inside a line
// 0x3A is an ordinary byte, as any data byte of a record may be. The reply
// read ends each line's exchange, so a line cut short by a lost byte is
// caught there and a resend asked for.
//
// Records of type 0x55 come from the upgrader as the record's fixed part
// followed by a character of text and no checksum, so they cannot be checked.
// The bootloader takes such a line as soon as its type byte is in, keeps what
// follows until the reply read as its text, and stores nothing. Other records
// it has no use for (types 02, 04 and unknown ones) must still pass the
// checksum; they are then taken and ignored, so a file with extra record
// types still loads.
void SimDevice::ReceiveLineByte(uint64_t nowMs, uint8_t byte)
{
    if (ByteLost())
        return;

    if (lineState_ == LineState::Assembling) {
        line_.push_back(byte);
        if (line_.size() == kRecordHeaderBytes && line_[3] == kRecordText)
            lineState_ = LineState::Text;
        else if (line_.size() == kRecordHeaderBytes + line_[0] + 1u)
            FinishLine(nowMs);
        return;
    }

    if (byte == kLineStart) {
        if (lineState_ == LineState::Text)
            FinishLine(nowMs);
        if (mode_ != SimDeviceMode::Bootloader)
            return;
        line_.clear();
        resendPending_ = false;
        resendAnswered_ = false;
        lineState_ = LineState::Assembling;
        return;
    }

    switch (lineState_) {
    case LineState::Text:
        line_.push_back(byte);
        break;
    case LineState::Idle:
        lineState_ = LineState::Stray;  // its colon was lost
        break;
    default:
        break;  // after a whole line: nothing is expected until the reply read
    }
}

void SimDevice::FinishLine(uint64_t nowMs)
{
    bool text = lineState_ == LineState::Text;
    lineState_ = LineState::Complete;

    if (!text) {
        uint8_t sum = 0;
        for (uint8_t byte : line_)
            sum = static_cast<uint8_t>(sum + byte);
        if (sum != 0) {
            resendPending_ = true;
            return;
        }
    }

    unsigned lineNumber = linesTaken_;
    if (ResendFaultFor(lineNumber)) {
        resendPending_ = true;
        return;
    }
    ++linesTaken_;
    receivedLines_.push_back(LineText(line_));
    if (receivedLines_.size() > kSimLineLogSize)
        receivedLines_.pop_front();

    uint8_t type = line_[3];
    if (type == kRecordEndOfFile) {
        // The firmware starts once the upgrader has read the reply to this line.
        leaveAfterReply_ = !settings_.staysInBootloader;
    } else {
        uint64_t words = 0;
        if (type == kRecordData) {
            uint32_t address = (uint32_t(line_[1]) << 8) | line_[2];
            size_t count = line_[0];
            StoreData(address, line_.data() + kRecordHeaderBytes, count);
            words = (count + 1) / 2;
        }
        // A silent bootloader halts only for a flash write: a line that
        // writes nothing is answered at once.
        if (type == kRecordData || !settings_.silentWhileProgramming)
            busyUntilMs_ = std::max(nowMs, busyUntilMs_) + settings_.programMsPerLine
                           + settings_.programMsPerWord * words;
        busyRepliesLeft_ = settings_.busyRepliesPerLine;
    }

    if (settings_.unplugAfterLine >= 0 && lineNumber == unsigned(settings_.unplugAfterLine))
        mode_ = SimDeviceMode::Unplugged;
}

void SimDevice::StoreData(uint32_t address, const uint8_t* data, size_t count)
{
    bool outside = false;
    bool intoBootloader = false;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t at = address + static_cast<uint32_t>(i);
        if (at >= kSimProgramMemorySize) {
            // ID locations, the configuration word and EEPROM lie beyond
            // program memory; this bootloader writes none of them.
            outside = true;
        } else if (at >= settings_.bootloaderStart
                   && !(at >= settings_.bootRowsStart && at - settings_.bootRowsStart < settings_.bootRows * 16u)) {
            intoBootloader = true;
            if (!settings_.bootloaderProtected) {
                memory_[at] = data[i];
                bootloaderIntact_ = false;
            }
        } else {
            memory_[at] = data[i];
        }
    }
    linesOutsideProgramMemory_ += outside ? 1 : 0;
    linesIntoBootloader_ += intoBootloader ? 1 : 0;
}

bool SimDevice::ResendFaultFor(unsigned lineNumber)
{
    for (size_t i = 0; i < settings_.resendLines.size(); ++i) {
        const SimResendRequest& request = settings_.resendLines[i];
        if (request.line == lineNumber && resendsDone_[i] < request.times) {
            ++resendsDone_[i];
            return true;
        }
    }
    return Chance(settings_.resendRate);
}

uint8_t SimDevice::ReplyRead(uint64_t nowMs)
{
    if (lineState_ == LineState::Text)
        FinishLine(nowMs);
    if (lineState_ == LineState::Assembling || lineState_ == LineState::Stray)
        resendPending_ = true;  // the line never came whole
    lineState_ = LineState::Idle;
    line_.clear();

    uint8_t reply = kSimReplyReady;
    if (resendPending_) {
        // A sticky request stays until the next line's colon clears it.
        if (!resendAnswered_)
            ++resendsRequested_;
        resendAnswered_ = true;
        resendPending_ = settings_.stickyResend;
        reply = kSimReplyResend;
    } else if (nowMs < busyUntilMs_ || busyRepliesLeft_ > 0) {
        if (busyRepliesLeft_ > 0)
            --busyRepliesLeft_;
        reply = kSimReplyBusy;
    }

    if (leaveAfterReply_ && mode_ == SimDeviceMode::Bootloader) {
        leaveAfterReply_ = false;
        StartFirmware();
    }
    return reply;
}

void SimDevice::DumpMemory() const
{
    const std::string path = MemoryDumpFileFromEnvironment();
    if (!settings_.dumpsMemory || path.empty())
        return;
    std::vector<std::string> notes;
    if (linesOutsideProgramMemory_ != 0)
        notes.push_back("lines outside program memory: " + std::to_string(linesOutsideProgramMemory_));
    if (linesIntoBootloader_ != 0)
        notes.push_back("lines into the bootloader's code: " + std::to_string(linesIntoBootloader_));
    if (!bootloaderIntact_)
        notes.push_back("bootloader overwritten");
    std::string error;
    if (!WriteSimMemoryHex(memory_, path.c_str(), error, notes))
        std::fprintf(stderr, "simulated device: cannot write memory to %s: %s\n", path.c_str(), error.c_str());
}

std::string MemoryDumpFileFromEnvironment()
{
    const char* path = std::getenv("NXT_SIM_MEMORY");
    return path != nullptr ? path : std::string();
}

}  // namespace nxtdriver
