#!/usr/bin/env bash
# Builds the Debian package of Kardelo into build-package/ and checks it with
# Debian's own tools: desktop-file-validate on the desktop entry, appstreamcli
# on the metainfo, lintian on the package, and an install into a scratch root
# where kardelo-batch --version and a short batch run must work.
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
echo "== appstreamcli validate"
appstreamcli validate --no-net "$build/data/org.kardelo.Kardelo.metainfo.xml"
echo "== lintian"
# Errors fail the build; warnings are printed (see the README for those accepted).
lintian --fail-on error --tag-display-limit 0 "$deb" || { echo "lintian found errors" >&2; exit 1; }

echo "== install into a scratch root"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
"$root/usr/bin/kardelo-batch" --version
"$root/usr/bin/kardelo-batch" examples/zinc_soil.txt --bin 50 --max 150 --direction 0,90
"$root/usr/bin/kardelo-batch" examples/zinc_soil.txt --bin 50 --max 500 --model Spherical --report "$root/report.pdf" >/dev/null
test -s "$root/report.pdf"
echo "package checked: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version), depends: $(dpkg-deb -f "$deb" Depends)"
