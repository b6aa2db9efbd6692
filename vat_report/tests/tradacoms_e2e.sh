#!/usr/bin/env bash
# The real taxtally on a TRADACOMS interchange: the file form appends the hand-written report
# (with today's date in its header), and the run leaves no work file behind.
#   tradacoms_e2e.sh TAXTALLY CASES_DIR
set -euo pipefail
taxtally=$(realpath "$1")
cases=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$cases/two_invoices.edi" in.edi

before=$(date +%d/%m/%y)
"$taxtally" /F report.txt in.edi
after=$(date +%d/%m/%y)

matched=no
for today in "$before" "$after"; do
  sed "s|Report Date 31/01/24|Report Date $today|" "$cases/two_invoices.report" > want
  if cmp -s want report.txt; then matched=yes; fi
done
if [ "$matched" != yes ]; then
  echo "report.txt differs from two_invoices.report:" >&2
  diff <(sed 's/\r//g' want) <(sed 's/\r//g' report.txt) >&2 || true
  exit 1
fi
rm want
listing=$(ls -A | tr '\n' ' ')
if [ "$listing" != "VAT.ERR in.edi report.txt " ]; then
  echo "unexpected files left: $listing" >&2
  exit 1
fi
if [ -s VAT.ERR ]; then
  echo "VAT.ERR is not empty:" >&2
  cat VAT.ERR >&2
  exit 1
fi
echo "taxtally appended the TRADACOMS report"
