#!/usr/bin/env bash
# Runs every benchmark at full size; each prints its ratio against its baseline and its goal,
# and exits non-zero when the goal is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
bash scripts/build.sh "$top/build/release" release
status=0
while IFS= read -r -d '' b; do
  echo "== $b"
  "$b" || status=1
done < <(find build/release/bench -maxdepth 2 -type f -executable -name 'bench_*' -print0 | sort -z)
exit $status
