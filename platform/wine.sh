#!/bin/sh
# Runs a Windows program under wine. A wine server kept for a minute after
# its last program ends lets each start take milliseconds, not seconds; if
# one already runs, this one steps aside.
export WINEDEBUG=-all
wineserver -p60 2>/dev/null
exec wine "$@"
