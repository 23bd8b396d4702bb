#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
cd "${SAKU_BUILD_DIR:-$ROOT/build}"
echo "[test] Running the test suite ..."
if ! ctest --output-on-failure -j"$(nproc)" "$@"; then
  echo "[test] FAILED: some tests failed; their output is above." >&2
  exit 1
fi
echo "[test] All tests passed."
