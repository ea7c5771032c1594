# Directional and robust variograms of a sample file with R's gstat, as an
# independent check of kardelo-batch --direction/--estimator. Prints the CSV
# of kardelo-batch (direction,bin,pairs,mean_distance,semivariance) for the
# bins that hold pairs; gstat leaves empty bins out.
#   Rscript scripts/gstat-direction-oracle.R FILE BIN MAX TOLERANCE classical|cressie A1 A2 ...
# Bin boundaries lie one ulp below each k * BIN, so that gstat's closed upper
# edge gives Kardelo's [lo, hi) classes.
suppressPackageStartupMessages({library(sp); library(gstat)})
args <- commandArgs(trailingOnly = TRUE)
file <- args[1]; w <- as.numeric(args[2]); maxd <- as.numeric(args[3]); tol <- as.numeric(args[4])
cressie <- args[5] == "cressie"; alpha <- as.numeric(args[-(1:5)])
d <- read.table(file, sep = if (grepl("\\.csv$", file)) "," else "", col.names = c("x", "y", "z"))
coordinates(d) <- ~x + y
k <- seq_len(round(maxd / w))
b <- c(0, k * w * (1 - .Machine$double.eps / 2))
row <- function(label, v) {
  if (nrow(v) == 0) return(invisible())
  bin <- ceiling(v$dist / w) * w
  cat(sprintf("%s,%.17g,%d,%.17g,%.17g\n", label, bin, as.integer(v$np), v$dist, v$gamma), sep = "")
}
cat("direction,bin,pairs,mean_distance,semivariance\n")
row("omni", variogram(z ~ 1, d, boundaries = b, cressie = cressie))
v <- variogram(z ~ 1, d, boundaries = b, alpha = alpha, tol.hor = tol, cressie = cressie)
for (a in alpha) row(format(a), v[v$dir.hor == a, ])
