#!/usr/bin/env bash
# Checks that every C++ source follows .clang-format; lists the files that
# do not. Reformat them with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
bad=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if [ "${#bad[@]}" -gt 0 ]; then
  echo "[format] These files differ from .clang-format (run clang-format -i on them):" >&2
  printf '[format]   %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "[format] All ${#files[@]} C++ files follow .clang-format."
