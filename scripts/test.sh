#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds the release and the sanitizer trees,
# and runs every test in both (the sanitizer tree also runs the fuzz targets briefly).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
bash scripts/check-format.sh

jobs=${EDI_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for kind in release sanitize; do
  dir="$top/build/$kind"
  echo "== $kind build"
  bash scripts/build.sh "$dir" "$kind"
  echo "== $kind tests"
  if ! ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600; then
    status=1
  fi
  if [ "$kind" = release ]; then
    echo "== a user's build: no tests, and an install of the release tree"
    bash scripts/check-user-build.sh "$dir" || status=1
  fi
done
exit $status
