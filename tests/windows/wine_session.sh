#!/bin/sh
# The Wine session of the Windows tests, in the prefix that WINEPREFIX names.
#   wine_session.sh start WINE WINEBOOT WINESERVER
#     makes the prefix (once per build folder), then keeps a wineserver up with Wine's own system
#     processes (services, plug and play, explorer) started on /dev/null;
#   wine_session.sh stop WINE WINEBOOT WINESERVER
#     ends that wineserver and every Wine process of the prefix.
# Without it the first test that starts Wine hands its output pipe on to those system processes,
# and ctest waits for that test until the last Wine process of the whole run has ended, holding
# one of its job slots all along.
set -eu
[ $# -eq 4 ] || { echo "usage: $0 start|stop WINE WINEBOOT WINESERVER" >&2; exit 2; }
wine="$2" wineboot="$3" wineserver="$4"
log="$WINEPREFIX.session.log"
case "$1" in
start)
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wineboot" -i </dev/null >"$log" 2>&1 || { cat "$log"; exit 1; }
  fi
  # Up for two minutes after the last Wine process, and ended by "stop" at the end of the run;
  # one still up from a run just before is kept (status 2: already running).
  "$wineserver" -p120 </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
  "$wine" cmd /c exit </dev/null >"$log" 2>&1 || { cat "$log"; exit 1; }
  ;;
stop)
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 start|stop WINE WINEBOOT WINESERVER" >&2
  exit 2
  ;;
esac
