#!/bin/sh
# The spread of an anisotropic coregionalization's fit over draws of the
# model of scripts/lmc-anisotropy-field.py: each draw's directional bins
# from the batch command (the engine's own, tested apart), each fitted by the
# independent oracle scripts/lmc-anisotropy-oracle.py. Prints the mean and
# standard deviation of every fitted value over the draws.
#   lmc-anisotropy-noise.sh KARDELO-BATCH [DRAWS]
set -eu
batch=$1
draws=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed=100
while [ "$seed" -lt $((100 + draws)) ]; do
  /usr/bin/python3 "$here/lmc-anisotropy-field.py" "$work/field.csv" 600 "$seed"
  mkdir -p "$work/out"
  "$batch" "$work/field.csv" --bin 50 --max 500 --z A,B,C --direction 0,45,90,135 --out "$work/out" >/dev/null 2>&1
  awk -F, 'NR == 1 { print "direction,first,second,pairs,mean_distance,semivariance"; next }
           $1 != "omni" && $5 != "0" { print $1 "," $2 "," $3 "," $5 "," $6 "," $7 }' "$work/out/table.csv" >"$work/bins.csv"
  /usr/bin/python3 "$here/lmc-anisotropy-oracle.py" "$work/bins.csv" Sph --starts 8 >"$work/fit-$seed.csv"
  seed=$((seed + 1))
done
/usr/bin/python3 - "$work" <<'PY'
import glob, sys
import numpy as np
values = {}
for name in sorted(glob.glob(sys.argv[1] + "/fit-*.csv")):
    for line in open(name):
        *key, v = line.strip().split(",")
        values.setdefault(",".join(key), []).append(float(v))
print("value,mean,sd")
for key, v in values.items():
    print("%s,%.6g,%.6g" % (key.replace(",", "/"), np.mean(v), np.std(v, ddof=1)))
PY
