#!/usr/bin/python3
"""Cells of a vertical section with rows of their own height, by numpy.

The figures of the section tests (tests/core/engine/VariogramMap3dTest.cpp,
tests/app/BatchSpaceTest.cpp): six points whose pairs fall on the edges of
cells (a quotient of exactly one half rounds away from zero, one of exactly
Lags + 1/2 is outside) and on the edge of the thickness (exactly T off the
plane counts). Every ordered pair at once as arrays, the rounding written
as floor(|q| + 1/2) with the sign put back.

  /usr/bin/python3 scripts/map-section-oracle.py
"""
import numpy as np

# x, y, z, value
P = np.array([
    [0.0, 0.0, 0.0, 1.0],
    [0.0, 1.0, -0.25, 3.0],
    [1.0, 2.0, -0.75, 6.0],
    [-1.5, 3.0, -1.0, 2.0],
    [0.5, 5.0, -1.25, 10.0],
    [0.0, 0.0, -1.25, 4.0],
])


def section(azimuth, cell, row, lags, thickness):
    a = np.radians(azimuth)
    x, y, z, v = P.T
    dx = x[None, :] - x[:, None]
    dy = y[None, :] - y[:, None]
    du = dx * np.sin(a) + dy * np.cos(a)
    dz = z[None, :] - z[:, None]
    off = dx * np.cos(a) - dy * np.sin(a)
    dv2 = (v[None, :] - v[:, None]) ** 2
    qa, qb = du / cell, dz / row
    keep = ~np.eye(len(P), dtype=bool)
    keep &= (np.abs(qa) < lags + 0.5) & (np.abs(qb) < lags + 0.5)
    if thickness is not None:
        keep &= np.abs(off) <= thickness
    ca = (np.sign(qa) * np.floor(np.abs(qa) + 0.5)).astype(int)
    cb = (np.sign(qb) * np.floor(np.abs(qb) + 0.5)).astype(int)
    cells = {}
    for i, j in zip(*np.nonzero(keep)):
        n, s = cells.get((ca[i, j], cb[i, j]), (0, 0.0))
        cells[(ca[i, j], cb[i, j])] = (n + 1, s + dv2[i, j])
    return cells


for title, args in [("azimuth 0, C 2, V 0.5, 2 lags, T 1", (0.0, 2.0, 0.5, 2, 1.0)),
                    ("azimuth 0, C 2, V 0.5, 2 lags, every pair", (0.0, 2.0, 0.5, 2, None)),
                    ("azimuth 0, C 2, V 2, 2 lags, every pair", (0.0, 2.0, 2.0, 2, None))]:
    print(title)
    cells = section(*args)
    for (a, b) in sorted(cells, key=lambda k: (-k[1], k[0])):
        n, s = cells[(a, b)]
        print(f"  along {a * args[1]:g} dz {b * args[2]:g} (a {a}, b {b}): {n} pairs, gamma {s / (2 * n):.17g}")
