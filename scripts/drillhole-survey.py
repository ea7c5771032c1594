#!/usr/bin/python3
"""A small drillhole survey of our own, for the tests of the 3-D engine.

Ten holes: eight inclined (dip -45 to -70, GSLIB's sign, negative down),
one vertical (dip -90) and one shallow (-20), collars scattered over a
200 m square at elevation 100 m, composites 1 to 2 m long along each hole.
The values are a Gaussian field with a known nested 3-D anisotropic model,
drawn exactly at the sample points from the Cholesky factor of its
covariance matrix:
    nugget 0.1
  + spherical, sill 0.6, ranges 120 m (azimuth 30), 60 m (azimuth 120), 20 m (vertical)
  + exponential, sill 0.3, practical range 40 m, isotropic
Seeded: the same file on every run.

    /usr/bin/python3 scripts/drillhole-survey.py > tests/core/data/drillholes.csv
"""
import sys

import numpy as np

rng = np.random.default_rng(20270103)

holes = []
for h in range(10):
    cx, cy = rng.uniform(0, 200, 2)
    if h == 0:
        dip, azm = -90.0, 0.0
    elif h == 1:
        dip, azm = -20.0, rng.uniform(0, 360)
    else:
        dip, azm = rng.uniform(-70, -45), rng.uniform(0, 360)
    n = 28 + h % 4
    steps = rng.uniform(1.0, 2.0, n)
    depth = np.cumsum(steps) - steps / 2  # composite centres along the hole
    a, d = np.radians(azm), np.radians(dip)
    x = cx + depth * np.cos(d) * np.sin(a)
    y = cy + depth * np.cos(d) * np.cos(a)
    z = 100.0 + depth * np.sin(d)
    for i in range(n):
        holes.append((f"DH{h + 1:02d}", x[i], y[i], z[i]))

# Round the places first: the field is drawn at the places the file holds.
names = [p[0] for p in holes]
xyz = np.round(np.array([p[1:] for p in holes]), 3)


def spherical(r):
    return np.where(r < 1, 1.5 * r - 0.5 * r**3, 1.0)


def covariance(p, q):
    d = p[:, None, :] - q[None, :, :]
    # Rotate to the spherical structure's axes: major along azimuth 30.
    a = np.radians(30.0)
    major = d[..., 0] * np.sin(a) + d[..., 1] * np.cos(a)
    minor = d[..., 0] * np.cos(a) - d[..., 1] * np.sin(a)
    r1 = np.sqrt((major / 120.0) ** 2 + (minor / 60.0) ** 2 + (d[..., 2] / 20.0) ** 2)
    r2 = np.sqrt((d**2).sum(axis=-1))
    c = 0.6 * (1 - spherical(r1)) + 0.3 * np.exp(-3 * r2 / 40.0)
    c = c + 0.1 * (r2 == 0)
    return c


c = covariance(xyz, xyz)
lower = np.linalg.cholesky(c + 1e-10 * np.eye(len(xyz)))
values = 2.0 + lower @ rng.standard_normal(len(xyz))

out = sys.stdout
out.write("hole,x,y,z,value\n")
for name, (x, y, z), v in zip(names, xyz, values):
    out.write(f"{name},{x:.3f},{y:.3f},{z:.3f},{v:.6f}\n")
