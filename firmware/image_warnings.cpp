// The image's warnings: the file's bytes that do not reach the device as
// the file has them, by part of memory.
#include "firmware/image_warnings.h"

#include "firmware/image_explanation.h"
#include "firmware/memory_areas.h"

#include <algorithm>

namespace {

// Lowest and highest address of a set of bytes, and how many there are.
struct Span {
    int32_t low = -1;
    int32_t high = -1;
    int count = 0;

    void Add(int32_t address)
    {
        low = low < 0 ? address : std::min(low, address);
        high = std::max(high, address);
        ++count;
    }
};

}  // namespace

std::vector<wxString> ImageWarnings(const MemoryMap& file, const MemoryMap& sent, const BootArea& boot)
{
    std::vector<wxString> warnings;
    if (boot.lines > 0) {
        const int32_t lastRow = boot.end - kBootRowBytes;
        Span used;
        int sentAsRead = 0;
        int replaced = 0;
        for (int32_t address = boot.start; address < boot.end; ++address) {
            if (file.At(address) < 0)
                continue;
            used.Add(address);
            if (sent.At(address) == file.At(address))
                ++sentAsRead;
            else if (address >= lastRow + kStartByteCount)
                ++replaced;
        }
        if (used.count > 0)
            warnings.push_back(BootAreaWarning(used.low, used.high, sentAsRead, used.count - sentAsRead - replaced,
                                               replaced, boot.start, boot.end - 1));
    }

    Span region;
    for (int32_t address = kBootloaderRegionStart; address < kProgramMemoryEnd; ++address)
        if (!boot.Contains(address) && file.At(address) >= 0)
            region.Add(address);
    if (region.count > 0)
        warnings.push_back(BootloaderRegionWarning(region.low, region.high));

    Span high[kHighAreaKinds];
    for (int32_t address = kProgramMemoryEnd; address <= kLastAddress; ++address)
        if (!boot.Contains(address) && file.At(address) >= 0)
            high[static_cast<int>(HighAreaOf(address))].Add(address);
    for (int kind = 0; kind < kHighAreaKinds; ++kind) {
        // The configuration word is the device's own, as the bootloader
        // leaves it; files carry it as a matter of course.
        if (static_cast<HighArea>(kind) == HighArea::ConfigurationWord || high[kind].count == 0)
            continue;
        warnings.push_back(HighAreaWarning(static_cast<HighArea>(kind), high[kind].count, high[kind].low,
                                           high[kind].high));
    }
    return warnings;
}

