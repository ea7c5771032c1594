#!/usr/bin/env bash
# Builds the Debian package of Kardelo into build-package/ and checks it with
# Debian's own tools: desktop-file-validate on the desktop entry, appstreamcli
# on the metainfo, lintian on the package (any error fails, and so does a
# warning not accepted in data/lintian-accepted.txt), and an install into a
# scratch root where kardelo-batch --version, a short batch run and a report
# from the installed example file must work.
#   bash scripts/package.sh            build and check
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
build=build-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DKARDELO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target kardelo kardelo-batch kardelo_batch_report_module kardelo_icons kardelo_man kardelo_changelog
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kardelo_*.deb)
echo "package: $deb"

echo "== desktop-file-validate"
desktop-file-validate data/org.kardelo.Kardelo.desktop
echo "== shared-mime-info"
xmllint --noout data/org.kardelo.Kardelo.mime.xml
echo "== appstreamcli validate"
appstreamcli validate --no-net "$build/data/org.kardelo.Kardelo.metainfo.xml"
echo "== lintian"
# Errors fail the check. A warning passes only when its tag is listed, with
# the reason, in data/lintian-accepted.txt.
accepted=data/lintian-accepted.txt
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || {
  printf '%s\n' "$report"
  echo "lintian found errors" >&2
  exit 1
}
printf '%s\n' "$report"
unaccepted=0
while read -r level _ tag _; do
  [[ "$level" == "W:" ]] || continue
  reason=$(awk -v tag="$tag" '$1 == tag && NF > 1 { $1 = ""; sub(/^ +/, ""); print; exit }' "$accepted")
  if [[ -n "$reason" ]]; then
    echo "accepted: $tag: $reason"
  else
    echo "lintian warning $tag is not accepted in $accepted: fix it, or list it there with the reason" >&2
    unaccepted=1
  fi
done <<<"$report"
while read -r tag _; do
  [[ -z "$tag" || "$tag" == \#* ]] && continue
  grep -q "^W: [^ ]* $tag\b" <<<"$report" || echo "note: $tag is accepted in $accepted but lintian no longer reports it"
done <"$accepted"
((unaccepted == 0)) || exit 1

echo "== install into a scratch root"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
examples="$root/usr/share/doc/kardelo/examples"
test -s "$examples/zinc_soil.txt" && test -s "$examples/copper_ore.csv"
# A project file is known by its name once the package's type is installed.
update-mime-database "$root/usr/share/mime"
grep -q "application/x-kardelo-project:\*\.kardelo" "$root/usr/share/mime/globs2"
"$root/usr/bin/kardelo-batch" --version
"$root/usr/bin/kardelo-batch" "$examples/zinc_soil.txt" --bin 50 --max 150 --direction 0,90
"$root/usr/bin/kardelo-batch" "$examples/zinc_soil.txt" --bin 50 --max 500 --model Spherical --report "$root/report.pdf" >/dev/null
test -s "$root/report.pdf"
echo "package checked: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version), depends: $(dpkg-deb -f "$deb" Depends)"
