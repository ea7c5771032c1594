#!/usr/bin/python3
"""A field of three variables drawn from a known anisotropic linear model of
coregionalization (a Cholesky draw at random points), written as x,y,A,B,C.

  gamma_ij(h) = N[i,j] + B[i,j] Sph(h' / 300)
  h' = |h| stretched by azimuth 30 (clockwise from north), ratio 0.5

Usage: lmc-anisotropy-field.py OUT.csv [POINTS [SEED]]
"""
import sys

import numpy as np

AZIMUTH = 30.0
RATIO = 0.5
RANGE = 300.0
NUGGET = np.array([[0.10, 0.03, 0.00], [0.03, 0.15, 0.02], [0.00, 0.02, 0.20]])
SILLS = np.array([[1.00, 0.60, -0.40], [0.60, 0.80, -0.20], [-0.40, -0.20, 0.60]])


def stretched(dx, dy, azimuth=AZIMUTH, ratio=RATIO):
    a = np.radians(azimuth)
    along = dx * np.sin(a) + dy * np.cos(a)
    across = dx * np.cos(a) - dy * np.sin(a)
    return np.sqrt(along ** 2 + (across / ratio) ** 2)


def spherical(h, a):
    t = np.minimum(h / a, 1.0)
    return 1.5 * t - 0.5 * t ** 3


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    rng = np.random.default_rng(seed)
    xy = rng.uniform(0, 1000, size=(n, 2))
    dx = xy[:, 0][:, None] - xy[:, 0][None, :]
    dy = xy[:, 1][:, None] - xy[:, 1][None, :]
    rho = 1.0 - spherical(stretched(dx, dy), RANGE)  # the structure's correlation
    same = np.eye(n)
    # Covariance of the stacked variables: C_ij(h) = N_ij [h = 0] + B_ij rho(h).
    cov = np.kron(NUGGET, same) + np.kron(SILLS, rho)
    chol = np.linalg.cholesky(cov + 1e-10 * np.eye(3 * n))
    z = chol @ rng.standard_normal(3 * n)
    values = z.reshape(3, n).T + np.array([10.0, 5.0, 2.0])
    with open(out, "w") as f:
        f.write("x,y,A,B,C\n")
        for (x, y), (a, b, c) in zip(xy, values):
            f.write(f"{x:.4f},{y:.4f},{a:.6f},{b:.6f},{c:.6f}\n")


if __name__ == "__main__":
    main()
