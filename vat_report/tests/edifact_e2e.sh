#!/usr/bin/env bash
# The real taxtally in its file form on a golden EDIFACT interchange file: the report file it
# writes must be the golden report, byte for byte, with today's date in the header.
# Usage: edifact_e2e.sh TAXTALLY GOLDEN_DIR
set -euo pipefail
taxtally=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
golden=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$golden/invoices_then_taxcon.edi" in.edi

# The golden report is dated 31/01/24; the program dates it today. A run across midnight
# retries once with the new date.
for _ in 1 2; do
  today=$(date +%d/%m/%y)
  rm -f report*.txt
  "$taxtally" /F "report*.txt" in.edi
  reports=(report*.txt)
  if [ ${#reports[@]} -ne 1 ] || [ ! -f "${reports[0]}" ]; then
    echo "expected one stamped report file, found: ${reports[*]}" >&2
    exit 1
  fi
  sed "s#^\(Invoice Data Interchange - File Control Report *Date:  \)31/01/24#\1$today#" \
    "$golden/invoices_then_taxcon.report" > want.txt
  if cmp -s want.txt "${reports[0]}"; then
    if [ -s VAT.ERR ]; then
      echo "VAT.ERR is not empty:" >&2
      cat VAT.ERR >&2
      exit 1
    fi
    echo "ok: ${reports[0]} matches the golden report"
    exit 0
  fi
  [ "$(date +%d/%m/%y)" != "$today" ] || break
done
echo "report differs from the golden report:" >&2
diff <(sed 's/\r//g' want.txt) <(sed 's/\r//g' "${reports[0]}") >&2 || true
exit 1
