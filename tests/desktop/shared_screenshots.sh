#!/usr/bin/env bash
# Screenshots of the shared side's window under Xvfb, against a real murvel_server: the inbox, a
# task's timeline and the sign-in dialog, into ARTIFACTS/shared-*.png. Skips (77) where Xvfb is
# not installed.
#
#   shared_screenshots.sh MURVEL_DESKTOP_TESTS ARTIFACTS
set -euo pipefail
tests="$1" artifacts="$2"
command -v xvfb-run >/dev/null && command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
mkdir -p "$artifacts"
rm -f "$artifacts"/shared-*.png
MURVEL_SCREENSHOT_DIR="$artifacts" QT_QPA_PLATFORM=xcb TZ=UTC XDG_RUNTIME_DIR="$runtime" \
  timeout 120 xvfb-run -a -s "-screen 0 1280x900x24" "$tests" --gtest_filter='SharedServiceTest.Window*'
for shot in inbox timeline signin; do
  [ -s "$artifacts/shared-$shot.png" ] || { echo "FAIL: no shared-$shot.png" >&2; exit 1; }
done
echo "screenshots in $artifacts"
