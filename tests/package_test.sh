#!/usr/bin/env bash
# The Debian package: built by CPack from this build, checked by lintian
# (--pedantic: no error, no warning, hardened binaries), unpacked with dpkg-deb into a temporary root, and the demo
# run from the unpacked tree only.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log"
  exit 1
}
deb=$(ls "$tmp"/package/zefora_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends Recommends
if dpkg-deb -f "$deb" Depends | grep -q -- '-dev'; then
  echo "FAIL: the package depends on a development package"
  exit 1
fi

if command -v lintian >/dev/null; then
  # Pedantic, with the informational tags: no error, no warning, and every
  # binary linked hardened (bindnow, relro, pie). Every object is compiled
  # with _FORTIFY_SOURCE=2, but hardening-no-fortify-functions is only
  # lintian's guess from the symbols (a binary whose every memcpy has a size
  # the compiler cannot check calls no *_chk function), so it is shown, not
  # failed on.
  lintian --pedantic --display-info --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 || true
  cat "$tmp/lintian.log"
  if grep -qE '^[EW]: |: hardening-no-(bindnow|relro|pie)' "$tmp/lintian.log"; then
    echo "FAIL: lintian reports errors, warnings or binaries without hardening"
    exit 1
  fi
else
  echo "lintian is not installed (./test.sh installs it): not checked"
fi

dpkg-deb -x "$deb" "$tmp/root"
italian_help=$(env -u ZEFORA_LOCALEDIR LC_ALL=C.UTF-8 LANGUAGE=it "$tmp/root/usr/bin/zefora" --help)
if ! grep -q '^uso: zefora' <<<"$italian_help"; then
  echo "FAIL: the package's zefora does not find its Italian catalogue (usr/share/locale/it/LC_MESSAGES/zefora.mo)"
  exit 1
fi
"$here/run_demo.sh" "$tmp/root/usr/bin" "$tmp/demo"
echo "unpacked package runs the demo"
