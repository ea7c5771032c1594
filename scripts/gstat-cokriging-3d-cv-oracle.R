# Leave-one-out cross-validation by ordinary cokriging of points with an
# elevation in R's gstat (locations ~x + y + z), as an independent check of
# Kardelo's cokriging cross-validation in 3-D. As
# scripts/gstat-cokriging-cv-oracle.R does in the plan: a gstat(NULL, ...)
# object per variable and its cross models (an isotropic linear model of
# coregionalization, nocheck = 1), the first variable predicted at each
# point where it is measured from every other point's values (all of the
# point's values left out; a loop over predict() where the variables are
# measured at different points, compared with gstat.cv where every
# variable is measured everywhere).
# Writes into FOLDER:
#   cokriging3d_survey.csv   line,x,y,z,a,b,ah,bh (NA where a variable is not measured)
#   cokriging3d_gstat.csv    case,line,observed,predicted,variance,zscore
#   Rscript scripts/gstat-cokriging-3d-cv-oracle.R FOLDER
suppressPackageStartupMessages({
  library(gstat)
  library(sp)
})
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
options(digits = 17)

# Five holes of twelve samples each, 2 m apart down slightly inclined
# holes, two variables drawn from a known model: nugget (0.1, 0.03, 0.2),
# Spherical 30 with sills (1, 0.6, 0.8), Exponential exp(-h / 8) with sills
# (0.3, -0.1, 0.4) (a, a-b, b); a missing at 8 points and b at 7 others.
set.seed(20270104)
holes <- 5
per <- 12
collar_x <- round(runif(holes, 0, 60), 2)
collar_y <- round(runif(holes, 0, 60), 2)
x <- y <- z <- numeric()
for (h in seq_len(holes)) {
  depth <- 2 * (seq_len(per) - 1) + round(runif(1, 0, 2), 2)
  x <- c(x, round(collar_x[h] + 0.2 * depth, 3))
  y <- c(y, round(collar_y[h] - 0.1 * depth, 3))
  z <- c(z, round(100 - depth, 3))
}
n <- length(x)
d3 <- as.matrix(dist(cbind(x, y, z)))
sph <- function(h, a) ifelse(h < a, 1.5 * h / a - 0.5 * (h / a)^3, 1)
B1 <- matrix(c(1, 0.6, 0.6, 0.8), 2)
B2 <- matrix(c(0.3, -0.1, -0.1, 0.4), 2)
N0 <- matrix(c(0.1, 0.03, 0.03, 0.2), 2)
cov_all <- kronecker(B1, 1 - sph(d3, 30)) + kronecker(B2, exp(-d3 / 8)) + kronecker(N0, diag(n))
w <- as.vector(t(chol(cov_all)) %*% rnorm(2 * n))
a <- round(5 + w[1:n], 4)
b <- round(2 + w[n + 1:n], 4)
a_het <- a
a_het[c(4, 11, 19, 26, 33, 40, 47, 55)] <- NA
b_het <- b
b_het[c(2, 9, 16, 30, 37, 44, 58)] <- NA
survey <- data.frame(line = seq_len(n), x = x, y = y, z = z, a = a, b = b, ah = a_het, bh = b_het)
write.csv(survey, file.path(folder, "cokriging3d_survey.csv"), row.names = FALSE, quote = FALSE, na = "NA")

model <- list(nugget = N0, structures = list(list("Sph", 30, B1), list("Exp", 8, B2)))

pair_vgm <- function(model, i, j) {
  v <- NULL
  for (s in model$structures) {
    v <- if (is.null(v)) vgm(s[[3]][i, j], s[[1]], s[[2]]) else vgm(s[[3]][i, j], s[[1]], s[[2]], add.to = v)
  }
  vgm(model$nugget[i, j], "Nug", 0, add.to = v)
}

build <- function(frame, vars, model, nmax, maxdist, leave = integer()) {
  g <- NULL
  for (k in seq_along(vars)) {
    rows <- frame[!is.na(frame[[vars[k]]]) & !(frame$line %in% leave), ]
    coordinates(rows) <- ~x + y + z
    g <- gstat(g, vars[k], as.formula(paste(vars[k], "~ 1")), rows, model = pair_vgm(model, k, k), nmax = nmax, maxdist = maxdist,
               set = list(nocheck = 1))
  }
  for (k in seq_along(vars)) {
    for (l in seq_along(vars)) {
      if (k < l) g <- gstat(g, c(vars[k], vars[l]), model = pair_vgm(model, k, l))
    }
  }
  g
}

loo <- function(frame, vars, model, nmax, maxdist) {
  targets <- frame[!is.na(frame[[vars[1]]]), ]
  out <- data.frame(line = targets$line, observed = targets[[vars[1]]], predicted = NA, variance = NA)
  for (r in seq_len(nrow(targets))) {
    g <- build(frame, vars, model, nmax, maxdist, leave = targets$line[r])
    at <- targets[r, c("x", "y", "z")]
    coordinates(at) <- ~x + y + z
    p <- predict(g, at, debug.level = 0)
    out$predicted[r] <- p[[paste0(vars[1], ".pred")]]
    out$variance[r] <- p[[paste0(vars[1], ".var")]]
  }
  out
}

cases <- list(
  list(name = "isotopic_global", vars = c("a", "b")),
  list(name = "isotopic_nmax8", vars = c("a", "b"), nmax = 8),
  list(name = "isotopic_maxdist15", vars = c("a", "b"), maxdist = 15),
  list(name = "heterotopic_global", vars = c("ah", "bh")),
  # (No heterotopic case with nmax: gstat takes the nmax nearest of each
  # variable, Kardelo the nearest points with every value measured there.)
  list(name = "heterotopic_maxdist15", vars = c("ah", "bh"), maxdist = 15)
)
rows <- character()
for (c in cases) {
  nmax <- if (is.null(c$nmax)) Inf else c$nmax
  maxdist <- if (is.null(c$maxdist)) Inf else c$maxdist
  message(c$name)
  cv <- loo(survey, c$vars, model, nmax, maxdist)
  stopifnot(!anyNA(cv$predicted), !anyNA(cv$variance))
  if (!anyNA(survey[, c$vars])) {
    byrow <- survey
    coordinates(byrow) <- ~x + y + z
    g <- NULL
    for (k in seq_along(c$vars)) {
      g <- gstat(g, c$vars[k], as.formula(paste(c$vars[k], "~ 1")), byrow, model = pair_vgm(model, k, k), nmax = nmax, maxdist = maxdist,
                 set = list(nocheck = 1))
    }
    for (k in seq_along(c$vars)) for (l in seq_along(c$vars)) if (k < l) g <- gstat(g, c(c$vars[k], c$vars[l]), model = pair_vgm(model, k, l))
    gcv <- gstat.cv(g, remove.all = TRUE, verbose = FALSE)
    stopifnot(max(abs(gcv[[paste0(c$vars[1], ".pred")]] - cv$predicted)) < 1e-9,
              max(abs(gcv[[paste0(c$vars[1], ".var")]] - cv$variance)) < 1e-9)
  }
  zscore <- (cv$observed - cv$predicted) / sqrt(cv$variance)
  rows <- c(rows, sprintf("%s,%d,%.17g,%.17g,%.17g,%.17g", c$name, cv$line, cv$observed, cv$predicted, cv$variance, zscore))
}
writeLines(c("case,line,observed,predicted,variance,zscore", rows), file.path(folder, "cokriging3d_gstat.csv"))
