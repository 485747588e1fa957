/*
 * Releases a lost brick at scope exit, so early returns are covered.
 */
#include "device/lost_brick_release.h"

#include "nxt/connect_sequence.h"

LostBrickRelease::~LostBrickRelease()
{
    // The wrapped ui_ must outlive this object.
    if (ReleaseLostNXT())
        ui_.RefreshPanel(news_);
}
