#!/usr/bin/env bash
# `cmake --install` gives a tree that runs the demo with no build folder:
# the tree is installed, moved elsewhere, checked to hold no path of the
# build in its programs' and components' constant data, and the demo runs
# from it (with the build folder hidden, where a mount namespace may be made). Its secret files are readable by their owner only.
#
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/first" >/dev/null
mv "$tmp/first" "$tmp/moved"
tree=$tmp/moved

for f in "$tree"/bin/* "$tree"/lib/zefora/components/*; do
  if objcopy -O binary --only-section=.rodata "$f" "$tmp/rodata" 2>/dev/null && grep -qF "$build" "$tmp/rodata"; then
    echo "FAIL: $f holds the build folder's path $build"
    exit 1
  fi
done
for expected in share/zefora/procedure/FIL_CER.XML share/zefora/samples/CU-ANA share/zefora/reference/Riferimento.sqlite \
    share/doc/zefora/README.md share/man/man1/zefora.1.gz \
    share/locale/it/LC_MESSAGES/zefora.mo; do
  [ -f "$tree/$expected" ] || { echo "FAIL: the installed tree has no $expected"; exit 1; }
done
# The moved tree finds its Italian catalogue from the programs' folder.
italian_help=$(env -u ZEFORA_LOCALEDIR LC_ALL=C.UTF-8 LANGUAGE=it "$tree/bin/zefora" --help)
if ! grep -q '^uso: zefora' <<<"$italian_help"; then
  echo "FAIL: the installed zefora does not find its Italian catalogue"
  exit 1
fi
# Every program has its manual page and its bash completion.
for program in "$tree"/bin/*; do
  name=$(basename "$program")
  for expected in "share/man/man1/$name.1.gz" "share/bash-completion/completions/$name"; do
    [ -f "$tree/$expected" ] || { echo "FAIL: the installed tree has no $expected"; exit 1; }
  done
done
if [ -e "$tree/bin/zefora-build-layout.ini" ]; then
  echo "FAIL: the build's layout file was installed"
  exit 1
fi

# Where the system lets us (root), the demo runs with the build folder
# hidden under an empty file system, as on a machine that never built it.
if unshare -m true 2>/dev/null; then
  cp "$here/run_demo.sh" "$tmp/run_demo.sh"
  unshare -m bash -c 'mount -t tmpfs none "$1" && "$2" "$3" "$4"' hide "$build" "$tmp/run_demo.sh" "$tree/bin" "$tmp/demo"
  echo "the demo ran with the build folder hidden"
else
  "$here/run_demo.sh" "$tree/bin" "$tmp/demo"
fi

# The components were taken from the installed tree.
cmp "$tree"/lib/zefora/components/libzefora_recman.so.* \
  "$tmp/demo/drive_c/NARO-STD/ComponentiCondivisi/InteropDBSql_v2/Qex.Framework.Base.Serv_InteropDBSql_v2.dll"
mode=$(stat -c %a "$tmp/demo/registry.ini")
[ "$mode" = 600 ] || { echo "FAIL: registry.ini is $mode, not 600"; exit 1; }
echo "installed tree runs the demo"
