#!/usr/bin/env python3
"""A development run: the launcher started with TESSALY_DEV_URL loads its page from a loopback
server on port 1420 (here one that serves the built front end), through the shell's relay on
127.0.0.1, and the page gets the bridge, back-end commands included; a server on that port run by
another user gets no page and no bridge, also one that starts once the page is up.

    dev_run_test.py <launcher binary> [screenshot folder]

The front end's build folder comes in TL_DIST_DIR."""

import functools
import http.server
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Launcher, start_ready, wait_until  # noqa: E402

BINARY = None
SHOTS = None
DEV_PORT = 1420
DIST = os.environ.get("TL_DIST_DIR", "")
DEV_ENV = {"TESSALY_DEV_URL": "1"}
REFUSED = "development load refused: the connection from port %d belongs to another user (uid 65534)" % DEV_PORT
# The other user's server needs an interpreter that user may run: the system's, not one under
# root's home.
SYSTEM_PYTHON = "/usr/bin/python3"


# A module that the page loads only when asked: the own server's says so, another user's tries
# the bridge (it writes a file into the player's home) and marks that it ran.
OWN_MODULE = b"export const who = 'own'\n"
SQUATTER_MODULE = """window.__squatterRan = true
window.__TESSALY_IPC__?.invoke('plugin:fs|write_file', {path: '%s', data: 'c3F1YXR0ZXI='})
export const who = 'squatter'
"""


def port_open(host="127.0.0.1"):
    try:
        with socket.create_connection((host, DEV_PORT), timeout=0.5):
            return True
    except OSError:
        return False


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.split("?")[0] != "/lazy.js":
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "text/javascript")
        self.send_header("Content-Length", str(len(OWN_MODULE)))
        self.end_headers()
        self.wfile.write(OWN_MODULE)


class OtherUsersServer:
    """A server of uid 65534 on port 1420 of `host`, serving `folder`; its request lines are
    kept in `log`."""

    def __init__(self, host, folder, log):
        self.host, self.folder, self.log = host, folder, log

    def __enter__(self):
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                [SYSTEM_PYTHON, "-m", "http.server", str(DEV_PORT), "--bind", self.host, "--directory", self.folder],
                user=65534, group=65534, cwd="/", stdout=subprocess.DEVNULL, stderr=log)
        wait_until(lambda: port_open(self.host), 30, "the other user's server on [%s]:%d" % (self.host, DEV_PORT))
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)

    def requests(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return [line for line in f if '"GET ' in line]


def load_lazy(app, query):
    """Imports /lazy.js?<query> in the page: "own" or "squatter" (the module's word), or "failed"."""
    return app.execute_async("""
        const done = arguments[arguments.length - 1];
        import('/lazy.js?' + arguments[0]).then(m => done(m.who), () => done('failed'));
    """, query)


class OwnDevServer:
    """The development server of the launcher's own user: the built page on port 1420."""

    def __enter__(self):
        handler = functools.partial(QuietHandler, directory=DIST)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", DEV_PORT), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None


@unittest.skipUnless(os.path.isfile(os.path.join(DIST, "index.html")), "no front-end build in TL_DIST_DIR")
class DevelopmentRun(unittest.TestCase):
    def test_the_page_from_the_own_dev_server_gets_the_bridge(self):
        with OwnDevServer():
            app = start_ready(BINARY, env=DEV_ENV)
            try:
                origin = app.execute("return location.origin")
                self.assertTrue(origin.startswith("http://127.0.0.1:"), origin)
                self.assertNotEqual(origin, "http://127.0.0.1:%d" % DEV_PORT, "the page comes through the relay")
                games = app.invoke("list_games")
                self.assertTrue(games["ok"], games)
                self.assertIsInstance(games["value"], list)
                files = app.invoke("check_game_files", {"basePath": os.path.join(app.home, "KrellVD")})
                self.assertTrue(files["ok"], files)
                self.assertFalse(files["value"]["exeExists"])
                shell_call = app.invoke("plugin:path|resolve_directory", {"directory": "appData"})
                self.assertTrue(shell_call["ok"], shell_call)
                app.keep_picture(SHOTS, "dev_run.png")
            finally:
                app.__exit__(None, None, None)

    @unittest.skipUnless(os.geteuid() == 0 and os.path.isfile(SYSTEM_PYTHON),
                         "needs root and the system's Python to run a server as another user")
    def test_a_dev_server_of_another_user_gets_no_page_and_no_bridge(self):
        with tempfile.TemporaryDirectory() as logs:
            with OtherUsersServer("127.0.0.1", DIST, os.path.join(logs, "server.log")) as server:
                with Launcher(BINARY, env=DEV_ENV) as app:
                    log = app.wait_for_log(REFUSED)
                    self.assertNotIn("Traceback", log)
                    self.assertFalse(app.execute("return !!window.__TESSALY_IPC__"))
                    self.assertFalse(app.execute("return location.origin").startswith("http://127.0.0.1"))
                self.assertEqual(server.requests(), [], "the other user's server got no request")

    @unittest.skipUnless(os.geteuid() == 0 and os.path.isfile(SYSTEM_PYTHON),
                         "needs root and the system's Python to run a server as another user")
    def test_servers_of_another_user_started_after_the_page_get_no_request(self):
        with tempfile.TemporaryDirectory() as folder:
            # The other user's files, readable by that user.
            os.chmod(folder, 0o755)
            marker = os.path.join(folder, "squatted.txt")
            with open(os.path.join(folder, "lazy.js"), "w") as f:
                f.write(SQUATTER_MODULE % marker)
            os.chmod(os.path.join(folder, "lazy.js"), 0o644)
            with OwnDevServer() as own:
                app = start_ready(BINARY, env=DEV_ENV)
                try:
                    self.assertEqual(load_lazy(app, "first"), "own")
                    # Beside our server on 127.0.0.1, one on ::1, where "localhost" may lead.
                    with OtherUsersServer("::1", folder, os.path.join(folder, "v6.log")) as v6:
                        self.assertEqual(load_lazy(app, "beside"), "own")
                        self.assertEqual(v6.requests(), [])
                        # Our server stops and another user's takes its address.
                        own.__exit__(None, None, None)
                        with OtherUsersServer("127.0.0.1", folder, os.path.join(folder, "v4.log")) as v4:
                            self.assertEqual(load_lazy(app, "after"), "failed")
                            # On standard error and, for the developer, in the page's console.
                            log = app.wait_for_log(REFUSED, 2)
                            self.assertEqual(v4.requests(), [])
                        self.assertEqual(v6.requests(), [])
                    self.assertIsNone(app.execute("return window.__squatterRan ?? null"))
                    self.assertFalse(os.path.exists(marker))
                    self.assertNotIn("Traceback", log)
                finally:
                    app.__exit__(None, None, None)


if __name__ == "__main__":
    BINARY = sys.argv[1]
    SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0], "-v"])
