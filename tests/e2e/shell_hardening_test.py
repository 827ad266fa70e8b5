#!/usr/bin/env python3
"""What the window gives to anything that is not the launcher's own page, tried as an attacker
would: navigations, new windows and drops; frames of another origin; files outside the scope
and links to them; page scripts that replace the built-ins the bridge uses; payloads nested too
deep. The launcher's own page keeps working throughout.

    shell_hardening_test.py <launcher binary> [screenshot folder]

The drop test needs the drag tool (TL_DRAG_SOURCE, set by ctest)."""

import http.server
import os
import re
import subprocess
import sys
import threading
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import start_ready  # noqa: E402

BINARY = None
SHOTS = None

HEX64 = re.compile(r"[0-9a-f]{64}")


class OtherSite:
    """A loopback site on a port of its own: another origin, which records every request."""

    def __enter__(self):
        hits = self.hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                body = b"<!doctype html><p>another site</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


FETCH = """
    const done = arguments[arguments.length - 1];
    fetch(arguments[0]).then(async r => done({status: r.status, body: await r.text()}),
                             e => done({error: String(e)}));
"""

# Replaces, after load, everything the bridge script calls, and records what each replacement
# is shown; then makes calls of every kind and gives what was seen.
SPY = """
    const done = arguments[arguments.length - 1];
    const seen = [];
    const S = String, keys = Object.keys, apply = Reflect.apply;
    let busy = false;
    const note = v => {
      try {
        if (typeof v === 'string') seen[seen.length] = v;
        else if (v && typeof v === 'object') for (const k of keys(v)) note(typeof v[k] === 'object' ? '' : S(v[k]));
        else seen[seen.length] = S(v);
      } catch (e) {}
    };
    const saved = [];
    const spy = (owner, name) => {
      const original = owner[name];
      saved[saved.length] = [owner, name, original];
      owner[name] = function (...args) {
        if (!busy) {
          busy = true;
          try { for (let i = 0; i < args.length; i++) note(args[i]); note(this); } finally { busy = false; }
        }
        return apply(original, this, args);
      };
    };
    spy(JSON, 'stringify'); spy(JSON, 'parse'); spy(window, 'String');
    spy(Promise.prototype, 'then'); spy(Promise, 'reject');
    spy(Function.prototype, 'call'); spy(Function.prototype, 'apply'); spy(Function.prototype, 'bind');
    spy(Array.prototype, 'map'); spy(Array.prototype, 'forEach'); spy(Array.prototype, 'join');
    spy(String.prototype, 'split'); spy(Map.prototype, 'get'); spy(Map.prototype, 'set');
    spy(window, 'encodeURIComponent');
    spy(window.webkit.messageHandlers.tessaly, 'postMessage');
    // Looked up on every object that JSON.stringify meets, the outer message included.
    Object.defineProperty(Object.prototype, 'toJSON', {
      configurable: true, writable: true,
      value: function () { if (!busy) { busy = true; note(this); busy = false; } return this; }
    });
    const ipc = window.__TESSALY_IPC__;
    const results = {};
    (async () => {
      results.games = await ipc.invoke('list_games');
      const stop = await ipc.listen('spied-event', () => {});
      await ipc.emit('spied-event', {a: [1, 2]});
      await stop();
      try { await ipc.invoke('plugin:fs|exists', {path: '/etc'}); } catch (e) { results.refused = S(e); }
      results.source = S(ipc.invoke) + S(ipc.emit) + S(ipc.listen);
    })().then(() => 0, e => { results.error = S(e); }).then(() => {
      delete Object.prototype.toJSON;
      for (const [owner, name, original] of saved.reverse()) owner[name] = original;
      done({seen, results});
    });
"""

DEEP = """
    const done = arguments[arguments.length - 1];
    let v = 1;
    for (let i = 0; i < arguments[0]; i++) v = [v];
    window.__TESSALY_IPC__.emit('deep', v).then(() => done({ok: true}), e => done({error: String(e)}));
"""


