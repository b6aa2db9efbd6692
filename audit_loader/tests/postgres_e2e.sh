#!/usr/bin/env bash
# postgres_e2e.sh TEST_BINARY...
# Runs the given test binaries against a PostgreSQL server of their own: a fresh cluster in a
# temporary directory, reachable only through a Unix socket in that directory (no TCP port),
# reached through the PostgreSQL ODBC driver with a private odbc.ini and odbcinst.ini. The server
# is stopped and the directory removed on every way out. PostgreSQL refuses to run as root, so
# under root the server runs as the "postgres" system user that the server package creates.
set -euo pipefail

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
"${as_server[@]}" "$pg_bin/pg_ctl" -D "$work/data" -w -t 60 -l "$work/sock/server.log" \
  -o "-k $work/sock -c listen_addresses= -p 5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null ||
  { cat "$work/sock/server.log" >&2; exit 1; }

PGPASSWORD=$password "$pg_bin/psql" -X -q -h "$work/sock" -p 5432 -U "$owner" -d postgres \
  -c 'CREATE DATABASE audit' >/dev/null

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
exit $status
