#!/usr/bin/env bash
# Prints, after a failed ctest run, the output of each failed test again at the
# end of the log, where a reader of the run's tail finds it.
set -uo pipefail
tree=${1:?build tree}
failed="$tree/Testing/Temporary/LastTestsFailed.log"
log="$tree/Testing/Temporary/LastTest.log"
[ -f "$failed" ] && [ -f "$log" ] || exit 0
while IFS=: read -r _ name; do
  [ -n "$name" ] || continue
  echo "===== output of the failed test $name (its last 120 lines)"
  awk -v name="$name" '
    index($0, " Testing: " name) && substr($0, length($0) - length(name) + 1) == name { on = 1 }
    on { print }
    on && index($0, "\"" name "\" end time:") == 1 { on = 0 }' "$log" | tail -n 120
done <"$failed"
