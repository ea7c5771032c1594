# Leave-one-out cross-validation by R's gstat (krige.cv, ordinary kriging)
# on a survey made here, as an independent check of Kardelo's
# cross-validation, transforms and trends. Writes into FOLDER:
#   cv_survey.txt        the survey: x y z, one point per line
#   cv_gstat.csv         case,line,observed,predicted,variance,zscore
#   cv_gstat_summary.csv case,mean_error,rmse,mean_squared_zscore,mean_zscore,correlation
#   cv_trend.csv         case,term,coefficient (R's lm on the survey)
#   Rscript scripts/gstat-cv-oracle.R FOLDER
# Every number is read back from the text written, so both programs see the
# same doubles.
suppressPackageStartupMessages(library(gstat))
folder <- commandArgs(trailingOnly = TRUE)[1]
set.seed(20261214)
n <- 80
x <- round(runif(n, 0, 200), 1)
y <- round(runif(n, 0, 200), 1)
z <- exp(1 + 0.004 * x - 0.003 * y + 0.6 * sin(x / 25) * cos(y / 30) + rnorm(n, 0, 0.25))
survey <- file.path(folder, "cv_survey.txt")
writeLines(sprintf("%.1f %.1f %.4f", x, y, z), survey)
d <- read.table(survey, col.names = c("x", "y", "z"))
stopifnot(!anyDuplicated(d[, c("x", "y")]))
d$line <- seq_len(nrow(d))

# The variables the cases krige: z, its logarithm, the residuals of trends
# fitted by least squares, an indicator.
d$logz <- log(d$z)
lin <- lm(logz ~ x + y, d)
d$loglin <- residuals(lin)
quad <- lm(z ~ x + y + I(x^2) + I(x * y) + I(y^2), d)
d$zquad <- residuals(quad)
d$ind <- as.numeric(d$z < 3)

options(digits = 17)
cases <- list(
  list(name = "sph_global", var = "z", model = vgm(10, "Sph", 80, 2)),
  list(name = "exp_anis_global", var = "z", model = vgm(12, "Exp", 30, 1, anis = c(30, 0.5))),
  list(name = "sph_nmax10", var = "z", model = vgm(10, "Sph", 80, 2), nmax = 10),
  list(name = "sph_maxdist60", var = "z", model = vgm(10, "Sph", 80, 2), maxdist = 60),
  list(name = "sph_nmax8_maxdist60", var = "z", model = vgm(10, "Sph", 80, 2), nmax = 8, maxdist = 60),
  list(name = "gau_nmax12", var = "z", model = vgm(10, "Gau", 40, 1), nmax = 12),
  list(name = "lin_global", var = "z", model = vgm(0.2, "Lin", 0, 1)),
  list(name = "log_sph_global", var = "logz", model = vgm(0.1, "Sph", 70, 0.01)),
  list(name = "log_linear_sph_global", var = "loglin", model = vgm(0.08, "Sph", 60, 0.01)),
  list(name = "quadratic_exp_global", var = "zquad", model = vgm(6, "Exp", 25, 1)),
  list(name = "indicator3_sph_nmax16", var = "ind", model = vgm(0.2, "Sph", 60, 0.05), nmax = 16),
  list(name = "nested_sph_exp_global", var = "z", model = vgm(1, "Exp", 300, add.to = vgm(0.5, "Sph", 100, nugget = 0.1)))
)
rows <- character()
summary_rows <- character()
for (c in cases) {
  nmax <- if (is.null(c$nmax)) Inf else c$nmax
  maxdist <- if (is.null(c$maxdist)) Inf else c$maxdist
  cv <- krige.cv(as.formula(paste(c$var, "~ 1")), ~x + y, d, c$model, nmax = nmax, maxdist = maxdist, verbose = FALSE)
  stopifnot(!anyNA(cv$var1.pred), !anyNA(cv$var1.var))
  rows <- c(rows, sprintf("%s,%d,%.17g,%.17g,%.17g,%.17g", c$name, d$line, cv$observed, cv$var1.pred, cv$var1.var, cv$zscore))
  summary_rows <- c(summary_rows, sprintf("%s,%.17g,%.17g,%.17g,%.17g,%.17g", c$name, mean(cv$residual), sqrt(mean(cv$residual^2)),
                                          mean(cv$zscore^2), mean(cv$zscore), cor(cv$observed, cv$var1.pred)))
}
writeLines(c("case,line,observed,predicted,variance,zscore", rows), file.path(folder, "cv_gstat.csv"))
writeLines(c("case,mean_error,rmse,mean_squared_zscore,mean_zscore,correlation", summary_rows),
           file.path(folder, "cv_gstat_summary.csv"))
terms <- c("1", "x", "y", "x^2", "x y", "y^2")
trend <- c(sprintf("log_linear,%s,%.17g", terms[1:3], coef(lin)), sprintf("quadratic,%s,%.17g", terms, coef(quad)))
writeLines(c("case,term,coefficient", trend), file.path(folder, "cv_trend.csv"))
