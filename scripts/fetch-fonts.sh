#!/usr/bin/env bash
# Copies Noto Sans JP (regular and bold) with its licence into assets/fonts/
# from the npm package, verifying every checksum. Does nothing when the files
# are already there and intact.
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

intact() {
  for entry in "${FILES[@]}"; do
    IFS='|' read -r _ name sum <<<"$entry"
    [ -f "$DEST/$name" ] || return 1
    echo "$sum  $DEST/$name" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done
}

if intact; then exit 0; fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$PACKAGE" >/dev/null)
tarball="$(ls "$work"/*.tgz)"
echo "$TARBALL_SHA256  $tarball" | sha256sum --quiet -c - || { echo "font package checksum mismatch" >&2; exit 1; }
tar -xzf "$tarball" -C "$work"
mkdir -p "$DEST"
for entry in "${FILES[@]}"; do
  IFS='|' read -r src name sum <<<"$entry"
  echo "$sum  $work/package/$src" | sha256sum --quiet -c - || { echo "checksum mismatch: $src" >&2; exit 1; }
  cp "$work/package/$src" "$DEST/$name.part"
  mv "$DEST/$name.part" "$DEST/$name"
done
echo "Fonts installed into $DEST"
