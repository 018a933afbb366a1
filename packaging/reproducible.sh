#!/bin/sh
# Makes the packages twice, from two clones at different paths, at
# different times and under different umasks, and checks that every
# artifact is the same byte for byte. Without git (in a source release) the
# two copies are plain copies of the tree.
set -eu
cd "$(dirname "$0")/.."
source=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy() {
    mkdir -p "$(dirname "$1")"
    if [ -d .git ]; then
        git clone -q "$source" "$1"
    else
        mkdir "$1"
        tar -C "$source" --exclude=./build -cf - . | tar -C "$1" -xf -
    fi
}

build() { # umask, path
    (
        umask "$1"
        copy "$2"
        cd "$2"
        cmake --workflow --preset package >"$2.log" 2>&1 || {
            cat "$2.log"
            exit 1
        }
    )
}

build 022 "$work/first/febcheck"
sleep 2
build 002 "$work/second/elsewhere/src"

cd "$work/first/febcheck/build/package"
artifacts=$(ls -- *.deb *.ddeb *.rpm *.tar.gz *.sha256)
for artifact in $artifacts; do
    cmp "$artifact" "$work/second/elsewhere/src/build/package/$artifact" || {
        echo "reproducible: $artifact differs between the two builds" >&2
        exit 1
    }
done
echo "first build:"
sha256sum -- *.deb *.ddeb *.rpm *.tar.gz
echo "second build:"
(cd "$work/second/elsewhere/src/build/package" && sha256sum -- *.deb *.ddeb *.rpm *.tar.gz)
echo "reproducible: $(echo "$artifacts" | wc -w) artifacts the same in both builds"
