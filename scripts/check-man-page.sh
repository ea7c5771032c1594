#!/bin/sh
# Renders a man page as man does, with every warning of groff on, and fails
# when groff says anything: a warning is a line that reads wrongly in man.
#   check-man-page.sh GROFF PAGE
set -u
groff=$1
page=$2
[ -r "$page" ] || { echo "cannot read $page" >&2; exit 1; }
warnings=$("$groff" -ww -man -Tutf8 "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings" >&2
  exit 1
fi
