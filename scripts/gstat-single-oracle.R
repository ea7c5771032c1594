# One structure and a nugget fitted by R's gstat (fit.variogram, weights
# n/h^2, fit.method 7) to the Meuse bins of tests/core/data, a bound in
# FitNestedModel.OneIsotropicStructureReachesTheScannedOptimumAndIsNeverWorseThanGstat:
#   Rscript scripts/gstat-single-oracle.R tests/core/data
# Prints model,nugget,psill,range,wss (17 digits), one row per model.
suppressPackageStartupMessages(library(gstat))
folder <- commandArgs(trailingOnly = TRUE)[1]
bins <- read.csv(file.path(folder, "meuse-logzinc-bins.csv"))
v <- data.frame(np = as.numeric(bins$np), dist = bins$dist, gamma = bins$gamma, dir.hor = 0, dir.ver = 0, id = factor("var1"))
class(v) <- c("gstatVariogram", "data.frame")
cat("model,nugget,psill,range,wss\n")
for (model in c("Sph", "Exp", "Gau")) {
  # From gstat's usual start, then again from its own answer until it stands still.
  fit <- suppressWarnings(fit.variogram(v, vgm(0.6, model, 500, 0.05), fit.method = 7))
  for (i in 1:20) fit <- suppressWarnings(fit.variogram(v, fit, fit.method = 7))
  cat(sprintf("%s,%.17g,%.17g,%.17g,%.17g\n", model, fit$psill[1], fit$psill[2], fit$range[2], attr(fit, "SSErr")))
}
