# The values of a coregionalization with one 3-D anisotropy, as R's gstat
# evaluates them, for the test of its export (tests/core/models/
# CoregionalizationAnisotropy3dTest.cpp). The vgm() chains are the ones the
# gstat export writes for that model; gstat's anis = c(ang1, ang2, ang3,
# anis1, anis2) rotates as GSLIB's setrot (a dip of -20 is 340).
#   Rscript scripts/gstat-lmc3d-export-oracle.R
# Prints pair,dx,dy,dz,gamma: each direct and cross model at lags along
# directions out of the axes and off the horizontal plane.
suppressPackageStartupMessages({library(sp); library(gstat)})
anis <- c(30, 340, 10, 0.5, 0.25)
models <- list(
  A = vgm(0.5, "Exp", 100, anis = anis, add.to = vgm(1, "Sph", 40, nugget = 0.1, anis = anis)),
  B = vgm(0.4, "Exp", 100, anis = anis, add.to = vgm(0.8, "Sph", 40, nugget = 0.3, anis = anis)),
  AB = vgm(-0.2, "Exp", 100, anis = anis, add.to = vgm(0.6, "Sph", 40, nugget = 0.02, anis = anis)))
lags <- rbind(c(10, 0, 0), c(0, 10, 0), c(0, 0, 5), c(12, -7, 3), c(-20, 35, -9), c(3, 4, -12), c(60, 80, 20))
cat("pair,dx,dy,dz,gamma\n")
for (name in names(models)) {
  for (k in seq_len(nrow(lags))) {
    h <- lags[k, ]
    r <- sqrt(sum(h^2))
    v <- variogramLine(models[[name]], dist_vector = r, dir = h / r)
    cat(sprintf("%s,%g,%g,%g,%.17g\n", name, h[1], h[2], h[3], v$gamma), sep = "")
  }
}
