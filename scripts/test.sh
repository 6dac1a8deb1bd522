#!/usr/bin/env bash
# Runs every test: host unit tests (CTest), the win32 backend tests under Wine,
# the fuzz targets briefly, and the end-to-end installer tests under Wine + Xvfb.
# Every stage runs even when an earlier one failed; the exit status tells.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh || exit 1

jobs=$(nproc)
cmake --preset host >/dev/null && cmake --build --preset host -j "$jobs" || { echo "host build failed"; exit 1; }
cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$jobs" || { echo "win32 build failed"; exit 1; }

passed=0
failed=0
stage() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: ok"
  else
    failed=$((failed + 1))
    echo "=== $name: FAILED"
  fi
}

stage "host unit tests" ctest --test-dir build/host --output-on-failure -j "$jobs"
[ -x tests/win32/run.sh ] && stage "win32 backend tests (Wine)" tests/win32/run.sh
[ -x tests/fuzz/build_and_run.sh ] && stage "fuzz targets" tests/fuzz/build_and_run.sh
[ -x tests/e2e/run.sh ] && stage "end-to-end installer tests (Wine + Xvfb)" tests/e2e/run.sh

echo "stages: $passed passed, $failed failed"
[ "$failed" = 0 ]
