#!/usr/bin/python3
"""The 3-D anisotropic fit's oracle: an independent multi-start search.

  /usr/bin/python3 scripts/fit3d-oracle.py --make tests/core/data/fit3d-bins.csv
      writes the bins of a known model (nugget 0.2, Sph 1 (120), ang1 40,
      ang2 -20, ang3 30, anis1 0.5, anis2 0.3) in eight gamv directions,
      each value perturbed by a fixed pattern of up to 4 %;
  /usr/bin/python3 scripts/fit3d-oracle.py tests/core/data/fit3d-bins.csv
      minimises the weighted sum sum n/h^2 (g - model(h u))^2 over the
      nugget, partial sill, range, three angles and two ratios together
      (L-BFGS-B from 400 random starts, then Nelder-Mead from the best 20)
      and prints the least sum met and its parameters.

The rotation is GSLIB's setrot, written here from its definition (not from
Kardelo's code); the sills are searched, not solved.
"""
import csv
import sys

import numpy as np
from scipy.optimize import minimize

TRUE = dict(nugget=0.2, sill=1.0, range=120.0, ang=(40.0, -20.0, 30.0), anis=(0.5, 0.3))
DIRECTIONS = [(0, 0), (45, 0), (90, 0), (135, 0), (0, -90), (45, -45), (135, -45), (90, -30)]


def setrot(a1, a2, a3, r1, r2):
    a, b, t = np.radians(90.0 - a1), np.radians(-a2), np.radians(a3)
    # Rotation about z by a, then about the new y by b, then about the new x by t.
    rz = np.array([[np.cos(a), np.sin(a), 0], [-np.sin(a), np.cos(a), 0], [0, 0, 1]])
    ry = np.array([[np.cos(b), 0, -np.sin(b)], [0, 1, 0], [np.sin(b), 0, np.cos(b)]])
    rx = np.array([[1, 0, 0], [0, np.cos(t), np.sin(t)], [0, -np.sin(t), np.cos(t)]])
    return np.diag([1.0, 1.0 / r1, 1.0 / r2]) @ rx @ ry @ rz


def unit(az, dip):
    az, dip = np.radians(az), np.radians(dip)
    return np.array([np.sin(az) * np.cos(dip), np.cos(az) * np.cos(dip), np.sin(dip)])


def sph(h, a):
    x = np.minimum(h / a, 1.0)
    return 1.5 * x - 0.5 * x ** 3


def model(p, lags):
    nugget, sill, rng, a1, a2, a3, r1, r2 = p
    h = np.linalg.norm(lags @ setrot(a1, a2, a3, r1, r2).T, axis=1)
    return nugget + sill * sph(h, rng)


def make(path):
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["azimuth", "dip", "distance", "semivariance", "pairs"])
        p = [TRUE["nugget"], TRUE["sill"], TRUE["range"], *TRUE["ang"], *TRUE["anis"]]
        for d, (az, dip) in enumerate(DIRECTIONS):
            for j in range(1, 21):
                h = 8.0 * j - 2.0 + 0.5 * ((j + d) % 3)
                g = model(p, (h * unit(az, dip))[None, :])[0] * (1 + 0.04 * np.sin(1.7 * j + 0.9 * d))
                w.writerow([az, dip, repr(h), repr(g), 50 + 7 * ((3 * j + d) % 11)])


def search(path):
    rows = list(csv.DictReader(open(path)))
    lags = np.array([float(r["distance"]) * unit(float(r["azimuth"]), float(r["dip"])) for r in rows])
    h = np.array([float(r["distance"]) for r in rows])
    g = np.array([float(r["semivariance"]) for r in rows])
    n = np.array([float(r["pairs"]) for r in rows])
    w = n / h ** 2

    def ss(p):
        return float(np.sum(w * (g - model(p, lags)) ** 2))

    bounds = [(0, 2 * g.max()), (0, 2 * g.max()), (1.0, 480.0), (0, 180), (-90, 90), (0, 180), (0.05, 1), (0.05, 1)]
    rng = np.random.default_rng(20270103)
    found = []
    for _ in range(400):
        x0 = [rng.uniform(lo, hi) for lo, hi in bounds]
        r = minimize(ss, x0, method="L-BFGS-B", bounds=bounds)
        found.append((r.fun, r.x))
    found.sort(key=lambda t: t[0])
    best = found[0]
    for f, x in found[:20]:
        r = minimize(ss, x, method="Nelder-Mead", options=dict(xatol=1e-10, fatol=1e-14, maxiter=20000, maxfev=20000))
        x = np.clip(r.x, [b[0] for b in bounds], [b[1] for b in bounds])
        if ss(x) < best[0]:
            best = (ss(x), x)
    print("best weighted sum %.12g" % best[0])
    print("nugget sill range ang1 ang2 ang3 anis1 anis2:", " ".join("%.8g" % v for v in best[1]))


if __name__ == "__main__":
    if sys.argv[1] == "--make":
        make(sys.argv[2])
    else:
        search(sys.argv[1])
