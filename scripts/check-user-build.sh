#!/usr/bin/env bash
# check-user-build.sh BUILD: what a user who builds and installs the conventional way gets.
# A clean configure without the tests must need nothing of theirs (GoogleTest is hidden from it);
# the built tree BUILD, installed into a temporary prefix with `cmake --install`, must give
# programs that run and the shared files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! cmake -S "$top" -B "$scratch/configure" -G Ninja -DBUILD_TESTING=OFF \
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/configure.log" 2>&1; then
  echo "check-user-build: configuring without the tests failed:" >&2
  cat "$scratch/configure.log" >&2
  exit 1
fi
echo "configured without the tests"

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for program in idocharbor idocferry idocbarge taxtally msgcatalog kitbinder kitbinder_selfreg \
               sapsim; do
  if [ ! -x "$prefix/bin/$program" ]; then
    echo "check-user-build: $program is not installed in $prefix/bin" >&2
    exit 1
  fi
done
for file in schema/sqlite.sql schema/postgresql.sql samples/idoc/orders_r4.idoc \
            samples/audit/audit_messages.xml samples/vat/invoices.edi; do
  if [ ! -f "$prefix/share/ediconnect/$file" ]; then
    echo "check-user-build: share/ediconnect/$file is missing" >&2
    exit 1
  fi
done

# Run from the prefix alone: without arguments idocharbor prints its usage and ends with 1. It
# gets 60 seconds; one that hangs fails the check (status 124) instead of stopping the run.
status=0
usage=$(cd "$prefix" && timeout 60 "$prefix/bin/idocharbor" </dev/null 2>&1) || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'idocharbor -a <program ID>' <<<"$usage"; then
  echo "check-user-build: the installed idocharbor did not print its usage (status $status):" >&2
  echo "$usage" >&2
  exit 1
fi
echo "installed and ran from $prefix"
