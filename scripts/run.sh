#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
# The window needs a desktop session (X11 or Wayland); without one Qt stops
# with a message about reinstalling, which does not say what is missing.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "[run] FAILED: no desktop session to show the window in (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "[run]   Start it from a desktop session, or set QT_QPA_PLATFORM=offscreen to run it without a screen" >&2
  echo "[run]   (for a quick check; nothing is shown). The build itself is done: ${SAKU_BUILD_DIR:-$ROOT/build}/bin." >&2
  exit 1
fi
exec "${SAKU_BUILD_DIR:-$ROOT/build}/bin/tarvo_saku_manager" "$@"
