/*
 * Builds reply bytes and plays them back to the code under test. A direct command is first
 * recorded in the trace, then its reply buffer in the presets, and only then answered, from the
 * opcode's queue or, when that is empty, its fallback. Replies must therefore be set up before the
 * command that takes them.
 */
#include "tests/nxt/fake_nxt.h"

#include "driver/status_codes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

Reply StatusReply(uint8_t bytesReady, uint8_t status)
{
    return std::vector<uint8_t>{0x0E, status, bytesReady};
}

Reply WriteReply(uint8_t status)
{
    return std::vector<uint8_t>{0x0F, status};
}

Reply ReadReply(std::vector<uint8_t> data)
{
    // The third byte counts the data, and zeros pad the reply to 19 bytes: {0x34, 0x12} gives 10
    // 00 02 34 12 and 14 zeros. That leaves room for 16 data bytes.
    std::vector<uint8_t> reply = {0x10, 0x00, static_cast<uint8_t>(data.size())};
    reply.insert(reply.end(), data.begin(), data.end());
    reply.resize(19, 0x00);
    return reply;
}

Reply BatteryReply(uint16_t millivolts)
{
    // Low byte first: 7400 is 0x1CE8 and goes out as E8 1C.
    return std::vector<uint8_t>{0x0B, 0x00, static_cast<uint8_t>(millivolts & 0xFF),
                                static_cast<uint8_t>(millivolts >> 8)};
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}

void FakeNxt::Script(uint8_t opcode, std::vector<Reply> replies)
{
    // Replaces what is still queued, so replies one case did not use can't reach the next.
    script_[opcode].assign(replies.begin(), replies.end());
}

void FakeNxt::getFirmwareVersion(uint8_t& protocolMajor, uint8_t& protocolMinor, uint8_t& firmwareMajor,
                                 uint8_t& firmwareMinor, nFANTOM100::tStatus&)
{
    if (!versionWritten)
        return;
    protocolMajor = firmware[0];
    protocolMinor = firmware[1];
    firmwareMajor = firmware[2];
    firmwareMinor = firmware[3];
}

uint32_t FakeNxt::sendDirectCommand(bool requireResponse, const uint8_t* command, uint32_t commandLength,
                                    uint8_t* reply, uint32_t replyCapacity, nFANTOM100::tStatus& status)
{
    const std::vector<uint8_t> bytes(command, command + commandLength);
    std::string entry = "cmd " + Hex(bytes);
    if (requireResponse)
        entry += " reply " + std::to_string(replyCapacity);
    else
        entry += reply == nullptr && replyCapacity == 0 ? " no-reply" : " no-reply with buffer";
    trace.push_back(entry);
    if (reply == nullptr)
        return 0;
    presets.push_back(Hex(std::vector<uint8_t>(reply, reply + replyCapacity)));

    // An opcode with no fallback gets an empty Reply from the map and so times out. A queued
    // kUnwritten times out too, even where a fallback is set.
    Reply answer = fallback_[bytes[0]];
    std::deque<Reply>& queue = script_[bytes[0]];
    if (!queue.empty()) {
        answer = queue.front();
        queue.pop_front();
    }
    if (!answer) {
        status.setCode(nxtdriver::kStatusTimeout);
        return 0;
    }
    // A longer reply is cut to the caller's capacity, and the return value counts what was copied.
    const size_t written = std::min<size_t>(answer->size(), replyCapacity);
    std::memcpy(reply, answer->data(), written);
    return static_cast<uint32_t>(written);
}

void FakeNxt::getDeviceInfo(char nameBuffer[16], uint8_t*, uint8_t*, uint32_t&, nFANTOM100::tStatus&)
{
    // Like the brick: up to 15 characters, zero-padded; a name of 16 or more
    // fills the whole buffer with no zero, to test that the reader ends it.
    std::memset(nameBuffer, 0, 16);
    std::memcpy(nameBuffer, name.data(), std::min<size_t>(name.size(), 16));
}
