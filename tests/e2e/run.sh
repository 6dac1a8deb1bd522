#!/usr/bin/env bash
# Runs every end-to-end test (tests/e2e/*_test.sh) one after another and prints the
# total. GUI tests share the machine's display numbers, so they never run in parallel.
set -u
here=$(cd "$(dirname "$0")" && pwd)
export E2E_RESULTS
E2E_RESULTS=$(mktemp)
trap 'rm -f "$E2E_RESULTS"' EXIT

for test in "$here"/*_test.sh; do
  name=$(basename "$test" .sh)
  echo "== $name"
  before=$(wc -l <"$E2E_RESULTS")
  bash "$test"
  # A test that died before counting counts as one failure.
  [ "$(wc -l <"$E2E_RESULTS")" -gt "$before" ] || echo "$name 0 1" >>"$E2E_RESULTS"
done

passed=$(awk '{p += $2} END {print p + 0}' "$E2E_RESULTS")
failed=$(awk '{f += $3} END {print f + 0}' "$E2E_RESULTS")
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