class ShellHardening(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = OtherSite().__enter__()
        cls.app = start_ready(BINARY)
        home = cls.app.home
        cls.cache = os.path.join(cls.app.appdata, "com.quillmoor", "assets", "videos")
        os.makedirs(cls.cache)
        cls.video = os.path.join(cls.cache, "intro.mp4")
        with open(cls.video, "wb") as f:
            f.write(b"cached video bytes")
        os.makedirs(os.path.join(home, ".ssh"))
        cls.ssh_key = os.path.join(home, ".ssh", "id_rsa")
        with open(cls.ssh_key, "w") as f:
            f.write("PRIVATE KEY")
        links = os.path.join(home, "links")
        os.makedirs(links)
        cls.link_to_passwd = os.path.join(links, "passwd")
        os.symlink("/etc/passwd", cls.link_to_passwd)
        cls.link_to_key = os.path.join(cls.cache, "key.mp4")  # a link inside the media cache
        os.symlink(cls.ssh_key, cls.link_to_key)
        cls.media_base = cls.app.execute("return window.__TESSALY_IPC__.convertFileSrc('')")

    @classmethod
    def tearDownClass(cls):
        cls.app.keep_picture(SHOTS, "shell_hardening.png")
        cls.app.__exit__(None, None, None)
        cls.site.__exit__(None, None, None)

    def asset_url(self, path):
        return "asset://localhost/" + urllib.parse.quote(path, safe="")

    def media_url(self, path):
        return self.media_base + urllib.parse.quote(path, safe="")

    def assert_still_on_the_page(self):
        self.assertTrue(self.app.url().startswith("tessaly://localhost/"), self.app.url())
        self.assertEqual(self.app.invoke("list_games"), {"ok": True, "value": []})

    def test_navigations_and_new_windows_are_refused(self):
        line = "Tessaly shell: navigation refused: " + self.site.origin
        attempts = [
            ("main frame", "location.href = arguments[0] + '/main'"),
            ("main frame, replaced", "location.replace(arguments[0] + '/replace')"),
            ("frame", "const f = document.createElement('iframe'); f.src = arguments[0] + '/frame';"
                      "document.body.appendChild(f)"),
        ]
        for n, (what, script) in enumerate(attempts, start=1):
            with self.subTest(what):
                self.app.execute(script, self.site.origin)
                self.app.wait_for_log(line, count=n)
                self.assert_still_on_the_page()
        for target, named in [("'asset://localhost/' + encodeURIComponent('/etc/passwd')", "asset://localhost"),
                              ("'about:srcdoc'", "about:"),
                              ("URL.createObjectURL(new Blob(['<p>x</p>'], {type: 'text/html'}))", "blob:")]:
            with self.subTest(target):
                self.app.execute("location.href = " + target)
                self.app.wait_for_log("Tessaly shell: navigation refused: " + named)
                self.assert_still_on_the_page()

        # A link with a target, clicked for real: a new window would be the way out.
        self.app.execute("""
            const a = document.createElement('a');
            a.id = 'tl-away'; a.href = arguments[0] + '/blank'; a.target = '_blank'; a.textContent = 'away';
            a.style = 'position:fixed;left:10px;top:10px;z-index:99999;padding:20px;background:#fff';
            document.body.appendChild(a);
        """, self.site.origin)
        self.app.click("#tl-away")
        self.app.wait_for_log("Tessaly shell: new window refused: " + self.site.origin)
        self.app.execute("document.getElementById('tl-away').remove()")
        self.assert_still_on_the_page()
        self.assertEqual(self.site.hits, [], "the other site was asked for something")

    def test_dropped_links_are_refused(self):
        tool = os.environ.get("TL_DRAG_SOURCE")
        if not tool:
            self.skipTest("TL_DRAG_SOURCE (the drag tool) is not set")
        win = self.app.x_window("Tessaly Launcher")
        self.assertIsNotNone(win)
        x = int(win["Absolute upper-left X"]) + int(win["Width"]) // 2
        y = int(win["Absolute upper-left Y"]) + int(win["Height"]) // 2
        before = self.app.execute("return location.href")
        # A link of the page's own origin would be a navigation the policy lets through; only
        # the refusal of the drop itself keeps it out.
        for n, uri in enumerate(["tessaly://localhost/index.html#/dropped", self.site.origin + "/dropped"], start=1):
            with self.subTest(uri):
                out = subprocess.run([tool, uri, str(x), str(y)], env=self.app.environment(), capture_output=True,
                                     text=True, timeout=60)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertEqual(out.stdout.strip(), "dropped: refused")
                self.app.wait_for_log("Tessaly shell: drop refused: a link or file", count=n)
                self.assertEqual(self.app.execute("return location.href"), before)
                self.assert_still_on_the_page()
        self.assertEqual(self.site.hits, [])

    def test_asset_scheme_serves_the_media_cache_and_nothing_else(self):
        r = self.app.execute_async(FETCH, self.asset_url(self.video))
        self.assertEqual(r, {"status": 200, "body": "cached video bytes"})
        missing = self.app.execute_async(FETCH, self.asset_url(os.path.join(self.cache, "absent.mp4")))
        self.assertEqual(missing["status"], 404)
        dotted = os.path.join(self.app.home, "some", "..", ".ssh", "id_rsa")
        self.assertEqual(self.app.execute_async(FETCH, self.asset_url(dotted)), missing)
        for path in [self.ssh_key, "/etc/passwd", "/etc/shadow", self.link_to_passwd, self.link_to_key]:
            with self.subTest(path=path):
                # Refused exactly like a missing file: nothing tells the page the file exists.
                self.assertEqual(self.app.execute_async(FETCH, self.asset_url(path)), missing)
                with self.assertRaises(urllib.error.HTTPError) as e:
                    urllib.request.urlopen(self.media_url(path), timeout=10)
                self.assertEqual(e.exception.code, 404)
        with urllib.request.urlopen(self.media_url(self.video), timeout=10) as resp:
            self.assertEqual(resp.read(), b"cached video bytes")

    def test_other_origins_get_nothing_from_local_files(self):
        # A sandboxed frame has an origin of its own (an opaque one), though its document is one
        # of the page's; frames of other sites never load at all.
        self.app.execute("""
            const f = document.createElement('iframe');
            f.id = 'tl-other-origin'; f.sandbox = 'allow-scripts'; f.src = 'tessaly://localhost/no-such-page';
            f.onload = () => { f.dataset.loaded = 'yes'; };
            document.body.appendChild(f);
        """)
        self.app.wait_for("return document.getElementById('tl-other-origin').dataset.loaded === 'yes'",
                          what="the sandboxed frame")
        self.app.switch_to_frame("#tl-other-origin")
        try:
            self.assertEqual(self.app.execute("return String(self.origin)"), "null")
            self.assertFalse(self.app.execute("return !!window.__TESSALY_IPC__"))
            for what, url in [("asset", self.asset_url(self.video)), ("media server", self.media_url(self.video))]:
                with self.subTest(what):
                    self.assertIn("error", self.app.execute_async(FETCH, url))
        finally:
            self.app.switch_to_frame(None)
            self.app.execute("document.getElementById('tl-other-origin').remove()")

        # The same requests as the server sees them from another origin; the page's own pass.
        cases = [
            ({"Origin": self.site.origin}, 403, None),
            ({"Origin": "null"}, 403, None),
            ({"Referer": self.site.origin + "/page.html"}, 403, None),
            ({"Origin": "tessaly://localhost.example"}, 403, None),
            ({"Origin": "tessaly://localhost"}, 200, "tessaly://localhost"),
            ({"Referer": "tessaly://localhost/index.html#/"}, 200, None),
            ({}, 200, None),
        ]
        for headers, status, allow in cases:
            with self.subTest(headers=headers):
                req = urllib.request.Request(self.media_url(self.video), headers=headers)
                try:
                    with urllib.request.urlopen(req, timeout=10) as resp:
                        code, got = resp.status, resp.headers.get("Access-Control-Allow-Origin")
                except urllib.error.HTTPError as e:
                    code, got = e.code, e.headers.get("Access-Control-Allow-Origin")
                self.assertEqual(code, status)
                self.assertEqual(got, allow)

    def test_page_scripts_that_replace_built_ins_never_see_the_key(self):
        r = self.app.execute_async(SPY)
        results = r["results"]
        self.assertNotIn("error", results)
        self.assertEqual(results["games"], [])
        self.assertIn("forbidden path", results["refused"])
        # The replacements did see the calls' own arguments, so they would have seen the key.
        self.assertIn("spied-event", r["seen"])
        leaks = [s for s in r["seen"] + [results["source"]] if HEX64.search(s)]
        self.assertEqual(leaks, [])
        self.assert_still_on_the_page()

    def test_payloads_nested_too_deep_are_refused_and_the_bridge_goes_on(self):
        for depth in [10000, 200]:
            with self.subTest(depth=depth):
                r = self.app.execute_async(DEEP, depth)
                self.assertEqual(r, {"error": "bridge message nested deeper than 128 levels"})
                self.assert_still_on_the_page()
        self.assertEqual(self.app.execute_async(DEEP, 100), {"ok": True})
        big = self.app.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__TESSALY_IPC__.emit('big', 'x'.repeat(2 * 1024 * 1024)).then(() => done('sent'), e => done(String(e)));
        """)
        self.assertEqual(big, "event payload too large")
        self.assert_still_on_the_page()

    def test_the_media_token_never_reaches_the_log(self):
        token = self.media_base.rstrip("/").rsplit("/", 1)[1]
        self.assertRegex(token, HEX64)
        self.app.execute_async("""
            const done = arguments[arguments.length - 1];
            const url = window.__TESSALY_IPC__.convertFileSrc(arguments[0]);
            console.log('[ASSETS] LOCAL_URL: ' + url);
            console.error(new Error('cannot play ' + url));
            const audio = new Audio(url);
            audio.addEventListener('error', () => { console.warn('tl-marker'); done(); });
            audio.play().catch(() => {});
        """, os.path.join(self.cache, "absent.mp3"))
        log = self.app.wait_for_log("tl-marker")
        self.assertIn("[ASSETS] LOCAL_URL: http://127.0.0.1:", log)
        self.assertNotIn(token, log)


if __name__ == "__main__":
    BINARY = sys.argv[1]
    SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0], "-v"])
