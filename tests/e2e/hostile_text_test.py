#!/usr/bin/env python3
"""Texts from the update server that are not what the page expects, in the real window: a
redirect whose Location holds a byte that is not UTF-8 answers the page's first fetches, and a
media manifest whose names hold terminal controls. The launcher goes on with the page's defaults,
and the page's console lines reach the log escaped.

    hostile_text_test.py <launcher binary> [screenshot folder]

Serves the build setting's update address (127.0.0.1:8780) itself: run under the e2e lock."""

import http.server
import json
import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import start_ready  # noqa: E402

BINARY = None
SHOTS = None
ADDRESS = ("127.0.0.1", 8780)

# ESC, BEL and a C1 control (CSI, U+009B): a terminal would retitle itself or take a command.
CONTROLS = "\x1b]0;owned\x07\u009b2J"
ESCAPED = "\\x1b]0;owned\\x07\\u009b2J"


class UpdateServer:
    """The update address, answering every request with `answer(path)`: (status, headers as
    bytes, body as bytes). Each request's path is recorded."""

    def __init__(self, answer):
        self.answer = answer
        self.paths = []

    def __enter__(self):
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                status, headers, body = outer.answer(self.path)
                # Written by hand: http.server sends header values as Latin-1 text only.
                head = b"HTTP/1.1 %d X\r\n" % status + headers + b"Content-Length: %d\r\n" % len(body)
                self.wfile.write(head + b"Connection: close\r\n\r\n" + body)
                self.close_connection = True

            def log_message(self, *args):
                pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(ADDRESS, Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def shell_shown(app):
    # No manifest and no media: the boot screen ends and the intro gives up on its candidates.
    app.wait_for("return !!document.querySelector('.app-shell.visible')"
                 " && !document.querySelector('.boot-layer, .intro-layer')", timeout=90,
                 what="the launcher shell, boot and intro over")


class HostileText(unittest.TestCase):
    def test_a_redirect_to_a_location_that_is_not_utf8_leaves_the_page_on_its_defaults(self):
        def redirect(path):
            return 302, b"Location: http://elsewhere.invalid/\xff" + path.encode() + b"\r\n", b""

        with UpdateServer(redirect) as server:
            app = start_ready(BINARY)
            try:
                shell_shown(app)
                # The panel offers the download from its default mirror.
                app.wait_for("return document.querySelector('.main-btn')?.textContent.trim() === 'BAIXAR'",
                             what="BAIXAR")
                app.keep_picture(SHOTS, "hostile_redirect.png")
                self.assertEqual(app.invoke("list_games"), {"ok": True, "value": []})
                log = app.wait_for_log("url not allowed on the configured scope: http://elsewhere.invalid/%FF"
                                       "/updates/assets.js")
                self.assertNotIn("task failed", log)
                self.assertIn("/updates/assets.js", server.paths)
            finally:
                app.__exit__(None, None, None)

    def test_console_lines_of_the_page_reach_the_log_escaped(self):
        name = CONTROLS + ".mp4"
        manifest = json.dumps({"version": 1, "assets": {
            "videos": [{"name": name, "url": "http://127.0.0.1:8780/updates/assets/videos/x.mp4"}],
            "images": [], "sounds": []}}).encode()

        def site(path):
            if path == "/updates/assets.js":
                return 200, b"Content-Type: application/json\r\n", manifest
            return 404, b"", b""

        with UpdateServer(site):
            app = start_ready(BINARY)
            try:
                app.wait_for_log("[ASSETS] MISSING_ASSET: videos/" + ESCAPED + ".mp4")
                app.execute("console.error('tl-page ' + arguments[0], {name: arguments[0]})", CONTROLS)
                # An object goes as its JSON, which escapes only the C0 controls itself.
                app.wait_for_log("CONSOLE ERROR tl-page " + ESCAPED + ' {"name":"\\u001b]0;owned\\u0007\\u009b2J"}')
                app.execute("setTimeout(() => { throw new Error('tl-uncaught ' + arguments[0]) })", CONTROLS)
                log = app.wait_for_log("tl-uncaught " + ESCAPED)
                self.assertRegex(log, r"CONSOLE ERROR Uncaught .*tl-uncaught ")
                with open(app.log_path, "rb") as f:
                    raw = f.read()
                for control in [b"\x1b]0;owned", b"\x07", "\u009b".encode()]:
                    self.assertNotIn(control, raw)
            finally:
                app.__exit__(None, None, None)


if __name__ == "__main__":
    BINARY = sys.argv[1]
    SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0], "-v"])
