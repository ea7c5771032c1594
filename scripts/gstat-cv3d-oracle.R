# Leave-one-out cross-validation in 3-D by R's gstat (krige.cv, ordinary
# kriging, coordinates ~x+y+z) on every fifth point of the drillhole survey
# of scripts/drillhole-survey.py (tests/core/data/drillholes.csv, points
# 1, 6, 11, ... in file order), as an independent check of Kardelo's
# cross-validation of points with elevations. Prints C++ initialisers,
# one per case: {predicted, variance} for each point in order.
#   Rscript scripts/gstat-cv3d-oracle.R tests/core/data/drillholes.csv
suppressPackageStartupMessages(library(gstat))
all <- read.csv(commandArgs(trailingOnly = TRUE)[1])
d <- all[seq(1, nrow(all), by = 5), c("x", "y", "z", "value")]
cases <- list(
  list(name = "sph_global", model = vgm(0.8, "Sph", 60, 0.1)),
  list(name = "exp_nmax8", model = vgm(0.9, "Exp", 25, 0.05), nmax = 8),
  list(name = "nested_maxdist40", model = vgm(0.3, "Exp", 15, add.to = vgm(0.6, "Sph", 80, nugget = 0.1)), maxdist = 40),
  list(name = "sph_nmax6_maxdist30", model = vgm(0.8, "Sph", 60, 0.1), nmax = 6, maxdist = 30)
)
cat(sprintf("// %d points\n", nrow(d)))
for (c in cases) {
  nmax <- if (is.null(c$nmax)) Inf else c$nmax
  maxdist <- if (is.null(c$maxdist)) Inf else c$maxdist
  cv <- krige.cv(value ~ 1, ~x + y + z, d, c$model, nmax = nmax, maxdist = maxdist, verbose = FALSE)
  stopifnot(!anyNA(cv$var1.pred), !anyNA(cv$var1.var))
  cat(sprintf("{\"%s\", {\n", c$name))
  cat(paste0(sprintf("    {%.12g, %.12g}", cv$var1.pred, cv$var1.var), collapse = ",\n"))
  cat("}},\n")
}

# The two vertical holes of the window's test (tests/ui/ImportTest.cpp),
# gamma(h) = 2h: every point from all the others.
holes <- data.frame(x = c(0, 0, 0, 0, 3, 3, 3), y = c(0, 0, 0, 0, 4, 4, 4), z = c(100, 98, 96, 94, 100, 98, 96),
                    cu = c(1, 3, 2, 5, 2, 4, 1))
cv <- krige.cv(cu ~ 1, ~x + y + z, holes, vgm(2, "Lin", 0), verbose = FALSE)
cat("// two holes, 2h\n")
cat(paste0(sprintf("    {%.12g, %.12g}", cv$var1.pred, cv$var1.var), collapse = ",\n"), "\n")

# The same points with a 3-D anisotropy, vgm(..., anis = c(Ang1, Ang2,
# Ang3, Anis1, Anis2)) in GSLIB's convention (gstat takes a dip of -30 as
# 330). The neighbourhood of nmax
# and maxdist is by Euclidean distance in gstat as in Kardelo; the last
# case checks it on its own: each point kriged (krige, no nmax) from its
# 6 nearest points by Euclidean distance must equal krige.cv's nmax = 6.
cases3d <- list(
  list(name = "sph_anis_global", model = vgm(0.8, "Sph", 60, 0.1, anis = c(30, 0, 0, 0.5, 0.25))),
  list(name = "exp_anis_dip_nmax8", model = vgm(0.9, "Exp", 25, 0.05, anis = c(120, 330, 0, 0.6, 0.3)), nmax = 8),
  list(name = "nested_anis_tilt_maxdist40",
       model = vgm(0.3, "Exp", 15, anis = c(45, 20, 15, 0.7, 0.4),
                   add.to = vgm(0.6, "Sph", 80, nugget = 0.1, anis = c(45, 20, 15, 0.7, 0.4))), maxdist = 40),
  list(name = "sph_anis_nmax6", model = vgm(0.8, "Sph", 60, 0.1, anis = c(300, 300, 10, 0.8, 0.2)), nmax = 6)
)
cat("// 3-D anisotropy\n")
for (c in cases3d) {
  nmax <- if (is.null(c$nmax)) Inf else c$nmax
  maxdist <- if (is.null(c$maxdist)) Inf else c$maxdist
  cv <- krige.cv(value ~ 1, ~x + y + z, d, c$model, nmax = nmax, maxdist = maxdist, verbose = FALSE)
  stopifnot(!anyNA(cv$var1.pred), !anyNA(cv$var1.var))
  if (c$name == "sph_anis_nmax6") {
    for (i in seq_len(nrow(d))) {
      o <- d[-i, ]
      dist <- sqrt((o$x - d$x[i])^2 + (o$y - d$y[i])^2 + (o$z - d$z[i])^2)
      near <- o[order(dist)[1:6], ]
      k <- krige(value ~ 1, ~x + y + z, near, d[i, ], c$model, debug.level = 0)
      stopifnot(abs(k$var1.pred - cv$var1.pred[i]) < 1e-9, abs(k$var1.var - cv$var1.var[i]) < 1e-9)
    }
    cat("// nmax = 6 by Euclidean distance: checked point by point\n")
  }
  cat(sprintf("{\"%s\", {\n", c$name))
  cat(paste0(sprintf("    {%.12g, %.12g}", cv$var1.pred, cv$var1.var), collapse = ",\n"))
  cat("}},\n")
}

# The batch command's --cv on the same two holes (tests/app/BatchSpaceTest.cpp,
# --model spherical --nugget 0.2 --sill 1 --range 6): every other point,
# then the 3 nearest by 3-D distance.
for (nmax in c(Inf, 3)) {
  cv <- krige.cv(cu ~ 1, ~x + y + z, holes, vgm(0.8, "Sph", 6, 0.2), nmax = nmax, verbose = FALSE)
  cat(sprintf("// batch holes, nmax %s\n", format(nmax)))
  cat(paste0(sprintf("    {%.12g, %.12g}", cv$var1.pred, cv$var1.var), collapse = ",\n"), "\n")
}
