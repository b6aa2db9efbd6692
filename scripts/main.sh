#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs the main job: each script in
# scripts/demo.d/ in name order, each showing one program at work on our sample data.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
bash scripts/build.sh "$top/build/release" release
export EDI_BIN="$top/build/release"
export EDI_TOP="$top"
shopt -s nullglob
for step in scripts/demo.d/*.sh; do
  bash "$step"
done
