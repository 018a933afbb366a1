#!/bin/sh
# Checks what a Windows user is given, all in the one folder: the programs
# in bin/, and at the top the licence, the README and the manual rendered
# as HTML from this source's page (its version, and the Windows part that
# matters most there). Given a build tree, checks what it installs (ctest);
# given a folder, what it holds (the release's .zip, unpacked, by
# packaging/check_packages.sh).
#
#   tests/windows/download.sh BUILD-TREE|FOLDER
set -eu
folder=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
failed=
work=
trap 'rm -rf "$work"' EXIT
if [ -f "$folder/CMakeCache.txt" ]; then
    work=$(mktemp -d)
    cmake --install "$folder" --prefix "$work" >/dev/null
    folder=$work
fi

fail() {
    echo "download: $1" >&2
    failed=yes
}

for program in febcheck febquick; do
    [ -f "$folder/bin/$program.exe" ] || fail "bin/$program.exe missing"
done
if [ "${INSTALL_LICENSE:-1}" = 1 ]; then
    cmp "$folder/LICENSE" "$source/LICENSE" || fail "LICENSE is not the licence"
fi
cmp "$folder/README.md" "$source/README.md" || fail "README.md is not the README"
manual=$folder/febcheck.html
# shellcheck source=packaging/release_facts.sh
release_version=$(cd "$source" && . packaging/release_facts.sh && echo "$release_version")
if [ ! -f "$manual" ]; then
    fail "febcheck.html, the manual, missing"
else
    for words in "<title>FEBCHECK(1)</title>" "febcheck $release_version" "%ERRORLEVEL%" "Ctrl-Z then Enter" \
        "byte order mark" "UTF-16" "C:\\&gt; echo 2000 29 | febcheck"; do
        grep -qF -- "$words" "$manual" || fail "febcheck.html does not say \"$words\""
    done
fi
[ -z "$failed" ] || exit 1
echo "download: $(cd "$folder" && find . -type f | LC_ALL=C sort | paste -sd ' ' -)"
