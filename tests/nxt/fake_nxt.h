// A scripted stand-in for the driver's iNXT. It records every direct command
// (bytes, reply flag, reply capacity and the preset the reply buffer held)
// and the program's sleeps in one trace, and answers each opcode from a
// queue of replies. A reply of std::nullopt leaves the buffer unwritten and
// reports a timeout, as the driver does when no reply came. LSWRITE is taken
// unless a test says otherwise.
#pragma once

#include "driver/nxt_driver.h"
#include "driver/telegram.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Reply = std::optional<std::vector<uint8_t>>;

// Reply bytes as the driver writes them: echoed opcode, status, payload.
// LSGETSTATUS: the channel idle (0x00) unless another status is given.
Reply StatusReply(uint8_t bytesReady, uint8_t status = 0x00);
// LSWRITE: taken (0x00) or refused (0xE0).
Reply WriteReply(uint8_t status = 0x00);
Reply ReadReply(std::vector<uint8_t> data);
Reply BatteryReply(uint16_t millivolts);
inline const Reply kUnwritten = std::nullopt;

// "05 00 0B 00" style hex of a byte sequence.
std::string Hex(const std::vector<uint8_t>& bytes);

class FakeNxt : public nFANTOM100::iNXT {
public:
    FakeNxt() { Fallback(nxtdriver::kOpLsWrite, WriteReply()); }
    // Sets *destroyed when deleted, for tests of handing the brick back.
    explicit FakeNxt(bool* destroyed) : FakeNxt() { destroyed_ = destroyed; }
    ~FakeNxt() override
    {
        if (destroyed_ != nullptr)
            *destroyed_ = true;
    }

    // Replies to one opcode, used in order; once used up, `fallback` answers.
    void Script(uint8_t opcode, std::vector<Reply> replies);
    void Fallback(uint8_t opcode, Reply reply) { fallback_[opcode] = reply; }

    uint8_t firmware[4] = {1, 124, 1, 29};
    bool versionWritten = true;
    std::string name = "Zandrel";

    // Commands as "cmd <hex> reply <capacity>" or "cmd <hex> no-reply", and
    // sleeps as "sleep <ms>", in the order they happened.
    std::vector<std::string> trace;
    // The reply buffer's bytes on entry, one entry per command with a reply.
    std::vector<std::string> presets;

    void getFirmwareVersion(uint8_t& protocolMajor, uint8_t& protocolMinor, uint8_t& firmwareMajor,
                            uint8_t& firmwareMinor, nFANTOM100::tStatus& status) override;
    uint32_t sendDirectCommand(bool requireResponse, const uint8_t* command, uint32_t commandLength,
                               uint8_t* reply, uint32_t replyCapacity,
                               nFANTOM100::tStatus& status) override;
    void getDeviceInfo(char name[16], uint8_t bluetoothAddress[8], uint8_t signalStrength[4],
                       uint32_t& availableFlash, nFANTOM100::tStatus& status) override;

private:
    std::map<uint8_t, std::deque<Reply>> script_;
    std::map<uint8_t, Reply> fallback_;
    bool* destroyed_ = nullptr;
};
