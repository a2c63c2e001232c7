#!/usr/bin/env bash
# Screenshots of the real murvel_desktop under Xvfb with a 30-task list, in the light and the dark
# palette: the window, the add bar's preview (understood and refused), the tray menu and the file
# menu, into
# ARTIFACTS/{light,dark}-*.png. Skips (77) where Xvfb is not installed.
#
#   screenshots.sh MURVEL_DESKTOP ARTIFACTS
set -euo pipefail
program="$1" artifacts="$2"
here="$(cd "$(dirname "$0")" && pwd)"
command -v xvfb-run >/dev/null && command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
python3 "$here/seed_tasks.py" "$work/data" 30
for theme in light dark; do
  mkdir -p "$work/$theme/config/Murvel" "$work/$theme/runtime" "$work/$theme/shots"
  chmod 700 "$work/$theme/runtime"
  printf '[General]\ntheme=%s\n' "$theme" >"$work/$theme/config/Murvel/desktop.ini"
  MURVEL_DATA_DIR="$work/data" XDG_CONFIG_HOME="$work/$theme/config" XDG_STATE_HOME="$work/$theme/state" XDG_RUNTIME_DIR="$work/$theme/runtime" \
    MURVEL_DESKTOP_SCREENSHOT="$work/$theme/shots" QT_QPA_PLATFORM=xcb \
    timeout 60 xvfb-run -a -s "-screen 0 1280x900x24" "$program"
  for shot in window addbar addbar-refused tray menu; do
    png="$work/$theme/shots/$shot.png"
    [ -s "$png" ] || { echo "FAIL: no $shot.png in the $theme palette" >&2; exit 1; }
    cp "$png" "$artifacts/$theme-$shot.png"
  done
done
# The two palettes must differ: the dark window is darker on average.
if command -v convert >/dev/null; then
  light=$(convert "$artifacts/light-window.png" -colorspace Gray -format '%[fx:mean]' info:)
  dark=$(convert "$artifacts/dark-window.png" -colorspace Gray -format '%[fx:mean]' info:)
  awk -v l="$light" -v d="$dark" 'BEGIN { if (d + 0.2 > l) { print "FAIL: dark window not darker: " d " vs " l; exit 1 } }'
fi
echo "screenshots in $artifacts"
