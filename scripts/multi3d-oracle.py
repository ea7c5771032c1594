#!/usr/bin/python3
"""An independent pair loop for the direct, cross- and pseudo-cross-variograms
of two variables at points with an elevation, following GSLIB gamv's
direction tests literally (as scripts/gamv-pairs-oracle.py does for one
variable), as the check of CalculateVariograms in 3-D.

The survey is tests/core/data/drillholes.csv with a second variable:
    /usr/bin/python3 scripts/multi3d-oracle.py make tests/core/data/drillholes.csv > tests/core/data/drillholes-two.csv
writes hole,x,y,z,a,b: a is the survey's value, b = 0.6 a + 0.4 noise
(seeded), a left out at every 7th row and b at every 5th (an empty field).
    /usr/bin/python3 scripts/multi3d-oracle.py oracle tests/core/data/drillholes-two.csv > tests/core/data/drillholes-two-gamv.csv
prints case,first,second,series,bin,pairs,mean_distance,semivariance for the
classes that hold pairs (series: omni, or the direction's index from 0).

A direct or cross entry takes the pairs i < j at which both of its variables
are measured at both points: gamma_ab = sum (a_i - a_j)(b_i - b_j) / (2 n).
A pseudo-cross entry takes, for every pair {i, j}, the terms
(ra_i - rb_j)^2 and (ra_j - rb_i)^2 where both values are there, r being a
variable less its mean over the points at which it is measured, and divides
by twice the number of terms.
"""
import csv
import math
import sys

import numpy as np

BIN, MAX = 5.0, 60.0
INF = float("inf")

# name: (cross kind, pairs, [(azimuth, atol, bandh, dip, dtol, bandv)])
CASES = {
    "omni": ("cross", "all", []),
    "two": ("cross", "all", [(30, 22.5, 20, 0, 22.5, 10), (120, 30, INF, -60, 20, 15)]),
    "downhole": ("cross", "within", [(0, 90, INF, -90, 15, INF)]),
    "between": ("cross", "between", [(0, 45, INF, 0, 10, 5)]),
    "pseudo": ("pseudo", "all", [(120, 30, INF, -60, 20, 15)]),
}


def make(path):
    rows = list(csv.DictReader(open(path)))
    rng = np.random.default_rng(20270103)
    noise = rng.normal(size=len(rows))
    print("hole,x,y,z,a,b")
    for k, r in enumerate(rows):
        a = float(r["value"])
        b = 0.6 * a + 0.4 * noise[k]
        fa = "" if k % 7 == 3 else r["value"]
        fb = "" if k % 5 == 1 else f"{b:.6f}"
        print(f"{r['hole']},{r['x']},{r['y']},{r['z']},{fa},{fb}")


def number(text):
    return float(text) if text != "" else math.nan


def oracle(path):
    rows = list(csv.DictReader(open(path)))
    hole = np.array([r["hole"] for r in rows])
    x, y, z = (np.array([float(r[k]) for r in rows]) for k in ("x", "y", "z"))
    values = [np.array([number(r[k]) for r in rows]) for k in ("a", "b")]
    names = ["a", "b"]
    i, j = np.triu_indices(len(rows), k=1)
    dx, dy, dz = x[j] - x[i], y[j] - y[i], z[j] - z[i]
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

    def emit(case, p, q, series, keep, kind):
        for k in range(1, int(round(MAX / BIN)) + 1):
            m = keep & (lag == k)
            if p == q or kind == "cross":
                terms = (values[p][i] - values[p][j]) * (values[q][i] - values[q][j])
                ok = m & ~np.isnan(terms)
                n = int(ok.sum())
                if n == 0:
                    continue
                g = np.sum(terms[ok]) / (2 * n)
                mean = np.mean(h[ok])
            else:
                rp = values[p] - np.nanmean(values[p])
                rq = values[q] - np.nanmean(values[q])
                t1 = rp[i] - rq[j]
                t2 = rp[j] - rq[i]
                ok1 = m & ~np.isnan(t1)
                ok2 = m & ~np.isnan(t2)
                n = int(ok1.sum() + ok2.sum())
                if n == 0:
                    continue
                g = (np.sum(t1[ok1] ** 2) + np.sum(t2[ok2] ** 2)) / (2 * n)
                mean = (np.sum(h[ok1]) + np.sum(h[ok2])) / n
            print(f"{case},{names[p]},{names[q]},{series},{k * BIN:g},{n},{mean:.17g},{g:.17g}")

    print("case,first,second,series,bin,pairs,mean_distance,semivariance")
    for case, (kind, pairs, directions) in CASES.items():
        base = near & (same if pairs == "within" else ~same if pairs == "between" else True)
        for p, q in ((0, 0), (0, 1), (1, 1)):
            emit(case, p, q, "omni", base, kind)
            for n, d in enumerate(directions):
                emit(case, p, q, str(n), base & in_direction(*d), kind)


if __name__ == "__main__":
    make(sys.argv[2]) if sys.argv[1] == "make" else oracle(sys.argv[2])
