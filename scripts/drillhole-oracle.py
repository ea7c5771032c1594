#!/usr/bin/python3
"""The expected tables of tests/app/BatchSpaceTest.cpp, by a plain loop over
the pairs of its two drillholes: 3-D distances, classes [lower, upper) of
width W below the maximum, and the pairs of all holes, within one or between
two. The vertical direction (dip -90 with a dip tolerance of 10 degrees)
takes the pairs whose axis is within 10 degrees of the vertical.

  /usr/bin/python3 scripts/drillhole-oracle.py
"""
import math

# hole, x, y, elevation (up), value: the file of the test.
ROWS = [
    ("A", 0, 0, 100, 1), ("A", 0, 0, 98, 3), ("A", 0, 0, 96, 2), ("A", 0, 0, 94, 5),
    ("B", 3, 4, 100, 2), ("B", 3, 4, 98, 4), ("B", 3, 4, 96, 1),
]
WIDTH, MAXIMUM = 2.0, 8.0


def table(keep):
    count = int(math.ceil(MAXIMUM / WIDTH))
    sums = [[0, 0.0, 0.0] for _ in range(count)]
    for i in range(len(ROWS)):
        for j in range(i + 1, len(ROWS)):
            a, b = ROWS[i], ROWS[j]
            dx, dy, dz = b[1] - a[1], b[2] - a[2], b[3] - a[3]
            h = math.sqrt(dx * dx + dy * dy + dz * dz)
            if h >= MAXIMUM or not keep(a, b, dx, dy, dz, h):
                continue
            k = int(h // WIDTH)
            sums[k][0] += 1
            sums[k][1] += h
            sums[k][2] += (b[4] - a[4]) ** 2
    for k, (n, hs, d2) in enumerate(sums):
        upper = (k + 1) * WIDTH
        print(f"{upper:g},{n}," + (f"{hs / n!r},{d2 / (2 * n)!r}" if n else ","))


def vertical(a, b, dx, dy, dz, h):
    # Angle between the pair's axis and the vertical at most 10 degrees.
    return h == 0 or abs(dz) / h >= math.cos(math.radians(10))


for name, keep in [("all", lambda *p: True), ("downhole", lambda a, b, *r: a[0] == b[0]),
                   ("between", lambda a, b, *r: a[0] != b[0]), ("vertical", vertical)]:
    print(name)
    table(keep)
