# Leave-one-out cross-validation by ordinary cokriging of points with an
# elevation in R's gstat with a coregionalization of one 3-D anisotropy
# (vgm(..., anis = c(ang1, ang2, ang3, anis1, anis2)) on every structure,
# as the program's gstat export writes it), on the points of
# tests/core/data/cokriging3d_survey.csv (scripts/gstat-cokriging-3d-cv-oracle.R),
# every variable measured at every point: gstat.cv, all of a point's values
# left out.
#   Rscript scripts/gstat-cokriging-3d-anis-cv-oracle.R tests/core/data/cokriging3d_survey.csv \
#     > tests/core/data/cokriging3d_anis_gstat.csv
suppressPackageStartupMessages({library(sp); library(gstat)})
survey <- read.csv(commandArgs(trailingOnly = TRUE)[1])
coordinates(survey) <- ~x + y + z
anis <- c(60, 330, 20, 0.5, 0.3)  # a dip of -30 is 330
N0 <- matrix(c(0.1, 0.03, 0.03, 0.2), 2)
B1 <- matrix(c(1, 0.6, 0.6, 0.8), 2)
B2 <- matrix(c(0.3, -0.1, -0.1, 0.4), 2)
pair <- function(i, j) vgm(B2[i, j], "Exp", 8, anis = anis, add.to = vgm(B1[i, j], "Sph", 30, nugget = N0[i, j], anis = anis))
cat("case,line,observed,predicted,variance\n")
for (nmax in c(Inf, 8)) {
  g <- gstat(NULL, "a", a ~ 1, survey, model = pair(1, 1), nmax = nmax, set = list(nocheck = 1))
  g <- gstat(g, "b", b ~ 1, survey, model = pair(2, 2), nmax = nmax, set = list(nocheck = 1))
  g <- gstat(g, c("a", "b"), model = pair(1, 2))
  invisible(capture.output(cv <- suppressWarnings(gstat.cv(g, remove.all = TRUE, verbose = FALSE))))
  name <- if (is.infinite(nmax)) "global" else "nmax8"
  cat(sprintf("%s,%d,%.17g,%.17g,%.17g\n", name, survey$line, cv$observed, cv$a.pred, cv$a.var), sep = "")
}
