// TelegramNXT: the driver operations as telegram exchanges over a Transport.
#include "driver/telegram_nxt.h"

#include "driver/status_codes.h"
#include "driver/telegram.h"
#include "driver/trace.h"

#include <cstring>

namespace nxtdriver {

TelegramNXT::TelegramNXT(std::unique_ptr<Transport> transport, unsigned replyTimeoutMs)
    : transport_(std::move(transport)), replyTimeoutMs_(replyTimeoutMs)
{
}

int TelegramNXT::Exchange(const uint8_t* telegram, size_t length, int opcode, uint8_t* reply)
{
    // Draining here, not right after the timeout, gives the late reply time to arrive. The echo
    // check alone could not reject it if the next command has the same opcode.
    if (drainBeforeNext_) {
        transport_->Drain();
        drainBeforeNext_ = false;
    }
    TraceTelegram(true, telegram, length);
    const int written = transport_->Write(telegram, length);
    if (written < 0) {
        TraceReadFailure(written);
        return written;
    }
    // Zero cannot be mistaken for a reply length, because ReplyAnswers accepts nothing shorter
    // than two bytes.
    if (opcode < 0)
        return 0;

    // A reply to an earlier command (one whose reader gave up on it) would
    // come first; it does not echo this opcode, so it is skipped.
    for (int attempt = 0; attempt <= kMaxStaleReplies; ++attempt) {
        const int received = transport_->Read(reply, kMaxTelegram, replyTimeoutMs_);
        if (received < 0) {
            TraceReadFailure(received);
            if (received == kStatusTimeout)
                drainBeforeNext_ = true;
            return received;
        }
        TraceTelegram(false, reply, static_cast<size_t>(received));
        if (ReplyAnswers(reply, static_cast<size_t>(received), static_cast<uint8_t>(opcode)))
            return received;
    }
    // Reached after five replies in a row that did not answer this opcode.
    return kStatusBadReply;
}

uint32_t TelegramNXT::sendDirectCommand(bool requireResponse, const uint8_t* command, uint32_t commandLength,
                                        uint8_t* reply, uint32_t replyCapacity, nFANTOM100::tStatus& status)
{
    uint8_t telegram[kMaxTelegram];
    const int length = BuildDirectTelegram(requireResponse, command, commandLength, telegram, sizeof telegram);
    if (length < 0) {
        status.setCode(length);
        return 0;
    }
    uint8_t answer[kMaxTelegram];
    // Reading command[0] relies on BuildDirectTelegram having already refused a null or empty
    // command.
    const int received = Exchange(telegram, static_cast<size_t>(length), requireResponse ? command[0] : -1, answer);
    // A result of 0 means no reply was wanted, which is a success: the status is left alone.
    if (received <= 0) {
        if (received < 0)
            status.setCode(received);
        return 0;
    }
    const int check = CheckReplyLength(answer, static_cast<size_t>(received), DirectReplyLength(command[0]));
    if (check < 0) {
        status.setCode(check);
        return 0;
    }
    // An error status from the brick does not set `status`; the caller finds it in the second byte
    // copied, after the opcode.
    return CopyDirectReply(answer, static_cast<size_t>(received), reply, replyCapacity);
}

template <typename Reply>
bool TelegramNXT::QuerySystem(uint8_t opcode, int (*parse)(const uint8_t*, size_t, Reply&), Reply& reply,
                              nFANTOM100::tStatus& status)
{
    uint8_t telegram[2];
    const int length = BuildSystemTelegram(opcode, telegram, sizeof telegram);
    if (length < 0) {
        status.setCode(length);
        return false;
    }
    uint8_t answer[kMaxTelegram];
    const int received = Exchange(telegram, static_cast<size_t>(length), opcode, answer);
    const int parsed = received < 0 ? received : parse(answer, static_cast<size_t>(received), reply);
    if (parsed < 0) {
        status.setCode(parsed);
        return false;
    }
    return true;
}

void TelegramNXT::getFirmwareVersion(uint8_t& protocolMajor, uint8_t& protocolMinor, uint8_t& firmwareMajor,
                                     uint8_t& firmwareMinor, nFANTOM100::tStatus& status)
{
    // Unpacking into a local leaves the caller's variables unchanged when the query fails.
    FirmwareVersion version;
    if (!QuerySystem(kOpGetFirmwareVersion, ParseFirmwareVersionReply, version, status))
        return;
    protocolMajor = version.protocolMajor;
    protocolMinor = version.protocolMinor;
    firmwareMajor = version.firmwareMajor;
    firmwareMinor = version.firmwareMinor;
}

void TelegramNXT::getDeviceInfo(char name[16], uint8_t bluetoothAddress[8], uint8_t signalStrength[4],
                                uint32_t& availableFlash, nFANTOM100::tStatus& status)
{
    DeviceInfo info;
    if (!QuerySystem(kOpGetDeviceInfo, ParseDeviceInfoReply, info, status))
        return;
    // The sizes are taken from the struct's arrays because the array parameters are really
    // pointers, whose sizeof would be that of a pointer.
    std::memcpy(name, info.name, sizeof info.name);
    std::memcpy(bluetoothAddress, info.bluetoothAddress, sizeof info.bluetoothAddress);
    // The struct holds seven address bytes and the caller's buffer eight, so the last one is set
    // here.
    bluetoothAddress[7] = 0;
    std::memcpy(signalStrength, info.signalStrength, sizeof info.signalStrength);
    availableFlash = info.availableFlash;
}

}  // namespace nxtdriver
