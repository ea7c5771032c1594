#!/usr/bin/python3
"""The oracle of the batch's --downhole-nugget test (tests/app/BatchFit3dTest.cpp):
the nugget of a nugget + spherical model fitted by weighted least squares
(weights pairs / h^2) to the downhole variogram's bins, searched here by
L-BFGS-B from 200 random starts (the sills searched, not solved).

  build/app/kardelo-batch tests/core/data/drillholes.csv --x x --y y --elevation z \
      --hole hole --z value --bin 4 --max 40 --pairs downhole 2>/dev/null |
      /usr/bin/python3 scripts/downhole-nugget-oracle.py
"""
import sys

import numpy as np
from scipy.optimize import minimize

rows = [line.strip().split(",") for line in sys.stdin if line.strip()][1:]
n = np.array([float(r[1]) for r in rows])
h = np.array([float(r[2]) for r in rows])
g = np.array([float(r[3]) for r in rows])
keep = n > 0
n, h, g = n[keep], h[keep], g[keep]
w = n / h ** 2


def sph(h, a):
    r = np.minimum(h / a, 1.0)
    return 1.5 * r - 0.5 * r ** 3


def ss(p):
    c0, c, a = p
    return float(np.sum(w * (g - (c0 + c * sph(h, a))) ** 2))


bounds = [(0, 2 * g.max()), (0, 2 * g.max()), (0.5, 120.0)]
rng = np.random.default_rng(20270103)
best = None
for _ in range(200):
    r = minimize(ss, [rng.uniform(lo, hi) for lo, hi in bounds], method="L-BFGS-B", bounds=bounds)
    if best is None or r.fun < best.fun:
        best = r
r = minimize(ss, best.x, method="Nelder-Mead", options=dict(xatol=1e-12, fatol=1e-16, maxiter=20000))
x = r.x if r.fun < best.fun else best.x
print("weighted sum %.12g" % ss(x))
print("nugget sill range: %.10g %.10g %.10g" % tuple(x))
