#!/usr/bin/env bash
# The real taxtally around its reports: runs side by side, files of any name, a full disk, an
# interrupt, links, large totals, a read-only working directory and a byte-order mark. One case
# per run, each in a directory of its own; exits 77 when the machine cannot set a case up.
#   taxtally_e2e.sh TAXTALLY CASES_DIR CASE
set -euo pipefail
taxtally=$(realpath "$1")
cases=$(realpath "$2")
case_name=$3
script=$(realpath "$0")

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}
skip() {
  echo "SKIP ($case_name): $*" >&2
  exit 77
}

# The names in the working directory, sorted, on one line.
listing() { LC_ALL=C ls -A | tr '\n' ' '; }

# expect_report FILE GOLDEN [BEFORE]: FILE holds BEFORE (a file; nothing when not given) and
# then the golden report, whose header is dated 31/01/24 where the program puts today's date.
# A run across midnight may carry either date.
expect_report() {
  local file=$1 golden=$2 before=${3:-/dev/null} today
  for today in "$day_before" "$(date +%d/%m/%y)"; do
    { cat "$before"
      sed -e "s#^\(Report No ANA001 .* Report Date \)31/01/24#\1$today#" \
          -e "s#^\(Invoice Data Interchange - File Control Report *Date:  \)31/01/24#\1$today#" \
          "$golden"; } > "$scratch/want"
    if cmp -s "$scratch/want" "$file"; then return 0; fi
  done
  diff <(sed 's/\r//g' "$scratch/want") <(sed 's/\r//g' "$file") >&2 || true
  fail "$file is not $golden"
}

# await SECONDS COMMAND...: polls COMMAND every 20 ms until it succeeds; fails after SECONDS.
await() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "gave up waiting for: $*"
    sleep 0.02
  done
}

# tradacoms LETTER COUNT: an invoice interchange of COUNT invoices numbered LETTER0000001 on.
tradacoms() {
  awk -v p="$1" -v n="$2" -v q="'" 'BEGIN {
    printf "STX=ANA:1+5012345000004:SUPPLIER+5098765000002:BUYER+240131:093000+REF%s%s\n", p, q
    printf "MHD=1+INVFIL:9%s\nFIL=1+1+240131%s\n", q, q
    for (i = 1; i <= n; i++) {
      printf "IRF=%s%07d+240105%s\nTLR=1++++++++100+0++100%s\n", p, i, q, q
    }
    printf "VRS=1+S+17500+++100+0++100%s\nTOT=1+100+0++100%s\nEND=%d%s\n", q, q, n + 3, q
  }'
}

# Called first in a case: runs the case again in a private mount namespace, where it may mount
# what it likes (every mount vanishes with the namespace), and ends with its status. Returns 0
# inside the namespace, 1 when the machine allows none.
in_mount_namespace() {
  if [ "${E2E_NAMESPACE:-}" = 1 ]; then return 0; fi
  unshare --mount --propagation private true 2>/dev/null || return 1
  local status=0
  E2E_NAMESPACE=1 E2E_WORK=$work unshare --mount --propagation private \
    bash "$script" "$taxtally" "$cases" "$case_name" || status=$?
  exit $status
}

# Two runs on large TRADACOMS files in one working directory at once: each report lists its own
# invoices, all of them, and none of the other's.
case_concurrent_runs() {
  local n=40000
  tradacoms A $n > a.edi
  tradacoms B $n > b.edi
  "$taxtally" /F a.txt a.edi &
  local a=$!
  "$taxtally" /F b.txt b.edi &
  local b=$!
  wait $a || fail "the run on a.edi ended with status $?"
  wait $b || fail "the run on b.edi ended with status $?"
  local mine other
  for mine in A B; do
    other=$([ $mine = A ] && echo B || echo A)
    local report
    report=$(echo $mine | tr AB ab).txt
    [ "$(grep -c "^	$mine" "$report")" = $n ] || fail "$report does not list its $n invoices"
    ! grep -q "^	$other" "$report" || fail "$report lists invoices of the other run"
    grep -q "^FILE TOTALS : $n Invoices" "$report" || fail "$report does not count $n invoices"
  done
  [ "$(listing)" = "VAT.ERR a.edi a.txt b.edi b.txt " ] || fail "left behind: $(listing)"
  [ ! -s VAT.ERR ] || fail "VAT.ERR is not empty"
}

