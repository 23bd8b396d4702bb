#!/usr/bin/env bash
# Builds the program and its tests with the address and undefined-behaviour
# sanitizers in build-sanitize/ and runs the whole test suite there. A
# finding fails its test: undefined behaviour stops the program, and leaks
# count except the font library's caches (tests/sanitizer_leaks.supp). The
# set-up (scripts/setup.sh) must have run once. Slow: about 40 minutes of
# building and 12 of testing on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
dir="${SAKU_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAKU_SANITIZE=ON "${launcher[@]}"
cmake --build "$dir"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer_leaks.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$dir"
time ctest -j"$(nproc)" --output-on-failure "$@"
