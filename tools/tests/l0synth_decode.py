#!/usr/bin/env python3
"""Independent decoder of level-0 packet files: walks the CCSDS primary headers with struct
and prints what the dump tool prints, for comparison.

For each file named on the command line: "# FILE: N packets, first T0, last T1", then per
packet "APID FLAGS COUNT LENGTH TIME" (flags as two binary digits, time in TAI93 seconds
from the 8-byte time code at bytes 7-14: whole TAI seconds since 1958 and 2^-32 s units).
"""
import struct
import sys

TAI58_IN_TAI93 = -1104537627.0   # TAI93 seconds of 1958-01-01T00:00:00 TAI
FINE_UNIT = 1.0 / 4294967296.0


def packets(data):
    off = 0
    while off + 6 <= len(data):
        ident, seq, data_length = struct.unpack(">HHH", data[off:off + 6])
        length = data_length + 7
        if off + length > len(data) or length < 15:
            yield None
            return
        coarse, fine = struct.unpack(">II", data[off + 7:off + 15])
        tai93 = (float(coarse) + TAI58_IN_TAI93) + float(fine) * FINE_UNIT
        yield ident & 0x7FF, seq >> 14, seq & 0x3FFF, length, tai93
        off += length
    if off < len(data):
        yield None


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            rows = list(packets(f.read()))
        good = [r for r in rows if r is not None]
        print("# %s: %d packets, first %.9f, last %.9f" % (path, len(rows), good[0][4], good[-1][4]))
        for r in rows:
            if r is None:
                print("! truncated")
                continue
            apid, flags, count, length, t = r
            print("%d %d%d %d %d %.9f" % (apid, flags >> 1, flags & 1, count, length, t))


if __name__ == "__main__":
    main()
