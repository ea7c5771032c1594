"""Leave-one-out ordinary cokriging of a small heterotopic survey, solved
as the full bordered system with numpy: an independent check of Kardelo's
cokriging cross-validation (tests/core/kriging/CokrigingTest.cpp).

Four points, two variables (NaN: not measured), the primary a predicted at
each point where it is measured from every value at the other points:
one constraint per variable present (weights of a sum to 1, of b to 0).
Model: nugget [[0.1, 0.02], [0.02, 0.2]], Spherical range 60 with sills
[[1, 0.5], [0.5, 0.8]]; C_ij(h) = sill_ij - gamma_ij(h), sill at h = 0.
    /usr/bin/python3 scripts/cokriging-hand-oracle.py
prints line, predicted, variance for each point; then the same for a
survey where b is measured at one point only.
"""
import numpy as np

nan = float("nan")
points = [(0.0, 0.0, 1.0, 2.0), (30.0, 0.0, 3.0, nan), (0.0, 40.0, 2.0, 1.0), (25.0, 25.0, nan, 4.0)]
nugget = np.array([[0.1, 0.02], [0.02, 0.2]])
sph = np.array([[1.0, 0.5], [0.5, 0.8]])
rng = 60.0


def cov(i, j, h):
    g = 0.0 if h == 0 else nugget[i, j] + sph[i, j] * (1.5 * h / rng - 0.5 * (h / rng) ** 3 if h < rng else 1.0)
    return nugget[i, j] + sph[i, j] - g


def leave_one_out(points):
    for t, (tx, ty, ta, _) in enumerate(points):
        if np.isnan(ta):
            continue
        data = [(x, y, v, k) for s, (x, y, *vals) in enumerate(points) if s != t for k, v in enumerate(vals) if not np.isnan(v)]
        present = sorted({k for *_, k in data})
        m, c = len(data), len(present)
        a = np.zeros((m + c, m + c))
        r = np.zeros(m + c)
        for p, (xp, yp, _, kp) in enumerate(data):
            for q, (xq, yq, _, kq) in enumerate(data):
                a[p, q] = cov(kp, kq, np.hypot(xp - xq, yp - yq))
            a[p, m + present.index(kp)] = a[m + present.index(kp), p] = 1.0
            r[p] = cov(kp, 0, np.hypot(xp - tx, yp - ty))
        r[m + present.index(0)] = 1.0
        sol = np.linalg.solve(a, r)
        w = sol[:m]
        predicted = sum(wi * d[2] for wi, d in zip(w, data))
        variance = cov(0, 0, 0.0) - sol @ r
        print(f"{t + 1},{predicted:.17g},{variance:.17g}")


leave_one_out(points)
# b measured at one point only: its constraint is dropped where that point is left out.
print("one b")
leave_one_out([(0.0, 0.0, 1.0, nan), (30.0, 0.0, 3.0, nan), (0.0, 40.0, 2.0, 1.0), (25.0, 25.0, 0.5, nan)])
