#!/bin/sh
# Checks what `cmake --workflow --preset package` left in DIRECTORY (default
# build/package): every artifact and its checksum, the packages under their
# distributions' checkers, the debug symbols against the binaries' build
# IDs, and the source release, which must build, answer and pass its tests
# with no git.
set -eu
cd "$(dirname "$0")/.."
source=$(pwd)
directory=$(cd "${1:-build/package}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check_packages: $1" >&2
    exit 1
}

cd "$directory"
for pattern in 'febcheck_*_amd64.deb' 'febcheck-dbgsym_*_amd64.ddeb' 'febcheck-*-1.x86_64.rpm' \
    'febcheck-*.tar.gz'; do
    # shellcheck disable=SC2086 # the pattern is meant to expand
    set -- $pattern
    [ -f "$1" ] || fail "no artifact $pattern"
    [ -f "$1.sha256" ] || fail "no checksum for $1"
    sha256sum -c "$1.sha256"
    ls -l "$1"
done
deb=$(ls febcheck_*_amd64.deb)
dbgsym=$(ls febcheck-dbgsym_*_amd64.ddeb)
rpm=$(ls febcheck-*-1.x86_64.rpm)
tarball=$(ls febcheck-*.tar.gz)

echo "lintian:"
lintian --fail-on error,warning --display-info "$deb" "$dbgsym"
echo "rpmlint:"
rpmlint -c "$source/packaging/rpmlint.toml" "$rpm"

# The programs link the C library dynamically and are stripped; their
# symbols are in the debug-symbols package under their build IDs.
dpkg-deb -x "$deb" "$work/deb"
dpkg-deb -x "$dbgsym" "$work/dbgsym"
for program in febcheck febquick; do
    binary=$work/deb/usr/bin/$program
    readelf -lW "$binary" | grep -q 'Requesting program interpreter' ||
        fail "$program is not linked dynamically"
    readelf -SW "$binary" | grep -q '\.symtab' && fail "$program is not stripped"
    id=$(readelf -nW "$binary" | sed -n 's/.*Build ID: *//p')
    [ -n "$id" ] || fail "$program has no build ID"
    symbols=$work/dbgsym/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
    [ -f "$symbols" ] || fail "no debug symbols for $program at $symbols"
    readelf -SW "$symbols" 2>/dev/null | grep -q '\.debug_info' || fail "$symbols holds no debug information"
    [ "$(echo 2000 29 | "$binary")" = 1 ] || fail "packaged $program gave a wrong answer"
done

# The source release: no repository, no build output; built with git out of
# reach, it answers and passes its tests.
tar -tzf "$tarball" | grep -E '^[^/]+/(\.git|build)/' && fail "$tarball holds .git or build output"
tar -C "$work" -xzf "$tarball"
release=$work/$(basename "$tarball" .tar.gz)
grep -qE '^[0-9]+$' "$release/packaging/source-date-epoch" || fail "no release date in $tarball"
(
    cd "$release"
    export GIT_DIR=/nonexistent GIT_CEILING_DIRECTORIES="$work"
    answer=$(cmake --workflow --preset programs >/dev/null && echo 2000 29 | build/programs/febcheck/febcheck)
    [ "$answer" = 1 ] || fail "the source release answered '$answer' to 2000 29"
    cmake --workflow --preset dev >"$work/tests.log" 2>&1 || {
        cat "$work/tests.log"
        fail "the source release's tests failed"
    }
    tail -3 "$work/tests.log"
)
echo "check_packages: all artifacts good"
