#!/usr/bin/env bash
# The program as installed: installs the build under a staging prefix and runs the smoke test
# (tests/app/smoke.sh) on the installed corvane, so that it starts with nothing from the build tree
# beside it. Exit 77 as the smoke test's: this machine cannot run it.
set -euo pipefail

build=${1:?usage: installed-smoke.sh BUILD-FOLDER BINDIR}
bindir=${2:?}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/prefix" >"$stage/install.log" 2>&1 \
  || { cat "$stage/install.log"; echo "FAIL: cmake --install failed"; exit 1; }
status=0
"$(cd "$(dirname "$0")" && pwd)/../app/smoke.sh" "$stage/prefix/$bindir/corvane" || status=$?
exit "$status"
