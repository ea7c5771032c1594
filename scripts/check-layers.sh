#!/usr/bin/env bash
# Checks that dependencies only point down:
#   app -> ui -> report -> draw -> core  (the window)
#   app -> report -> draw -> core        (the batch command)
# core/ sees no Qt; draw/ and report/ see no QtWidgets; nothing includes
# app/ but app/ and its tests. With a build folder (default build/), also
# checks that kardelo-batch links no Qt and its report module no QtWidgets.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
status=0

qt_include_dir=$(dirname "$(find /usr/include -path '*qt6/QtWidgets/QWidget' -print -quit 2>/dev/null || true)")
widget_headers=""
if [[ -d "$qt_include_dir" ]]; then
  widget_headers=$(ls "$qt_include_dir" | grep -E '^Q[A-Za-z]+$' | paste -sd'|')
fi

# complain FOLDER PATTERN WHY: every include line in FOLDER matching PATTERN is a fault.
complain() {
  local folder=$1 pattern=$2 why=$3 hits
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$folder" || true)
  if [[ -n "$hits" ]]; then
    echo "layering: $why" >&2
    echo "$hits" >&2
    status=1
  fi
}

complain core 'Q|draw/|report/|ui/|app/' "core/ must be standard C++ only"
complain draw 'report/|ui/|app/' "draw/ may include only core/ and draw/"
complain report 'ui/|app/' "report/ may include only core/, draw/ and report/"
complain ui 'app/' "nothing but app/ includes app/"
complain fuzz 'draw/|report/|ui/|app/' "the fuzzers see only the core"
if [[ -n "$widget_headers" ]]; then
  complain draw "$widget_headers|QtWidgets/" "draw/ must not use QtWidgets"
  complain report "$widget_headers|QtWidgets/" "report/ must not use QtWidgets"
fi
hits=$(grep -rlE '#include[[:space:]]*[<"](QPrinter|QPrinterInfo)' report | grep -v 'report/SystemPrinter' || true)
if [[ -n "$hits" ]]; then echo "layering: PrintSupport outside report/SystemPrinter: $hits" >&2; status=1; fi

if [[ -x "$build/app/kardelo-batch" ]] && ldd "$build/app/kardelo-batch" | grep -q 'libQt6'; then
  echo "layering: kardelo-batch links Qt (only its report module may)" >&2
  status=1
fi
if [[ -e "$build/app/kardelo-batch-report.so" ]] && ldd "$build/app/kardelo-batch-report.so" | grep -q 'libQt6Widgets'; then
  echo "layering: the batch report module loads QtWidgets" >&2
  status=1
fi
if [[ $status -eq 0 ]]; then echo "layering: dependencies only point down" >&2; fi
exit $status
