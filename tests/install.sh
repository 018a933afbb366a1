#!/bin/sh
# Installs a build into a staging prefix and packs it as a Debian package,
# then checks that the installed programs answer and their pages are clean.
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() {
    echo "install: $1" >&2
    exit 1
}

check_tree() {
    for program in febcheck febquick; do
        [ -x "$1/bin/$program" ] || fail "$1/bin/$program missing"
        page=$1/share/man/man1/$program.1
        [ -f "$page" ] || fail "$page missing"
        warnings=$(groff -man -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "$page: $warnings"
    done
    [ "$(echo 2000 29 | "$1/bin/febcheck")" = 1 ] || fail "installed febcheck gave a wrong answer"
    [ "$(echo 400 29 | "$1/bin/febquick")" = 1 ] || fail "installed febquick gave a wrong answer"
}

cmake --install "$build" --prefix "$stage/prefix" >/dev/null
check_tree "$stage/prefix"

(cd "$stage" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
package=$(ls "$stage"/febcheck_*.deb) || fail "no package made"
[ "$(dpkg-deb -f "$package" Package)" = febcheck ] || fail "package not named febcheck"
dpkg-deb -x "$package" "$stage/root"
check_tree "$stage/root/usr"
echo "installed and packed: $(basename "$package")"
