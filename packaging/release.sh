#!/bin/bash
# Makes the release of the last commit (INSTALL.md lists its files) in
# build/release-new/, then build/package/ when whole (the builds' leavings
# in build/package-work/); --sign KEY signs SHA256SUMS, the source and the
# records, --source makes the source alone. Dated RELEASE_DATE, not in the
# future. The builds run in exactly the environment below, Debian's tools
# on PATH and no home (dpkg-buildflags and git read settings there): no
# variable or function of the caller's reaches the bytes; of
# DEB_BUILD_OPTIONS, nocheck and parallel= pass. --sign's key must sign
# without asking: there is no terminal to ask on.
set -euo pipefail
options=
for option in ${DEB_BUILD_OPTIONS-}; do
    case $option in nocheck | parallel=*) options="$options${options:+ }$option" ;; esac
done
wanted=(RELEASE_ENVIRONMENT=allowed PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/nonexistent LC_ALL=C.UTF-8
    TZ=UTC0 GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 "GNUPGHOME=${GNUPGHOME:-${HOME-}/.gnupg}")
[ -z "$options" ] || wanted+=("DEB_BUILD_OPTIONS=$options")
# The environment, names and values, against the list; what bash sets
# itself aside. Run again in the list's alone, once.
if [ "$(env -0 | grep -zvE '^(PWD|OLDPWD|SHLVL|_)=' | sort -z | tr '\0' '\n')" != \
    "$(printf '%s\n' "${wanted[@]}" | sort)" ]; then
    if [ "${RELEASE_ENVIRONMENT-}" = allowed ]; then
        echo "release: RELEASE_ENVIRONMENT is the release's own: unset it" >&2
        exit 2
    fi
    exec env -i "${wanted[@]}" "$0" "$@"
fi
source_only='' key=''
while [ $# != 0 ]; do
    case $1 in
    --source) source_only=1 ;;
    --sign) [[ ${2-} == [^-]* ]] && key=$2 && shift ;;
    *) false ;;
    esac || { echo "release: usage: packaging/release.sh [--source] [--sign KEY]" >&2 && exit 2; }
    shift
done
cd "$(dirname "$0")/.."
. packaging/release_facts.sh
# Nothing is written before these pass.
changed=$(git status --porcelain --untracked-files=no)
[ -z "$changed" ] || fail "uncommitted changes to tracked files: commit or stash them, as the release is
made from the last commit with the version and date that this tree gives:
$changed"
[ -n "$source_only" ] || [ "$(uname -m)" = x86_64 ] ||
    fail "this is $(uname -m): a release is made on x86-64, whose programs are built there and the others' cross-built"
SOURCE_DATE_EPOCH=$(date -u -d "$release_date" +%s)
export SOURCE_DATE_EPOCH
[ "$SOURCE_DATE_EPOCH" -le "$(date +%s)" ] ||
    fail "RELEASE_DATE $release_date (CMakeLists.txt) is in the future: date the release today or earlier"
# A key that cannot sign here (no secret key, a passphrase with no one to
# ask) fails now, not after the builds.
if [ -n "$key" ]; then
    said=$(echo | gpg --batch --local-user "$key" --detach-sign 2>&1 >/dev/null) ||
        fail "gpg cannot sign with '$key': $said"
fi
new=$PWD/build/release-new
rm -rf "$new"
trap 'rm -rf "$new"' EXIT
out=$new/package work=$new/work
mkdir -p "$out" "$work"
name=febcheck-$release_version

# Members owned by root, dated the release's date, extended headers named
# without a process ID, gzip without a name or date: to standard output.
tar_options=(--format=pax --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH"
    --pax-option="exthdr.name=%d/PaxHeaders/%f,exthdr.mtime=$SOURCE_DATE_EPOCH,delete=atime"
    --pax-option="globexthdr.name=pax_global_header,globexthdr.mtime=$SOURCE_DATE_EPOCH,delete=ctime")

