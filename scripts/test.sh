#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Every warning of the project's own code fails the build here.
SAKU_WARNINGS_AS_ERRORS=1 "$ROOT/scripts/setup.sh"
cd "${SAKU_BUILD_DIR:-$ROOT/build}"
echo "[test] Running the test suite ..."
if ! ctest --output-on-failure -j"$(nproc)" "$@"; then
  echo "[test] FAILED: some tests failed; their output is above." >&2
  exit 1
fi
echo "[test] All tests passed."
