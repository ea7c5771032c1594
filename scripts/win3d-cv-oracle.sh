#!/bin/sh
# The oracle of the window's 3-D cross-validation test
# (tests/ui/Fit3dWindowTest.cpp): kardelo-batch fits one spherical
# structure with a 3-D anisotropy to field3d.csv's v1 in eight gamv
# directions and cross-validates it (--cv --neighbours 16); R's gstat
# (krige.cv, nmax = 16) then cross-validates the same points with the
# fitted model on its own, which the batch's figures must match.
#   sh scripts/win3d-cv-oracle.sh build/app/kardelo-batch
set -e
batch=${1:-build/app/kardelo-batch}
out=$(mktemp)
"$batch" tests/core/data/field3d.csv --x x --y y --elevation z --z v1 --bin 20 --max 200 \
  --direction 0/0,45/0,90/0,135/0,0/-90,45/-45,135/-45,90/-30 --model Sph --fit --anisotropy --cv --neighbours 16 2>/dev/null > "$out"
echo "# the batch's fit"
grep -A2 '^structure,model' "$out"
echo "# the batch's first three rows and its summary"
grep -A3 '^line,x,y,elevation' "$out"
grep -A5 '^statistic,value' "$out"
model=$(grep -A2 '^structure,model' "$out" | tail -2 | tr '\n' ',')
Rscript - "$model" <<'RSCRIPT'
suppressPackageStartupMessages(library(gstat))
f <- strsplit(commandArgs(trailingOnly = TRUE)[1], ",")[[1]]
nugget <- as.numeric(f[3]); sill <- as.numeric(f[14]); range <- as.numeric(f[15])
anis <- as.numeric(f[16:20])
anis[2] <- anis[2] %% 360  # gstat takes a dip in [0, 360)
d <- read.csv("tests/core/data/field3d.csv")[, c("x", "y", "z", "v1")]
cv <- krige.cv(v1 ~ 1, ~x + y + z, d, vgm(sill, "Sph", range, nugget, anis = anis), nmax = 16, verbose = FALSE)
cat("# gstat: the first three predictions and variances, the RMSE and mean squared z-score\n")
cat(sprintf("%.12g %.12g\n", cv$var1.pred[1:3], cv$var1.var[1:3]))
cat(sprintf("rmse %.12g msz %.12g\n", sqrt(mean(cv$residual^2)), mean(cv$zscore^2)))
RSCRIPT
rm -f "$out"
