#!/usr/bin/env bash
# postgres_e2e.sh MSGCATALOG TEST_BINARY...
# Runs the given test binaries against a PostgreSQL server of their own: a fresh cluster in a
# temporary directory, reachable only through a Unix socket in that directory (no TCP port),
# reached through the PostgreSQL ODBC driver with a private odbc.ini and odbcinst.ini. Then it
# stops the server under a running MSGCATALOG and checks that the tables are as they were. The
# server is stopped and the directory removed on every way out. PostgreSQL refuses to run as
# root, so under root the server runs as the "postgres" system user that the server package
# creates.
set -euo pipefail
msgcatalog=$1
shift
schema="$(cd "$(dirname "$0")/.." && pwd)/schema/postgresql.sql"

pg_bin=$(find /usr/lib/postgresql -mindepth 2 -maxdepth 2 -name bin -type d 2>/dev/null |
  sort -V | tail -n 1)
if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
  echo "postgres_e2e: no PostgreSQL server found; install scripts/packages/audit.txt" >&2
  exit 1
fi

as_server=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id postgres >/dev/null 2>&1; then
    echo "postgres_e2e: running as root needs the postgres system user" >&2
    exit 1
  fi
  as_server=(runuser -u postgres --)
fi

work=$(mktemp -d /tmp/msgcatalog-pg.XXXXXX)
cleanup() {
  if [ -f "$work/data/postmaster.pid" ]; then
    "${as_server[@]}" "$pg_bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server's own directories belong to the server's user; the ODBC files, which hold the
# password, only to us.
mkdir -m 0700 "$work/data" "$work/odbc"
mkdir -m 0755 "$work/sock"
chmod 0755 "$work"
# The loader takes a password of at most 31 characters.
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$password" >"$work/data.pw"
if [ ${#as_server[@]} -gt 0 ]; then
  chown postgres "$work/data" "$work/sock" "$work/data.pw"
fi

owner=audit_owner
"${as_server[@]}" "$pg_bin/initdb" -D "$work/data" -U "$owner" --pwfile="$work/data.pw" \
  -A scram-sha-256 -E UTF8 --no-locale >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log" >&2; exit 1; }
rm -f "$work/data.pw"
start_server() {
  "${as_server[@]}" "$pg_bin/pg_ctl" -D "$work/data" -w -t 60 -l "$work/sock/server.log" \
    -o "-k $work/sock -c listen_addresses= -p 5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null ||
    { cat "$work/sock/server.log" >&2; exit 1; }
}
start_server

# psql on database DB, stopping at the first error; the password goes through the environment.
sql_on() {
  local db=$1
  shift
  PGPASSWORD=$password "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$work/sock" -p 5432 \
    -U "$owner" -d "$db" "$@"
}
sql_on postgres -c 'CREATE DATABASE audit' >/dev/null

driver=
for candidate in /usr/lib/*/odbc/psqlodbcw.so /usr/lib/odbc/psqlodbcw.so; do
  if [ -f "$candidate" ]; then driver=$candidate; break; fi
done
if [ -z "$driver" ]; then
  echo "postgres_e2e: the PostgreSQL ODBC driver (odbc-postgresql) is missing" >&2
  exit 1
fi
cat >"$work/odbc/odbcinst.ini" <<INI
[PostgreSQL Unicode]
Driver=$driver
INI
cat >"$work/odbc/odbc.ini" <<INI
[audit_pg]
Driver=PostgreSQL Unicode
Servername=$work/sock
Port=5432
Database=audit
Username=$owner
Password=$password
INI
chmod 0600 "$work/odbc/odbc.ini"

export ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini"
export EDI_TEST_DSN=audit_pg EDI_TEST_DSN_KIND=postgresql
export EDI_TEST_DSN_USER=$owner EDI_TEST_DSN_PASSWORD=$password
status=0
for binary in "$@"; do
  "$binary" || status=1
done

# A run whose server stops half-way, after it wrote its first source, component and messages
# and removed a stale message, leaves every table as it was.
fail() {
  echo "postgres_e2e: server stopped mid-run: $*" >&2
  exit 1
}
PGOPTIONS='-c client_min_messages=warning' sql_on audit -c 'DROP TABLE IF EXISTS "AuditMsg_tb", "AuditComponentID_tb", "AuditSourceID_tb"' \
  -f "$schema" >/dev/null
sql_on audit >/dev/null <<'SQL'
INSERT INTO "AuditSourceID_tb" VALUES (40, 'Old'), (41, 'Held');
INSERT INTO "AuditComponentID_tb" VALUES (40, 1, 'Old');
INSERT INTO "AuditMsg_tb" VALUES (40, 1, 1, 0, 0, 'old', 0, 0, 0), (40, 1, 999, 0, 0, 'stale', 0, 0, 0);
SQL
dump_tables() {
  sql_on audit -At -c 'SELECT * FROM "AuditSourceID_tb" ORDER BY 1' \
    -c 'SELECT * FROM "AuditComponentID_tb" ORDER BY 1, 2' \
    -c 'SELECT * FROM "AuditMsg_tb" ORDER BY 1, 2, 3'
}
before=$(dump_tables)
{
  printf '<AUDITMESSAGES><SOURCE><NAME>New</NAME><CODE>40</CODE>'
  printf '<COMPONENT><NAME>New</NAME><CODE>1</CODE>'
  for id in $(seq 1 500); do
    printf '<MESSAGE><ID>%d</ID><SEVERITY>1</SEVERITY><TYPE>2</TYPE><MESSAGETEXT>new</MESSAGETEXT>' "$id"
    printf '<SYSTEM>0</SYSTEM><WRITETOAUDIT>1</WRITETOAUDIT><WRITETOEVENT>0</WRITETOEVENT></MESSAGE>'
  done
  printf '</COMPONENT></SOURCE><SOURCE><NAME>Held</NAME><CODE>41</CODE></SOURCE></AUDITMESSAGES>\n'
} >"$work/defs.xml"

# Another session holds source 41's row, so the run waits there with the rest written.
# Its input is a FIFO that only this script writes to, until the end (a coprocess would not do:
# bash forgets its process and descriptors once it ends). The session's open of the FIFO waits
# for this script's, which does not wait, being read-write.
mkfifo "$work/holder.in"
sql_on audit <"$work/holder.in" >/dev/null &
holder_pid=$!
exec {holder_in}<>"$work/holder.in"
echo 'BEGIN; SELECT 1 FROM "AuditSourceID_tb" WHERE "SourceID" = 41 FOR UPDATE;' >&"$holder_in"
waiting_for() {
  sql_on audit -At -c "SELECT count(*) FROM pg_stat_activity WHERE $1"
}
for _ in $(seq 1 300); do
  [ "$(waiting_for "state = 'idle in transaction'")" = 1 ] && break
  sleep 0.1
done
[ "$(waiting_for "state = 'idle in transaction'")" = 1 ] || fail "the holding session did not start"
"$msgcatalog" -s "$work/defs.xml" audit_pg 2>"$work/run.err" &
run=$!
for _ in $(seq 1 300); do
  [ "$(waiting_for "wait_event_type = 'Lock'")" = 1 ] && break
  sleep 0.1
done
[ "$(waiting_for "wait_event_type = 'Lock'")" = 1 ] || fail "the run never reached the held row"
"${as_server[@]}" "$pg_bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null
wait "$run" || fail "msgcatalog ended with status $?"
exec {holder_in}>&-
wait "$holder_pid" 2>/dev/null || true
expected='Msgwright: error: Error writing to the database (AuditSourceID_tb).
Msgwright: warning: Message loading failed.'
[ "$(cat "$work/run.err")" = "$expected" ] || fail "unexpected boxes: $(cat "$work/run.err")"
start_server
[ "$(dump_tables)" = "$before" ] || fail "the tables changed: $(dump_tables)"
echo "postgres_e2e: a run whose server stopped half-way left the tables as they were"
exit $status
