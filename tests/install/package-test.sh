#!/usr/bin/env bash
# Builds the Debian package from the build with cpack, in a folder of its own, and checks that it holds
# exactly what `cmake --install` installs under /usr, and that its dependencies name what dpkg-shlibdeps
# computed for the program's libraries and the GVfs packages the app needs at run time.
# Exit 77: dpkg-deb or dpkg-shlibdeps (dpkg-dev) is not installed.
set -euo pipefail

build=${1:?usage: package-test.sh BUILD-FOLDER}
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup installs dpkg-dev)"; exit 77; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Uncompressed: the test reads the package's lists, and packing a sanitizer build takes a while.
cpack --config "$build/CPackConfig.cmake" -B "$out/package" -D CPACK_DEBIAN_COMPRESSION_TYPE=none \
  >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack failed"; }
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
echo "PASS: $(wc -l <"$out/packaged") files, as the install has them; the dependencies are computed and named"
