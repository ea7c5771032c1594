# gstat's reading of the model of coregionalization that kardelo-batch
# exports for the LMC survey (tests/core/data/lmc-survey.csv), for
# tests/app/BatchVariablesTest.cpp:
#   build/app/kardelo-batch tests/core/data/lmc-survey.csv --bin 100 --max 1400 \
#     --z Cd,Ni,Pb --model Sph+Sph --fit --export-model gstat --out DIR
#   Rscript scripts/gstat-lmc-batch-export.R DIR/model.R tests/app/data/lmc-batch-export-values.csv
# Needs R's gstat and sp (Debian: r-cran-gstat, r-cran-sp). Sources the
# exported code on the survey's points (it binds `g`) and writes gstat's
# variogramLine of every direct and cross model: id, dist, gamma.
suppressPackageStartupMessages({ library(sp); library(gstat) })
args <- commandArgs(trailingOnly = TRUE)
code <- args[1]
out <- args[2]
data <- read.csv("tests/core/data/lmc-survey.csv")
coordinates(data) <- ~ x + y
source(code)
stopifnot(length(g$model) == 6)
h <- c(1e-9, 50, 150, 300, 450, 700, 1000, 1500)
num <- function(x) sprintf("%.17g", x)
ids <- names(g$model)
values <- do.call(rbind, lapply(ids, function(id)
  data.frame(id = id, dist = h, gamma = num(variogramLine(g$model[[id]], dist_vector = h)$gamma))))
write.csv(values, out, row.names = FALSE, quote = FALSE)
