# The anisotropic coregionalization in R's gstat, for the tests: the R code
# this program exports for a model of two variables whose every structure
# has the anisotropy (azimuth 30, ratio 0.5), evaluated by gstat, and
# leave-one-out cokriging with it by gstat.cv.
#   Rscript scripts/gstat-lmc-anisotropy-oracle.R [SOURCE_DIR]
# Reads tests/core/data/lmc-aniso-export-gstat.R (the export) and
# lmc-aniso-survey.csv (the first 60 points of scripts/lmc-anisotropy-field.py's
# draw, seed 7); writes into tests/core/data:
#   lmc-aniso-export-values.csv  id,azimuth,dist,gamma: variogramLine(..., dir =)
#                                of each direct and cross model
#   lmc-aniso-cv-gstat.csv       case,line,observed,predicted,variance of A
suppressPackageStartupMessages({
  library(gstat)
  library(sp)
})
args <- commandArgs(trailingOnly = TRUE)
source_dir <- if (length(args) > 0) args[1] else "."
folder <- file.path(source_dir, "tests/core/data")
options(digits = 17)

survey <- read.csv(file.path(folder, "lmc-aniso-survey.csv"))
data <- survey
coordinates(data) <- ~x + y
source(file.path(folder, "lmc-aniso-export-gstat.R"))  # builds g on `data`

# gstat's direction: a unit vector (x east, y north); azimuth t clockwise from north.
rows <- character()
for (id in names(g$model)) {
  for (azimuth in c(0, 30, 75, 120, 165)) {
    t <- azimuth * pi / 180
    line <- variogramLine(g$model[[id]], maxdist = 600, dist_vector = c(5, 40, 100, 150, 250, 400, 600),
                          dir = c(sin(t), cos(t), 0))
    rows <- c(rows, sprintf("%s,%s,%s,%.17g", id, azimuth, line$dist, line$gamma))
  }
}
writeLines(c("id,azimuth,dist,gamma", rows), file.path(folder, "lmc-aniso-export-values.csv"))

cv_rows <- character()
for (case in c("global", "nmax10")) {
  h <- g
  if (case == "nmax10") for (n in names(h$data)) h$data[[n]]$nmax <- 10
  cv <- gstat.cv(h, remove.all = TRUE, verbose = FALSE)
  cv_rows <- c(cv_rows, sprintf("%s,%d,%.17g,%.17g,%.17g", case, survey$line, cv$observed, cv$A.pred, cv$A.var))
}
writeLines(c("case,line,observed,predicted,variance", cv_rows), file.path(folder, "lmc-aniso-cv-gstat.csv"))
