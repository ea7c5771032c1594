#!/usr/bin/env bash
# Times whole kardelo-batch processes on seeded surveys with public tools
# (hyperfine, /usr/bin/time) and, where R's gstat is installed, gstat's
# variogram() on the same files and settings, and prints the figures.
#   bash scripts/bench-process.sh            the 32,767- and 1,000,000-point cases
#   bash scripts/bench-process.sh --large    also 10,000,000 points (a 300 MB file)
#   BEFORE=/path/to/old/kardelo-batch bash scripts/bench-process.sh [--large]
#       also runs an older build and this one in turn (old, new, old, new, ...)
#       and prints the median of each beside the other
# Data files are made once in build/bench-data/. Needs a build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
batch=build/app/kardelo-batch
data=build/bench-data
runs="${RUNS:-5}"
mkdir -p "$data"
[[ -x "$batch" ]] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine" >&2; exit 1; }

# make NAME N LAYOUT: N points in a 10,000 square, uniform or in 40 clusters.
make() {
  local file="$data/$1.txt"
  [[ -f "$file" ]] || python3 - "$file" "$2" "$3" <<'PY'
import random, sys
path, n, layout = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(20261213)
centres = [(rng.uniform(0, 10000), rng.uniform(0, 10000)) for _ in range(40)]
with open(path, "w") as f:
    for _ in range(n):
        if layout == "clustered":
            cx, cy = centres[rng.randrange(40)]
            x, y = rng.gauss(cx, 150), rng.gauss(cy, 150)
        else:
            x, y = rng.uniform(0, 10000), rng.uniform(0, 10000)
        f.write("%.3f\t%.3f\t%.4f\n" % (x, y, rng.gauss(100, 20)))
PY
  echo "$file"
}

# case NAME FILE BIN MAX
case_() {
  local name=$1 file=$2 bin=$3 max=$4
  local mb
  mb=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1e6 }')
  local json="$data/$name.json"
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json" \
    "$batch $file --bin $bin --max $max" >/dev/null 2>&1
  local median
  median=$(python3 -c "import json,statistics; r=json.load(open('$json'))['results'][0]; print('%.3f' % statistics.median(r['times']))")
  local rss
  rss=$( { /usr/bin/time -f "%M" "$batch" "$file" --bin "$bin" --max "$max" >/dev/null; } 2>&1 | tail -1)
  # Reading and setting up, nearly alone: a maximum of 1 bins almost no pair.
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$data/$name-read.json" \
    "$batch $file --bin 1 --max 1" >/dev/null 2>&1
  local read
  read=$(python3 -c "import json,statistics; r=json.load(open('$data/$name-read.json'))['results'][0]; print('%.3f' % statistics.median(r['times']))")
  local gstat="-"
  if [[ "$name" == *32767* ]] && Rscript -e 'quit(status = !requireNamespace("gstat", quietly = TRUE))' 2>/dev/null; then
    gstat=$(Rscript -e "suppressPackageStartupMessages({library(sp); library(gstat)})
      d <- read.table('$file', col.names = c('x', 'y', 'z')); coordinates(d) <- ~x + y
      b <- seq(0, $max, by = $bin); b <- b - b * .Machine\$double.eps
      t <- system.time(variogram(z ~ 1, d, boundaries = b[-1]))[['elapsed']]; cat(sprintf('%.3f', t))" 2>/dev/null || echo "-")
  fi
  local ratio="-"
  [[ "$gstat" != "-" ]] && ratio=$(awk -v g="$gstat" -v k="$median" 'BEGIN { printf "%.0fx", g / k }')
  printf "%-22s %8s MB  %9s s  %9s s  %9s KB  %9s s  %6s\n" "$name" "$mb" "$median" "$read" "$rss" "$gstat" "$ratio"
}

# compare NAME FILE BIN MAX: the older build and this one, run in turn.
compare() {
  local name=$1 file=$2 bin=$3 max=$4 old=() new=()
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e" -o "$data/time.txt" "$BEFORE" "$file" --bin "$bin" --max "$max" >/dev/null 2>&1
    old+=("$(tail -1 "$data/time.txt")")
    /usr/bin/time -f "%e" -o "$data/time.txt" "$batch" "$file" --bin "$bin" --max "$max" >/dev/null 2>&1
    new+=("$(tail -1 "$data/time.txt")")
  done
  python3 - "$name" "${old[*]}" "${new[*]}" <<'PY'
import statistics, sys
name, old, new = sys.argv[1], [float(v) for v in sys.argv[2].split()], [float(v) for v in sys.argv[3].split()]
a, b = statistics.median(old), statistics.median(new)
print("%-22s  before %8.3f s  after %8.3f s  %5.2fx" % (name, a, b, a / b))
PY
}

if [[ -n "${BEFORE:-}" ]]; then
  echo "before/after, medians of $runs whole runs each, alternating"
  compare uniform-32767 "$(make uniform-32767 32767 uniform)" 100 2000
  compare clustered-32767 "$(make clustered-32767 32767 clustered)" 100 2000
  compare uniform-1m "$(make uniform-1m 1000000 uniform)" 10 200
  # Reading alone, nearly: a maximum of 1 bins almost no pair.
  compare uniform-1m-read "$(make uniform-1m 1000000 uniform)" 1 1
  [[ "${1:-}" == "--large" ]] && compare uniform-10m "$(make uniform-10m 10000000 uniform)" 5 50
  echo
fi

printf "%-22s %11s  %11s  %11s  %12s  %11s  %6s\n" "case" "file" "process" "read+setup" "max RSS" "gstat" "ratio"
case_ uniform-32767 "$(make uniform-32767 32767 uniform)" 100 2000
case_ clustered-32767 "$(make clustered-32767 32767 clustered)" 100 2000
case_ uniform-1m "$(make uniform-1m 1000000 uniform)" 10 200
if [[ "${1:-}" == "--large" ]]; then
  case_ uniform-10m "$(make uniform-10m 10000000 uniform)" 5 50
fi
echo "gstat only on the 32,767-point surveys (it needs minutes and gigabytes beyond them)." >&2
echo "process: median of $runs whole runs (hyperfine); gstat: variogram() alone, R's start not counted" >&2
grep -o 'avx512[a-z]*\|avx2\|sse2' /proc/cpuinfo 2>/dev/null | sort -u | paste -sd' ' | sed 's/^/processor flags: /' >&2 || true
