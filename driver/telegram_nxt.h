// The NXT as the upgrader sees it (nFANTOM100::iNXT), over any Transport:
// one command in flight, each telegram written whole and each reply read
// into a 64-byte buffer, with every telegram traced.
#pragma once

#include "driver/nxt_driver.h"
#include "driver/transport.h"
#include "driver/usb_timeouts.h"

#include <memory>

namespace nxtdriver {

// Replies to earlier commands read and thrown away before giving up on the
// one that answers the current command.
constexpr int kMaxStaleReplies = 4;

class TelegramNXT : public nFANTOM100::iNXT {
public:
    // Every reply is waited for `replyTimeoutMs`.
    explicit TelegramNXT(std::unique_ptr<Transport> transport, unsigned replyTimeoutMs = UsbTimeouts().replyMs);

    void getFirmwareVersion(uint8_t& protocolMajor, uint8_t& protocolMinor, uint8_t& firmwareMajor,
                            uint8_t& firmwareMinor, nFANTOM100::tStatus& status) override;
    uint32_t sendDirectCommand(bool requireResponse, const uint8_t* command, uint32_t commandLength,
                               uint8_t* reply, uint32_t replyCapacity, nFANTOM100::tStatus& status) override;
    void getDeviceInfo(char name[16], uint8_t bluetoothAddress[8], uint8_t signalStrength[4],
                       uint32_t& availableFlash, nFANTOM100::tStatus& status) override;

private:
    // Writes one telegram and, when `opcode` is not negative, reads the reply
    // that echoes it into `reply` (64 bytes). Returns the reply length, 0 when
    // no reply was wanted, or a negative status code.
    [[nodiscard]] int Exchange(const uint8_t* telegram, size_t length, int opcode, uint8_t* reply);

    // Sends the system command `opcode` and unpacks its reply with `parse`.
    // False, with the cause in `status`, when either step fails.
    template <typename Reply>
    [[nodiscard]] bool QuerySystem(uint8_t opcode, int (*parse)(const uint8_t*, size_t, Reply&), Reply& reply,
                     nFANTOM100::tStatus& status);

    std::unique_ptr<Transport> transport_;
    unsigned replyTimeoutMs_;
    // Set after a read that timed out: the late reply may still arrive and
    // must be thrown away before the next command.
    bool drainBeforeNext_ = false;
};

}  // namespace nxtdriver
