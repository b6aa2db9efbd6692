#!/usr/bin/env bash
# Prints reports end to end through a CUPS scheduler of our own with a cups-pdf printer, and
# checks that every non-empty report arrives as one PDF and that nothing arrives for an empty
# one. Usage: print_e2e.sh PROGRAM SOCKET_ACTIVATOR
# PROGRAM is taxtally built with the test reader that copies each interchange's segments into
# its report (envelope segments left out).
set -euo pipefail
program=$1
activator=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=private_cups.sh
source "$here/private_cups.sh"

if ! cups_can_run; then
  echo "SKIPPED: printing end to end needs root, cupsd, cups-pdf and a private mount namespace"
  exit 77
fi

# A short path: the scheduler's socket name must fit a Unix socket address.
work=$(mktemp -d /tmp/vatprint.XXXXXX)
chmod 0755 "$work"  # the filters run as lp and read the spool below it
cleanup() {
  cups_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- scheduler log" >&2
  tail -n 40 "$work/cups/log/error_log" >&2 || true
  exit 1
}

cups_start "$work/cups" "$activator"
mkdir "$work/run"
cd "$work/run"
printf '%s' \
  "STX=ANA:1+5000000000000:SUPPLIER+5000000000001:BUYER+240131:120000+REF1'" \
  "MHD=1+INVFIL:9'TYP=0700'END=2'" \
  "UNB+UNOA:2+SENDER+RECEIVER+240131:1200+EMPTY'UNZ+0+EMPTY'" \
  "UNB+UNOA:2+SENDER+RECEIVER+240131:1200+REF2'UNH+1+INVOIC:D:96A:UN'BGM+380+INV1'" \
  "UNZ+1+REF2'" >in.edi

# Without a printer the user is told, and nothing is printed.
"$program" /P in.edi </dev/null 2>stderr.txt
grep -qx 'TAXTALLY: error: "in.edi" was not printed: no printer is set up' stderr.txt ||
  fail "no message for a missing printer: $(cat stderr.txt)"

cups_add_pdf_printer VATPDF
"$program" /P in.edi </dev/null 2>stderr.txt
[ ! -s stderr.txt ] || fail "unexpected messages: $(cat stderr.txt)"
cups_wait_jobs VATPDF || fail "the jobs did not finish"

# Two non-empty reports: two PDFs, each from the document we sent.
mapfile -t pdfs < <(find "$CUPS_PDF_OUT" -name '*.pdf' | sort)
[ "${#pdfs[@]}" -eq 2 ] || fail "expected 2 PDFs, got ${#pdfs[@]}: ${pdfs[*]:-none}"
for pdf in "${pdfs[@]}"; do
  pdfinfo "$pdf" | grep -q '^Pages: *1$' || fail "$pdf is not a one-page PDF"
done
# The scheduler keeps the documents it received; their text is the reports' lines.
first=$(pdftotext -layout "$work/cups/spool/d00001-001" - | tr -s ' ')
second=$(pdftotext -layout "$work/cups/spool/d00002-001" - | tr -s ' ')
[ "$first" = $'MHD=1+INVFIL:9\'\nTYP=0700\'\n\f' ] || fail "first report reads: $first"
[ "$second" = $'UNH+1+INVOIC:D:96A:UN\'\nBGM+380+INV1\'\n\f' ] || fail "second report: $second"

# A scheduler that cannot be reached is reported, and the run still ends normally.
CUPS_SERVER=$work/no-such-socket "$program" /P in.edi </dev/null 2>stderr.txt
[ "$(grep -c 'was not printed: cannot reach the print server' stderr.txt)" -eq 2 ] ||
  fail "unreachable server not reported per report: $(cat stderr.txt)"
echo "printing end to end: 2 reports, 2 PDFs"
