#!/bin/sh
# The oracle of the batch's 3-D fit test (tests/app/BatchFit3dTest.cpp):
# the directional bins kardelo-batch prints for field3d.csv's v1 in eight
# gamv directions, as the bins scripts/fit3d-oracle.py reads, then its
# independent multi-start search over the nugget, one spherical structure
# and the five angles and ratios.
#   sh scripts/fit3d-batch-oracle.sh build/app/kardelo-batch
set -e
batch=${1:-build/app/kardelo-batch}
bins=$(mktemp)
"$batch" tests/core/data/field3d.csv --x x --y y --elevation z --z v1 --bin 20 --max 200 \
  --direction 0/0,45/0,90/0,135/0,0/-90,45/-45,135/-45,90/-30 2>/dev/null |
  awk -F, 'BEGIN { print "azimuth,dip,distance,semivariance,pairs" }
           NR > 1 && $1 != "omni" && $1 != "" && $3 > 0 { split($1, d, "/"); print d[1] "," d[2] "," $4 "," $5 "," $3 }' > "$bins"
/usr/bin/python3 scripts/fit3d-oracle.py "$bins"
rm -f "$bins"
