#!/bin/bash
# Records what kardelo-batch does over a broad table of argument lists:
# standard output, standard error, exit status and every file a run writes
# (a PDF as its pdftotext text, since its creation date changes; other
# binary files by checksum). Two records of the same program must be equal:
#
#   scripts/batch-behaviour.sh build/app/kardelo-batch /tmp/before
#   ... change the code, build ...
#   scripts/batch-behaviour.sh build/app/kardelo-batch /tmp/after
#   diff -r /tmp/before /tmp/after
#
# The runs take place in a fixed folder (by default
# /tmp/kardelo-batch-behaviour-work, emptied first) so that paths in
# messages are the same from one record to the next. Two people recording
# at once give each their own with BEHAVIOUR_WORK=/some/folder (the same
# folder for both records that are compared).
set -u
program=$(realpath "$1")
[ -x "$program" ] || { echo "no program at $1" >&2; exit 2; }
record=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=${BEHAVIOUR_WORK:-/tmp/kardelo-batch-behaviour-work}
rm -rf "$work" "$record"
mkdir -p "$work" "$record"
cd "$work" || exit 1

# The data the cases read.
cp "$source_dir/examples/zinc_soil.txt" zinc.txt
cp "$source_dir/examples/copper_ore.csv" copper.csv
cp "$source_dir/tests/app/data/half_cells.txt" half.txt
/usr/bin/python3 - <<'PY'
rows = [l.split() for l in open("zinc.txt")]
with open("table.csv", "w") as f:
    f.write("id,east,north,zinc,lead\n")
    for i, r in enumerate(rows):
        z = "-999" if i % 37 == 5 else r[2]
        lead = "" if i % 41 == 7 else str(float(r[2]) / 3)
        f.write(f"{i+1},{r[0]},{r[1]},{z},{lead}\n")
with open("semi.csv", "w") as f:
    f.write("x;y;v\n")
    for r in rows[:80]:
        f.write(";".join(v.replace(".", ",") for v in r) + "\n")
with open("geoeas.dat", "w") as f:
    f.write("Zinc survey\n4\nEasting\nNorthing\nZinc\nSample\n")
    for i, r in enumerate(rows[:120]):
        f.write(f"  {r[0]}  {r[1]}  {r[2]}  {i+1}\n")
with open("zero.txt", "w") as f:
    for r in rows[:50]:
        f.write(f"{r[0]} {r[1]} {0 if r is rows[3] else r[2]}\n")
with open("ambiguous.csv", "w") as f:
    f.write("x;y;v\n1;2;181,072\n3;4;1,022\n5;6;7,5\n")
with open("crlf.txt", "wb") as f:
    for r in rows[:60]:
        f.write((",".join(r) + "\r\n").encode())
with open("few.txt", "w") as f:
    f.write("0 0 1\n1 0 2\n")
with open("bad.txt", "w") as f:
    f.write("1 2 3\n4 five 6\n7 8 9\n")
PY
printf '' > empty.txt
mkdir -p out

n=0
run_case() {
  n=$((n + 1))
  local id
  id=$(printf '%03d' "$n")
  rm -rf out report.pdf graph.png graph.svg graph.pdf weights.csv
  mkdir -p out
  printf '%s\n' "$*" > "$record/$id.args"
  if [ -n "${STDIN_FILE:-}" ]; then
    "$program" "$@" < "$STDIN_FILE" > "$record/$id.out" 2> "$record/$id.err"
  else
    "$program" "$@" < /dev/null > "$record/$id.out" 2> "$record/$id.err"
  fi
  echo $? > "$record/$id.rc"
  # A PDF on standard output: its text only.
  if head -c 4 "$record/$id.out" | grep -q '%PDF'; then
    pdftotext "$record/$id.out" - > "$record/$id.out.txt" 2>&1; rm "$record/$id.out"
  elif head -c 4 "$record/$id.out" | grep -q 'PNG'; then
    md5sum < "$record/$id.out" > "$record/$id.out.md5"; rm "$record/$id.out"
  fi
  for f in out/* report.pdf graph.png graph.svg graph.pdf weights.csv saved.kardelo; do
    [ -e "$f" ] || continue
    local name=${f//\//_}
    case "$f" in
      *.pdf) pdftotext "$f" "$record/$id.file.$name.txt" 2>&1 ;;
      *.png) md5sum < "$f" > "$record/$id.file.$name.md5" ;;
      *) cp "$f" "$record/$id.file.$name" ;;
    esac
  done
  rm -f saved.kardelo
}

while IFS= read -r line; do
  [[ -z "$line" || "$line" == \#* ]] && continue
  STDIN_FILE=
  if [[ "$line" == "<"* ]]; then
    STDIN_FILE=${line%% *}; STDIN_FILE=${STDIN_FILE#<}; line=${line#* }
  fi
  if [[ "$line" == "!sh "* ]]; then
    eval "${line#!sh }"
    continue
  fi
  if [[ "$line" == "!keep "* ]]; then
    # Runs a case and keeps what it saved for the cases after it.
    line=${line#!keep }
    eval "set -- $line"
    "$program" "$@" > /dev/null 2>&1
    continue
  fi
  eval "set -- $line"
  run_case "$@"
done < "$source_dir/scripts/batch-behaviour-cases.txt"
echo "$n cases recorded in $record"
