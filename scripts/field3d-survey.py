#!/usr/bin/python3
"""A simulated 3-D field with a known anisotropic model, for the 3-D fit's tests.

1200 points scattered uniformly over a 400 x 400 x 80 m box; 24 independent
Gaussian realisations drawn exactly at the points from the Cholesky factor
of the covariance of
    nugget 0.1 + spherical, sill 0.9, range 120 m,
    anisotropy (GSLIB) ang1 30, ang2 -20, ang3 0, anis1 0.5, anis2 0.25
(the major axis at azimuth 30, dipping 20 down; 60 m across, 30 m on the
third axis). Seeded: the same file on every run.

    /usr/bin/python3 scripts/field3d-survey.py > tests/core/data/field3d.csv
"""
import sys

import numpy as np

rng = np.random.default_rng(34)
N, REALISATIONS = 1200, 24
xyz = np.round(rng.uniform([0, 0, 0], [400, 400, 80], (N, 3)), 3)


def setrot(a1, a2, a3, r1, r2):
    # GSLIB's setrot, as the product of its three rotations, then the ratios.
    a, b, t = np.radians(90.0 - a1), np.radians(-a2), np.radians(a3)
    rz = np.array([[np.cos(a), np.sin(a), 0], [-np.sin(a), np.cos(a), 0], [0, 0, 1]])
    ry = np.array([[np.cos(b), 0, -np.sin(b)], [0, 1, 0], [np.sin(b), 0, np.cos(b)]])
    rx = np.array([[1, 0, 0], [0, np.cos(t), np.sin(t)], [0, -np.sin(t), np.cos(t)]])
    return np.diag([1.0, 1.0 / r1, 1.0 / r2]) @ rx @ ry @ rz


m = setrot(30, -20, 0, 0.5, 0.25)
d = xyz[:, None, :] - xyz[None, :, :]
r = np.linalg.norm(d @ m.T, axis=-1) / 120.0
c = 0.9 * np.where(r < 1, 1 - (1.5 * r - 0.5 * r**3), 0.0) + 0.1 * (np.linalg.norm(d, axis=-1) == 0)
lower = np.linalg.cholesky(c + 1e-10 * np.eye(N))
values = lower @ rng.standard_normal((N, REALISATIONS))

out = sys.stdout
out.write("x,y,z," + ",".join(f"v{k + 1}" for k in range(REALISATIONS)) + "\n")
for (x, y, z), v in zip(xyz, values):
    out.write(f"{x:.3f},{y:.3f},{z:.3f}," + ",".join(f"{w:.6f}" for w in v) + "\n")
