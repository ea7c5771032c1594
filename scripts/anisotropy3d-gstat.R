# The 3-D anisotropic model's values at lags along given directions, by R's
# gstat: the oracle of tests/core/models/Anisotropy3dTest.cpp.
# Run: Rscript scripts/anisotropy3d-gstat.R
# Each line: model, psill, range, nugget, ang1 ang2 ang3 anis1 anis2 (as
# passed to gstat, angles in [0, 360)), the unit direction (x east, y
# north, z up), the distance and gstat's semivariance.
suppressPackageStartupMessages(library(gstat))
cases <- list(
  list("Sph", 2, 100, 0.5, c(30, 345, 20, 0.5, 0.25)),
  list("Exp", 1, 50, 0, c(120, 30, 0, 0.4, 0.8)),
  list("Gau", 3, 80, 0.2, c(300, 330, 60, 0.7, 0.3)),
  list("Sph", 1, 60, 0, c(0, 0, 0, 0.5, 0.2))
)
dirs <- rbind(c(1, 0, 0), c(0, 1, 0), c(0, 0, 1), c(1, 1, 1) / sqrt(3), c(0.3, -0.5, 0.8) / sqrt(0.98))
dists <- c(10, 35, 70)
options(digits = 17)
for (cs in cases) {
  m <- vgm(cs[[2]], cs[[1]], cs[[3]], nugget = cs[[4]], anis = cs[[5]])
  for (i in seq_len(nrow(dirs))) {
    v <- variogramLine(m, dist_vector = dists, dir = dirs[i, ])
    for (k in seq_along(dists)) {
      cat(sprintf("%s %.17g %.17g %.17g %s %s %.17g %.17g\n", cs[[1]], cs[[2]], cs[[3]], cs[[4]],
                  paste(cs[[5]], collapse = " "), paste(sprintf("%.17g", dirs[i, ]), collapse = " "), dists[k], v$gamma[k]))
    }
  }
}

# The gstat export of tests/core/models/ModelExportTest.cpp's nested model
# (ExportModel(VariogramModel3d, ExportTool::Gstat)), evaluated as written.
exported <- eval(parse(text = 'vgm(1, "Gau", 300, anis = c(30, 345, 340, 0.5, 0.25), add.to = vgm(2, "Sph", 100, nugget = 0.5, anis = c(30, 345, 340, 0.5, 0.25)))'))
cat("exported\n")
for (i in seq_len(nrow(dirs))) {
  v <- variogramLine(exported, dist_vector = dists, dir = dirs[i, ])
  cat(sprintf("%s %.17g %.17g\n", paste(sprintf("%.17g", dirs[i, ]), collapse = " "), dists, v$gamma))
}
