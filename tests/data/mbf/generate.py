#!/usr/bin/python3
"""Writes the MBF reference table: what GW-BASIC's own MKS$, CVS, MKD$ and CVD
give, as computed by the python3-pcbasic interpreter.

Usage: generate.py [output]   (default: mbf_table.txt beside this script)

Each line is one case:
  MKS <value> <4 bytes hex>    MKS$ of a value that a single holds exactly
  CVS <4 bytes hex> <value>    CVS of a byte pattern
  MKD <value> <8 bytes hex>    MKD$ of a value that a double holds exactly
  CVD <8 bytes hex> <value>    CVD of a pattern whose two lowest mantissa
                               bytes are zero (the door reads doubles through
                               their five most significant mantissa bytes)
Values are written with Python's repr, which reads back exactly. The random
patterns come from a fixed seed, so the output is the same on every run.
"""
import os
import random
import sys

import pcbasic


def chr_expr(data):
    return "+".join("CHR$(%d)" % b for b in data)


def single_values():
    vals = [0, 1, 2, 3, 7, 10, 99, 100, 127, 128, 255, 256, 999, 1000, 1023, 1024,
            32767, 32768, 65535, 65536, 99999, 100000, 123456, 1000000, 4194303,
            8388607, 8388608, 8388609, 9999999, 16777215, 16777216]
    vals += [2 ** k for k in range(25)]
    rng = random.Random(1991)
    vals += [rng.randrange(0, 2 ** 24 + 1) for _ in range(60)]
    vals += [-v for v in list(vals) if v]
    # Exact fractions and large values that a single still holds exactly.
    vals += [0.5, 0.25, 0.125, 1.5, -0.75, 3.125, -1234.5, 2.0 ** -9, 2.0 ** -100,
             2.0 ** 30, 2.0 ** 31, -(2.0 ** 31), 10000000000.0, 1.5 * 2.0 ** 100]
    seen, out = set(), []
    for v in vals:
        f = float(v)
        if f not in seen:
            seen.add(f)
            out.append(f)
    return out


def double_values():
    vals = [0.0, 1.0, -1.0, 0.5, 1024.0, 65536.0, 2.0 ** 24 + 1, 2.0 ** 32,
            4294967297.0, 123456789012.0, 1099511627775.0, -1099511627775.0,
            2.0 ** 52 + 1, 0.1, 1.0 / 3.0, -2.5e-10, 6.02e23]
    rng = random.Random(1992)
    vals += [rng.uniform(-1e12, 1e12) for _ in range(30)]
    return vals


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "mbf_table.txt")
    lines = []
    with pcbasic.Session(input_streams=None, output_streams=None) as s:
        for v in single_values():
            s.set_variable("X#", v)
            lines.append("MKS %r %s" % (v, s.evaluate("MKS$(X#)").hex()))
        rng = random.Random(1993)
        patterns = [bytes([0, 0, 0, 0]), bytes([0xFF, 0xFF, 0xFF, 0xFF]),
                    bytes([0x12, 0x34, 0x56, 0x00]), bytes([0, 0, 0x80, 0x81])]
        patterns += [bytes(rng.randrange(256) for _ in range(3)) + bytes([rng.randrange(1, 256)])
                     for _ in range(60)]
        for p in patterns:
            lines.append("CVS %s %r" % (p.hex(), float(s.evaluate("CVS(%s)" % chr_expr(p)))))
        for v in double_values():
            s.set_variable("X#", v)
            lines.append("MKD %r %s" % (v, s.evaluate("MKD$(X#)").hex()))
        patterns = [bytes(8), bytes([0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF])]
        patterns += [bytes([0, 0]) + bytes(rng.randrange(256) for _ in range(5)) +
                     bytes([rng.randrange(1, 256)]) for _ in range(40)]
        for p in patterns:
            lines.append("CVD %s %r" % (p.hex(), float(s.evaluate("CVD(%s)" % chr_expr(p)))))
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
