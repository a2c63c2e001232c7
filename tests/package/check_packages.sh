#!/usr/bin/env bash
# Checks the Debian packages as a user gets them: each package unpacked into a throwaway root
# (dpkg-deb -x), its programs run from there on PATH, its manual pages rendered, its completion
# loaded into a plain bash, its unit checked by systemd; and as a distribution checks them: lintian,
# the hardening of the programs, the documentation folders, the maintainer scripts run into that
# root (DPKG_ROOT).
#
#   check_packages.sh DEB_DIR CHECK
#     CHECK: control | programs | mcp | man | completion | unit | lintian | hardening | docs | scripts
#            | desktop
# Exits 77 (skipped) where the check needs what the machine lacks (root, systemd's tools).
set -euo pipefail
debs="$1"
check="$2"

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
# `expect_eq WHAT EXPECTED ACTUAL`
expect_eq() { [ "$2" = "$3" ] || fail "$1: expected «$2», got «$3»"; }

client_deb=$(ls "$debs"/murvel_*.deb)
server_deb=$(ls "$debs"/murvel-server_*.deb)
# Built where Qt 6 is found.
desktop_deb=$(ls "$debs"/murvel-desktop_*.deb 2>/dev/null || true)
all_debs=("$debs"/*.deb)
version=$(dpkg-deb -f "$client_deb" Version)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
for deb in "${all_debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
# Nothing of the person running the test is read or written.
export HOME="$scratch/home" MURVEL_DATA_DIR="$scratch/data" TZ=UTC PATH="$root/usr/bin:$PATH"
mkdir -p "$HOME"

case "$check" in
control)
  expect_eq "server version" "$version" "$(dpkg-deb -f "$server_deb" Version)"
  # Depends comes from dpkg-shlibdeps: the distribution's libraries the programs link with.
  # libcurl4 is the one named by hand (loaded at run time), and only the clients load it.
  client_depends=$(dpkg-deb -f "$client_deb" Depends)
  server_depends=$(dpkg-deb -f "$server_deb" Depends)
  for lib in libcurl4 'libc6 \(>=' 'libicu[0-9]+ \(>=' 'libboost-json[0-9.]+ \(>=' 'libstdc\+\+6 \(>='; do
    grep -Eq "(^|, )$lib" <<<"$client_depends" || fail "murvel Depends lacks $lib: $client_depends"
  done
  for lib in 'libsqlite3-0 \(>=' 'libpq5 \(>=' 'libsodium[0-9]+ \(>=' 'libssl3 \(>=' 'libicu[0-9]+ \(>='; do
    grep -Eq "(^|, )$lib" <<<"$server_depends" || fail "murvel-server Depends lacks $lib: $server_depends"
  done
  grep -q libcurl <<<"$server_depends" && fail "murvel-server does not load libcurl: $server_depends"
  # postinst calls adduser where systemd-sysusers is missing.
  grep -Eq "(^|, )adduser(,|$)" <<<"$server_depends" || fail "murvel-server Depends lacks adduser: $server_depends"
  expect_eq "murvel Recommends" bash-completion "$(dpkg-deb -f "$client_deb" Recommends)"
  expect_eq "murvel-server Suggests" murvel "$(dpkg-deb -f "$server_deb" Suggests)"
  for deb in "${all_debs[@]}"; do
    [ -n "$(dpkg-deb -f "$deb" Homepage)" ] || fail "$(basename "$deb") has no Homepage"
  done
  # An admin's settings survive an upgrade only as a conffile.
  dpkg-deb --ctrl-tarfile "$server_deb" | tar -xO ./conffiles | grep -qx /etc/default/murvel-server ||
    fail "/etc/default/murvel-server is not a conffile"
  dpkg-deb -e "$server_deb" "$scratch/control"
  for script in postinst prerm postrm; do sh -n "$scratch/control/$script" || fail "$script does not parse"; done
  ;;
programs)
  # Every program on PATH, from the unpacked root, with the package's version.
  for program in murvel murvel_mcp murvel_server; do
    [ "$(command -v $program)" = "$root/usr/bin/$program" ] || fail "$program is not the unpacked one"
    expect_eq "$program --version" "$program $version" "$($program --version)"
  done
  help=$(murvel --help) || fail "murvel --help failed"
  grep -q "murvel tools" <<<"$help" || fail "murvel --help does not read as its help: $help"
  status=0; murvel_mcp --help >/dev/null 2>&1 || status=$?
  expect_eq "murvel_mcp with another argument" 2 "$status"
  ;;
mcp)
  # A host's first exchange, answered by the installed server.
  replies=$(printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"package-test","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' | murvel_mcp 2>"$scratch/stderr")
  expect_eq "reply lines" 2 "$(wc -l <<<"$replies")"
  first=$(sed -n 1p <<<"$replies")
  second=$(sed -n 2p <<<"$replies")
  grep -qF '"id":1,' <<<"$first" || fail "initialize reply: $first"
  grep -qF "\"serverInfo\":{\"name\":\"murvel\",\"title\":\"Murvel\",\"version\":\"$version\"}" <<<"$first" ||
    fail "initialize reply lacks the package version: $first"
  grep -qF '"id":2,' <<<"$second" || fail "tools/list reply: $second"
  for tool in add_task list_tasks send_task; do
    grep -qF "\"name\":\"$tool\"" <<<"$second" || fail "tools/list lacks $tool: $second"
  done
  grep -qF "started, data: $MURVEL_DATA_DIR/tasks.json" "$scratch/stderr" || fail "start-up line: $(cat "$scratch/stderr")"
  ;;
man)
  pages=(man1/murvel.1.gz man1/murvel_mcp.1.gz man8/murvel_server.8.gz)
  [ -n "$desktop_deb" ] && pages+=(man1/murvel_desktop.1.gz)
  for page in "${pages[@]}"; do
    file="$root/usr/share/man/$page"
    text=$(MANWIDTH=80 man --warnings -l -P cat "$file" 2>"$scratch/warnings") || fail "man -l $page failed"
    [ -s "$scratch/warnings" ] && fail "man -l $page warns: $(cat "$scratch/warnings")"
    name=$(basename "$page" .gz)   # murvel.1
    title="${name%.*}(${name##*.})"  # murvel(1), shown as MURVEL(1)
    grep -q "^${title^^} " <<<"$text" || fail "$page renders without its title: $(head -1 <<<"$text")"
    tail -1 <<<"$text" | grep -qF "Murvel $version" || fail "$page renders without the version: $(tail -1 <<<"$text")"
    grep -q "^SYNOPSIS" <<<"$text" || fail "$page has no synopsis"
  done
  ;;
completion)
  # A plain bash, without the bash-completion package, as a minimal system has.
  bash --norc --noprofile -s "$root/usr/share/bash-completion/completions/murvel" <<'SCRIPT' || fail "completion"
set -euo pipefail
source "$1"
complete -p murvel >/dev/null
# `complete_words WORD...`: what the completion offers for the last word (it may be empty).
complete_words() {
  COMP_WORDS=(murvel "$@")
  COMP_CWORD=${#@}
  COMPREPLY=()
  _murvel murvel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  echo "${COMPREPLY[*]}"
}
check() {
  local expected="$1"; shift
  local got; got=$(complete_words "$@")
  [ "$got" = "$expected" ] || { echo "FAIL: murvel $* <TAB>: expected «$expected», got «$got»" >&2; exit 1; }
}
#     offered                              for the words after "murvel"
check "add_task add_group"                 add_
check "--list"                             add_task --l
check "work personal"                      add_task --title x --list ""
check "personal"                           rename_group --group p
check "markdown json"                      export_tasks --format ""
check "login logout"                       lo
check "--version"                          --v
check ""                                   add_task --title ""
# A group added to the task file is offered at once.
murvel add_group --title Дача >/dev/null
groups=($(complete_words add_task --list ""))
[ "${#groups[@]}" = 3 ] && [ "${groups[*]:0:2}" = "work personal" ] ||
  { echo "FAIL: the new group is not offered: ${groups[*]}" >&2; exit 1; }
SCRIPT
  ;;
unit)
  if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is not installed: the unit is not checked"
    exit 0
  fi
  # The unit as installed, its program taken from the unpacked root; any warning is a fault.
  unit="$scratch/murvel-server.service"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$root/usr/lib/systemd/system/murvel-server.service" >"$unit"
  grep -q "^ExecStart=$root/usr/bin/murvel_server " "$unit" || fail "ExecStart does not run /usr/bin/murvel_server"
  systemd-analyze verify --man=no "$unit" 2>"$scratch/verify" || fail "systemd-analyze verify: $(cat "$scratch/verify")"
  [ -s "$scratch/verify" ] && fail "systemd-analyze verify warns: $(cat "$scratch/verify")"
  for setting in User=murvel-server StateDirectory=murvel-server NoNewPrivileges=yes ProtectSystem=strict \
      ProtectHome=yes PrivateTmp=yes PrivateDevices=yes EnvironmentFile=-/etc/default/murvel-server; do
    grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
  done
  ;;
desktop)
  [ -n "$desktop_deb" ] || skip "no murvel-desktop package (Qt 6 was not found)"
  expect_eq "desktop version" "$version" "$(dpkg-deb -f "$desktop_deb" Version)"
  desktop_depends=$(dpkg-deb -f "$desktop_deb" Depends)
  for lib in 'libqt6widgets6 \(>=' 'libqt6dbus6 \(>=' 'libicu[0-9]+ \(>=' 'libc6 \(>='; do
    grep -Eq "(^|, )$lib" <<<"$desktop_depends" || fail "murvel-desktop Depends lacks $lib: $desktop_depends"
  done
  expect_eq "murvel-desktop Recommends" murvel "$(dpkg-deb -f "$desktop_deb" Recommends)"
  desktop-file-validate "$root/usr/share/applications/murvel-desktop.desktop" || fail "desktop-file-validate"
  grep -qx "Exec=murvel_desktop" "$root/usr/share/applications/murvel-desktop.desktop" ||
    fail "the launcher does not start murvel_desktop from PATH"
  [ -x "$root/usr/bin/murvel_desktop" ] || fail "murvel_desktop is not installed"
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/murvel-desktop.svg" ] || fail "the icon is not installed"
  # The id is not a reverse domain name: the project owns no domain of its own.
  appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    "$root/usr/share/metainfo/murvel-desktop.metainfo.xml" || fail "appstreamcli validate"
  ;;
lintian)
  command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (scripts/setup installs it)"
  # Every error and warning fails, but for the tags listed here, each with why it does not apply
  # (none at present). Info tags left: ".comment" sections (the compiler's version string) and
  # no init.d script (the service runs under systemd only).
  suppressed=(
  )
  lintian --fail-on error,warning --suppress-tags "$(IFS=,; echo "${suppressed[*]}")" "${all_debs[@]}" ||
    fail "lintian"
  ;;
hardening)
  command -v hardening-check >/dev/null 2>&1 || fail "hardening-check is not installed (scripts/setup installs devscripts)"
  # What Debian 12's dpkg-buildflags gives with hardening=+all: PIE, stack protector, fortified
  # calls, RELRO and BIND_NOW. Control flow protection is not among them; stack clash
  # protection is reported as unknown, which does not fail.
  programs=("$root"/usr/bin/*)
  ((${#programs[@]} >= 3)) || fail "too few programs: ${programs[*]}"
  hardening-check --nocfprotection "${programs[@]}" || fail "a program lacks hardening"
  ;;
docs)
  for deb in "${all_debs[@]}"; do
    package=$(dpkg-deb -f "$deb" Package)
    doc="$root/usr/share/doc/$package"
    head -1 "$doc/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
      fail "$package: copyright is not machine-readable"
    grep -qx "License: Apache-2.0" "$doc/copyright" || fail "$package: copyright does not name the licence"
    # The newest entry of the changelog is the package's version.
    expect_eq "$package changelog" "murvel ($version) unstable; urgency=medium" "$(zcat "$doc/changelog.gz" | sed -n 1p)"
    zcat "$doc/README.md.gz" | sed -n 1p | grep -q "^# " || fail "$package: README.md.gz is not the README"
  done
  # The example host configuration starts the installed server.
  example="$root/usr/share/doc/murvel/examples/mcp-host.json"
  grep -q '"mcpServers"' "$example" || fail "the example has no mcpServers block"
  command=$(sed -n 's/^ *"command": "\(.*\)",$/\1/p' "$example")
  [ -x "$root$command" ] || fail "the example starts «$command», which the package does not hold"
  ;;
scripts)
  [ "$(id -u)" = 0 ] || skip "the maintainer scripts make a user and own a folder as root"
  command -v systemd-sysusers >/dev/null 2>&1 || skip "systemd-sysusers is not installed"
  dpkg-deb -e "$server_deb" "$scratch/control"
  # `run SCRIPT ARG...` as dpkg runs it, into the unpacked root.
  run() {
    DPKG_ROOT="$root" DPKG_MAINTSCRIPT_PACKAGE=murvel-server DPKG_MAINTSCRIPT_NAME="$1" \
      sh "$scratch/control/$1" "${@:2}" || fail "$* failed"
  }
  wants="$root/etc/systemd/system/multi-user.target.wants/murvel-server.service"
  mask="$root/etc/systemd/system/murvel-server.service"
  mkdir -p "$root/etc"
  run postinst configure
  # The service's user, its data folder made before the service first starts, the unit enabled.
  uid=$(awk -F: '$1 == "murvel-server" {print $3}' "$root/etc/passwd")
  [ -n "$uid" ] || fail "postinst made no user murvel-server"
  data="$root/var/lib/murvel-server"
  expect_eq "data folder" "directory $uid 750" "$(stat -c '%F %u %a' "$data")"
  expect_eq "enabled unit" /usr/lib/systemd/system/murvel-server.service "$(readlink "$wants")"
  echo kept >"$data/murvel.db"
  # Remove masks the unit whose settings file stays; purge forgets it; both keep the data.
  run prerm remove
  run postrm remove
  expect_eq "unit after remove" /dev/null "$(readlink "$mask")"
  run postrm purge
  [ -e "$wants" ] || [ -L "$mask" ] && fail "purge left the unit enabled or masked"
  expect_eq "data after purge" kept "$(cat "$data/murvel.db")"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
