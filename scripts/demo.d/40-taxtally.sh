#!/usr/bin/env bash
# taxtally: turns our sample invoice file (a TRADACOMS and an EDIFACT interchange) into a
# report file and shows it, then shows what the error log says about a bad command line.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$EDI_TOP/vat_report/samples/invoices.edi" "$work/"
cd "$work"
taxtally=$EDI_BIN/vat_report/taxtally

echo "== taxtally: VAT control reports"
echo '$ taxtally /F "report*.txt" invoices.edi'
"$taxtally" /F "report*.txt" invoices.edi
shopt -s nullglob
reports=(report*.txt)
if [ ${#reports[@]} -gt 0 ]; then
  echo "--- ${reports[0]} (lines end CR CR LF on disk; page breaks marked)"
  sed -e 's/\r//g' -e 's/\f/--- page break ---\n/g' "${reports[0]}"
else
  echo "(no report file written: taxtally found no interchange in invoices.edi that it can read yet)"
fi

echo '$ taxtally /F report.txt          # the input file is missing'
"$taxtally" /F report.txt
echo "--- VAT.ERR"
sed -e 's/\r$//' VAT.ERR
