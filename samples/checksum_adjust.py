"""Prints the gpasm -D options that make the device checksum of a firmware
come to 0x5A5A, or checks that it already does.

The device checksum is counted over program memory as the device holds it
after an upgrade: the hex file's bytes below 0x4000, with the first eight
replaced by the device type's start bytes (taken from zandrel.cfg). It is
0x2209 plus every word at an even byte address below 0x3E00 with bits 14 and
15 set, words of 0xFFFF left out, modulo 0x10000.

Each word of a PIC program carries 14 free bits, so one word cannot reach
every sum; the firmware keeps four adjust words at the label checksum_adjust,
assembled as 0 by the first pass.

usage: checksum_adjust.py adjust <hex> <cfg> <type> <adjust word address>
       checksum_adjust.py check <hex> <cfg> <type>
"""
import sys

from intelhex import IntelHex

TARGET = 0x5A5A
ADJUST_WORDS = 4
WORD_MAX = 0x3FFE  # 0x3FFF reads as erased and is not counted


def start_bytes(cfg_path, type_id):
    with open(cfg_path, encoding="latin-1") as cfg:
        for line in cfg:
            fields = line.rstrip("\r\n").split(":")
            if line.startswith("'" + type_id + ":") and len(fields) >= 8:
                return bytes.fromhex(fields[7])[:8]
    sys.exit("no device type '%s' with start bytes in %s" % (type_id, cfg_path))


def device_checksum(hex_path, start):
    image = IntelHex(hex_path)
    memory = bytearray(b"\xff" * 0x4000)
    for address in image.addresses():
        if address < len(memory):
            memory[address] = image[address]
    memory[0:8] = start
    total = 0x2209
    for address in range(0, 0x3E00, 2):
        word = ((memory[address + 1] | 0xC0) << 8) | memory[address]
        if word != 0xFFFF:
            total += word
    return total & 0xFFFF


def main():
    mode, hex_path, cfg_path, type_id = sys.argv[1:5]
    checksum = device_checksum(hex_path, start_bytes(cfg_path, type_id))
    if mode == "check":
        if checksum != TARGET:
            sys.exit("device checksum is %04x, not %04x" % (checksum, TARGET))
        print("device checksum %04x" % checksum)
        return
    # The first pass assembled the adjust words as 0, each counted as 0xC000;
    # the four words together must add what is missing.
    needed = (TARGET - checksum) % 0x10000
    if needed > ADJUST_WORDS * WORD_MAX:
        sys.exit("the adjust words cannot add %04x; change the program by one word" % needed)
    words = []
    for _ in range(ADJUST_WORDS):
        word = min(needed, WORD_MAX)
        words.append(word)
        needed -= word
    print(" ".join("-D ADJUST%d=0x%04X" % (i, word) for i, word in enumerate(words)))


main()