# Files of the user's named WORK.INV (the input, the report file, a hard link) stay intact.
case_work_inv_names() {
  mkdir input report link
  cp "$cases/tradacoms/two_invoices.edi" input/WORK.INV
  (cd input && "$taxtally" /F report.txt WORK.INV)
  cmp -s input/WORK.INV "$cases/tradacoms/two_invoices.edi" || fail "the input WORK.INV changed"
  expect_report input/report.txt "$cases/tradacoms/two_invoices.report"

  cp "$cases/tradacoms/two_invoices.edi" report/in.edi
  printf 'an earlier report\r\r\n' > report/earlier
  cp report/earlier report/WORK.INV
  (cd report && "$taxtally" /F WORK.INV in.edi)
  expect_report report/WORK.INV "$cases/tradacoms/two_invoices.report" report/earlier

  cp "$cases/tradacoms/two_invoices.edi" link/in.edi
  printf 'precious' > link/precious
  ln link/precious link/WORK.INV
  (cd link && "$taxtally" /F report.txt in.edi)
  [ "$(cat link/precious)" = precious ] || fail "the file hard-linked at WORK.INV changed"
  expect_report link/report.txt "$cases/tradacoms/two_invoices.report"
}

# A report file on a full file system keeps what it had, and the lost report is said on
# standard error. Without a mount namespace, a file-size limit makes the append fail instead.
case_full_disk() {
  local mounted=no
  if in_mount_namespace; then mounted=yes; fi
  cp "$cases/tradacoms/two_invoices.edi" in.edi
  # A whole page of earlier reports, so that any append needs a new page of the file system.
  { head -c 4094 /dev/zero | tr '\0' x; printf '\r\n'; } > "$scratch/earlier"
  mkdir full
  local why
  if [ $mounted = yes ]; then
    mount -t tmpfs -o size=64k tmpfs full || skip "cannot mount a small file system"
    cp "$scratch/earlier" full/report.txt
    dd if=/dev/zero of=full/filler bs=4096 2>/dev/null || true  # fills it to the last page
    why="No space left on device"
    "$taxtally" /F full/report.txt in.edi 2> stderr || fail "status $?"
  else
    cp "$scratch/earlier" full/report.txt
    why="File too large"
    (ulimit -f 4 && exec "$taxtally" /F full/report.txt in.edi) 2> stderr || fail "status $?"
  fi
  cmp -s full/report.txt "$scratch/earlier" || fail "the report file lost what it had"
  local said="taxtally: the report of interchange 1 of in.edi is lost: cannot append to"
  [ "$(cat stderr)" = "$said full/report.txt: $why" ] || fail "standard error: $(cat stderr)"
  [ "$(listing)" = "VAT.ERR full in.edi stderr " ] || fail "left behind: $(listing)"
}

# Ctrl-C a fraction of a second into a 100 MB run: the run dies by SIGINT and leaves no file.
case_interrupt() {
  { printf "STX=ANA:1+5012345000004+5098765000002+240131:093000+REF'\nMHD=1+INVFIL:9'\n"
    yes "IRF=A0000001+240105'TLR=1++++++++100+0++100'" | head -c 100000000 || true
    printf "\nTOT=1+100+0++100'\nEND=4'\n"; } > big.edi
  # Job control gives the background run the default SIGINT, as a terminal's Ctrl-C finds it.
  set -m
  "$taxtally" /F report.txt big.edi &
  local run=$!
  set +m
  # The segment file ("VAT" and six characters) is being written.
  segment_file_grows() { compgen -G 'VAT??????' > /dev/null && [ -s "$(compgen -G 'VAT??????')" ]; }
  await 60 segment_file_grows
  kill -INT $run
  local status=0
  wait $run || status=$?
  [ $status = 130 ] || fail "the run ended with status $status, not by SIGINT"
  [ "$(listing)" = "VAT.ERR big.edi " ] || fail "left behind: $(listing)"
}

