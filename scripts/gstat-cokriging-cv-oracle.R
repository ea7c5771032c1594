# Leave-one-out cross-validation by ordinary cokriging in R's gstat, as an
# independent check of Kardelo's cokriging cross-validation. Each case
# builds a gstat object with gstat(NULL, ...) for each variable and its
# cross models (a linear model of coregionalization; nocheck = 1 lets
# gstat take its rank-1 matrix, which is positive semi-definite but not
# definite), and predicts the
# first variable at each point where it is measured from every other
# point's values of every variable (all of the point's values left out:
# gstat.cv's remove.all = TRUE; a loop over predict() where the variables
# are measured at different points, since gstat.cv removes rows by number).
# Writes into FOLDER:
#   cokriging_survey.csv   line,x,y,a,b (NA where a variable is not measured)
#   cokriging_gstat.csv    case,line,observed,predicted,variance,zscore
#   cokriging_summary.csv  case,mean_error,rmse,mean_squared_zscore,mean_zscore,correlation
#   Rscript scripts/gstat-cokriging-cv-oracle.R FOLDER
# The cases on three variables take the first 60 points of
# tests/core/data/lmc-survey.csv (Cd, Ni, Pb) and its model lmc-truth.csv.
suppressPackageStartupMessages({
  library(gstat)
  library(sp)
})
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
source_dir <- if (length(args) > 1) args[2] else "."
options(digits = 17)

# A survey of two variables drawn from a known model: nugget (0.1, 0.03,
# 0.2), Spherical 80 with sills (1, 0.6, 0.8), Exponential exp(-h / 10) with sills
# (0.3, -0.1, 0.4) (a, a-b, b); 70 points, a missing at 12 of them and b
# at 10 others.
set.seed(20270103)
n <- 70
x <- round(runif(n, 0, 200), 2)
y <- round(runif(n, 0, 150), 2)
d2 <- as.matrix(dist(cbind(x, y)))
sph <- function(h, a) ifelse(h < a, 1.5 * h / a - 0.5 * (h / a)^3, 1)
B1 <- matrix(c(1, 0.6, 0.6, 0.8), 2)
B2 <- matrix(c(0.3, -0.1, -0.1, 0.4), 2)
N0 <- matrix(c(0.1, 0.03, 0.03, 0.2), 2)
cov_all <- kronecker(B1, 1 - sph(d2, 80)) + kronecker(B2, exp(-3 * d2 / 30)) + kronecker(N0, diag(n))
z <- as.vector(t(chol(cov_all)) %*% rnorm(2 * n))
a <- round(5 + z[1:n], 4)
b <- round(2 + z[n + 1:n], 4)
b_iso <- b
missing_a <- 1:12 * 5
missing_b <- c(3, 8, 14, 22, 33, 41, 47, 52, 58, 67)
a_het <- a
a_het[missing_a] <- NA
b_het <- b
b_het[missing_b] <- NA
survey <- data.frame(line = seq_len(n), x = x, y = y, a = a, b = b_iso, ah = a_het, bh = b_het)
write.csv(survey, file.path(folder, "cokriging_survey.csv"), row.names = FALSE, quote = FALSE)

two <- list(nugget = N0, structures = list(list("Sph", 80, B1), list("Exp", 10, B2)))
# exp(-h / 10): gstat's Exp range and Kardelo's Exponential range are both 10.

truth <- read.csv(file.path(source_dir, "tests/core/data/lmc-truth.csv"))
lmc <- read.csv(file.path(source_dir, "tests/core/data/lmc-survey.csv"))[1:60, ]
lmc$line <- seq_len(nrow(lmc)) + 1  # its file line (after the header)
three_names <- c("Cd", "Ni", "Pb")
three_matrix <- function(s) {
  m <- matrix(0, 3, 3)
  rows <- truth[truth$structure == s, ]
  for (r in seq_len(nrow(rows))) {
    i <- match(rows$first[r], three_names)
    j <- match(rows$second[r], three_names)
    m[i, j] <- m[j, i] <- rows$psill[r]
  }
  m
}
three_structures <- lapply(sort(unique(truth$structure[truth$structure > 0])), function(s) {
  row <- truth[truth$structure == s, ][1, ]
  stopifnot(row$model == "Sph")  # the same range in both programs
  list(as.character(row$model), row$range, three_matrix(s))
})
three <- list(nugget = three_matrix(0), structures = three_structures)

