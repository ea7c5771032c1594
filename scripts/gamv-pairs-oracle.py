#!/usr/bin/python3
"""An independent pair loop that follows GSLIB gamv's direction tests
literally, as the check of Kardelo's 3-D engine (CalculateVariogram3d).

Every pair i < j of the survey, separation (dx, dy, dz) = p_j - p_i,
h = |(dx, dy, dz)|, dxy = |(dx, dy)|, in the distance classes [lower,
upper) of width BIN below MAX. For a direction (azimuth a, azimuth
tolerance at, horizontal bandwidth bh, dip d, dip tolerance dt, vertical
bandwidth bv), gamv's tests with their divisions and cosines:
  dcazm = (dx sin a + dy cos a) / dxy  (1 when dxy = 0),  |dcazm| >= cos at
  |dy sin a - dx cos a| <= bh
  s = dxy, negated where dcazm < 0 (and, where dcazm = 0, where dz < 0)
  dcdec = (s cos d + dz sin d) / h  (0 test skipped when h = 0),  |dcdec| >= cos dt
  |dz cos d - s sin d| <= bv
Pairs by hole: all, within one hole only, or between two holes only.

    /usr/bin/python3 scripts/gamv-pairs-oracle.py tests/core/data/drillholes.csv > tests/core/data/drillholes-gamv.csv

Prints case,series,bin,pairs,mean_distance,semivariance for the classes that
hold pairs (series: omni, or the direction's index from 0).
"""
import csv
import sys

import numpy as np

BIN, MAX = 5.0, 60.0
INF = float("inf")

# name: (estimator, pairs, [(azimuth, atol, bandh, dip, dtol, bandv)])
CASES = {
    "omni": ("classical", "all", []),
    "horizontal": ("classical", "all", [(30, 22.5, 20, 0, 22.5, 10)]),
    "inclined": ("classical", "all", [(120, 30, INF, -60, 20, 15)]),
    "two": ("classical", "all", [(30, 22.5, 20, 0, 22.5, 10), (120, 30, INF, -60, 20, 15)]),
    "reverse": ("classical", "all", [(300, 30, INF, 60, 20, 15)]),
    "downhole": ("classical", "within", [(0, 90, INF, -90, 15, INF)]),
    "between": ("classical", "between", [(0, 45, INF, 0, 10, 5)]),
    "robust": ("cressie", "all", [(30, 22.5, 20, 0, 22.5, 10)]),
}

rows = list(csv.DictReader(open(sys.argv[1])))
hole = np.array([r["hole"] for r in rows])
x, y, z, v = (np.array([float(r[k]) for r in rows]) for k in ("x", "y", "z", "value"))
i, j = np.triu_indices(len(rows), k=1)
dx, dy, dz, dv = x[j] - x[i], y[j] - y[i], z[j] - z[i], v[j] - v[i]
h = np.sqrt(dx * dx + dy * dy + dz * dz)
dxy = np.sqrt(dx * dx + dy * dy)
same = hole[i] == hole[j]
near = h < MAX
lag = np.floor(h / BIN).astype(int) + 1


def in_direction(azm, atol, bandh, dip, dtol, bandv):
    a, d = np.radians(azm), np.radians(dip)
    with np.errstate(invalid="ignore", divide="ignore"):
        dcazm = np.where(dxy == 0, 1.0, (dx * np.sin(a) + dy * np.cos(a)) / np.where(dxy == 0, 1, dxy))
    ok = np.abs(dcazm) >= np.cos(np.radians(atol)) - (1e-15 if atol == 90 else 0)
    ok &= np.abs(np.sin(a) * dy - np.cos(a) * dx) <= bandh
    s = np.where((dcazm < 0) | ((dcazm == 0) & (dz < 0)), -dxy, dxy)
    with np.errstate(invalid="ignore", divide="ignore"):
        dcdec = np.where(h == 0, 1.0, (s * np.cos(d) + dz * np.sin(d)) / np.where(h == 0, 1, h))
    ok &= np.abs(dcdec) >= np.cos(np.radians(dtol)) - (1e-15 if dtol == 90 else 0)
    ok &= np.abs(np.cos(d) * dz - np.sin(d) * s) <= bandv
    return ok


def emit(case, series, keep, estimator):
    for k in range(1, int(round(MAX / BIN)) + 1):
        m = keep & (lag == k)
        n = int(m.sum())
        if n == 0:
            continue
        if estimator == "cressie":
            g = 0.5 * np.mean(np.sqrt(np.abs(dv[m]))) ** 4 / (0.457 + 0.494 / n)
        else:
            g = np.sum(dv[m] ** 2) / (2 * n)
        print(f"{case},{series},{k * BIN:g},{n},{np.mean(h[m]):.17g},{g:.17g}")


print("case,series,bin,pairs,mean_distance,semivariance")
for case, (estimator, pairs, directions) in CASES.items():
    base = near & (same if pairs == "within" else ~same if pairs == "between" else True)
    emit(case, "omni", base, estimator)
    for n, d in enumerate(directions):
        emit(case, str(n), base & in_direction(*d), estimator)
