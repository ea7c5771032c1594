# Independent optima for Kardelo's nested and anisotropic fits, and the
# fixtures of tests/core/models/NestedFitTest.cpp and tests/core/models/ModelExportTest.cpp.
#   Rscript scripts/gstat-nested-oracle.R tests/core/data
# Needs R's gstat and sp (Debian: r-cran-gstat, r-cran-sp). Writes:
#   meuse-logzinc-bins.csv       gstat's default bins of log(zinc) (np, dist, gamma)
#   meuse-logzinc-directions.csv the same at azimuths 0, 45, 90, 135 (tolerance 22.5)
#   meuse-nested-oracle.csv      nugget + Sph + Sph by weights n/h^2: gstat's
#                                fit.variogram from three starts, and the
#                                optimum of an exhaustive grid over both
#                                ranges with the sills solved exactly
#   meuse-anisotropic-oracle.csv nugget + Sph with a shared anisotropy fitted
#                                to the four directions: the same exhaustive
#                                grid over range, azimuth and ratio
#   anisotropic-field.txt        1200 points of a field drawn from a known
#                                rotated model (see the truth row of
#                                anisotropic-field-truth.csv)
#   export-gstat-values.csv      gstat's variogramLine of the expression in
#                                export-gstat-model.R, by direction
#   export-gstat-unbounded-values.csv  the same for export-gstat-unbounded.R
suppressPackageStartupMessages({ library(sp); library(gstat) })
out <- commandArgs(trailingOnly = TRUE)[1]
options(digits = 17)
num <- function(x) sprintf("%.17g", x)

data(meuse)
coordinates(meuse) <- ~x + y
v <- variogram(log(zinc) ~ 1, meuse)
write.csv(data.frame(np = v$np, dist = num(v$dist), gamma = num(v$gamma)), file.path(out, "meuse-logzinc-bins.csv"),
          row.names = FALSE, quote = FALSE)
vd <- variogram(log(zinc) ~ 1, meuse, alpha = c(0, 45, 90, 135))
write.csv(data.frame(dir = vd$dir.hor, np = vd$np, dist = num(vd$dist), gamma = num(vd$gamma)),
          file.path(out, "meuse-logzinc-directions.csv"), row.names = FALSE, quote = FALSE)

# The weighted least squares of gamma = sum_k x_k f_k over x >= 0, exactly:
# every support set is solved and the best feasible one kept. F: columns.
nnls_exact <- function(F, g, w) {
  p <- ncol(F)
  best <- sum(w * g^2)
  x_best <- rep(0, p)
  for (mask in 1:(2^p - 1)) {
    s <- which(bitwAnd(mask, 2^(0:(p - 1))) > 0)
    A <- F[, s, drop = FALSE]
    G <- crossprod(A * w, A)
    if (rcond(G) < 1e-13) next
    x <- solve(G, crossprod(A * w, g))
    if (any(x < 0)) next
    r <- g - A %*% x
    value <- sum(w * r^2)
    if (value < best) { best <- value; x_best <- rep(0, p); x_best[s] <- x }
  }
  list(value = best, x = x_best)
}
sph <- function(h, a) ifelse(h < a, 1.5 * h / a - 0.5 * (h / a)^3, 1)

# Nugget + Sph + Sph: gstat from three starts.
w <- v$np / v$dist^2
starts <- list(
  vgm(0.3, "Sph", 400, add.to = vgm(0.3, "Sph", 1000, nugget = 0.05)),
  vgm(0.4, "Sph", 800, add.to = vgm(0.1, "Sph", 200, nugget = 0.05)),
  vgm(0.2, "Sph", 1200, add.to = vgm(0.3, "Sph", 500, nugget = 0.1)))
rows <- list()
for (i in seq_along(starts)) {
  fit <- suppressWarnings(fit.variogram(v, starts[[i]], fit.method = 7))
  ord <- order(fit$range[2:3]) + 1
  rows[[i]] <- data.frame(source = paste0("gstat-start-", i), nugget = num(fit$psill[1]), psill1 = num(fit$psill[ord[1]]),
                          range1 = num(fit$range[ord[1]]), psill2 = num(fit$psill[ord[2]]), range2 = num(fit$range[ord[2]]),
                          wss = num(attr(fit, "SSErr")), singular = attr(fit, "singular"))
}
# The exhaustive grid: every pair of ranges a1 <= a2 on a log grid, the
# sills exact; then twice a finer grid around the best.
grid_best <- function(r1, r2) {
  best <- list(value = Inf)
  for (a1 in r1) for (a2 in r2) {
    if (a2 < a1) next
    s <- nnls_exact(cbind(1, sph(v$dist, a1), sph(v$dist, a2)), v$gamma, w)
    if (s$value < best$value) best <- list(value = s$value, x = s$x, a = c(a1, a2))
  }
  best
}
r <- exp(seq(log(20), log(16000), length.out = 160))
best <- grid_best(r, r)
for (zoom in 1:3) {
  step <- exp(diff(log(r))[1])
  r1 <- exp(seq(log(best$a[1] / step), log(best$a[1] * step), length.out = 41))
  r2 <- exp(seq(log(best$a[2] / step), log(best$a[2] * step), length.out = 41))
  r <- r1
  best <- grid_best(r1, r2)
}
rows[[4]] <- data.frame(source = "exhaustive-grid", nugget = num(best$x[1]), psill1 = num(best$x[2]), range1 = num(best$a[1]),
                        psill2 = num(best$x[3]), range2 = num(best$a[2]), wss = num(best$value), singular = FALSE)
