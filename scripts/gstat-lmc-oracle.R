# Independent figures for Kardelo's linear model of coregionalization fit
# (core/models/Coregionalization.h) and the fixtures of
# tests/core/models/CoregionalizationTest.cpp.
#   Rscript scripts/gstat-lmc-oracle.R tests/core/data
# Needs R's gstat and sp (Debian: r-cran-gstat, r-cran-sp). A survey of
# three variables (Cd, Ni, Pb) at 600 random points is drawn from a known
# model: a nugget, Sph 250 whose matrix has rank one, and Sph 900. Writes:
#   lmc-survey-bins.csv     gstat's direct and cross variograms of it
#                           (cutoff 1400, width 100): first, second, np, dist, gamma
#   lmc-truth.csv           the model drawn from, per structure and pair
#   lmc-fitlmc-oracle.csv   gstat's fit.lmc at the true ranges and at those
#                           Kardelo's search found (npairs/h^2):
#                           each variogram fitted alone ("single") and its
#                           matrices clipped to positive semi-definite
#                           ("lmc"), partial sills per pair, and per method
#                           the weighted sum over all six variograms and the
#                           least eigenvalue of each matrix
#   lmc-noise.csv           per structure and pair, the spread of gstat's
#                           single fits at the true ranges over 40 draws of
#                           the same model at the same points (the noise a
#                           recovered matrix is judged against)
#   lmc-draws-bins.csv      the variograms of the first 12 of those draws
#                           (draw, first, second, np, dist, gamma): the spread
#                           of a fit with its ranges searched
#   lmc-export-values.csv   gstat's variogramLine of every direct and cross
#                           model that lmc-export-gstat.R builds
suppressPackageStartupMessages({ library(sp); library(gstat) })
out <- commandArgs(trailingOnly = TRUE)[1]
num <- function(x) sprintf("%.17g", x)
names3 <- c("Cd", "Ni", "Pb")
p <- 3

B0 <- matrix(c(0.20, 0.05, 0.00,
               0.05, 0.30, 0.02,
               0.00, 0.02, 0.10), 3, 3)
a1 <- c(1.0, 0.8, 0.5)
B1 <- a1 %o% a1                      # rank one: its fit is on the cone's edge
B2 <- matrix(c(0.50, -0.30, 0.20,
              -0.30, 0.60, 0.10,
               0.20, 0.10, 0.40), 3, 3)
ranges <- c(250, 900)
stopifnot(min(eigen(B0)$values) > 0, min(eigen(B2)$values) > 0)

set.seed(20270103)
n <- 600
pts <- data.frame(x = runif(n, 0, 2000), y = runif(n, 0, 2000))
D <- as.matrix(dist(pts))
sph <- function(h, a) ifelse(h < a, 1.5 * h / a - 0.5 * (h / a)^3, 1)
R1 <- chol(1 - sph(D, ranges[1]) + diag(1e-10, n))
R2 <- chol(1 - sph(D, ranges[2]) + diag(1e-10, n))
root <- function(B) { e <- eigen(B, symmetric = TRUE); e$vectors %*% diag(sqrt(pmax(e$values, 0))) }
A0 <- root(B0); A1 <- root(B1); A2 <- root(B2)

draw <- function() {
  Y0 <- matrix(rnorm(n * p), n, p)
  Y1 <- t(R1) %*% matrix(rnorm(n * p), n, p)
  Y2 <- t(R2) %*% matrix(rnorm(n * p), n, p)
  Z <- Y0 %*% t(A0) + Y1 %*% t(A1) + Y2 %*% t(A2)
  d <- pts
  for (i in 1:p) d[[names3[i]]] <- Z[, i]
  coordinates(d) <- ~x + y
  d
}
gstat_of <- function(d) {
  g <- gstat(NULL, "Cd", Cd ~ 1, d)
  g <- gstat(g, "Ni", Ni ~ 1, d)
  gstat(g, "Pb", Pb ~ 1, d)
}
pairs <- list()
for (i in 1:p) for (j in i:p) pairs[[length(pairs) + 1]] <- c(i, j)
id_of <- function(i, j) if (i == j) names3[i] else paste(names3[i], names3[j], sep = ".")
template <- vgm(0.5, "Sph", ranges[2], add.to = vgm(0.5, "Sph", ranges[1], nugget = 0.1))

survey <- draw()
g <- gstat_of(survey)
v <- variogram(g, cutoff = 1400, width = 100)
bins <- do.call(rbind, lapply(pairs, function(ij) {
  x <- v[v$id == id_of(ij[1], ij[2]), ]
  data.frame(first = names3[ij[1]], second = names3[ij[2]], np = x$np, dist = num(x$dist), gamma = num(x$gamma))
}))
write.csv(bins, file.path(out, "lmc-survey-bins.csv"), row.names = FALSE, quote = FALSE)
write.csv(data.frame(x = num(pts$x), y = num(pts$y), Cd = num(survey$Cd), Ni = num(survey$Ni), Pb = num(survey$Pb)),
          file.path(out, "lmc-survey.csv"), row.names = FALSE, quote = FALSE)

