#!/usr/bin/python3
"""Independent numbers for tests/core/preparation/ValueStatisticsTest.cpp, DeclusteringTest.cpp
and NormalScoresTest.cpp: numpy/scipy moments, type-7 quantiles, histograms,
rank-based normal scores, cell declustering by a direct loop and polygon areas
by a fine raster of nearest samples. Run with Debian's /usr/bin/python3."""
import math
import numpy as np
from scipy import stats, integrate

# A hand-made clustered set: five sparse low values, seven high values
# crowded near (7, 6); the value 12 appears twice.
PTS = [(0.5, 0.5, 10), (9.5, 0.5, 12), (0.5, 9.5, 8), (9.5, 9.5, 11), (5, 1, 9),
       (6.2, 5.8, 30), (6.6, 6.1, 34), (7.1, 5.7, 41), (6.9, 6.4, 29), (7.4, 6.2, 45),
       (6.5, 6.6, 38), (3, 7, 12)]
x = np.array([p[0] for p in PTS]); y = np.array([p[1] for p in PTS]); z = np.array([p[2] for p in PTS], float)
n = len(z)

def show(name, values):
    print(name, "= {" + ", ".join(repr(float(v)) for v in np.atleast_1d(values)) + "}")

print("# summary")
show("mean, variance(n-1), sd, cv, skew(m3/m2^1.5)", [z.mean(), z.var(ddof=1), z.std(ddof=1), z.std(ddof=1) / z.mean(), stats.skew(z, bias=True)])
show("min, q1, median, q3, max (type 7)", [z.min(), *np.percentile(z, [25, 50, 75]), z.max()])

def cell_weights(size, offsets):
    """Direct loop: per origin, 1 / (samples in the cell), normalised to sum 1; mean over origins; mean 1."""
    total = np.zeros(n)
    for k in range(offsets):
        ox = x.min() - k * size / offsets; oy = y.min() - k * size / offsets
        count = {}
        keys = []
        for i in range(n):
            key = (math.floor((x[i] - ox) / size), math.floor((y[i] - oy) / size))
            keys.append(key); count[key] = count.get(key, 0) + 1
        w = np.array([1.0 / count[key] for key in keys])
        total += w / w.sum()
    total /= offsets
    return total * n / total.sum()

print("# cell declustering")
for size, offsets in [(2.5, 1), (2.5, 5), (4.0, 3)]:
    w = cell_weights(size, offsets)
    show(f"weights size {size} offsets {offsets}", w)
    m = np.sum(w * z) / np.sum(w)
    show(f"  declustered mean, variance", [m, np.sum(w * (z - m) ** 2) / np.sum(w)])
sizes = np.linspace(0.5, 5.0, 10)
show("curve sizes 0.5..5 (10), offsets 4: means", [np.sum(cell_weights(s, 4) * z) / n for s in sizes])

print("# histogram: Sturges bins", math.ceil(math.log2(n)) + 1)
counts, edges = np.histogram(z, bins=math.ceil(math.log2(n)) + 1, range=(z.min(), z.max()))
show("edges", edges); show("counts", counts)
w = cell_weights(2.5, 5)
wc, _ = np.histogram(z, bins=edges, weights=w / w.sum())
show("weights per bin (cell 2.5, 5 origins)", wc)
lc, le = np.histogram(np.log10(z), bins=4)
show("log10 edges as values (4 bins)", 10 ** le); show("log counts", lc)

print("# normal scores")
show("norm.ppf at 0.5, 0.975, 0.025, 1e-10, 1 - 1e-10, 0.02425, 0.3", stats.norm.ppf([0.5, 0.975, 0.025, 1e-10, 1 - 1e-10, 0.02425, 0.3]))
r = stats.rankdata(z, method="average")
show("scores by ranks", stats.norm.ppf((r - 0.5) / n))
# Weighted: middle of each tie group's step in the weighted cdf, by a loop.
def weighted_scores(values, weights):
    values = np.asarray(values, float); weights = np.asarray(weights, float) / np.sum(weights)
    out = np.empty(len(values))
    for i, v in enumerate(values):
        below = weights[values < v].sum(); group = weights[values == v].sum()
        out[i] = stats.norm.ppf(below + group / 2)
    return out
show("weighted scores (cell 2.5, 5 origins)", weighted_scores(z, w))

# Back-transform, linear tails, default bounds: [max(0, 8 - 3.7), 45 + 3.7].
tz = np.unique(z); ty = stats.norm.ppf([(np.sum(z < v) + np.sum(z == v) / 2) / n for v in tz])
lo, hi = max(0.0, tz[0] - (tz[-1] - tz[0]) / 10), tz[-1] + (tz[-1] - tz[0]) / 10
def back(s, power=1.0):
    if s < ty[0]:
        return lo + (tz[0] - lo) * (stats.norm.cdf(s) / stats.norm.cdf(ty[0])) ** power
    if s > ty[-1]:
        pn = stats.norm.cdf(ty[-1])
        return tz[-1] + (hi - tz[-1]) * ((stats.norm.cdf(s) - pn) / (1 - pn)) ** power
    return np.interp(s, ty, tz)
probe = [-3.0, -1.9, -0.3, 0.0, 0.77, 1.8, 2.5]
show("back-transform linear at " + str(probe), [back(s) for s in probe])
show("back-transform power 2.5 at " + str(probe), [back(s, 2.5) for s in probe])
for var in [1.0, 0.5]:
    sd = math.sqrt(var)
    f = lambda t, k: back(sd * t) ** k * stats.norm.pdf(t)
    pts = sorted(set([-10, 10] + [float(v / sd) for v in ty]))
    m1 = sum(integrate.quad(lambda t: f(t, 1), a, b)[0] for a, b in zip(pts, pts[1:]))
    m2 = sum(integrate.quad(lambda t: f(t, 2), a, b)[0] for a, b in zip(pts, pts[1:]))
    show(f"back-transformed variance, score variance {var}", m2 - m1 * m1)

print("# polygon areas by raster (region = bounding rectangle)")
def raster_areas(px, py, box, cells=2000):
    (x0, y0, x1, y1) = box
    gx = x0 + (np.arange(cells) + 0.5) * (x1 - x0) / cells
    gy = y0 + (np.arange(cells) + 0.5) * (y1 - y0) / cells
    X, Y = np.meshgrid(gx, gy)
    best = np.full(X.shape, np.inf); owner = np.zeros(X.shape, int)
    for i in range(len(px)):
        d = (X - px[i]) ** 2 + (Y - py[i]) ** 2
        nearer = d < best; best[nearer] = d[nearer]; owner[nearer] = i
    area = np.bincount(owner.ravel(), minlength=len(px)) * (x1 - x0) * (y1 - y0) / cells ** 2
    return area * len(px) / area.sum()
show("polygon weights, bounding rectangle", raster_areas(x, y, (x.min(), y.min(), x.max(), y.max())))
show("polygon weights, region 0..10 x 0..12", raster_areas(x, y, (0, 0, 10, 12)))
pw = raster_areas(x, y, (x.min(), y.min(), x.max(), y.max()))
show("polygonal mean", np.sum(pw * z) / n)
