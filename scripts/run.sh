#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
exec "${SAKU_BUILD_DIR:-$ROOT/build}/bin/tarvo_saku_manager" "$@"
