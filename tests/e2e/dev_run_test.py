#!/usr/bin/env python3
"""A development run: the launcher started with TESSALY_DEV_URL loads its page from a loopback
server on port 1420 (here one that serves the built front end) and the page gets the bridge,
back-end commands included; a server on that port run by another user gets no page and no bridge.

    dev_run_test.py <launcher binary> [screenshot folder]

The front end's build folder comes in TL_DIST_DIR."""

import functools
import http.server
import os
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Launcher, start_ready, wait_until  # noqa: E402

BINARY = None
SHOTS = None
DEV_PORT = 1420
DIST = os.environ.get("TL_DIST_DIR", "")
DEV_ENV = {"TESSALY_DEV_URL": "1"}
# The other user's server needs an interpreter that user may run: the system's, not one under
# root's home.
SYSTEM_PYTHON = "/usr/bin/python3"


def port_open():
    try:
        with socket.create_connection(("127.0.0.1", DEV_PORT), timeout=0.5):
            return True
    except OSError:
        return False


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class OwnDevServer:
    """The development server of the launcher's own user: the built page on port 1420."""

    def __enter__(self):
        handler = functools.partial(QuietHandler, directory=DIST)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", DEV_PORT), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


@unittest.skipUnless(os.path.isfile(os.path.join(DIST, "index.html")), "no front-end build in TL_DIST_DIR")
class DevelopmentRun(unittest.TestCase):
    def test_the_page_from_the_own_dev_server_gets_the_bridge(self):
        with OwnDevServer():
            app = start_ready(BINARY, env=DEV_ENV)
            try:
                self.assertEqual(app.execute("return location.origin"), "http://localhost:%d" % DEV_PORT)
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
        server = subprocess.Popen(
            [SYSTEM_PYTHON, "-m", "http.server", str(DEV_PORT), "--bind", "127.0.0.1", "--directory", DIST],
            user=65534, group=65534, cwd="/", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(port_open, 30, "the other user's server on port %d" % DEV_PORT)
            with Launcher(BINARY, env=DEV_ENV) as app:
                log = app.wait_for_log("development page refused: port %d is served by another user (uid 65534)"
                                       % DEV_PORT)
                self.assertNotIn("Traceback", log)
                self.assertFalse(app.execute("return !!window.__TESSALY_IPC__"))
                self.assertNotEqual(app.execute("return location.origin"), "http://localhost:%d" % DEV_PORT)
        finally:
            server.terminate()
            server.wait(10)


if __name__ == "__main__":
    BINARY = sys.argv[1]
    SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0], "-v"])
