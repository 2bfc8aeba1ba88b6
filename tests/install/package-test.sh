#!/usr/bin/env bash
# Builds the Debian package from the build with cpack, in a folder of its own, and checks that it holds
# exactly what `cmake --install` installs under /usr, and that its dependencies name what dpkg-shlibdeps
# computed for the program's libraries and the GVfs packages the app needs at run time; then has Debian's
# checker, lintian, look at it: any error or warning fails the test (its notes are shown).
# Exit 77: dpkg-deb or dpkg-shlibdeps (dpkg-dev) is not installed, or lintian is not (the rest was checked).
set -euo pipefail

build=${1:?usage: package-test.sh BUILD-FOLDER}
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup installs dpkg-dev)"; exit 77; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Packed as it is handed out (lintian rejects an uncompressed one); the program is stripped first, so
# even a sanitizer build's packs quickly.
cpack --config "$build/CPackConfig.cmake" -B "$out/package" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log"; fail "cpack failed"; }
debs=("$out"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { cat "$out/cpack.log"; fail "cpack made no single .deb"; }
deb=${debs[0]}

cmake --install "$build" --prefix "$out/root/usr" >"$out/install.log" 2>&1 \
  || { cat "$out/install.log"; fail "cmake --install failed"; }
(cd "$out/root" && find . -type f -o -type l | sed 's|^\./|/|' | sort) >"$out/installed"
# dpkg-deb lists "./usr/bin/corvane"; folders end in "/".
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | grep -v '/$' | sort >"$out/packaged"
diff -u "$out/installed" "$out/packaged" || fail "the package does not hold what the install does"

[ "$(dpkg-deb -f "$deb" Package)" = corvane ] || fail "the package is not named corvane"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in gvfs-backends gvfs-fuse libqt6core6 libsecret-1-0; do
  # A name in the list, with or without a version: "libqt6core6 (>= 6.4.0)".
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "the package does not depend on $needed"
done
[ -n "$(dpkg-deb -f "$deb" Homepage)" ] || fail "the package names no Homepage"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no Maintainer"

if ! command -v lintian >/dev/null; then
  echo "SKIP: the package holds what the install does, but lintian is not installed (scripts/setup --tests installs it)"
  exit 77
fi
# Every tag, however often it comes, with its explanation; notes (I:) and pedantic ones (P:) are shown
# but pass. lintian's own exit status is not trusted alone: the lines it prints are read too.
status=0
lintian --fail-on error,warning --no-tag-display-limit --display-info --info "$deb" >"$out/lintian.log" 2>&1 \
  || status=$?
cat "$out/lintian.log"
if [ "$status" != 0 ] || grep -q '^[EW]: ' "$out/lintian.log"; then
  fail "lintian reports errors or warnings on the package (exit status $status)"
fi
echo "PASS: $(wc -l <"$out/packaged") files, as the install has them; the dependencies are computed and named; lintian has no error or warning"
