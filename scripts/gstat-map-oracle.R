# The variogram map of a sample file with R's gstat, as an independent check
# of kardelo-batch --map. Prints the CSV of kardelo-batch --map
# (dx,dy,pairs,semivariance) for the same cells, in the same order, with the
# semivariance empty where a cell has no pairs:
#   Rscript scripts/gstat-map-oracle.R FILE CELL LAGS classical|cressie
# gstat's map (variogram(..., map = TRUE, cutoff = LAGS * CELL, width = CELL))
# has the same cells, -LAGS..LAGS each way, but puts a lag that lies exactly
# half a cell off a centre in the cell above it in x and below it in y,
# where Kardelo rounds halves away from zero: the two agree in every cell
# only on data without such lags.
suppressPackageStartupMessages({library(sp); library(gstat)})
args <- commandArgs(trailingOnly = TRUE)
file <- args[1]; cell <- as.numeric(args[2]); lags <- as.integer(args[3])
cressie <- args[4] == "cressie"
d <- read.table(file, sep = if (grepl("\\.csv$", file)) "," else "", col.names = c("x", "y", "z"))
coordinates(d) <- ~x + y
v <- variogram(z ~ 1, d, map = TRUE, cutoff = lags * cell, width = cell, cressie = cressie)
m <- as.data.frame(v$map)
m <- m[order(-m$dy, m$dx), ]
cat("dx,dy,pairs,semivariance\n")
gamma <- ifelse(m$np.var1 > 0, sprintf("%.17g", m$var1), "")
cat(sprintf("%.17g,%.17g,%d,%s\n", m$dx, m$dy, as.integer(m$np.var1), gamma), sep = "")
