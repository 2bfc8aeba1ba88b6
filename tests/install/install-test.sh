#!/usr/bin/env bash
# Installs the build into a staging prefix of its own and checks that a desktop finds what it needs
# there: the program, its desktop entry, its icon in the hicolor theme at every size, its AppStream
# metadata, its manual page and the copyright file and changelog Debian asks for, and nothing else; then
# runs the desktop-entry and AppStream validators on what was installed.
# Exit 77: a validator is not installed (the files were still checked).
set -euo pipefail

build=${1:?usage: install-test.sh BUILD-FOLDER BINDIR DATADIR MANDIR DESKTOP-ENTRY-FROM-BINDIR APP-ID}
bindir=${2:?} datadir=${3:?} mandir=${4:?} entry_from_bindir=${5:?} app_id=${6:?}
sizes=(16 22 24 32 48 64 128 256)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=$stage/prefix
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$stage/install.log" 2>&1 || { cat "$stage/install.log"; fail "cmake --install failed"; }

program=$prefix/$bindir/corvane
entry=$prefix/$datadir/applications/corvane.desktop
icons=$prefix/$datadir/icons/hicolor
metainfo=$prefix/$datadir/metainfo/$app_id.metainfo.xml
manual=$prefix/$mandir/man1/corvane.1.gz
docs=$prefix/$datadir/doc/corvane

expected=("$program" "$entry" "$icons/scalable/apps/corvane.svg" "$metainfo" "$manual" "$docs/copyright"
          "$docs/changelog.gz")
for size in "${sizes[@]}"; do expected+=("$icons/${size}x${size}/apps/corvane.png"); done

# Exactly these files, and nothing of the build's own (libraries, tools, tests) beside them.
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$stage/installed"
printf '%s\n' "${expected[@]#"$prefix/"}" | sort >"$stage/expected"
diff -u "$stage/expected" "$stage/installed" || fail "the installed files are not the expected ones"

[ -x "$program" ] || fail "$program is not executable"
# How the program tells that it runs installed: the entry, found from its own folder.
[ "$(cd "$(dirname "$program")" && realpath -m "$entry_from_bindir")" = "$(realpath "$entry")" ] \
  || fail "$entry_from_bindir from $(dirname "$program") is not the installed desktop entry"

# Each PNG is a PNG of its size: its IHDR width and height, big-endian, at bytes 16 to 23.
for size in "${sizes[@]}"; do
  png=$icons/${size}x${size}/apps/corvane.png
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  dims=$(od -An -j16 -N8 -tu1 "$png" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims, not ${size}x${size}"
done
grep -q '<svg' "$icons/scalable/apps/corvane.svg" || fail "the scalable icon is not an SVG"

# The entry starts the installed program by name and shows the installed icon; the metadata launches it.
grep -qx 'Exec=corvane' "$entry" || fail "the desktop entry does not start corvane"
grep -qx 'Icon=corvane' "$entry" || fail "the desktop entry does not name the icon corvane"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metadata's id is not $app_id"
grep -q '<launchable type="desktop-id">corvane.desktop</launchable>' "$metainfo" \
  || fail "the metadata does not launch corvane.desktop"

# The manual page and the changelog are gzip files that hold no time stamp (the same build, the same bytes).
for packed in "$manual" "$docs/changelog.gz"; do
  gzip -t "$packed" || fail "$packed is not a gzip file"
  [ "$(od -An -j4 -N4 -tu4 "$packed" | tr -d ' ')" = 0 ] || fail "$packed carries a time stamp"
done
zcat "$manual" | grep -q '^\.SH ENVIRONMENT' || fail "the manual page has no ENVIRONMENT section"
for name in CORVANE_LOG CORVANE_LOG_PRIVATE XDG_CONFIG_HOME com.corvane.Corvane.plist autostart/corvane.desktop; do
  zcat "$manual" | grep -qF "$name" || fail "the manual page does not name $name"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$docs/copyright" \
  || fail "the copyright file is not in the machine-readable format"

missing=()
if command -v desktop-file-validate >/dev/null; then
  # It prints its warnings and hints but exits 0 on them: any word from it fails the test.
  said=$(desktop-file-validate "$entry" 2>&1) || { echo "$said"; fail "desktop-file-validate rejects $entry"; }
  [ -z "$said" ] || { echo "$said"; fail "desktop-file-validate has remarks on $entry"; }
else
  missing+=(desktop-file-validate)
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
else
  missing+=(appstreamcli)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIP: the installed files are right but not validated; not installed: ${missing[*]} (scripts/setup installs desktop-file-utils and appstream)"
  exit 77
fi
echo "PASS: installed ${#expected[@]} files under a staging prefix; both validators accept them"
