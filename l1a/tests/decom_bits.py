#!/usr/bin/env python3
"""Bit-field copies worked with Python's big integers, as the oracle of assign_bits.

Reads lines "count src_bit dst_bit src_hex dst_hex" (bits numbered from the most
significant bit of byte 0) from the file named on the command line and prints, per line,
the destination bytes in hex after the count bits of the source starting at src_bit have
replaced the count bits of the destination starting at dst_bit.
"""
import sys


def copy_bits(count, src_bit, dst_bit, src, dst):
    s = int.from_bytes(src, "big")
    d = int.from_bytes(dst, "big")
    sbits, dbits = len(src) * 8, len(dst) * 8
    field = (s >> (sbits - src_bit - count)) & ((1 << count) - 1)
    shift = dbits - dst_bit - count
    mask = ((1 << count) - 1) << shift
    d = (d & ~mask) | (field << shift)
    return d.to_bytes(len(dst), "big")


def main():
    with open(sys.argv[1]) as f:
        for line in f:
            if not line.strip():
                continue
            count, src_bit, dst_bit, src_hex, dst_hex = line.split()
            out = copy_bits(int(count), int(src_bit), int(dst_bit), bytes.fromhex(src_hex), bytes.fromhex(dst_hex))
            print(out.hex())


if __name__ == "__main__":
    main()
