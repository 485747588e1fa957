// Random firmware images for the soak run, made from a seeded generator:
// data records of random sizes, addresses and contents rendered as an
// Intel HEX file, then read and prepared for a device type the way the Open
// command does it.
#pragma once

#include <random>
#include <string>
#include <vector>

struct HexRecord;

// One record to render; the checksum is computed when it is rendered.
struct RandomRecord {
    int address;
    int type;
    std::vector<int> data;
};

// Intel HEX text of the records, one line each, then the end-of-file line.
std::string RenderHexFile(const std::vector<RandomRecord>& records);

// Reads `text` as a hex file into g_hexFileRecords and prepares
// g_firmwareImage for row `typeRow` of g_deviceTypes. False when either
// step refuses it (the reason is in the log).
bool LoadHexText(const std::string& text, int typeRow);

// Up to `maxRecords` data records (at least one) of 1 to 40 bytes below
// 0x3D00, the first one often at address 0 so that the start bytes replace
// its head, and always one at 0 to 7. With
// `adjustTo5a5a`, a last record at 0x3D00 holds words that bring the
// prepared image's device checksum to 0x5A5A, as a firmware's
// checksum-adjust word does. Leaves the image loaded for `typeRow`; returns
// the hex text.
std::string MakeRandomImage(std::mt19937& random, int maxRecords, bool adjustTo5a5a, int typeRow);
