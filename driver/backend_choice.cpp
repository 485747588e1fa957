// The driver's static functions: the choice of backend and the iterator that
// stands on the brick it found. The one place that knows both backends, so
// that neither the interface nor a backend knows the other.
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
    LocatedBrickIterator(std::unique_ptr<nxtdriver::BrickLocation> location, unsigned replyTimeoutMs)
        : location_(std::move(location)), replyTimeoutMs_(replyTimeoutMs)
    {
    }

    iNXT* openNXT(tStatus& status) override
    {
        std::unique_ptr<nxtdriver::Transport> transport = location_->Open(status);
        if (!transport) {
            status.setCode(nxtdriver::kStatusOpenFailed);
            return nullptr;
        }
        return new nxtdriver::TelegramNXT(std::move(transport), replyTimeoutMs_);
    }

    std::string describeLocation() const override { return location_->Describe(); }

private:
    std::unique_ptr<nxtdriver::BrickLocation> location_;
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
    std::unique_ptr<nxtdriver::BrickLocation> location =
        simulated ? nxtdriver::FindSimulatedBrick(status) : nxtdriver::FindUsbBrick(timeouts, status);
    if (!location) {
        status.setCode(nxtdriver::kStatusNoNxt);
        return nullptr;
    }
    return new LocatedBrickIterator(std::move(location), timeouts.replyMs);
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
