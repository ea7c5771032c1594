#!/usr/bin/env Rscript
# The README's declustering figure: Walker Lake's 470 samples (gstat's
# data(walker), GPL: loaded here, written to a temporary file, never kept)
# against the mean of the 78,000-point exhaustive set (walker.exh).
# Usage: Rscript scripts/walker-declustering.R build/app/kardelo-batch
suppressPackageStartupMessages({ library(sp); library(gstat) })
args <- commandArgs(trailingOnly = TRUE)
batch <- if (length(args) > 0) args[1] else "build/app/kardelo-batch"
data(walker)
xy <- coordinates(walker)
file <- tempfile(fileext = ".csv")
write.csv(data.frame(x = xy[, 1], y = xy[, 2], v = walker$V), file, row.names = FALSE)
on.exit(unlink(file))

stats <- function(...) {
  out <- system2(batch, c(file, "--stats", ...), stdout = TRUE, stderr = FALSE)
  blocks <- split(out, cumsum(out == ""))
  block <- blocks[[length(blocks)]]
  block <- block[block != ""]
  rows <- read.csv(text = paste(block, collapse = "\n"))
  setNames(rows$value, rows$statistic)
}
naive <- stats()
cell <- stats("--declus", "auto", "--declus-sizes", "5,100,20")
polygon <- stats("--declus", "polygon")

# An independent check of the cell weights at the chosen size: GSLIB's rule
# by a direct loop in R.
size <- cell[["cell_size"]]
origins <- 5
w <- numeric(nrow(xy))
for (k in seq_len(origins) - 1) {
  cx <- floor((xy[, 1] - (min(xy[, 1]) - k * size / origins)) / size)
  cy <- floor((xy[, 2] - (min(xy[, 2]) - k * size / origins)) / size)
  key <- paste(cx, cy)
  wk <- 1 / as.vector(table(key)[key])
  w <- w + wk / sum(wk)
}
r_mean <- sum(w * walker$V) / sum(w)

cat(sprintf("samples: %d, exhaustive points: %d\n", nrow(walker), nrow(walker.exh)))
cat(sprintf("mean of the samples:                       %.1f (variance %.0f)\n", naive[["mean"]], naive[["variance"]]))
cat(sprintf("cell declustered (size %g, 5 origins):      %.1f (variance %.0f); R's own loop %.1f\n",
            size, cell[["declustered_mean"]], cell[["declustered_variance"]], r_mean))
cat(sprintf("polygonal (bounding rectangle):             %.1f (variance %.0f)\n",
            polygon[["declustered_mean"]], polygon[["declustered_variance"]]))
cat(sprintf("exhaustive mean:                            %.1f (variance %.0f)\n", mean(walker.exh$V), mean((walker.exh$V - mean(walker.exh$V))^2)))
