#!/usr/bin/python3
"""Which of a 3-D anisotropy's five numbers a set of directions determines.

An independent check of the table in tests/core/models/NestedFit3dTest.cpp:
the log directional range -log|M u| of every distinct axis u (M the setrot
matrix, written out here from GSLIB's formulas), its Jacobian with respect
to the log major range and the five numbers by central differences, and
numpy's SVD rank deciding, in the order anis1, anis2, ang1, ang2, ang3,
which column adds to the rank. Free ratios are taken at 0.6 and 0.3.
Run: /usr/bin/python3 scripts/fit3d-identifiable-oracle.py
"""
import numpy as np

NAMES = ['ang1', 'ang2', 'ang3', 'anis1', 'anis2']
ORDER = [3, 4, 0, 1, 2]


def setrot(ang1, ang2, ang3, anis1, anis2):
    a, b, t = np.radians(90 - ang1), np.radians(-ang2), np.radians(ang3)
    ca, sa, cb, sb, ct, st = np.cos(a), np.sin(a), np.cos(b), np.sin(b), np.cos(t), np.sin(t)
    return np.array([[cb * ca, cb * sa, -sb],
                     [(-ct * sa + st * sb * ca) / anis1, (ct * ca + st * sb * sa) / anis1, st * cb / anis1],
                     [(st * sa + ct * sb * ca) / anis2, (-st * ca + ct * sb * sa) / anis2, ct * cb / anis2]])


def unit(azimuth, dip):
    az, d = np.radians(azimuth), np.radians(dip)
    return np.array([np.sin(az) * np.cos(d), np.cos(az) * np.cos(d), np.sin(d)])


def axes(directions):
    out = []
    for u in (unit(*d) for d in directions):
        if not any(abs(u @ v) > 1 - 1e-9 for v in out):
            out.append(u)
    return out


def free(directions, start=(0, 0, 0, 1, 1), held=()):
    p = list(start)
    if 'anis1' not in held:
        p[3] = 0.6
    if 'anis2' not in held:
        p[4] = 0.3
    us = axes(directions)
    if not us:
        return []
    h = 1e-6
    columns = [np.ones(len(us))]
    for k in range(5):
        up, down = list(p), list(p)
        if k < 3:
            up[k] += np.degrees(h)
            down[k] -= np.degrees(h)
        else:
            up[k] *= np.exp(h)
            down[k] *= np.exp(-h)
        columns.append(np.array([(-np.log(np.linalg.norm(setrot(*up) @ u)) + np.log(np.linalg.norm(setrot(*down) @ u))) / (2 * h)
                                 for u in us]))
    kept, names = [0], []
    for k in ORDER:
        if NAMES[k] in held:
            continue
        J = np.array([columns[c] for c in kept + [k + 1]]).T
        if np.linalg.matrix_rank(J, tol=1e-6) > len(kept):
            kept.append(k + 1)
            names.append(NAMES[k])
    return names


CASES = [
    ('north, east, vertical', [(0, 0), (90, 0), (0, -90)], (0, 0, 0, 1, 1), ()),
    ('the same axes twice', [(0, 0), (180, 0), (90, 0), (0, -90), (0, 90)], (0, 0, 0, 1, 1), ()),
    ('drillholes, azimuth given', [(0, 0), (90, 0), (0, -90)], (30, 0, 0, 1, 1), ()),
    ('four horizontal', [(0, 0), (45, 0), (90, 0), (135, 0)], (0, 0, 0, 1, 1), ()),
    ('two horizontal', [(0, 0), (90, 0)], (0, 0, 0, 1, 1), ()),
    ('eight', [(0, 0), (45, 0), (90, 0), (135, 0), (0, -90), (45, -45), (135, -45), (90, -30)], (0, 0, 0, 1, 1), ()),
    ('dipping', [(0, -30), (90, -30), (45, -60), (0, -90)], (0, 0, 0, 1, 1), ()),
    ('drillholes and 0/-45', [(0, 0), (90, 0), (0, -90), (0, -45)], (0, 0, 0, 1, 1), ()),
    ('drillholes and 90/-45', [(0, 0), (90, 0), (0, -90), (90, -45)], (0, 0, 0, 1, 1), ()),
    ('four, ang1 held', [(0, 0), (45, 0), (90, 0), (0, -90)], (40, -20, 30, 1, 1), ('ang1',)),
    ('four horizontal, anis1 held', [(0, 0), (45, 0), (90, 0), (135, 0)], (0, 0, 0, 0.5, 1), ('anis1',)),
    ('a sphere held', [(0, 0), (45, 0), (0, -90), (45, -45)], (0, 0, 0, 1, 1), ('anis1', 'anis2')),
    ('one direction', [(30, -10)], (0, 0, 0, 1, 1), ()),
    ('no direction', [], (0, 0, 0, 1, 1), ()),
    ('fit test: four, start -20/30', [(0, 0), (45, 0), (90, 0), (0, -90)], (0, -20, 30, 1, 1), ()),
]

for what, directions, start, held in CASES:
    f = free(directions, start, held)
    print(f'{what}: free {", ".join(f) or "-"}; undetermined {", ".join(n for n in NAMES if n not in f and n not in held) or "-"}')