# The source: the last commit with the modes git gives it, members in name
# order, its ID in the pax header as git archive writes it.
# A bare clone has none of the checkout's own settings (core.autocrlf,
# info/attributes) that archive would follow.
commit=$(git rev-parse HEAD)
git clone -q --bare . "$work/git"
git -C "$work/git" -c tar.umask=0022 archive --format=tar --prefix="$name/" "$commit" | tar -C "$work" -xpf -
rm -rf "$work/git"
tar -C "$work" -cf - "${tar_options[@]}" --sort=name --pax-option="comment=$commit" "$name" |
    gzip -9n >"$out/$name.tar.gz"
rm -rf "${work:?}/$name"

# A step of the static programs' build, traced: the programs run and files opened.
trace() { # step, command...
    strace -f -qq -z -A -o "$traces.$1" -e trace=execve,openat -- "${@:2}"
}
# The files under /usr (or its /bin, /lib aliases) that traces name, resolved.
traced_files() { # pattern, trace...
    sed -En 's/^[0-9]+ +(execve|openat)\((AT_FDCWD, )?"(\/(usr|bin|sbin|lib)[^"]*)".*/\3/p' "${@:2}" |
        sort -u | while read -r path; do if [ -f "$path" ]; then echo "$path"; fi; done |
        xargs -r -d '\n' realpath -- | grep -E "$1" | sort -u
}
# "PACKAGE[, ...]: FILE" for each file a package holds, asked also without /usr.
owned() { # file...
    local queries
    mapfile -t queries < <(printf '%s\n' "$@" | sed -E 'p; s#^/usr/(s?bin|lib[^/]*)/#/\1/#p')
    { dpkg -S -- "${queries[@]}" 2>/dev/null || true; } | grep -v '^diversion ' |
        sed -E 's#: /(s?bin|lib[^/]*)/#: /usr/\1/#'
}
packages_of() { # output of owned
    sed 's/: \/.*//' <<<"$1" | tr ',' '\n' | tr -d ' ' | sort -u | grep . || fail "no package holds $2"
}
# BUNDLED: the packages of the archives the build's links opened, with notices.
bundled() { # folder, platform
    local archives linked package version source licence copyright
    archives=$(traced_files '\.(a|o)$' "$traces.build")
    mapfile -t archives <<<"$archives"
    linked=$(packages_of "$(owned "${archives[@]}")" "the archives that the link opened")
    {
        echo "febcheck $release_version for $2 is linked statically, with code of these Debian"
        echo "packages (package version, source package: licence):"
        echo
        # shellcheck disable=SC2086 # the names are words
        dpkg-query -W -f '${binary:Package} ${Version} ${source:Package}\n' $linked |
            while read -r package version source; do
                # The licence, and its text's name in /usr/share/common-licenses/.
                case $source in
                glibc) licence="LGPL-2.1+:LGPL-2.1" ;;
                gcc-[0-9]* | gcc-mingw-w64) licence="GPL-3+ with the GCC Runtime Library Exception:GPL-3" ;;
                mingw-w64) licence="mingw-w64's own, in its copyright file:" ;;
                *) fail "no licence known for $source, whose code the static programs hold" ;;
                esac
                echo "  $package $version, $source: ${licence%:*}"
                copyright=$(realpath "/usr/share/doc/${package%%:*}/copyright")
                trace notices install -m 644 "$copyright" "$1/copyright.$(basename "$(dirname "$copyright")")"
                [ -z "${licence#*:}" ] || trace notices install -m 644 "/usr/share/common-licenses/${licence#*:}" "$1"
            done
        echo
        echo "Each package's copyright file is here as copyright.NAME, the licences' texts by their"
        echo "names. A source package's code is at https://snapshot.debian.org/package/SOURCE/VERSION/;"
        echo "the programs' own is $name.tar.gz, with which they can be linked again."
    } >"$1/BUNDLED"
}
# The record of an archive's build, as a .buildinfo is of a .deb's.
build_record() { # archive, configure command
    local files owners tools unpackaged
    files=$(traced_files . "$traces".*)
    mapfile -t files <<<"$files"
    owners=$(owned "${files[@]}")
    tools=$(packages_of "$owners" "$1's tools")
    unpackaged=$(comm -23 <(printf '%s\n' "${files[@]}") <(sed 's/^[^/]*: //' <<<"$owners" | sort -u) |
        sed 's/^/ /')
    cat <<END
Source: febcheck
Version: $release_version
Commit: $commit
Build-Architecture: $(dpkg --print-architecture)
Build-Command: $2
Checksums-Sha256:
$(cd "$out" && for file in "$name.tar.gz" "$1"; do echo " $(sha256sum <"$file" | cut -d' ' -f1) $(stat -c %s "$file") $file"; done)
Environment:
$(env | grep -E '^(LC_ALL|TZ|SOURCE_DATE_EPOCH)=' | sort | sed 's/^/ /')
Installed-Build-Depends:
$(# shellcheck disable=SC2086 # the names are words
dpkg-query -W -f ' ${binary:Package} (= ${Version}),\n' $tools | sed '$s/,$//')
${unpackaged:+Unpackaged-Files:
$unpackaged}
END
}

