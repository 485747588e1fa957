// The narrow seam under the telegram codec: a byte pipe to one brick. The
// libusb backend, the in-process simulated brick and the tests' fakes all
// implement it, so every backend runs the same codec above it.
#pragma once

#include "driver/driver_status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nxtdriver {

class Transport {
public:
    virtual ~Transport() = default;
    // Sends one whole telegram (type byte first). Returns 0 or a negative
    // status code (driver/status_codes.h).
    [[nodiscard]] virtual int Write(const uint8_t* telegram, size_t length) = 0;
    // Reads one reply telegram (0x02 first) into `buffer`. Returns the number
    // of bytes read, or a negative status code; kStatusTimeout when nothing
    // came within `timeoutMs`.
    [[nodiscard]] virtual int Read(uint8_t* buffer, size_t capacity, unsigned timeoutMs) = 0;
    // Throws away a reply left over from an earlier command, if any.
    virtual void Drain() {}
};

// What an iterator stands on: a brick that has been found but not opened.
class BrickLocation {
public:
    virtual ~BrickLocation() = default;
    // Opens the brick; null with a negative status on failure.
    [[nodiscard]] virtual std::unique_ptr<Transport> Open(nFANTOM100::tStatus& status) = 0;
    // Where it is, in words (iNXTIterator::describeLocation).
    virtual std::string Describe() const = 0;
    // Opens it only if no other program holds it, without a reset (see
    // iNXTIterator::openNXTForLook).
    [[nodiscard]] virtual std::unique_ptr<Transport> OpenForLook(nFANTOM100::tStatus& status) = 0;
    // Twelve upper-case hexadecimal digits, or empty when unknown.
    virtual std::string SerialNumber() = 0;
};

// What a backend's finder returns: every brick it found, in its order.
using BrickLocations = std::vector<std::unique_ptr<BrickLocation>>;

}  // namespace nxtdriver
