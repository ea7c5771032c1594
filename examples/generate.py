#!/usr/bin/env python3
"""Writes the sample files of this folder: smooth spatial fields with noise.

Run from anywhere; the files are written next to this script. The seeds are
fixed, so the files only change when this script does.
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, rows, delimiter, newline):
    with open(os.path.join(HERE, name), "w", newline="") as f:
        for row in rows:
            f.write(delimiter.join(row) + newline)


def zinc_soil():
    # Zinc in topsoil (ppm) over a 1 km square: a broad plume with a
    # correlation length of a few hundred metres plus measurement noise.
    rng = random.Random(1)
    rows = []
    for _ in range(300):
        x, y = rng.uniform(0, 1000), rng.uniform(0, 1000)
        plume = 180 * math.exp(-((x - 350) ** 2 + (y - 600) ** 2) / (2 * 220 ** 2))
        trend = 40 * math.sin(x / 160) * math.cos(y / 210)
        z = max(5.0, 90 + plume + trend + rng.gauss(0, 12))
        rows.append((f"{x:.1f}", f"{y:.1f}", f"{z:.1f}"))
    return rows


def copper_ore():
    # Copper grades (%) from drill holes on a 2 km x 1 km lease.
    rng = random.Random(2)
    rows = []
    for _ in range(400):
        x, y = rng.uniform(0, 2000), rng.uniform(0, 1000)
        z = 0.8 + 0.5 * math.sin(x / 300 + 1) * math.sin(y / 250) + rng.gauss(0, 0.08)
        rows.append((f"{x:.2f}", f"{y:.2f}", f"{max(z, 0.01):.3f}"))
    return rows


if __name__ == "__main__":
    write("zinc_soil.txt", zinc_soil(), "\t", "\r\n")
    write("copper_ore.csv", copper_ore(), ",", "\n")
