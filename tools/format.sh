#!/usr/bin/env bash
# Formats the project's C and C++ sources in place with the house style
# (.clang-format). With --check, changes nothing and fails when a file would
# change.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [[ ${1:-} == --check ]]; then
    clang-format --dry-run --Werror "${files[@]}"
else
    clang-format -i "${files[@]}"
fi
