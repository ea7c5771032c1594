#!/usr/bin/python3
"""Direct, cross and pseudo-cross variograms of a made-up heterotopic survey
(three variables, each missing at some points), by a brute-force loop over
every ordered pair of points with numpy, written as C++ tables for
tests/core/engine/MultiVariogramTest.cpp:

  /usr/bin/python3 scripts/multi-variogram-oracle.py > tests/core/engine/MultiVariogramBrute.inc

Cross-variogram: the pairs {a, b} with both variables at both points, each
counted once. Pseudo-cross: every ordered pair (a, b), a != b, with the first
variable at a and the second at b, on each variable's deviation from its own
mean (over the points where it is measured); n counts those ordered pairs.
"""
import math
import numpy as np

rng = np.random.default_rng(3535)
n = 40
x = np.round(rng.uniform(0, 50, n), 2)
y = np.round(rng.uniform(0, 50, n), 2)
u = np.cos(0.11 * x + 0.07 * y) + np.cos(-0.05 * x + 0.13 * y + 1.0)
z = np.stack([np.round(u + rng.normal(0, 0.3, n), 3),
              np.round(2.0 * u + rng.normal(0, 0.5, n), 3),
              np.round(-u + rng.normal(0, 0.4, n), 3)], axis=1)
# Gaps: the second variable is missing at every third point, the third at
# every point whose index is 1 mod 4 or 2 mod 4; the first is always there.
z[np.arange(n) % 3 == 2, 1] = np.nan
z[np.isin(np.arange(n) % 4, [1, 2]), 2] = np.nan
cutoff, width = 25.0, 5.0
bins = int(round(cutoff / width))
azimuth, tolerance = 45.0, 30.0


def in_direction(dx, dy):
    d = math.hypot(dx, dy)
    if d == 0:
        return True
    angle = math.degrees(math.atan2(dx, dy)) % 180.0  # clockwise from north, as an axis
    off = abs(angle - azimuth)
    off = min(off, 180.0 - off)
    return off <= tolerance


means = np.nanmean(z, axis=0)
rows = []
for directional in (False, True):
    for i in range(3):
        for j in range(i, 3):
            for pseudo in ((False, True) if i != j else (False,)):
                count = np.zeros(bins + 1)
                dist = np.zeros(bins + 1)
                total = np.zeros(bins + 1)
                for a in range(n):
                    for b in range(n):
                        if a == b:
                            continue
                        dx, dy = x[a] - x[b], y[a] - y[b]
                        d = math.hypot(dx, dy)
                        if d >= cutoff or (directional and not in_direction(dx, dy)):
                            continue
                        k = int(d // width) + 1
                        if pseudo:
                            t = (z[a, i] - means[i]) - (z[b, j] - means[j])
                            if math.isnan(t):
                                continue
                            count[k] += 1.0
                            dist[k] += d
                            total[k] += t * t
                        else:
                            p = (z[a, i] - z[b, i]) * (z[a, j] - z[b, j])
                            if math.isnan(p):
                                continue
                            # each unordered pair is met twice here
                            count[k] += 0.5
                            dist[k] += 0.5 * d
                            total[k] += 0.5 * p
                for k in range(1, bins + 1):
                    if count[k] == 0:
                        continue
                    rows.append((i, j, int(pseudo), azimuth if directional else -1, k * width, int(count[k]),
                                 dist[k] / count[k], total[k] / (2 * count[k])))

print("// Made by scripts/multi-variogram-oracle.py; do not edit.")
print("// The survey: x, y and three variables (NAN: not measured).")
print("static const double kGapSurvey[][5] = {")
for a in range(n):
    vals = ", ".join("NAN" if math.isnan(v) else "%.3f" % v for v in z[a])
    print("    {%.2f, %.2f, %s}," % (x[a], y[a], vals))
print("};")
print("static constexpr double kGapCutoff = %g, kGapWidth = %g, kGapAzimuth = %g, kGapTolerance = %g;" %
      (cutoff, width, azimuth, tolerance))
print("// first, second, pseudo, azimuth (-1: omnidirectional), bin upper edge, pairs, mean distance, semivariance")
print("static const BruteRow kBrute[] = {")
for r in rows:
    print("    {%d, %d, %d, %g, %g, %d, %.17g, %.17g}," % r)
print("};")
