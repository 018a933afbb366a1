#!/bin/sh
# Runs a Windows program under wine. A wine server kept for a minute after
# its last program ends lets each start take milliseconds, not seconds. A
# new server's own services are started first, with none of this program's
# streams: they live as long as the server, and whoever reads a stream that
# they hold would wait for them.
export WINEDEBUG=-all
if wineserver -p60 </dev/null >/dev/null 2>&1; then
    wine wineboot </dev/null >/dev/null 2>&1
fi
exec wine "$@"
