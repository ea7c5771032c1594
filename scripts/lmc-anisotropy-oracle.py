#!/usr/bin/python3
"""An independent fit of an anisotropic linear model of coregionalization to
directional direct and cross variogram bins, for the tests.

The criterion is the program's: sum over every direction, every pair i <= j
and every bin of npairs / h^2 * (gamma_hat - gamma_ij(h, direction))^2, with
  gamma_ij = N[i,j] + sum_k B_k[i,j] g_k(h' / a_k)
  h' = h * sqrt(cos^2(t - azimuth) + sin^2(t - azimuth) / ratio^2)
(t the direction's azimuth, clockwise from north). Here every matrix is
L L^T (a lower triangular factor, so always positive semi-definite) and
everything -- log ranges, azimuth, log ratio, the factors -- is searched
together by L-BFGS-B from many random starts; the best is printed.

Usage: lmc-anisotropy-oracle.py BINS.csv MODEL[+MODEL] [--starts N]
         [--azimuth A] [--ratio R] [--seed S]
BINS.csv: direction,first,second,pairs,mean_distance,semivariance
MODEL: Sph, Exp or Gau (gstat's shapes: Exp and Gau at their range parameter).
"""
import argparse
import csv

import numpy as np
from scipy.optimize import minimize


def shape(kind, h, a):
    t = h / a
    if kind == "Sph":
        t = np.minimum(t, 1.0)
        return 1.5 * t - 0.5 * t ** 3
    if kind == "Exp":
        return 1.0 - np.exp(-t)
    if kind == "Gau":
        return 1.0 - np.exp(-t * t)
    raise SystemExit("unknown model " + kind)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bins")
    parser.add_argument("model")
    parser.add_argument("--starts", type=int, default=60)
    parser.add_argument("--azimuth", type=float)
    parser.add_argument("--ratio", type=float)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    kinds = args.model.split("+")
    rows = list(csv.DictReader(open(args.bins)))
    names = []
    for r in rows:
        for n in (r["first"], r["second"]):
            if n not in names:
                names.append(n)
    p = len(names)
    fi = np.array([names.index(r["first"]) for r in rows])
    se = np.array([names.index(r["second"]) for r in rows])
    theta = np.radians(np.array([float(r["direction"]) for r in rows]))
    h = np.array([float(r["mean_distance"]) for r in rows])
    g = np.array([float(r["semivariance"]) for r in rows])
    w = np.array([float(r["pairs"]) for r in rows]) / h ** 2
    k = len(kinds)
    tri = np.tril_indices(p)
    nf = len(tri[0])
    scale = float(np.sum(w * g * g))  # the criterion of a zero model

    def unpack(x):
        i = 0
        ranges = np.exp(x[i:i + k]); i += k
        if args.azimuth is None:
            az = x[i]; i += 1
        else:
            az = args.azimuth
        if args.ratio is None:
            ratio = np.exp(x[i]); i += 1
        else:
            ratio = args.ratio
        mats = []
        for _ in range(k + 1):
            L = np.zeros((p, p))
            L[tri] = x[i:i + nf]; i += nf
            mats.append(L @ L.T)
        return ranges, az, ratio, mats

    def criterion(x):
        ranges, az, ratio, mats = unpack(x)
        d = theta - np.radians(az)
        hs = h * np.sqrt(np.cos(d) ** 2 + np.sin(d) ** 2 / ratio ** 2)
        model = mats[0][fi, se].copy()
        for s in range(k):
            model += mats[s + 1][fi, se] * shape(kinds[s], hs, ranges[s])
        return float(np.sum(w * (g - model) ** 2))

    rng = np.random.default_rng(args.seed)
    hmax = float(h.max())
    gmax = float(np.max(np.abs(g)))
    bounds = [(np.log(hmax / 100), np.log(3 * hmax))] * k
    if args.azimuth is None:
        bounds.append((-360.0, 360.0))
    if args.ratio is None:
        bounds.append((np.log(1e-3), 0.0))
    bounds += [(None, None)] * ((k + 1) * nf)
    best = None
    for _ in range(args.starts):
        x0 = [np.log(rng.uniform(hmax / 20, 2 * hmax)) for _ in range(k)]
        if args.azimuth is None:
            x0.append(rng.uniform(0, 180))
        if args.ratio is None:
            x0.append(np.log(rng.uniform(0.1, 1.0)))
        x0 += list(rng.normal(0, np.sqrt(gmax / (k + 1)), (k + 1) * nf))
        res = minimize(lambda x: criterion(x) / scale, np.array(x0), method="L-BFGS-B", bounds=bounds,
                       options={"ftol": 1e-16, "gtol": 1e-12, "maxiter": 20000, "maxfun": 200000})
        # A second run from where it stopped, for the last digits.
        res = minimize(lambda x: criterion(x) / scale, res.x, method="L-BFGS-B", bounds=bounds,
                       options={"ftol": 1e-16, "gtol": 1e-13, "maxiter": 20000, "maxfun": 200000})
        value = criterion(res.x)
        if best is None or value < best[0]:
            best = (value, res.x)
    value, x = best
    ranges, az, ratio, mats = unpack(x)
    print("weighted_ss,%.17g" % value)
    for s in range(k):
        print("range%d,%.17g" % (s + 1, ranges[s]))
    print("azimuth,%.17g" % (az % 180.0))
    print("ratio,%.17g" % ratio)
    for s, m in enumerate(mats):
        for i in range(p):
            for j in range(i, p):
                print("%s,%s,%s,%.17g" % ("nugget" if s == 0 else "structure%d" % s, names[i], names[j], m[i, j]))


if __name__ == "__main__":
    main()