write.csv(do.call(rbind, rows), file.path(out, "meuse-nested-oracle.csv"), row.names = FALSE, quote = FALSE)

# Nugget + Sph with one anisotropy on the four directions: h' = h
# sqrt(cos^2(t - phi) + sin^2(t - phi) / ratio^2) for bins at azimuth t.
wd <- vd$np / vd$dist^2
aniso_best <- function(ranges, phis, ratios) {
  best <- list(value = Inf)
  for (phi in phis) for (ratio in ratios) {
    d <- (vd$dir.hor - phi) * pi / 180
    h <- vd$dist * sqrt(cos(d)^2 + sin(d)^2 / ratio^2)
    for (a in ranges) {
      s <- nnls_exact(cbind(1, sph(h, a)), vd$gamma, wd)
      if (s$value < best$value) best <- list(value = s$value, x = s$x, a = a, phi = phi, ratio = ratio)
    }
  }
  best
}
ranges <- exp(seq(log(50), log(16000), length.out = 60))
phis <- seq(0, 178, by = 2)
ratios <- exp(seq(log(0.05), 0, length.out = 30))
best <- aniso_best(ranges, phis, ratios)
for (zoom in 1:3) {
  rs <- exp(diff(log(ranges))[1]); ps <- phis[2] - phis[1]; qs <- exp(diff(log(ratios))[1])
  ranges <- exp(seq(log(best$a / rs), log(best$a * rs), length.out = 15))
  phis <- seq(best$phi - ps, best$phi + ps, length.out = 15)
  ratios <- pmin(1, exp(seq(log(best$ratio / qs), log(best$ratio * qs), length.out = 15)))
  best <- aniso_best(ranges, phis, ratios)
}
write.csv(data.frame(source = "exhaustive-grid", nugget = num(best$x[1]), psill = num(best$x[2]), range = num(best$a),
                     azimuth = num(best$phi %% 180), ratio = num(best$ratio), wss = num(best$value)),
          file.path(out, "meuse-anisotropic-oracle.csv"), row.names = FALSE, quote = FALSE)

# A Gaussian field from a known model, drawn exactly (Cholesky of the
# covariance of 1200 random points in a 1000 x 1000 square).
set.seed(20240611)
n <- 1200
xy <- cbind(runif(n, 0, 1000), runif(n, 0, 1000))
truth <- vgm(1, "Sph", 300, nugget = 0.1, anis = c(30, 0.4))
dx <- outer(xy[, 1], xy[, 1], "-"); dy <- outer(xy[, 2], xy[, 2], "-")
h <- sqrt(dx^2 + dy^2)
az <- atan2(dx, dy)
d <- az - 30 * pi / 180
hs <- h * sqrt(cos(d)^2 + sin(d)^2 / 0.4^2)
C <- 1 * (1 - sph(hs, 300)) + diag(0.1, n)
z <- 10 + drop(t(chol(C)) %*% rnorm(n))
write.table(data.frame(num(xy[, 1]), num(xy[, 2]), num(z)), file.path(out, "anisotropic-field.txt"), row.names = FALSE,
            col.names = FALSE, quote = FALSE)
write.csv(data.frame(nugget = 0.1, psill = 1, range = 300, azimuth = 30, ratio = 0.4),
          file.path(out, "anisotropic-field-truth.csv"), row.names = FALSE, quote = FALSE)

# The gstat export of a nested anisotropic model, evaluated by gstat.
model <- eval(parse(file.path(out, "export-gstat-model.R")))
rows <- list()
for (azimuth in c(0, 30, 75, 120, 200)) {
  dir <- c(sin(azimuth * pi / 180), cos(azimuth * pi / 180), 0)
  line <- variogramLine(model, dist_vector = c(1, 50, 150, 299, 450, 899, 1500, 2500), dir = dir)
  rows[[length(rows) + 1]] <- data.frame(azimuth = azimuth, h = num(line$dist), gamma = num(line$gamma))
}
write.csv(do.call(rbind, rows), file.path(out, "export-gstat-values.csv"), row.names = FALSE, quote = FALSE)

# The gstat exports of Power and Linear (one expression a line), evaluated by gstat.
rows <- list()
for (text in readLines(file.path(out, "export-gstat-unbounded.R"))) {
  line <- variogramLine(eval(parse(text = text)), dist_vector = c(0.5, 3, 40))
  rows[[length(rows) + 1]] <- data.frame(expression = length(rows) + 1, h = num(line$dist), gamma = num(line$gamma))
}
write.csv(do.call(rbind, rows), file.path(out, "export-gstat-unbounded-values.csv"), row.names = FALSE, quote = FALSE)
