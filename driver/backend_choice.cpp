// The driver's static functions: the choice of backend and the iterator over
// the bricks it found. The one place that knows both backends, so that
// neither the interface nor a backend knows the other.
#include "driver/nxt_driver.h"

#include "driver/simulator.h"
#include "driver/status_codes.h"
#include "driver/telegram_nxt.h"
#include "driver/transport.h"
#include "driver/usb_backend.h"
#include "driver/usb_timeouts.h"

#include <cstdlib>

namespace nFANTOM100 {

namespace {

class LocatedBrickIterator : public iNXTIterator {
public:
    LocatedBrickIterator(nxtdriver::BrickLocations locations, unsigned replyTimeoutMs)
        : locations_(std::move(locations)), replyTimeoutMs_(replyTimeoutMs)
    {
    }

    iNXT* openNXT(tStatus& status) override
    {
        return Opened(StandsOnOne(status) ? Here()->Open(status) : nullptr, status);
    }

    iNXT* openNXTForLook(tStatus& status) override
    {
        return Opened(StandsOnOne(status) ? Here()->OpenForLook(status) : nullptr, status);
    }

    void advance(tStatus& status) override
    {
        if (position_ < locations_.size())
            ++position_;
        StandsOnOne(status);
    }

    void getSerialNumber(char serialNumber[13]) override
    {
        const std::string serial = Here() != nullptr ? Here()->SerialNumber() : std::string();
        serialNumber[serial.copy(serialNumber, 12)] = '\0';
    }

    std::string describeLocation() const override
    {
        return Here() != nullptr ? Here()->Describe() : std::string("no NXT");
    }

private:
    nxtdriver::BrickLocation* Here() const
    {
        return position_ < locations_.size() ? locations_[position_].get() : nullptr;
    }

    // False, with kStatusNoNxt, once the iterator has passed the last NXT.
    bool StandsOnOne(tStatus& status) const
    {
        if (Here() != nullptr)
            return true;
        status.setCode(nxtdriver::kStatusNoNxt);
        return false;
    }

    iNXT* Opened(std::unique_ptr<nxtdriver::Transport> transport, tStatus& status) const
    {
        if (!transport) {
            status.setCode(nxtdriver::kStatusOpenFailed);
            return nullptr;
        }
        return new nxtdriver::TelegramNXT(std::move(transport), replyTimeoutMs_);
    }

    nxtdriver::BrickLocations locations_;
    size_t position_ = 0;
    unsigned replyTimeoutMs_;
};

}  // namespace

iNXTIterator* iNXT::createNXTIterator(unsigned short, unsigned long, tStatus& status)
{
    // A simulation installed by a test wins, then NXT_SIMULATOR, then USB.
    const char* scenario = std::getenv("NXT_SIMULATOR");
    const bool simulated = nxtdriver::SimulationInstalled() || (scenario != nullptr && *scenario != '\0');
    // The simulated brick charges its own timeout for a missing reply; the
    // USB backend and the codec above it wait these.
    const nxtdriver::UsbTimeouts timeouts = nxtdriver::UsbTimeoutsFromEnvironment();
    nxtdriver::BrickLocations locations =
        simulated ? nxtdriver::FindSimulatedBricks(status) : nxtdriver::FindUsbBricks(timeouts, status);
    if (locations.empty()) {
        status.setCode(nxtdriver::kStatusNoNxt);
        return nullptr;
    }
    return new LocatedBrickIterator(std::move(locations), timeouts.replyMs);
}

void iNXT::destroyNXTIterator(iNXTIterator* iterator)
{
    delete iterator;
}

void iNXT::destroyNXT(iNXT* nxt)
{
    // The TelegramNXT owns its transport, whose destructor releases and
    // closes the brick.
    delete nxt;
}

}  // namespace nFANTOM100