Bs <- list(B0, B1, B2)
truth <- do.call(rbind, lapply(0:2, function(k) do.call(rbind, lapply(pairs, function(ij)
  data.frame(structure = k, first = names3[ij[1]], second = names3[ij[2]],
             model = c("Nug", "Sph", "Sph")[k + 1], range = c(0, ranges)[k + 1], psill = num(Bs[[k + 1]][ij[1], ij[2]]))))))
write.csv(truth, file.path(out, "lmc-truth.csv"), row.names = FALSE, quote = FALSE)

# The criterion: sum over the six variograms of np / h^2 (gamma - model)^2.
ss_of <- function(fit, v) {
  total <- 0
  for (ij in pairs) {
    id <- id_of(ij[1], ij[2])
    x <- v[v$id == id, ]
    m <- variogramLine(fit$model[[id]], dist_vector = x$dist)$gamma
    total <- total + sum(x$np / x$dist^2 * (x$gamma - m)^2)
  }
  total
}
matrices_of <- function(fit) lapply(1:3, function(k) {
  M <- matrix(0, p, p)
  for (ij in pairs) M[ij[1], ij[2]] <- M[ij[2], ij[1]] <- fit$model[[id_of(ij[1], ij[2])]][k, "psill"]
  M
})
# At the true ranges, and at those Kardelo's search found on this survey.
range_sets <- list(true = ranges, searched = c(306.759, 1336.19))
oracle <- do.call(rbind, lapply(names(range_sets), function(set) {
  a <- range_sets[[set]]
  m0 <- vgm(0.5, "Sph", a[2], add.to = vgm(0.5, "Sph", a[1], nugget = 0.1))
  fits <- list(single = fit.lmc(v, g, m0, fit.lmc = FALSE), lmc = fit.lmc(v, g, m0))
  do.call(rbind, lapply(names(fits), function(method) {
    f <- fits[[method]]
    M <- matrices_of(f)
    cat(set, method, "weighted SS", num(ss_of(f, v)), "least eigenvalues", sapply(M, function(X) min(eigen(X)$values)), "\n")
    do.call(rbind, lapply(1:3, function(k) do.call(rbind, lapply(pairs, function(ij)
      data.frame(ranges = set, range1 = a[1], range2 = a[2], method = method, structure = k - 1,
                 first = names3[ij[1]], second = names3[ij[2]], psill = num(M[[k]][ij[1], ij[2]]),
                 min_eigenvalue = num(min(eigen(M[[k]], symmetric = TRUE)$values)), weighted_ss = num(ss_of(f, v)))))))
  }))
}))
write.csv(oracle, file.path(out, "lmc-fitlmc-oracle.csv"), row.names = FALSE, quote = FALSE)

# The noise of a fitted matrix: gstat's single fits at the true ranges over
# 40 further draws at the same points.
draw_bins <- list()
draws <- lapply(1:40, function(r) {
  d <- draw()
  vr <- variogram(gstat_of(d), cutoff = 1400, width = 100)
  if (r <= 12) draw_bins[[r]] <<- do.call(rbind, lapply(pairs, function(ij) {
    x <- vr[vr$id == id_of(ij[1], ij[2]), ]
    data.frame(draw = r, first = names3[ij[1]], second = names3[ij[2]], np = x$np, dist = num(x$dist), gamma = num(x$gamma))
  }))
  matrices_of(fit.lmc(vr, gstat_of(d), template, fit.lmc = FALSE))
})
write.csv(do.call(rbind, draw_bins), file.path(out, "lmc-draws-bins.csv"), row.names = FALSE, quote = FALSE)
noise <- do.call(rbind, lapply(1:3, function(k) do.call(rbind, lapply(pairs, function(ij) {
  values <- sapply(draws, function(M) M[[k]][ij[1], ij[2]])
  data.frame(structure = k - 1, first = names3[ij[1]], second = names3[ij[2]], sd = num(sd(values)))
}))))
write.csv(noise, file.path(out, "lmc-noise.csv"), row.names = FALSE, quote = FALSE)

# The exported R code, evaluated: it binds `g`.
code <- file.path(out, "lmc-export-gstat.R")
if (file.exists(code)) {
  data <- survey
  source(code)
  h <- c(1e-9, 50, 150, 300, 450, 700, 1000, 1500)
  ids <- names(g$model)
  values <- do.call(rbind, lapply(ids, function(id)
    data.frame(id = id, dist = h, gamma = num(variogramLine(g$model[[id]], dist_vector = h)$gamma))))
  write.csv(values, file.path(out, "lmc-export-values.csv"), row.names = FALSE, quote = FALSE)
}
