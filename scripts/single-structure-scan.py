#!/usr/bin/python3
# The optimum of nugget + one structure by weights n/h^2 on the Meuse bins
# of tests/core/data, by brute force: for each range on a fine log scan the
# nugget and sill come from the 2 x 2 normal equations or, where those
# leave n >= 0, c >= 0, the better edge; the best range is then refined by
# golden sections. The fixture of
# FitNestedModel.OneIsotropicStructureReachesTheScannedOptimumAndIsNeverWorseThanGstat.
#   /usr/bin/python3 scripts/single-structure-scan.py tests/core/data
# Prints model,nugget,psill,range,wss (17 digits). Needs numpy.
import csv
import sys

import numpy as np

rows = list(csv.DictReader(open(sys.argv[1] + "/meuse-logzinc-bins.csv")))
h = np.array([float(r["dist"]) for r in rows])
n = np.array([float(r["np"]) for r in rows])
g = np.array([float(r["gamma"]) for r in rows])
w = n / h**2

shapes = {
    "Sph": lambda a: np.where(h < a, 1.5 * h / a - 0.5 * (h / a) ** 3, 1.0),
    "Exp": lambda a: 1 - np.exp(-h / a),
    "Gau": lambda a: 1 - np.exp(-((h / a) ** 2)),
}


def best_linear(f):
    A = np.stack([np.ones_like(f), f], 1)
    G = (A * w[:, None]).T @ A
    b = (A * w[:, None]).T @ g
    candidates = [np.array([(w @ g) / w.sum(), 0.0]), np.array([0.0, ((w * f) @ g) / ((w * f) @ f)])]
    if abs(np.linalg.det(G)) > 1e-14 * G[0, 0] * G[1, 1]:
        x = np.linalg.solve(G, b)
        if (x >= 0).all():
            candidates.append(x)
    values = [float((w * (g - x[0] - x[1] * f) ** 2).sum()) for x in candidates]
    i = int(np.argmin(values))
    return values[i], candidates[i]


print("model,nugget,psill,range,wss")
for name, shape in shapes.items():
    scan = np.exp(np.linspace(np.log(20.0), np.log(20000.0), 100001))
    values = [best_linear(shape(a))[0] for a in scan]
    i = int(np.argmin(values))
    lo, hi = np.log(scan[max(i - 1, 0)]), np.log(scan[min(i + 1, len(scan) - 1)])
    for _ in range(100):
        m1, m2 = lo + (hi - lo) * 0.381966, hi - (hi - lo) * 0.381966
        if best_linear(shape(np.exp(m1)))[0] < best_linear(shape(np.exp(m2)))[0]:
            hi = m2
        else:
            lo = m1
    a = float(np.exp((lo + hi) / 2))
    value, x = best_linear(shape(a))
    print("%s,%.17g,%.17g,%.17g,%.17g" % (name, x[0], x[1], a, value))
