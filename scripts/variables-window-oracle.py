#!/usr/bin/python3
"""Direct and cross-variograms of two variables measured at some of the same
points, each variable log-transformed and its linear trend (z = b0 + b1 x +
b2 y, least squares on the points where it is measured) removed, and the
omnidirectional and directional bins of the raw values, and the robust
direct variograms of the raw values: the figures of
tests/ui/VariablesWindowTest.cpp (run with Debian's numpy: /usr/bin/python3).

Class k (1-based) holds separations in [(k - 1) w, k w); a pair belongs to
azimuth a (degrees clockwise from north) when its axis lies within the
tolerance of a. gamma = sum / (2 n): squares for a direct variogram,
products of the two variables' increments for the cross-variogram."""
import math
import numpy as np

NAN = float("nan")
rows = [  # x, y, Cd, Ni (NaN: not measured)
    (0, 0, 1, 2), (4, 0, 2, 5), (8, 0, 4, 3), (0, 4, 3, NAN),
    (4, 4, 8, 6), (8, 4, 5, 9), (0, 8, 2, 4),
]
x = np.array([r[0] for r in rows], float)
y = np.array([r[1] for r in rows], float)
values = [np.array([r[2] for r in rows], float), np.array([r[3] for r in rows], float)]
WIDTH, CLASSES = 4.0, 3


def prepared(z):
    out = np.full_like(z, NAN)
    m = ~np.isnan(z)
    lz = np.log(z[m])
    a = np.column_stack([np.ones(m.sum()), x[m], y[m]])
    b, *_ = np.linalg.lstsq(a, lz, rcond=None)
    out[m] = lz - a @ b
    return out


def robust_bins(z):
    """Cressie and Hawkins' estimator, 0.5 (sum |dz|^0.5 / n)^4 / (0.457 + 0.494 / n), omnidirectional."""
    roots = [0.0] * (CLASSES + 1)
    counts = [0] * (CLASSES + 1)
    for a in range(len(x)):
        for c in range(a + 1, len(x)):
            k = int(math.hypot(x[c] - x[a], y[c] - y[a]) // WIDTH) + 1
            if k > CLASSES or math.isnan(z[a]) or math.isnan(z[c]):
                continue
            roots[k] += abs(z[a] - z[c]) ** 0.5
            counts[k] += 1
    return [(k, counts[k], 0.5 * (roots[k] / counts[k]) ** 4 / (0.457 + 0.494 / counts[k]))
            for k in range(1, CLASSES + 1) if counts[k]]


def bins(zs, i, j, azimuth=None, tolerance=22.5):
    sums = [0.0] * (CLASSES + 1)
    counts = [0] * (CLASSES + 1)
    for a in range(len(x)):
        for c in range(a + 1, len(x)):
            dx, dy = x[c] - x[a], y[c] - y[a]
            d = math.hypot(dx, dy)
            k = int(d // WIDTH) + 1
            if k > CLASSES:
                continue
            if azimuth is not None:
                axis = math.degrees(math.atan2(dx, dy)) % 180.0
                off = abs(axis - azimuth) % 180.0
                if min(off, 180.0 - off) > tolerance:
                    continue
            zi, zj = zs[i], zs[j]
            if any(math.isnan(v) for v in (zi[a], zi[c], zj[a], zj[c])):
                continue
            sums[k] += (zi[a] - zi[c]) * (zj[a] - zj[c])
            counts[k] += 1
    return [(k, counts[k], sums[k] / (2 * counts[k])) for k in range(1, CLASSES + 1) if counts[k]]


if __name__ == "__main__":
    prep = [prepared(v) for v in values]
    print("log, linear trend removed (omnidirectional):")
    for i, j in ((0, 0), (0, 1), (1, 1)):
        print(f"  ({i},{j})", [(k, n, f"{g:.15g}") for k, n, g in bins(prep, i, j)])
    print("values as read, azimuths 0 and 90, tolerance 22.5:")
    for i, j in ((0, 0), (0, 1), (1, 1)):
        for az in (None, 0.0, 90.0):
            print(f"  ({i},{j}) {az}", [(k, n, f"{g:.15g}") for k, n, g in bins(values, i, j, az)])
    print("values as read, Cressie-Hawkins direct variograms:")
    for i in (0, 1):
        print(f"  ({i},{i})", [(k, n, f"{g:.15g}") for k, n, g in robust_bins(values[i])])
