// The status object every driver call reports through. Kept apart from the
// interface (driver/nxt_driver.h) so that the byte pipe under the codec
// (driver/transport.h) and its backends can take it without the interface.
#pragma once

namespace nFANTOM100 {

// Outcome of a driver call. 0 is success, negative is failure; the codes and
// their texts are in driver/status_codes.h. A failure never overwrites an
// earlier failure, so the first cause is the one a caller sees.
class tStatus {
public:
    tStatus() = default;
    int getCode() const { return code_; }
    bool isFatal() const { return code_ < 0; }
    void setCode(int code)
    {
        if (code_ >= 0)
            code_ = code;
    }

private:
    int code_ = 0;
};

}  // namespace nFANTOM100
