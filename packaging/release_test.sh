#!/bin/sh
# Tests what packaging/release.sh refuses, signs and passes on, each time
# in a clone of the last commit (so that a release in build/package/ stays
# as it is), cheaply: with --source, or stopped where dpkg-buildpackage
# would start.
# - A tracked file changed (the version edited, not committed), or a
#   RELEASE_DATE in the future, or --sign with a key that gpg lacks: refused
#   at once, with its reason, and nothing written.
# - --sign with a throwaway key made here: SHA256SUMS.asc, which gpg --verify
#   accepts, and which it refuses once SHA256SUMS is changed; without --sign,
#   no .asc, and the release says that it is unsigned.
# - DEB_BUILD_OPTIONS: only nocheck and parallel= reach dpkg-buildpackage
#   (a stand-in on PATH that writes down what it is given and fails).
set -eu
unset CDPATH # a relative cd would follow it out of this tree
cd "$(dirname "$0")/.."
work=$(mktemp -d)
export GNUPGHOME="$work/gnupg"
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT
git clone -q . "$work/febcheck"
cd "$work/febcheck"

fail() {
    echo "release_test: $1" >&2
    exit 1
}
# Runs the release, which must fail saying REASON and write nothing.
refused() { # reason release.sh-option...
    reason=$1
    shift
    if packaging/release.sh "$@" >"$work/out" 2>&1; then fail "release.sh $* was not refused: $(cat "$work/out")"; fi
    grep -q "$reason" "$work/out" || fail "release.sh $* did not say '$reason': $(cat "$work/out")"
    [ ! -e build ] || fail "release.sh $* wrote build/ although refused"
    echo "release_test: refused, nothing written: $(grep -m1 "$reason" "$work/out")"
}
commit_all() { # message
    git -c user.name=test -c user.email=test@febcheck.invalid commit -qam "$1"
}

sed -i 's/^\( *VERSION \)[0-9.]*$/\19.9.9/' CMakeLists.txt
git diff --quiet && fail "the version edit changed nothing in CMakeLists.txt"
refused "uncommitted changes" --source
git checkout -q CMakeLists.txt

sed -i "s/^set(RELEASE_DATE .*)\$/set(RELEASE_DATE $(date -u -d tomorrow +%F))/" CMakeLists.txt
commit_all "a release dated tomorrow"
refused "in the future" --source
git reset -q --hard HEAD~1

mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'febcheck release test <test@febcheck.invalid>' \
    ed25519 sign never 2>/dev/null
key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
refused "no secret key" --source --sign 0000000000000000000000000000000000000000

packaging/release.sh --source >"$work/out" 2>&1 || fail "release.sh --source failed: $(cat "$work/out")"
grep -q UNSIGNED "$work/out" || fail "release.sh without --sign did not say that it is unsigned"
[ ! -e build/package/SHA256SUMS.asc ] || fail "release.sh without --sign wrote SHA256SUMS.asc"
packaging/release.sh --source --sign "$key" >"$work/out" 2>&1 ||
    fail "release.sh --source --sign failed: $(cat "$work/out")"
(cd build/package && gpg --batch --verify SHA256SUMS.asc SHA256SUMS && sha256sum -c SHA256SUMS) ||
    fail "SHA256SUMS.asc or SHA256SUMS does not verify"
echo "00  febcheck-9.9.9.tar.gz" >>build/package/SHA256SUMS
gpg --batch --verify build/package/SHA256SUMS.asc build/package/SHA256SUMS 2>/dev/null &&
    fail "gpg --verify accepted a changed SHA256SUMS"
echo "release_test: signed with a throwaway key; gpg --verify accepts SHA256SUMS, and refuses it changed"

mkdir "$work/stand-in"
cat >"$work/stand-in/dpkg-buildpackage" <<END
#!/bin/sh
echo "\${DEB_BUILD_OPTIONS-unset}" >"$work/given"
exit 1
END
chmod +x "$work/stand-in/dpkg-buildpackage"
for case in "nocheck noopt nostrip parallel=3 terse:nocheck parallel=3" "noopt:unset" \
    "parallel=1 nocheck:parallel=1 nocheck"; do
    rm -rf build "$work/given"
    PATH=$work/stand-in:$PATH DEB_BUILD_OPTIONS=${case%%:*} packaging/release.sh >"$work/out" 2>&1 &&
        fail "release.sh went on past a failing dpkg-buildpackage"
    [ "$(cat "$work/given")" = "${case#*:}" ] ||
        fail "DEB_BUILD_OPTIONS='${case%%:*}' gave dpkg-buildpackage '$(cat "$work/given")', not '${case#*:}'"
done
echo "release_test: of DEB_BUILD_OPTIONS, only nocheck and parallel= reach dpkg-buildpackage"
