# shellcheck shell=bash
# A CUPS scheduler of the test's own, for printing end to end: its own configuration, spool,
# log and Unix socket under one directory, and a cups-pdf printer whose PDFs land there too.
# Nothing is installed and no system setting changes. cups-pdf reads its settings from a fixed
# path, so the scheduler runs in a private mount namespace in which that path shows our file;
# that needs root, as cups-pdf itself does. Source this file, then:
#   cups_can_run                      true when this machine allows it
#   cups_start DIR ACTIVATOR          starts the scheduler; sets CUPS_SERVER and CUPS_PDF_OUT
#                                     (DIR's parents must let the lp user pass)
#   cups_add_pdf_printer NAME         a cups-pdf queue, made the default destination
#   cups_wait_jobs NAME               waits (bounded) until the queue holds no unfinished job
#   cups_stop                         stops the scheduler and waits for it to end

cups_can_run() {
  [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/cupsd ] && [ -x /usr/lib/cups/backend/cups-pdf ] &&
    unshare -m --propagation private true 2>/dev/null
}

cups_start() {
  local dir=$1 activator=$2
  CUPS_DIR=$dir
  CUPS_PDF_OUT=$dir/pdf
  mkdir -p "$dir"/{etc,log,pdf,cache,state,spool,tmp,pdf-spool}
  # The filters run as lp: they need a way into the directory and a temporary directory.
  chmod 0755 "$dir"
  chgrp lp "$dir/spool" "$dir/tmp"
  chmod 0710 "$dir/spool"
  chmod 1770 "$dir/tmp"
  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
SystemGroup root
FileDevice No
CONF
  cat >"$dir/etc/cupsd.conf" <<CONF
LogLevel info
Listen $dir/sock
Browsing No
WebInterface No
IdleExitTimeout 0
ErrorPolicy abort-job
PreserveJobFiles Yes
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  # Label 2 puts the job number into every file name, so that no PDF replaces another.
  cat >"$dir/cups-pdf.conf" <<CONF
Out $CUPS_PDF_OUT
AnonDirName $CUPS_PDF_OUT
Spool $dir/pdf-spool
Label 2
TitlePref 1
Log $dir/log
LogType 3
CONF
  unshare -m --propagation private sh -c \
    "mount --bind '$dir/cups-pdf.conf' /etc/cups/cups-pdf.conf &&
     exec '$activator' '$dir/sock' '$dir/cupsd.pid' /usr/sbin/cupsd -l \
       -c '$dir/etc/cupsd.conf' -s '$dir/etc/cups-files.conf'" \
    >"$dir/log/cupsd.out" 2>&1
  CUPS_PID=$(cat "$dir/cupsd.pid")
  # Clients ask this scheduler only, with no lpoptions or client.conf of the machine or user.
  export CUPS_SERVER=$dir/sock
  export CUPS_SERVERROOT=$dir/etc
  export HOME=$dir
}

cups_add_pdf_printer() {
  local name=$1
  # lpadmin warns that drivers are deprecated; the warning is expected.
  lpadmin -p "$name" -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd -E 2>/dev/null
  lpadmin -d "$name"
}

# The question repeats every tenth of a second, at most 600 times.
cups_wait_jobs() {
  local name=$1
  cat >"$CUPS_DIR/wait-jobs.test" <<'TEST'
{
  NAME "no unfinished job"
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs not-completed
  ATTR keyword requested-attributes job-id
  STATUS successful-ok
  EXPECT !job-id REPEAT-NO-MATCH
  REPEAT-LIMIT 600
  DELAY "0,0.1"
}
TEST
  local socket
  socket=$(printf '%s' "$CUPS_SERVER" | sed 's|/|%2F|g')
  ipptool -t "ipp://$socket/printers/$name" "$CUPS_DIR/wait-jobs.test" | grep -q '\[PASS\]'
}

cups_stop() {
  [ -n "${CUPS_PID:-}" ] || return 0
  kill -TERM "$CUPS_PID" 2>/dev/null || true
  # The scheduler is not our child, so wait for its end through its process ID.
  timeout 30 tail -s 0.1 --pid="$CUPS_PID" -f /dev/null || true
  CUPS_PID=
}
