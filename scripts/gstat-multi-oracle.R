# Direct, cross and pseudo-cross variograms of a made-up survey of three
# variables with a known cross-structure, by gstat, written as C++ tables
# for tests/core/engine/MultiVariogramTest.cpp:
#   Rscript scripts/gstat-multi-oracle.R > tests/core/engine/MultiVariogramGstat.inc
# The survey: 60 points at random in a 100 x 100 square; two latent fields U
# and V (sums of cosines), A = U + noise, B = 0.6 U + 0.8 V, C = -0.5 U + noise,
# so A and B are positively and A and C negatively cross-correlated.
# gstat counts each pair of a cross-variogram twice (once from each
# variable's side); the tables give the pairs counted once.
suppressMessages({library(sp); library(gstat)})
set.seed(35)
n <- 60
x <- round(runif(n, 0, 100), 2)
y <- round(runif(n, 0, 100), 2)
field <- function(k) {
  f <- numeric(n)
  for (t in 1:k) {
    w <- runif(2, -0.15, 0.15); p <- runif(1, 0, 2 * pi)
    f <- f + cos(w[1] * x + w[2] * y + p)
  }
  f
}
U <- field(6); V <- field(6)
A <- round(U + rnorm(n, 0, 0.3), 3)
B <- round(0.6 * U + 0.8 * V, 3)
C <- round(-0.5 * U + rnorm(n, 0, 0.2), 3)
d <- data.frame(x = x, y = y, A = A, B = B, C = C)
coordinates(d) <- ~x + y
g <- gstat(NULL, "A", A ~ 1, d)
g <- gstat(g, "B", B ~ 1, d)
g <- gstat(g, "C", C ~ 1, d)
cutoff <- 50; width <- 10

cat("// Made by scripts/gstat-multi-oracle.R (gstat ", as.character(packageVersion("gstat")), "); do not edit.\n", sep = "")
cat("// The survey: x, y, A, B, C.\n")
cat("static const double kSurvey[][5] = {\n")
for (i in 1:n) cat(sprintf("    {%.2f, %.2f, %.3f, %.3f, %.3f},\n", x[i], y[i], A[i], B[i], C[i]))
cat("};\n")
cat("static constexpr double kCutoff = ", cutoff, ", kWidth = ", width, ";\n", sep = "")

# gstat counts each pair of a cross-variogram twice; a pseudo-cross term
# (one point's A against another's B) once, as the tables do.
emit <- function(v, name, azimuth, pseudo = FALSE) {
  v <- as.data.frame(v)
  cat("// ", name, ": first, second, azimuth (-1: omnidirectional), bin upper edge, pairs (counted once), mean distance, semivariance\n", sep = "")
  cat("static const GstatRow ", name, "[] = {\n", sep = "")
  ids <- as.character(v$id)
  for (r in seq_len(nrow(v))) {
    parts <- strsplit(ids[r], ".", fixed = TRUE)[[1]]
    first <- match(parts[1], c("A", "B", "C")) - 1
    second <- if (length(parts) == 2) match(parts[2], c("A", "B", "C")) - 1 else first
    np <- v$np[r]; if (first != second && !pseudo) np <- np / 2
    az <- if (is.null(azimuth)) -1 else v$dir.hor[r]
    edge <- (floor(v$dist[r] / width) + 1) * width
    cat(sprintf("    {%d, %d, %g, %g, %d, %.17g, %.17g},\n", first, second, az, edge, as.integer(np), v$dist[r], v$gamma[r]))
  }
  cat("};\n")
}
emit(variogram(g, cutoff = cutoff, width = width), "kGstatOmni", NULL)
emit(variogram(g, cutoff = cutoff, width = width, alpha = c(0, 90), tol.hor = 22.5), "kGstatDirections", 0)

# The pseudo-cross-variogram of variables never measured together: A at the
# first half of the points, B at the second half.
da <- data.frame(x = x[1:30], y = y[1:30], A = A[1:30]); coordinates(da) <- ~x + y
db <- data.frame(x = x[31:60], y = y[31:60], B = B[31:60]); coordinates(db) <- ~x + y
h <- gstat(NULL, "A", A ~ 1, da)
h <- gstat(h, "B", B ~ 1, db)
pv <- as.data.frame(variogram(h, cutoff = cutoff, width = width, pseudo = 1))
pv <- pv[as.character(pv$id) == "A.B", ]
pv$id <- "A.B"
emit(pv, "kGstatPseudo", NULL, pseudo = TRUE)