# A report file that is a symbolic link to an empty file stays a link; the report goes to its
# target.
case_link_to_empty_report() {
  cp "$cases/tradacoms/two_invoices.edi" in.edi
  : > target.txt
  ln -s target.txt report.txt
  "$taxtally" /F report.txt in.edi
  [ -L report.txt ] && [ "$(readlink report.txt)" = target.txt ] || fail "the link was replaced"
  expect_report target.txt "$cases/tradacoms/two_invoices.report"
}

# Totals past the range of 64-bit ten-thousandths are printed whole.
case_large_totals() {
  local half=500000000000000
  {
    echo "UNB+UNOA:3+SENDER+RECIPIENT+240131:1200+BIG'"
    for i in 1 2; do
      echo "UNH+$i+INVOIC:D:96A:UN'BGM+380+INV$i+9'UNS+S'TAX+7+VAT+++:::20+S'"
      echo "MOA+125:$half'MOA+176:$half'UNT+6+$i'"
    done
    echo "UNH+3+TAXCON:D:96A:UN'TXS+VAT+S+20+1000000000000000+1000000000000000'UNT+3+3'UNZ+3+BIG'"
  } > in.edi
  "$taxtally" /F report.txt in.edi
  local sum=1000000000000000.00 line
  line=$(printf '%43s%2s%7s%7s%3s%s  %s  %s' "" S "" 20.000 "" $sum $sum 2000000000000000.00)
  grep -qxF "$line"$'\r\r' report.txt || fail "no total line of $sum; the report:
$(cat report.txt)"
  [ "$(grep -c "INV[12]  *S  *20.000   500000000000000.00  500000000000000.00  $sum" \
    report.txt)" = 2 ] || fail "the invoice lines do not show their total of $sum"
}

# In a working directory where VAT.ERR cannot be made, the line it would hold goes to standard
# error.
case_read_only_directory() {
  if [ "$(id -u)" = 0 ]; then
    in_mount_namespace || skip "root ignores permissions and no mount namespace can be made"
  fi
  mkdir ro
  if [ "$(id -u)" = 0 ]; then
    mount --bind ro ro && mount -o remount,bind,ro ro || skip "cannot make a read-only mount"
  else
    chmod a-w ro
  fi
  (cd ro && "$taxtally" /X) 2> stderr || fail "status $?"
  grep -q '^taxtally: cannot open VAT.ERR: ' stderr || fail "standard error: $(cat stderr)"
  grep -qE '^[0-9/]{8} [0-9:]{8} Invalid Command Line - /X$' stderr ||
    fail "standard error does not hold the log line: $(cat stderr)"
  [ -z "$(ls -A ro)" ] || fail "files appeared in the read-only directory"
}

# Files that begin with a UTF-8 byte-order mark give the reports of the same files without it.
case_byte_order_mark() {
  { printf '\xEF\xBB\xBF'; cat "$cases/edifact/invoices_then_taxcon.edi"; } > edifact.edi
  { printf '\xEF\xBB\xBF'; cat "$cases/tradacoms/two_invoices.edi"; } > tradacoms.edi
  "$taxtally" /F edifact.txt edifact.edi
  "$taxtally" /F tradacoms.txt tradacoms.edi
  expect_report edifact.txt "$cases/edifact/invoices_then_taxcon.report"
  expect_report tradacoms.txt "$cases/tradacoms/two_invoices.report"
}

declare -F "case_$case_name" > /dev/null || { echo "no case $case_name" >&2; exit 2; }
if [ "${E2E_NAMESPACE:-}" = 1 ]; then
  work=$E2E_WORK  # the parent made it and removes it
else
  work=$(mktemp -d)
  trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fi
scratch=$work/.scratch
mkdir -p "$scratch"
cd "$work"
mkdir -p case
cd case
day_before=$(date +%d/%m/%y)
"case_$case_name"
echo "ok: $case_name"
