#!/usr/bin/env bash
# Builds the launcher and starts it against the demo update server on this machine, so the whole
# road (boot, intro, download, install, update, game start) runs without any network.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tessaly-launcher -j3

# The demo server answers on the build setting's address; its files are made once under build/.
site="$build/demo-site"
log="$build/demo-server.log"
echo "run: preparing the demo server's files in $site (first time takes a few seconds)"
python3 "$here/tools/demo_server.py" --site "$site" --build >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do
  grep -q '^PORT ' "$log" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { echo "run: the demo server did not start:"; cat "$log"; exit 1; }
  sleep 0.1
done
grep -q '^PORT ' "$log" || { echo "run: the demo server did not answer in time"; exit 1; }
echo "run: demo server on $(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["updateBase"])' "$here/config/build_settings.json")"

# PowerShell and taskkill are Windows programs: demo stand-ins on PATH show what they were asked.
export PATH="$here/tools/demo/bin:$PATH"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the launcher under Xvfb (nothing will be visible)"
  xvfb-run -a -s "-screen 0 1280x720x24" "$build/tessaly-launcher"
else
  "$build/tessaly-launcher"
fi
