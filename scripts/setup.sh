#!/usr/bin/env bash
# Installs what the build needs on Debian 12, fetches the bundled fonts and
# builds the project in release mode into build/. Safe to run again: every
# step is skipped when its result is already in place. Every step says what
# it does and, when it fails, what failed and what to check.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${SAKU_BUILD_DIR:-$ROOT/build}"

# Every tool that the build, the tests or a README command calls comes from
# one of these (or from an essential package of every Debian system); the
# test "setup_installs_every_tool" checks it.
APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev libgl-dev qt6-translations-l10n
  libsimdjson-dev libssl-dev libzip-dev zlib1g-dev libisal-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev
  libxlsxwriter-dev
  # the PostgreSQL data set: the client library, and the server the tests run
  postgresql libpq-dev
  libgtest-dev libgmock-dev
  poppler-utils zip unzip ca-certificates
  # the tests read the Excel files back with openpyxl
  python3-openpyxl
  desktop-file-utils
  # the format check of .ci/run
  clang-format
  # the Debian package (cpack -G DEB): "file" and dpkg-shlibdeps
  file dpkg-dev
)

say() { echo "[setup] $*"; }
fail() {
  echo "[setup] FAILED: $1" >&2
  shift
  for line in "$@"; do echo "[setup]   $line" >&2; done
  exit 1
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

say "Step 1/4: checking the system packages ..."
missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ "${#missing[@]}" -gt 0 ]; then
  say "Installing: ${missing[*]}"
  if [ -n "$SUDO" ] && ! command -v sudo >/dev/null 2>&1; then
    fail "These packages are missing and sudo is not available: ${missing[*]}" \
      "Run this script as root, or install them with apt-get first."
  fi
  log="$(mktemp)"
  if ! $SUDO apt-get update -qq >"$log" 2>&1; then
    sed 's/^/[setup]   apt: /' "$log" >&2
    fail "apt-get update could not read the package lists." \
      "Check the network connection and the sources in /etc/apt/sources.list(.d)."
  fi
  # On a fresh system this is several hundred packages from the Debian
  # mirror: minutes of download and unpacking, so the count is shown as it goes.
  total="$($SUDO apt-get install -s --no-install-recommends "${missing[@]}" 2>/dev/null | grep -c '^Inst ' || true)"
  say "apt installs ${total:-?} packages in all (with what they need); on a fresh system this takes several minutes ..."
  status=0
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" 2>&1 |
    tee "$log" | awk -v total="${total:-?}" '
      /^Get:/ { got++; if (got % 50 == 0) { printf "[setup]   downloaded %d of %s packages ...\n", got, total; fflush() } }
      /^Setting up / { set++; if (set % 50 == 0) { printf "[setup]   set up %d of %s packages ...\n", set, total; fflush() } }
    ' || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$log" | sed 's/^/[setup]   apt: /' >&2
    fail "apt-get could not install: ${missing[*]}" \
      "Check the network connection, the free disk space and that the system is Debian 12 (bookworm)."
  fi
  say "System packages installed."
  rm -f "$log"
else
  say "All system packages are installed."
fi

say "Step 2/4: fonts for the report PDF ..."
"$ROOT/scripts/fetch-fonts.sh" || fail "The bundled fonts are not in place (see the messages above)."

say "Step 3/4: configuring the build in $BUILD_DIR ..."
# The test command builds with every warning of our own code as an error
# (SAKU_WARNINGS_AS_ERRORS=1, set by scripts/test.sh); a compiler cache is
# used when one is installed.
WERROR="OFF"
if [ "${SAKU_WARNINGS_AS_ERRORS:-0}" = "1" ]; then WERROR="ON"; fi
config=(-DCMAKE_BUILD_TYPE=Release -DSAKU_DEVELOPER_WARNINGS="$WERROR")
if command -v ccache >/dev/null 2>&1; then config+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "${config[@]}" >/dev/null ||
    fail "CMake could not configure the build." "Its messages above name the missing piece (a library or a tool)."
elif [ "$WERROR" = "ON" ] && ! grep -q "^SAKU_DEVELOPER_WARNINGS:BOOL=ON\$" "$BUILD_DIR/CMakeCache.txt"; then
  # Only ever switched on: switching it off again would build everything anew
  # for nothing (run.sh after the tests).
  say "Switching warnings as errors on ..."
  cmake -S "$ROOT" -B "$BUILD_DIR" "${config[@]}" >/dev/null ||
    fail "CMake could not configure the build." "Its messages above name the missing piece (a library or a tool)."
else
  say "Already configured."
fi

say "Step 4/4: building (on a fresh 2-core machine this takes about half an hour) ..."
cmake --build "$BUILD_DIR" -j"$(nproc)" ||
  fail "The build failed." "The compiler's messages above name the file and line."
say "Done: the program and the tests are in $BUILD_DIR/bin."
