#!/usr/bin/env bash
# The launcher, the AppStream metainfo and the manual page of the desktop companion are valid.
# Skips (77) where the validators are not installed.
#
#   validate_desktop_files.sh PACKAGING_DESKTOP_DIR
set -euo pipefail
dir="$1"
for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
desktop-file-validate "$dir/murvel-desktop.desktop"
# The project owns no domain name, so the component id cannot be reverse-DNS; that one check is
# reported but does not fail.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$dir/murvel-desktop.metainfo.xml"
# The icon is an SVG document, and the manual page (beside the others) renders without warnings.
grep -q '<svg' "$dir/murvel-desktop.svg"
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$dir/../man/murvel_desktop.1" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || { echo "FAIL: manual page warnings:" >&2; echo "$warnings" >&2; exit 1; }
echo "desktop files valid"
