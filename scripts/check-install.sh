#!/usr/bin/env bash
# check-install.sh BUILD: installs the built tree BUILD into a temporary prefix, as a user would
# with `cmake --install`, and checks that the programs there run and the shared files are there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in idocharbor idocferry idocbarge taxtally msgcatalog kitbinder kitbinder_selfreg \
               sapsim; do
  if [ ! -x "$prefix/bin/$program" ]; then
    echo "check-install: $program is not installed in $prefix/bin" >&2
    exit 1
  fi
done
for file in schema/sqlite.sql schema/postgresql.sql samples/idoc/orders_r4.idoc \
            samples/audit/audit_messages.xml samples/vat/invoices.edi; do
  if [ ! -f "$prefix/share/ediconnect/$file" ]; then
    echo "check-install: share/ediconnect/$file is missing" >&2
    exit 1
  fi
done

# Run from the prefix alone: without arguments idocharbor prints its usage and ends with 1.
status=0
usage=$(cd "$prefix" && "$prefix/bin/idocharbor" 2>&1) || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'idocharbor -a <program ID>' <<<"$usage"; then
  echo "check-install: the installed idocharbor did not print its usage (status $status):" >&2
  echo "$usage" >&2
  exit 1
fi
echo "installed and ran from $prefix"
