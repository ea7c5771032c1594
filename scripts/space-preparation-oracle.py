#!/usr/bin/python3
"""Figures for the tests of the trend and the cell declustering in 3-D.

Run with Debian's python3 (numpy): /usr/bin/python3 scripts/space-preparation-oracle.py
It reads tests/core/data/drillholes.csv (hole,x,y,z,value) and prints

  * the least-squares trends in x, y and z, solved by numpy's lstsq on the
    raw coordinates (no centring or scaling, unlike the program), with the
    coefficients in the order 1, x, y, z (, x^2, y^2, z^2, x y, x z, y z),
    and the residuals of the first and last lines;
  * cell declustering weights by GSLIB declus's cell rule, written with
    numpy's unique: cuboid cells `size` wide and `size * factor` high, the
    k-th of n origins at (xmin, ymin, zmin) - k / n (size, size, height),
    each sample weighing 1 / (samples in its cell), each origin's weights
    divided by their sum, averaged over the origins and scaled to a mean of
    1; the declustered mean, and the weights of a few lines;
  * the curve of declustered means over a range of sizes, and its minimum.
"""
import csv
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
rows = list(csv.DictReader(open(os.path.join(HERE, "..", "tests", "core", "data", "drillholes.csv"))))
x = np.array([float(r["x"]) for r in rows])
y = np.array([float(r["y"]) for r in rows])
z = np.array([float(r["z"]) for r in rows])
v = np.array([float(r["value"]) for r in rows])


def design(kind):
    cols = [np.ones_like(x), x, y, z]
    if kind == "quadratic":
        cols += [x * x, y * y, z * z, x * y, x * z, y * z]
    return np.column_stack(cols)


for kind in ("linear", "quadratic"):
    a = design(kind)
    coef, *_ = np.linalg.lstsq(a, v, rcond=None)
    res = v - a @ coef
    print(kind, "coefficients", ", ".join(repr(float(c)) for c in coef))
    print(kind, "residual line 1", repr(float(res[0])), "last", repr(float(res[-1])))


def cell_weights(size, offsets, factor):
    height = size * factor
    total = np.zeros_like(v)
    for k in range(offsets):
        ox = x.min() - size * k / offsets
        oy = y.min() - size * k / offsets
        oz = z.min() - height * k / offsets
        cells = np.column_stack([np.floor((x - ox) / size), np.floor((y - oy) / size), np.floor((z - oz) / height)])
        _, inverse, counts = np.unique(cells, axis=0, return_inverse=True, return_counts=True)
        w = 1.0 / counts[inverse.ravel()]
        total += w / w.sum()
    return total * len(v) / total.sum()


for size, offsets, factor in ((25.0, 5, 0.2), (40.0, 3, 1.0)):
    w = cell_weights(size, offsets, factor)
    mean = float((w * v).sum() / w.sum())
    print(f"cells {size} origins {offsets} factor {factor}: mean {mean!r}")
    print("  weights of lines 1, 2, 100, 293:", ", ".join(repr(float(w[i])) for i in (0, 1, 99, 292)))
    print("  smallest", repr(float(w.min())), "largest", repr(float(w.max())))

sizes = np.linspace(5.0, 100.0, 20)
means = []
for s in sizes:
    w = cell_weights(float(s), 5, 0.2)
    means.append(float((w * v).sum() / w.sum()))
best = int(np.argmin(means))
print("curve 5..100 in 20, factor 0.2: minimum mean", repr(means[best]), "at size", repr(float(sizes[best])))
print("naive mean", repr(float(v.mean())))
