#!/usr/bin/env bash
# build.sh DIR [release|sanitize]: configures (once) and builds one tree, warnings as errors.
# release: an optimised Release build with g++, as users build it; sanitize: clang with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
kind=${2:-release}
jobs=${EDI_JOBS:-$(nproc)}
case "$kind" in
  release)
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEDI_WERROR=ON >/dev/null ;;
  sanitize)
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DEDI_SANITIZE=ON -DEDI_FUZZ=ON -DEDI_BENCH=OFF -DEDI_WERROR=ON >/dev/null ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake --build "$dir" -j "$jobs"
