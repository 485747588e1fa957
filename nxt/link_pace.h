// How fast the link drives the bootloader during a firmware transfer.
//
// Fast: a byte write waits about as long as the brick usually needs for it,
// then polls every 1 ms, so that the next byte goes out as soon as the brick
// reports the one before it done, and a reply is taken as soon as it is
// there. Standard: a byte write sleeps 10 ms, then one poll confirms it.
// Wide: a poll, 10 ms, until the channel is idle, then 10 ms more; the
// standard pace widens to it for good once a byte has ended in the bus
// error. Both programs upgrade at the fast pace unless asked for the
// standard one; the transfer passes its pace to each exchange, and falls
// back from fast to standard when the device does not keep up. Every other
// command keeps the standard pace. (I2C-NOTES.txt says why.)
#pragma once

enum class LinkPace { Standard, Fast, Wide };

// The sleeps of a byte write's polls, which the link keeps and the
// diagnosis' pace advice reckons with: the standard and the wide pace sleep
// kWritePollSleepMs around each poll, the fast pace kFastWriteFirstPauseMs
// before its first poll (a little under the brick's usual 5 ms for the
// write, so that one or two polls see the end) and kFastPollSleepMs, about
// one tick of the brick's 1 ms loop, before each later one.
constexpr unsigned kWritePollSleepMs = 10;
constexpr unsigned kFastWriteFirstPauseMs = 4;
constexpr unsigned kFastPollSleepMs = 1;
