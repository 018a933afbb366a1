# shellcheck shell=sh
# The release's version and date, read where the build reads them:
# project()'s VERSION and RELEASE_DATE in CMakeLists.txt, and its portable
# platforms. Sourced by the release's scripts, in the top folder of the
# source; sets release_version, release_date (YYYY-MM-DD) and
# release_platforms.
release_version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt | head -n 1)
release_date=$(sed -n 's/^set(RELEASE_DATE \([0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\))$/\1/p' CMakeLists.txt)
if [ -z "$release_version" ] || [ -z "$release_date" ]; then
    echo "CMakeLists.txt: no VERSION in project(), or no set(RELEASE_DATE YYYY-MM-DD)" >&2
    exit 1
fi
# The portable programs' platforms, each PLATFORM:TOOLCHAIN: the archive is
# febcheck-VERSION-PLATFORM (.zip for Windows, else .tar.gz), built with
# cmake/toolchains/TOOLCHAIN.cmake, or for this machine where there is none.
# arm64's takes Debian's own arm64 libraries, which the security archive
# updates, not the cross toolchain's copies.
# shellcheck disable=SC2034 # read by the scripts that source this
release_platforms="linux-x86_64: linux-aarch64:aarch64-linux-gnu-multiarch
    windows-x86_64:x86_64-w64-mingw32"
