# Fits models to a table of bins with R's gstat, as an independent check of
# Kardelo's fit. Input: the CSV of kardelo-batch (bin,pairs,mean_distance,
# semivariance). Prints model,method,nugget,psill,range,SSErr per fit.
#   Rscript scripts/gstat-fit-oracle.R bins.csv
suppressPackageStartupMessages(library(gstat))
args <- commandArgs(trailingOnly = TRUE)
bins <- read.csv(args[1])
bins <- bins[bins$pairs > 0, ]
v <- data.frame(np = as.numeric(bins$pairs), dist = bins$mean_distance, gamma = bins$semivariance,
                dir.hor = 0, dir.ver = 0, id = factor("var1"))
class(v) <- c("gstatVariogram", "data.frame")
start_sill <- mean(v$gamma[(nrow(v) %/% 2):nrow(v)])
start_range <- max(v$dist) / 2
options(digits = 17)
for (model in c("Sph", "Exp", "Gau")) {
  for (method in c(7, 6, 1)) {
    fit <- tryCatch(suppressWarnings(fit.variogram(v, vgm(start_sill, model, start_range, min(v$gamma)),
                                                   fit.method = method)),
                    error = function(e) { message(conditionMessage(e)); NULL })
    if (is.null(fit)) next
    cat(sprintf("%s,%d,%.17g,%.17g,%.17g,%.17g\n", model, method, fit$psill[1], fit$psill[2], fit$range[2],
                attr(fit, "SSErr")))
  }
}
