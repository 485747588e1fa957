#!/bin/sh
# Renders the PNG icons of every hicolor size from quellbrook-upgrader.svg.
# Needs rsvg-convert (Debian: librsvg2-bin); the PNGs are committed, so
# building the upgrader needs neither.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" -o "${size}x${size}/quellbrook-upgrader.png" quellbrook-upgrader.svg
done
