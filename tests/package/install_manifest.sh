#!/usr/bin/env bash
# `cmake --install` into a DESTDIR lays down exactly the files of the table below, the programs
# executable and nothing else.
#
#   install_manifest.sh BUILD_DIR PREFIX SYSCONFDIR [desktop]
#     (the build's configured prefix and /etc; "desktop" where murvel_desktop was built)
set -euo pipefail
build="$1" prefix="$2" sysconfdir="$3" desktop="${4:-}"

# path                                             mode
expected="\
$prefix/bin/murvel                                 755
$prefix/bin/murvel_mcp                             755
$prefix/bin/murvel_server                          755
$prefix/lib/systemd/system/murvel-server.service   644
$prefix/lib/sysusers.d/murvel-server.conf          644
$prefix/lib/tmpfiles.d/murvel-server.conf          644
$prefix/share/bash-completion/completions/murvel   644
$prefix/share/doc/murvel-server/README.md.gz       644
$prefix/share/doc/murvel-server/changelog.gz       644
$prefix/share/doc/murvel-server/copyright          644
$prefix/share/doc/murvel/README.md.gz              644
$prefix/share/doc/murvel/changelog.gz              644
$prefix/share/doc/murvel/copyright                 644
$prefix/share/doc/murvel/examples/mcp-host.json    644
$prefix/share/man/man1/murvel.1.gz                 644
$prefix/share/man/man1/murvel_mcp.1.gz             644
$prefix/share/man/man8/murvel_server.8.gz          644
$sysconfdir/default/murvel-server                  644"
if [ "$desktop" = desktop ]; then
  expected+="
$prefix/bin/murvel_desktop                                           755
$prefix/share/applications/murvel-desktop.desktop                    644
$prefix/share/doc/murvel-desktop/README.md.gz                        644
$prefix/share/doc/murvel-desktop/changelog.gz                        644
$prefix/share/doc/murvel-desktop/copyright                           644
$prefix/share/icons/hicolor/scalable/apps/murvel-desktop.svg         644
$prefix/share/man/man1/murvel_desktop.1.gz                           644
$prefix/share/metainfo/murvel-desktop.metainfo.xml                   644"
fi

destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
DESTDIR="$destdir" cmake --install "$build" >/dev/null
actual=$(cd "$destdir" && find . \( -type f -o -type l \) -printf '/%P %m\n' | sort)
want=$(awk '{print $1, $2}' <<<"$expected" | sort)
if [ "$actual" != "$want" ]; then
  echo "FAIL: installed files differ from the table (< expected, > installed):" >&2
  diff <(echo "$want") <(echo "$actual") >&2 || true
  exit 1
fi
