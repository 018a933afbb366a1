# shellcheck shell=sh
# The release's version and date, read where the build reads them:
# project()'s VERSION and RELEASE_DATE in CMakeLists.txt. Sourced by the
# release's scripts, in the top folder of the source; sets release_version
# and release_date (YYYY-MM-DD).
release_version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt | head -n 1)
release_date=$(sed -n 's/^set(RELEASE_DATE \([0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\))$/\1/p' CMakeLists.txt)
if [ -z "$release_version" ] || [ -z "$release_date" ]; then
    echo "CMakeLists.txt: no VERSION in project(), or no set(RELEASE_DATE YYYY-MM-DD)" >&2
    exit 1
fi
