# Writes the meuse survey (R package sp: 155 soil samples near the river
# Meuse) as the reader's test fixtures, in two forms users have:
#  - meuse_write_csv.csv: write.csv's own output: quoted names, a row-name
#    column, text columns (landuse, and the factors ffreq, soil, lime) and NA;
#  - meuse_zinc_id.tsv: x, y, zinc and an id, tab-separated, without names.
#   Rscript scripts/meuse-fixtures.R tests/core/data
suppressPackageStartupMessages(library(sp))
data(meuse)
out <- commandArgs(trailingOnly = TRUE)[1]
write.csv(meuse, file.path(out, "meuse_write_csv.csv"))
write.table(data.frame(meuse$x, meuse$y, meuse$zinc, seq_len(nrow(meuse))), file.path(out, "meuse_zinc_id.tsv"),
            sep = "\t", row.names = FALSE, col.names = FALSE)
