#!/usr/bin/env bash
# An installed kit (cmake --install of the optimised tool tree into a scratch prefix) packs both
# architectures with the programs installed beside the tool, wherever the prefix is.
set -eu
build=${KIT_BUILD_ROOT:?}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build/host" --prefix "$scratch/kit" >/dev/null
# Moved elsewhere after installing: the tool finds its programs relative to itself.
mv "$scratch/kit" "$scratch/moved"
tool="$scratch/moved/bin/mkinstall"
mkdir -p "$scratch/app"
echo x >"$scratch/app/setup.inf"
echo y >"$scratch/app/license.txt"
for arch in x86 x64; do
  case $arch in x86) stub="$build/win/bin/install.exe" ;; x64) stub="$build/win64/bin/install.exe" ;; esac
  "$tool" pack "$scratch/app" -o "$scratch/$arch.exe" --arch "$arch" -q
  first=$("$tool" info "$scratch/$arch.exe" | head -1)
  [ "$first" = "arch: $arch" ] || { echo "installed kit, $arch: $first"; exit 1; }
  head -c "$(stat -c %s "$stub")" "$scratch/$arch.exe" | cmp -s - "$stub" ||
    { echo "installed kit, $arch: the package does not start with that architecture's stub"; exit 1; }
done
"$tool" --version
echo "installed kit packs x86 and x64"
