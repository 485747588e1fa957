// How fast the link drives the bootloader during a firmware transfer.
//
// Standard: the fixed polls and sleeps every command has always used
// (I2C-NOTES.txt). Fast: status polls about 1 ms apart, so that a byte goes
// out as soon as the brick reports the one before it done, and a reply is
// taken as soon as it is there. Only the command-line program's upgrade asks
// for fast; the transfer passes its pace to each exchange, and falls back to
// standard when the device does not keep up.
#pragma once

enum class LinkPace { Standard, Fast };
