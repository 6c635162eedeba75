#!/usr/bin/env bash
# Runs every libFuzzer target in a folder for a fixed number of seconds each.
set -euo pipefail
dir=${1:?fuzzer folder}
seconds=${2:-5}
shopt -s nullglob
count=0
for f in "$dir"/*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds="$(dirname "$0")/../fuzz-seeds/$name"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "fuzzing $name for ${seconds}s"
  if ! "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "${args[@]}" >"$corpus.log" 2>&1; then
    tail -n 60 "$corpus.log"
    echo "fuzzer $name failed"
    exit 1
  fi
  rm -rf "$corpus" "$corpus.log"
  count=$((count + 1))
done
echo "$count fuzzers ran clean"
