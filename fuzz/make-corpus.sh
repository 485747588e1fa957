#!/bin/sh
# Rebuilds the seed corpus under corpus/: the sample config, the tests' hex
# fixtures, and small inputs that each reach one rule of the readers. The
# files are committed; rerun this after changing a fixture.
set -eu
cd "$(dirname "$0")"
root=..
rm -rf corpus
mkdir -p corpus/fuzz_device_types corpus/fuzz_hex_image corpus/fuzz_hex_line

# seed DIR NAME TEXT: one input, written with printf's escapes.
seed() {
    printf "$3" > "corpus/$1/$2"
}

d=fuzz_device_types
cp "$root/zandrel.cfg" corpus/$d/sample.cfg
seed $d empty.cfg ''
seed $d comments.cfg '# one\n#two\n#\n #:Indented:01:02:03:0000:01\n'
seed $d blank-line.cfg '\n'
seed $d ids.cfg "'A:One:01:02:03:1000:01\n41:Two:01:02:03:1000:01\n'A':Three:01:02:03:1000:01\n':Lone:01:02:03:1000:01\n'\n"
seed $d empty-name.cfg "'E::01:02:03:1000:04\n'F:After:01:02:03:1000:04\n"
seed $d start-bytes.cfg "'6:S:01:02:03:1000:04:0123456789ABCDEF\n'5:S:01:02:03:1000:04:0123456789ABCDE\n'2:S:01:02:03:1000:04:0123456789AB\n'e:S:01:02:03:1000:04:0123456789ABCDE"
seed $d crlf.cfg "'C:Crlf:01:02:03:3FC0:04:0123456789ABCDE\r\n'D:Dee\r\n\r\n"
seed $d numbers.cfg "'N:Nodigit:zz::  :xyz:g\n'O:Over:1FF:123456789AB:-1:3FC0:0X2A\n"
seed $d markup.cfg "'H:<b>Bold</b> & \"quoted\" %%s %%n:01:02:03:1000:04\n'U:Caf\351:01:02:03:1000:04\n"
{
    printf "'Z:"; head -c 196 /dev/zero | tr '\0' N
    printf "'Y:Restrrrrrrrrr:01:02:03:1234:05:0123456789ABCDEF\n"
} > corpus/$d/long-line.cfg
i=1
while [ $i -le 60 ]; do
    printf '%02X:Type %d:01:02:03:1000:04\n' $i $i
    i=$((i + 1))
done > corpus/$d/sixty-types.cfg

h=fuzz_hex_image
for fixture in blinker image wide large; do
    cp "$root/tests/firmware/fixtures/$fixture.hex" corpus/$h/$fixture.hex
done
seed $h end-only.hex ':00000001FF\n'
seed $h end-wrong-checksum.hex ':00000001FE\n:0400000001020304F2\n'
seed $h lower-case.hex ':0400000001020304f2\r\n:00000001ff\r\n'
seed $h boot-rows.hex ':0400000001020304F2\n:103FC000000102030405060708090A0B0C0D0E0F79\n:103FD000101112131415161718191A1B1C1D1E1F69\n:103FE000202122232425262728292A2B2C2D2E2F59\n:103FF000303132333435363738393A3B3C3D3E3F49\n:02400E00FF3F72\n:00000001FF\n'
seed $h boot-offset.hex ':080000000102030405060708D4\n:043FC800AABBCCDDE7\n:00000001FF\n'
seed $h text-record.hex ':010000554169\n:00000001FF\n'
seed $h full-record.hex ':28000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021222324252627CC\n'
seed $h bad-checksum.hex ':0400000001020304F3\n'
seed $h trailing-blank.hex ':00000001FF\n\n'
seed $h start-overlap.hex ':04000000102812139F\n:0C0004001415161718191A1B1C1D1E1FBE\n:01000300EE0E\n:00000001FF\n'
seed $h into-boot.hex ':080000000028000000000000D0\n:103FB800606162636465666768696A6B6C6D6E6F81\n:00000001FF\n'
seed $h address-base.hex ':020000040000FA\n:080000000028000000000000D0\n:020000040001F9\n:00000001FF\n'

l=fuzz_hex_line
seed $l end-of-file ':00000001FF'
seed $l data ':10010000214601360121470136007EFE09D2190140'
seed $l odd-digits ':0A1'
seed $l colon ':'
seed $l empty ''
seed $l lower-case ':ab'
seed $l not-hex ':12G412'
seed $l scanf-forms ': 5-1+F:0x'
seed $l text-record ':01000055A'
