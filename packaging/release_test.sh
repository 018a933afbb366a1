#!/bin/sh
# Tests packaging/release.sh's refusals, that a failed release leaves the
# last one, and its signatures; in a clone, cheaply (--source, or stopped
# where debian/rules first runs).
set -eu
unset CDPATH # a relative cd would follow it out of this tree
cd "$(dirname "$0")/.."
work=$(mktemp -d)
export GNUPGHOME="$work/gnupg"
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT
git clone -q . "$work/febcheck"
cd "$work/febcheck"
. packaging/release_facts.sh
# Runs the release, which must fail saying REASON and write nothing.
refused() { # reason release.sh-option...
    reason=$1
    shift
    if packaging/release.sh "$@" >"$work/out" 2>&1; then fail "release.sh $* was not refused: $(cat "$work/out")"; fi
    grep -q "$reason" "$work/out" || fail "release.sh $* did not say '$reason': $(cat "$work/out")"
    [ ! -e build ] || fail "release.sh $* wrote build/ although refused"
    echo "release_test: refused, nothing written: $(grep -m1 "$reason" "$work/out")"
}

sed -i 's/^\( *VERSION \)[0-9.]*$/\19.9.9/' CMakeLists.txt
git diff --quiet && fail "the version edit changed nothing in CMakeLists.txt"
refused "uncommitted changes" --source
git checkout -q CMakeLists.txt

sed -i "s/^set(RELEASE_DATE .*)\$/set(RELEASE_DATE $(date -u -d tomorrow +%F))/" CMakeLists.txt
commit() { # message
    git -c user.name=test -c user.email=test@febcheck.invalid -c commit.gpgsign=false commit -qam "$1"
}
commit "a release dated tomorrow"
refused "in the future" --source
git reset -q --hard HEAD~1

mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'febcheck release test <test@febcheck.invalid>' \
    ed25519 sign never 2>/dev/null
key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
refused "cannot sign" --source --sign 0000000000000000000000000000000000000000

packaging/release.sh --source >"$work/out" 2>&1 || fail "release.sh --source failed: $(cat "$work/out")"
grep -q UNSIGNED "$work/out" || fail "release.sh without --sign did not say that it is unsigned"
[ -z "$(find build/package -name '*.asc')" ] || fail "release.sh without --sign wrote a signature"
listing() { find build/package -printf '%P %s %T@\n' | sort; }
listing >"$work/last"
printf '#!/usr/bin/make -f\n%%:\n\tfalse\n' >debian/rules
commit "a failing package build"
packaging/release.sh >"$work/out" 2>&1 && fail "release.sh went on past a failure"
grep -q 'debian/rules clean subprocess returned' "$work/out" ||
    fail "release.sh failed before its package build: $(cat "$work/out")"
git reset -q --hard HEAD~1
[ "$(listing)" = "$(cat "$work/last")" ] || fail "a release that failed changed build/package"
[ ! -e build/release-new ] || fail "a release that failed left build/release-new"
echo "release_test: a release that failed left the last one as it was"
packaging/release.sh --source --sign "$key" >"$work/out" 2>&1 ||
    fail "release.sh --source --sign failed: $(cat "$work/out")"
cd build/package
for signed in SHA256SUMS febcheck-*.tar.gz; do
    gpg --batch --verify "$signed.asc" "$signed" || fail "$signed.asc does not verify $signed"
    echo 00 >>"$signed"
    gpg --batch --verify "$signed.asc" "$signed" 2>/dev/null && fail "gpg --verify accepted a changed $signed"
done
echo "release_test: signed with a throwaway key; gpg --verify accepts SHA256SUMS and the source" \
    "tarball, and refuses each changed"
