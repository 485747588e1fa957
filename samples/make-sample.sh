#!/bin/sh
# Builds the demo firmware thermolink-t1.hex from thermolink-t1.asm with its
# checksum-adjust words set so that a ThermoLink T1 reports the checksum
# 0x5A5A after the upgrade. Needs gputils (gpasm) and python3-intelhex for
# /usr/bin/python3; the hex file is committed, so running the upgrader needs
# neither.
set -eu
cd "$(dirname "$0")"

gpasm -q -o thermolink-t1.hex thermolink-t1.asm
adjust=$(/usr/bin/python3 checksum_adjust.py adjust thermolink-t1.hex ../zandrel.cfg T)
# shellcheck disable=SC2086  # the options are meant to split
gpasm -q $adjust -o thermolink-t1.hex thermolink-t1.asm
/usr/bin/python3 checksum_adjust.py check thermolink-t1.hex ../zandrel.cfg T
rm -f thermolink-t1.cod thermolink-t1.lst