# The vgm() chain of pair (i, j) of a model.
pair_vgm <- function(model, i, j) {
  v <- NULL
  for (s in model$structures) {
    v <- if (is.null(v)) vgm(s[[3]][i, j], s[[1]], s[[2]]) else vgm(s[[3]][i, j], s[[1]], s[[2]], add.to = v)
  }
  vgm(model$nugget[i, j], "Nug", 0, add.to = v)
}

# The gstat object of the variables `vars` of `frame` (each on the rows
# where it is measured, rows other than `leave`).
build <- function(frame, vars, model, nmax, maxdist, leave = integer()) {
  g <- NULL
  for (k in seq_along(vars)) {
    rows <- frame[!is.na(frame[[vars[k]]]) & !(frame$line %in% leave), ]
    coordinates(rows) <- ~x + y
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
    at <- targets[r, c("x", "y")]
    coordinates(at) <- ~x + y
    p <- predict(g, at, debug.level = 0)
    out$predicted[r] <- p[[paste0(vars[1], ".pred")]]
    out$variance[r] <- p[[paste0(vars[1], ".var")]]
  }
  out
}

cases <- list(
  list(name = "two_isotopic_global", frame = survey, vars = c("a", "b"), model = two),
  list(name = "two_isotopic_nmax8", frame = survey, vars = c("a", "b"), model = two, nmax = 8),
  list(name = "two_isotopic_maxdist50", frame = survey, vars = c("a", "b"), model = two, maxdist = 50),
  list(name = "two_heterotopic_global", frame = survey, vars = c("ah", "bh"), model = two),
  list(name = "two_heterotopic_maxdist50", frame = survey, vars = c("ah", "bh"), model = two, maxdist = 50),
  list(name = "three_isotopic_nmax10", frame = lmc, vars = three_names, model = three, nmax = 10),
  list(name = "three_isotopic_global", frame = lmc, vars = three_names, model = three)
)
rows <- character()
summary_rows <- character()
for (c in cases) {
  nmax <- if (is.null(c$nmax)) Inf else c$nmax
  maxdist <- if (is.null(c$maxdist)) Inf else c$maxdist
  message(c$name)
  cv <- loo(c$frame, c$vars, c$model, nmax, maxdist)
  stopifnot(!anyNA(cv$predicted), !anyNA(cv$variance))
  if (!anyNA(c$frame[, c$vars])) {
    # Where every variable is measured everywhere gstat.cv does the same.
    byrow <- c$frame
    coordinates(byrow) <- ~x + y
    g <- NULL
    for (k in seq_along(c$vars)) {
      g <- gstat(g, c$vars[k], as.formula(paste(c$vars[k], "~ 1")), byrow, model = pair_vgm(c$model, k, k), nmax = nmax, maxdist = maxdist,
                 set = list(nocheck = 1))
    }
    for (k in seq_along(c$vars)) for (l in seq_along(c$vars)) if (k < l) g <- gstat(g, c(c$vars[k], c$vars[l]), model = pair_vgm(c$model, k, l))
    gcv <- gstat.cv(g, remove.all = TRUE, verbose = FALSE)
    stopifnot(max(abs(gcv[[paste0(c$vars[1], ".pred")]] - cv$predicted)) < 1e-9,
              max(abs(gcv[[paste0(c$vars[1], ".var")]] - cv$variance)) < 1e-9)
  }
  residual <- cv$observed - cv$predicted
  zscore <- residual / sqrt(cv$variance)
  rows <- c(rows, sprintf("%s,%d,%.17g,%.17g,%.17g,%.17g", c$name, cv$line, cv$observed, cv$predicted, cv$variance, zscore))
  summary_rows <- c(summary_rows, sprintf("%s,%.17g,%.17g,%.17g,%.17g,%.17g", c$name, mean(residual), sqrt(mean(residual^2)),
                                          mean(zscore^2), mean(zscore), cor(cv$observed, cv$predicted)))
}
writeLines(c("case,line,observed,predicted,variance,zscore", rows), file.path(folder, "cokriging_gstat.csv"))
writeLines(c("case,mean_error,rmse,mean_squared_zscore,mean_zscore,correlation", summary_rows),
           file.path(folder, "cokriging_summary.csv"))
