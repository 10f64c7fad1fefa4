#!/usr/bin/env bash
# Usage: tools/attack-tests-against.sh COMMIT BUILD_DIR [SCRATCH_DIR]
#
# Runs today's tests of dudezadezctl run (tests/cli/tst_protected_run.cpp)
# against the dudezadezctl of an earlier COMMIT: the way to see that the
# attack cases fail on code that does not hold against them, and so that
# they test something. BUILD_DIR is a configured build of today's tree (its
# cli_hostile helper and 32-bit program are used as they are). The earlier
# program is built in a scratch worktree, SCRATCH_DIR (default: a new
# folder in /tmp), which is removed at the end. Prints each failing test,
# then the distinct cases (SCOPED_TRACE) that failed; the whole output of
# the tests is kept in BUILD_DIR/attack-tests-COMMIT.log. Run as root: the
# attacks are tried as root and as uid 65534.
set -euo pipefail

commit=${1:?usage: $0 COMMIT BUILD_DIR [SCRATCH_DIR]}
build=$(realpath "${2:?usage: $0 COMMIT BUILD_DIR [SCRATCH_DIR]}")
scratch=${3:-$(mktemp -d /tmp/attack-tests.XXXXXX)}
source_dir=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)

for needed in "$build/tests/cli_hostile" "$build/CMakeCache.txt"; do
    [[ -e $needed ]] || { echo "attack-tests-against: $needed is missing; build $build first" >&2; exit 1; }
done

rm -rf "$scratch"
git -C "$source_dir" worktree add --detach "$scratch" "$commit" >&2
cleanup() { git -C "$source_dir" worktree remove --force "$scratch" || true; }
trap cleanup EXIT

echo "attack-tests-against: building dudezadezctl of $commit in $scratch" >&2
cmake -S "$scratch" -B "$scratch/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$scratch/build" --target dudezadezctl -j2 >/dev/null
old_ctl="$scratch/build/dudezadezctl"

# Today's tests, compiled against the earlier program. The program built
# around a test bwrap path is today's: that case is not an attack.
program32=$(sed -n 's/^.*DUDEZADEZ_PROGRAM32=\\"\([^\\]*\)\\".*$/\1/p' \
    "$build/tests/CMakeFiles/cli_tst_protected_run.dir/flags.make" | head -n1)
tests="$scratch/attack_tests"
echo "attack-tests-against: compiling today's tests against $old_ctl" >&2
g++ -std=c++20 -O1 -I"$source_dir/tests/support" \
    -DDUDEZADEZCTL_BINARY="\"$old_ctl\"" \
    -DDUDEZADEZ_HOSTILE="\"$build/tests/cli_hostile\"" \
    -DDUDEZADEZCTL_TEST_BWRAP_BINARY="\"$build/tests/cli_dudezadezctl_test_bwrap\"" \
    -DDUDEZADEZ_TEST_BWRAP="\"$build/tests/test-bwrap/bwrap\"" \
    -DDUDEZADEZ_PROGRAM32="\"$program32\"" \
    "$source_dir/tests/cli/tst_protected_run.cpp" -o "$tests" -lgtest -lgtest_main -pthread

log="$build/attack-tests-$commit.log"
status=0
"$tests" >"$log" 2>&1 || status=$?
echo "== tests that fail on $commit (exit status $status)"
grep -E '^\[  FAILED  \] [A-Za-z]+\.[A-Za-z]+' "$log" | sed 's/ (.*//' | sort -u || true
echo "== cases that fail on $commit"
# Each failure is followed by its trace: "file:line: NAME as uid N".
grep -A1 '^Google Test trace:' "$log" | grep -v -e '^Google Test trace:' -e '^--$' | sed 's/^[^ ]*: //' | sort -u || true
echo "== tests that pass on $commit"
grep -E '^\[       OK \]' "$log" | sed 's/ (.*//' || true
