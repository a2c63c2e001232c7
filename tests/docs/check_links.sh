#!/bin/bash
# Every relative link of README.md and docs/*.md must name a file of the repository and, with a
# "#fragment", a heading of that file (as the usual Markdown renderers make anchors of headings).
# Usage: check_links.sh REPOSITORY_ROOT
set -euo pipefail
root=${1:?repository root}
cd "$root"

anchors() {  # the anchors of the headings of a Markdown file, one a line
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ +//' | tr '[:upper:]' '[:lower:]' |
    sed -E 's/[^[:alnum:] _-]//g; s/ /-/g'
}

failed=0
for page in README.md docs/*.md; do
  dir=$(dirname "$page")
  while IFS= read -r link; do
    case $link in http://* | https://* | mailto:*) continue ;; esac
    file=${link%%#*}
    fragment=
    [[ $link == *#* ]] && fragment=${link#*#}
    target=$page
    [[ -n $file ]] && target=$dir/$file
    if [[ ! -e $target ]]; then
      echo "$page: no such file: $link"
      failed=1
    elif [[ -n $fragment ]] && ! anchors "$target" | grep -qxF -- "$fragment"; then
      echo "$page: no heading for #$fragment in $target"
      failed=1
    fi
  done < <(grep -oE '\]\([^)[:space:]]+\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/')
done
exit $failed
