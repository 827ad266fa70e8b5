#!/bin/sh
# The Wine session of the Windows tests, in the prefix that WINEPREFIX names.
#   wine_session.sh start WINE WINEBOOT WINESERVER IDLE_PROGRAM
#     makes the prefix (once per build folder), then opens a session for the run: a persistent
#     wineserver, and the idle program (tests/windows/idle_program.cpp, for an hour at most) that
#     holds Wine's own system processes (services, plug and play, explorer) up, all started on
#     /dev/null;
#   wine_session.sh stop WINE WINEBOOT WINESERVER IDLE_PROGRAM
#     ends that session and every Wine process of the prefix (so two runs in one build folder at
#     once would end each other's).
# Without it the first test that starts Wine hands its output pipe on to those system processes,
# and ctest waits for that test until the last Wine process of the whole run has ended, holding
# one of its job slots all along. Wine ends its system processes once no other process runs, so
# the idle program keeps one running between two tests.
set -eu
usage="usage: $0 start|stop WINE WINEBOOT WINESERVER IDLE_PROGRAM"
[ $# -eq 5 ] || { echo "$usage" >&2; exit 2; }
wine="$2" wineboot="$3" wineserver="$4" idle="$5"
log="$WINEPREFIX.session.log"
case "$1" in
start)
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wineboot" -i </dev/null >"$log" 2>&1 || { cat "$log"; exit 1; }
  fi
  # Up for two minutes after the last Wine process, and ended by "stop" at the end of the run;
  # one still up from a run just before is kept (status 2: already running).
  "$wineserver" -p120 </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
  "$wine" "$idle" 3600 </dev/null >/dev/null 2>&1 &
  # Up once a program of the session has run (the idle program's zero seconds).
  "$wine" "$idle" 0 </dev/null >"$log" 2>&1 || { cat "$log"; exit 1; }
  ;;
stop)
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  ;;
*)
  echo "$usage" >&2
  exit 2
  ;;
esac
