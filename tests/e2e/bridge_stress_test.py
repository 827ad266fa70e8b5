#!/usr/bin/env python3
"""Load on the bridge in the real window: a few thousand mixed calls (at-once commands, task
commands, service-group calls, unknown names) while a download and an extraction run. Every call
is answered, the window's thread keeps answering at-once commands, and each operation's progress
records arrive in order.

    bridge_stress_test.py <launcher binary> [screenshot folder]"""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Launcher  # noqa: E402

BINARY = None
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CALLS = 3000
DOWNLOAD_BYTES = 120_000_000

STRESS = """
const [dl, game, url, calls, size] = arguments;
const done = arguments[arguments.length - 1];
(async () => {
  const ipc = window.__TESSALY_IPC__;
  const progress = [];
  const unlisten = await ipc.listen('progress', e => progress.push(e.payload));
  let maxGap = 0, last = performance.now();
  const beat = setInterval(() => { const n = performance.now(); maxGap = Math.max(maxGap, n - last); last = n; }, 10);

  const started = await ipc.invoke('game_action', {gameId: 'valdrune', action: 'download',
                                                   payload: {storageLocation: dl, url, fileSize: size}});
  const extraction = ipc.invoke('extract_game_files', {storageLocation: game, reportProgress: true})
                        .then(v => ({ok: true, v}), e => ({ok: false, e}));
  const kinds = [
    ['list_games', {}], ['get_game_status', {gameId: 'valdrune'}], ['get_active_download', {}],
    ['load_download_state', {}], ['check_game_files', {basePath: dl}], ['get_file_size', {path: dl}],
    ['sync_launcher_resources', {}], ['launch_game', {gameId: 'valdrune'}],
    ['install_or_update_game', {gameId: 'valdrune'}], ['no_such_command', {}],
    ['plugin:app|version', {}], ['plugin:window|set_title', {title: 'x'}],
  ];
  const answers = new Array(calls).fill(0);
  const failures = {};
  // A probe measures how long one at-once command takes to come back through the window's
  // thread while the load is queued.
  let loading = true, maxRoundTrip = 0;
  const probe = (async () => {
    while (loading) {
      const t = performance.now();
      await ipc.invoke('list_games', {});
      maxRoundTrip = Math.max(maxRoundTrip, performance.now() - t);
      await new Promise(res => setTimeout(res, 20));
    }
  })();
  const pending = [];
  for (let i = 0; i < calls; i++) {
    const [cmd, args] = kinds[i % kinds.length];
    pending.push(ipc.invoke(cmd, args).then(() => { answers[i]++; },
                                            e => { answers[i]++; failures[cmd] = String(e); }));
    // Send in bursts, letting the page's own event loop run in between.
    if (i % 50 === 49) await new Promise(res => setTimeout(res, 0));
  }
  await Promise.all(pending);
  loading = false;
  await probe;
  const ex = await extraction;
  const active = await ipc.invoke('get_active_download', {});
  await ipc.invoke('cancel_download', {});
  clearInterval(beat);
  unlisten();
  done({started, activeAfter: active, answers, failures, maxGap, maxRoundTrip, progress, ex, active});
})().catch(e => done({error: String(e)}));
"""


def make_package(path, files=40, size=8 * 1024 * 1024):
    block = bytes(range(256)) * (size // 256)
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for i in range(files):
            z.writestr("data/f%03d.bin" % i, block)


class BridgeStress(unittest.TestCase):
    def test_every_call_answers_while_a_download_and_an_extraction_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            srv = os.path.join(tmp, "srv")
            dl = os.path.join(tmp, "dl")
            game = os.path.join(tmp, "game")
            for d in (srv, dl, game):
                os.makedirs(d)
            make_package(os.path.join(game, "valdrune.zip"))
            server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "fixture_server.py"),
                                       "--root", srv], stdout=subprocess.PIPE, text=True)
            try:
                port = int(server.stdout.readline().split()[1])
                url = "http://127.0.0.1:%d/__bytes/%d?rate=15000000" % (port, DOWNLOAD_BYTES)
                with Launcher(BINARY) as app:
                    app.wait_ready()
                    r = app.execute_async(STRESS, dl, game, url, CALLS, DOWNLOAD_BYTES, timeout=300)
            finally:
                server.terminate()
                server.wait(10)

        self.assertNotIn("error", r, r.get("error"))
        self.assertEqual(r["started"], {"status": "ok"})
        self.assertEqual(r["answers"], [1] * CALLS, "every call answered exactly once")
        self.assertIn("not found", r["failures"].get("no_such_command", ""))
        self.assertIn("set_title", r["failures"].get("plugin:window|set_title", ""))
        for cmd in ("list_games", "get_active_download", "check_game_files", "plugin:app|version"):
            self.assertNotIn(cmd, r["failures"])
        print("\nlongest page-thread gap %.0f ms, longest at-once round trip %.0f ms"
              % (r["maxGap"], r["maxRoundTrip"]))
        # Generous: the bound is there to catch a thread that stops, not to time the bridge
        # (the benchmarks do that); a loaded CI machine may slow everything down.
        self.assertLess(r["maxRoundTrip"], 5000, "the window's thread stalled")

        self.assertTrue(r["ex"]["ok"], r["ex"])
        self.assertEqual(r["ex"]["v"], "Extração concluída: 40 arquivos")

        downloads = [p for p in r["progress"] if "id" in p]
        self.assertEqual(downloads[0]["id"], "start")
        counts = [p["downloaded"] for p in downloads if p["id"] == "dl"]
        self.assertTrue(counts, "the download reported progress during the load")
        self.assertEqual(counts, sorted(counts), "download records in order")
        extraction = [p for p in r["progress"] if p.get("gameId") == "valdrune" and "statusText" in p]
        self.assertEqual(extraction[0]["statusText"], "PREPARANDO...")
        self.assertEqual(extraction[-1]["stage"], "finished")
        written = [p["downloaded"] for p in extraction]
        self.assertEqual(written, sorted(written), "extraction records in order")


if __name__ == "__main__":
    BINARY = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
