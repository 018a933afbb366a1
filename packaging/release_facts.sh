# shellcheck shell=sh
# Sourced from the top of the source: fail, the release's version and date
# as the build reads them, and its platforms, each PLATFORM:TOOLCHAIN
# (cmake/toolchains/TOOLCHAIN.cmake, or none for this machine).
fail() { # message
    echo "$(basename "$0" .sh): $1" >&2
    exit 1
}
release_version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt | head -n 1)
release_date=$(sed -n 's/^set(RELEASE_DATE \([0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\))$/\1/p' CMakeLists.txt)
if [ -z "$release_version" ] || [ -z "$release_date" ]; then
    fail "CMakeLists.txt: no VERSION in project(), or no set(RELEASE_DATE YYYY-MM-DD)"
fi
# shellcheck disable=SC2034 # read by the scripts that source this
release_platforms="linux-x86_64: linux-aarch64:aarch64-linux-gnu-multiarch
    windows-x86_64:x86_64-w64-mingw32"
