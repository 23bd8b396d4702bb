#!/usr/bin/env bash
# Copies Noto Sans JP (regular and bold) with its licence into assets/fonts/
# from the npm package, verifying every checksum. Does nothing when the files
# are already there and intact. Says what it does, and on failure what failed
# and what to check.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEST="$ROOT/assets/fonts"
PACKAGE="@expo-google-fonts/noto-sans-jp@0.4.3"
TARBALL_SHA256="563ee80509692e2b2f42ceae6a0b82afecb90daa1b3d025bcebdf3d9120f43a3"

# source path in the package | file name here | sha256
FILES=(
  "400Regular/NotoSansJP_400Regular.ttf|NotoSansJP-Regular.ttf|d930d5d52d15231c283089760f84584272ad5e37e14607ba0d19c798e7a9caec"
  "700Bold/NotoSansJP_700Bold.ttf|NotoSansJP-Bold.ttf|c5b7b9d6a6eb682b0d4e6bbb38509575fd2759a28f147daa74714d1359a7909e"
  "LICENSE_FONT|LICENSE_FONT|1c05c68c34f9708415aada51f17e1b0092d2cea709bf4a94cd38114f9e73d7d9"
)

say() { echo "[fonts] $*"; }
fail() {
  echo "[fonts] FAILED: $1" >&2
  shift
  for line in "$@"; do echo "[fonts]   $line" >&2; done
  exit 1
}

intact() {
  for entry in "${FILES[@]}"; do
    IFS='|' read -r _ name sum <<<"$entry"
    [ -f "$DEST/$name" ] || return 1
    echo "$sum  $DEST/$name" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done
}

if intact; then
  say "The fonts in $DEST are present and intact."
  exit 0
fi

command -v npm >/dev/null 2>&1 ||
  fail "npm is not installed, so the font package cannot be downloaded." \
    "Install it (apt-get install npm) or copy the three files by hand into $DEST."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
registry="$(npm config get registry 2>/dev/null || echo "the npm registry")"
say "Downloading $PACKAGE from $registry ..."
if ! (cd "$work" && npm pack --loglevel=error "$PACKAGE" >"$work/npm.out" 2>"$work/npm.err"); then
  sed 's/^/[fonts]   npm: /' "$work/npm.err" >&2
  fail "The font package could not be downloaded." \
    "Check the network connection and that $registry can be reached from this machine" \
    "(a proxy needs HTTPS_PROXY or 'npm config set proxy'; another registry 'npm config set registry')." \
    "Certificate errors mean the machine's CA certificates are missing or a proxy rewrites TLS:" \
    "install ca-certificates, or point npm at the proxy's certificate with 'npm config set cafile'."
fi
tarball="$(ls "$work"/*.tgz 2>/dev/null | head -n 1)"
[ -n "$tarball" ] || fail "npm reported success but left no package file." "Run 'npm pack $PACKAGE' by hand to see what it does."

say "Checking the package's checksum ..."
echo "$TARBALL_SHA256  $tarball" | sha256sum --quiet -c - >/dev/null 2>&1 ||
  fail "The downloaded package is not the expected one (checksum mismatch)." \
    "The registry or a proxy served a different file; check the registry setting ($registry)."
tar -xzf "$tarball" -C "$work" || fail "The package could not be unpacked." "Check the free disk space in $(dirname "$work")."

say "Installing the fonts into $DEST ..."
mkdir -p "$DEST" || fail "The folder $DEST could not be created." "Check the permissions of $(dirname "$DEST")."
for entry in "${FILES[@]}"; do
  IFS='|' read -r src name sum <<<"$entry"
  echo "$sum  $work/package/$src" | sha256sum --quiet -c - >/dev/null 2>&1 ||
    fail "The file $src in the package has an unexpected checksum." "The package version may have changed upstream."
  cp "$work/package/$src" "$DEST/$name.part" && mv "$DEST/$name.part" "$DEST/$name" ||
    fail "Could not write $DEST/$name." "Check the permissions and the free disk space there."
done
say "Fonts installed into $DEST."