# A platform's programs, archived in name order; for Linux without folders,
# so that unpacking into a prefix leaves its folders as they were.
static_programs() { # platform, toolchain
    local tree=$work/programs/$name/build/$1 stage=$name-$1 docs configure archive
    traces=$work/$1.trace
    configure="cmake --preset programs${2:+ -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$2.cmake}"
    # shellcheck disable=SC2086 # the command is words
    trace configure env -C "$work/programs/$name" $configure -B "$tree"
    trace build cmake --build "$tree"
    trace install cmake --install "$tree" --strip --prefix "$work/stage/$stage"
    docs=$work/stage/$stage
    [ -e "$docs/LICENSE" ] || docs=$docs/share/doc/febcheck
    bundled "$docs" "$1"
    archive=$stage.tar.gz
    [[ $1 != windows-* ]] || archive=$stage.zip
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    trace archive env -C "$work/stage" bash -c 'case $2 in
        *.zip) find "$1" -type f | sort >../zip-members &&
            cmake -E tar cf "$2" --format=zip --files-from=../zip-members &&
            strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$2" ;;
        *) find "$1" ! -type d | sort | tar -cf - "${@:3}" --mode=go-w,a+rX --no-recursion \
            --verbatim-files-from -T - | gzip -9n >"$2" ;;
        esac' - "$stage" "$out/$archive" "${tar_options[@]}"
    build_record "$archive" "$configure" >"$out/$stage.build-record"
}

if [ -z "$source_only" ]; then
    # Debian's packages: every file that the .changes names, as dpkg wrote it.
    for folder in debian programs; do
        mkdir -p "$work/$folder" && tar -C "$work/$folder" -xzf "$out/$name.tar.gz"
    done
    cp "$out/$name.tar.gz" "$work/debian/febcheck_$release_version.orig.tar.gz"
    (cd "$work/debian/$name" && dpkg-buildpackage -us -uc)
    (cd "$work/debian" && sed -n '/^Files:/,/^[^ ]/s/^ .* //p' ./*.changes | xargs cp -t "$out" --)
    for build in $release_platforms; do
        static_programs "${build%%:*}" "${build#*:}"
    done
fi
cd "$out"
shopt -s nullglob
artifacts=()
for file in *; do
    case $file in *.build-record | *.buildinfo) ;; *) artifacts+=("$file") ;; esac
done
sha256sum -- "${artifacts[@]}" >SHA256SUMS
if [ -n "$key" ]; then
    for file in SHA256SUMS "$name.tar.gz" *.build-record *.buildinfo; do
        gpg --batch --yes --local-user "$key" --armor --detach-sign --output "$file.asc" "$file"
    done
    echo "release: signed by $key: SHA256SUMS, $name.tar.gz and the build records, each in FILE.asc"
else
    echo "release: UNSIGNED: no --sign KEY given, so no .asc" >&2
fi
# The last release gives way only now, and there is a whole one at every
# moment but between the two renames.
cd ../..
rm -rf package-old package-work
[ ! -e package ] || mv package package-old
mv "$out" package
mv "$work" package-work
rm -rf package-old
echo "release: $PWD/package"
ls -l package
