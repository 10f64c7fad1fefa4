#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, address and undefined-behaviour
# sanitizers) and runs each for SECONDS (default 5) on the committed corpus.
#
#   tests/fuzz/run.sh [SECONDS]
#
# Build folder: $FUZZ_BUILD_DIR, else build/fuzz in the project. Inputs the
# fuzzers find are kept there (corpus/<target>) for the next run; an input
# that fails a check is saved there as crashes/<target>-crash-... and the run
# fails. Compilers: $FUZZ_CC and $FUZZ_CXX, else clang and clang++.
set -euo pipefail

seconds=${1:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="${FUZZ_CC:-clang}" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" >/dev/null
cmake --build "$build" -j2 >/dev/null

# The files the harnesses write go to a folder in memory where there is one.
base=/tmp
[ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/dudezadez-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
for target in profile_read profile_write folder_list; do
  mkdir -p "$build/corpus/$target" "$build/crashes"
  echo "== fuzz_$target for ${seconds}s"
  if ! FUZZ_WORK_DIR="$work" "$build/fuzz_$target" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$target-" \
      "$build/corpus/$target" "$here/corpus/$target" 2>"$build/$target.log"; then
    status=1
    tail -n 60 "$build/$target.log"
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$build/$target.log" || true
done
exit $status
