#!/bin/sh
# Runs a Windows program under wine:  wine.sh PROGRAM [ARGUMENT...]
#
# Wine needs some addresses of its own free as it starts; with Linux's
# address randomisation, about one start in a few thousand finds one taken
# and fails ("failed to map the shared user data"), so wine runs with the
# randomisation off (setarch -R) and its layout the same every time.
#
# The tests start one wine server before the first program and stop it
# after the last (wine.sh --start, wine.sh --stop), so that no program
# starts a server of its own, or races with the end of one. The server and
# its services are started then with none of the caller's streams: they
# live until --stop, and whoever reads a stream that they hold would wait
# for them. Wine's messages are off but for its errors, so that a program
# that cannot start says why; WINE_TRACE adds channels of the caller's
# (+loaddll, to list the libraries that a program loads).
#
# Wine's prefix is the caller's to give (the tests give their build's own):
# without one, wine would take the user's ~/.wine, whose running programs
# --start and --stop would end and whose setup wineboot would change.
# Wine's menu builder, which would add folders to the user's ~/.config and
# ~/.local as the programs run, is kept off.
set -eu
export WINEDEBUG=-all,err+all${WINE_TRACE:+,$WINE_TRACE} WINEDLLOVERRIDES=winemenubuilder.exe=d
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine.sh: no WINEPREFIX; not using ~/.wine, the user's own (ctest gives the tests theirs)" >&2
    exit 1
fi
case ${1:-} in
--start)
    # wineserver starts only in a prefix that exists.
    prefix=$WINEPREFIX
    mkdir -p "$prefix"
    # Any server left in this prefix by an interrupted run goes first.
    wineserver -k 2>/dev/null || true
    wineserver -w
    # The server keeps its standard error open: it says why it could not
    # start in a file, not in the caller's stream.
    wineserver -p </dev/null >/dev/null 2>"$prefix/wineserver.log" || {
        cat "$prefix/wineserver.log" >&2
        exit 1
    }
    exec setarch -R "${WINE:-wine}" wineboot </dev/null >/dev/null 2>&1
    ;;
--stop)
    # No server left is no failure: ctest's --repeat runs the fixture's
    # stop again after the first has stopped it.
    wineserver -k 2>/dev/null || true
    exec wineserver -w
    ;;
esac
exec setarch -R "${WINE:-wine}" "$@"
