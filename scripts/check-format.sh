#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it, or when shellcheck
# finds a warning in a tracked shell script.
set -euo pipefail
cd "$(dirname "$0")/.."
# NUL-separated, so that a file name with blanks stays one argument.
git ls-files -z '*.cc' '*.h' | xargs -0 --no-run-if-empty clang-format --dry-run -Werror
git ls-files -z '*.sh' | xargs -0 --no-run-if-empty shellcheck -S warning
