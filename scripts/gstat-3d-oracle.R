# 3-D variograms of the drillhole survey (scripts/drillhole-survey.py) with
# R's gstat, as an independent check of Kardelo's 3-D engine
# (CalculateVariogram3d), where the two conventions coincide.
#   Rscript scripts/gstat-3d-oracle.R tests/core/data/drillholes.csv > tests/core/data/drillholes-gstat.csv
#
# gstat's variogram(v ~ 1, ~x + y + z, alpha =, beta =, tol.hor =, tol.ver =):
# alpha is the azimuth, clockwise from north, as Kardelo's; beta is the
# direction's angle up from the horizontal plane, in [0, 360) (a negative
# beta is refused with a warning): a dip δ >= 0 is beta = δ, a dip δ < 0 is
# beta = 360 + δ. tol.hor is the azimuth tolerance and tol.ver the dip
# tolerance; gstat has no bandwidths. Its horizontal test is gamv's (a pair
# with no horizontal separation passes). Its vertical test compares the
# pair's own elevation angle atan2(dz, dxy), with dxy >= 0 and dz taken in
# the order gstat pairs the points, with beta: for a horizontal (beta 0) or
# vertical (beta 90) direction that is gamv's test, for an oblique one it
# is not (the points (0, 0, 0) and (0, 3, 3) pair at beta 45 with a dip
# tolerance of 10, the points (0, 0, 0) and (0, -3, -3), the same line, do
# not), so only beta 0 and 90 are compared here.
# gstat's classes are (lower, upper]: the boundaries lie one ulp below each
# k * BIN, so that they give Kardelo's [lower, upper) classes.
# Prints case,series,bin,pairs,mean_distance,semivariance for the classes
# that hold pairs.
suppressPackageStartupMessages({library(sp); library(gstat)})
file <- commandArgs(trailingOnly = TRUE)[1]
d <- read.csv(file)
coordinates(d) <- ~x + y + z
w <- 5; maxd <- 60
b <- c(0, seq_len(round(maxd / w)) * w * (1 - .Machine$double.eps / 2))
row <- function(case, v) {
  if (is.null(v) || nrow(v) == 0) return(invisible())
  bin <- ceiling(v$dist / w) * w
  cat(sprintf("%s,%s,%.17g,%d,%.17g,%.17g\n", case, if (case == "omni") "omni" else "0", bin, as.integer(v$np), v$dist,
              v$gamma), sep = "")
}
cat("case,series,bin,pairs,mean_distance,semivariance\n")
row("omni", variogram(value ~ 1, d, boundaries = b))
row("horizontal", variogram(value ~ 1, d, boundaries = b, alpha = 30, beta = 0, tol.hor = 22.5, tol.ver = 22.5))
row("flat", variogram(value ~ 1, d, boundaries = b, alpha = 120, beta = 0, tol.hor = 30, tol.ver = 5))
row("vertical", variogram(value ~ 1, d, boundaries = b, alpha = 0, beta = 90, tol.hor = 90, tol.ver = 15))
row("robust", variogram(value ~ 1, d, boundaries = b, alpha = 30, beta = 0, tol.hor = 22.5, tol.ver = 22.5, cressie = TRUE))
