/*
 * Lets a lost brick go on destruction, then repeats the last news.
 */
#include "device/lost_brick_release.h"

#include "nxt/nxt_connection.h"

LostBrickRelease::~LostBrickRelease()
{
    if (ReleaseLostNXT())
        ui_.RefreshPanel(news_);
}
