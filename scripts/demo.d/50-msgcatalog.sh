#!/usr/bin/env bash
# msgcatalog: loads our sample audit message definitions into a SQLite data source of its own.
# The data source lives in a temporary directory with its own odbc.ini and odbcinst.ini, named
# to unixODBC through ODBCSYSINI and ODBCINI; nothing is changed system-wide.
set -euo pipefail
: "${EDI_BIN:?}" "${EDI_TOP:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/odbcinst.ini" <<INI
[SQLite3]
Driver=libsqlite3odbc.so
INI
cat >"$work/odbc.ini" <<INI
[AuditDemo]
Driver=SQLite3
Database=$work/audit.db
NoCreat=1
INI
export ODBCSYSINI="$work" ODBCINI="$work/odbc.ini"

echo "== msgcatalog: creating the audit tables (audit_loader/schema/sqlite.sql)"
sqlite3 "$work/audit.db" <"$EDI_TOP/audit_loader/schema/sqlite.sql"

echo "== msgcatalog: loading audit_loader/samples/audit_messages.xml into data source AuditDemo"
"$EDI_BIN/audit_loader/msgcatalog" "$EDI_TOP/audit_loader/samples/audit_messages.xml" AuditDemo 2>&1

echo "== msgcatalog: the audit tables now hold"
for query in 'AuditSourceID_tb" ORDER BY 1' 'AuditComponentID_tb" ORDER BY 1, 2' \
  'AuditMsg_tb" ORDER BY 1, 2, 3'; do
  echo "-- ${query%%\"*}"
  sqlite3 -header -column "$work/audit.db" "SELECT * FROM \"$query"
done
