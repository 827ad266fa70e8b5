#!/usr/bin/env python3
"""The shell's service groups from the real page, through the capability list: what is granted
works, what is refused fails with the shell's error and leaves no trace on disk or network.

    shell_services_test.py <launcher binary> [screenshot folder]

Starts the fixture server on the build setting's update host (config/build_settings.json), so
the page's fetch scope admits it."""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
from harness import start_ready  # noqa: E402

BINARY = None
SHOTS = None

with open(os.path.join(SOURCE, "config", "build_settings.json"), encoding="utf-8") as f:
    UPDATE_BASE = json.load(f)["updateBase"]
UPDATE_HOST = urlsplit(UPDATE_BASE).hostname
UPDATE_PORT = urlsplit(UPDATE_BASE).port


class FixtureServer:
    """tools/fixture_server.py on the update host's port, serving a temporary folder."""

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="tl-e2e-site-")
        with open(os.path.join(self.root, "assets.js"), "w", encoding="utf-8") as f:
            f.write('{"version": 7}')
        # The port is fixed by the build setting; another run on this machine (another build
        # folder's tests, a demo run) may hold it for a while, so wait for it, bounded.
        deadline = time.monotonic() + 300
        while True:
            self.proc = subprocess.Popen(
                [sys.executable, os.path.join(SOURCE, "tools", "fixture_server.py"), "--root", self.root,
                 "--host", UPDATE_HOST, "--port", str(UPDATE_PORT)],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            started = self.proc.stdout.readline().startswith("PORT ")
            if started:
                break
            self.proc.wait(5)
            self.proc.stdout.close()
            if time.monotonic() > deadline:
                raise RuntimeError("fixture server did not start on %s:%s" % (UPDATE_HOST, UPDATE_PORT))
            time.sleep(0.5)
        self.base = "http://%s:%d" % (UPDATE_HOST, UPDATE_PORT)
        return self

    def requests(self):
        with urllib.request.urlopen(self.base + "/__requests", timeout=10) as r:
            return json.loads(r.read())

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.root, ignore_errors=True)


class ShellServices(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = FixtureServer().__enter__()
        try:
            cls.app = start_ready(BINARY)
        except Exception:
            cls.server.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.keep_picture(SHOTS, "shell_services.png")
        cls.app.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)

    def ok(self, cmd, args=None):
        answer = self.app.invoke(cmd, args)
        self.assertTrue(answer["ok"], "%s %s: %s" % (cmd, args, answer))
        return answer["value"]

    def refused(self, cmd, args=None):
        answer = self.app.invoke(cmd, args)
        self.assertFalse(answer["ok"], "%s %s was allowed: %s" % (cmd, args, answer))
        return answer["error"]

    def test_window_commands_follow_the_grants(self):
        for cmd in ["plugin:window|set_title", "plugin:window|show", "plugin:window|set_resizable"]:
            with self.subTest(cmd=cmd):
                self.assertEqual(self.refused(cmd, {"title": "x"}), "command %s not allowed" % cmd)
        self.assertEqual(self.ok("plugin:app|name"), "Tessaly Launcher")
        self.assertEqual(self.ok("plugin:app|version"), "1.0.1")
        # Last, since it takes the window off the screen; the page keeps answering.
        self.assertIsNone(self.ok("plugin:window|minimize"))
        self.assertEqual(self.ok("list_games"), [])

    def test_fetch_reaches_the_update_host_only(self):
        url = self.server.base + "/assets.js"
        rid = self.ok("plugin:http|fetch", {"url": url, "method": "GET"})
        meta = self.ok("plugin:http|fetch_send", {"rid": rid})
        self.assertEqual((meta["status"], meta["ok"], meta["url"]), (200, True, url))
        body = self.ok("plugin:http|fetch_read_body", {"rid": meta["rid"]})
        self.assertEqual(json.loads(base64.b64decode(body["data"])), {"version": 7})

        # Both names reach the same server, so a request sent despite the refusal would be logged.
        # The page's own start-up fetches from the server too: look for the probe's marker only.
        for other in ["http://localhost:%d/assets.js?probe=refused" % UPDATE_PORT,
                      "http://127.0.0.2:%d/assets.js?probe=refused" % UPDATE_PORT]:
            with self.subTest(url=other):
                self.assertEqual(self.refused("plugin:http|fetch", {"url": other}),
                                 "url not allowed on the configured scope: " + other)
        seen = [r["path"] for r in self.server.requests() if "probe=refused" in r["path"]]
        self.assertEqual(seen, [], "a refused fetch reached the server")

    def test_files_under_app_data_and_nowhere_else(self):
        app_data = self.ok("plugin:path|resolve_directory", {"directory": "appData"})
        self.assertTrue(app_data.endswith("/com.quillmoor"), app_data)
        folder = self.ok("plugin:path|join", {"paths": [app_data, "assets", "videos"]})
        file = self.ok("plugin:path|join", {"paths": [folder, "probe.txt"]})
        self.assertIsNone(self.ok("plugin:fs|mkdir", {"path": folder, "recursive": True}))
        self.assertIsNone(self.ok("plugin:fs|write_file", {"path": file, "data": "b2zDoQ=="}))  # "olá"
        with open(file, encoding="utf-8") as f:
            self.assertEqual(f.read(), "olá")
        self.assertEqual(self.ok("plugin:fs|read_text_file", {"path": file}), "olá")
        self.assertIsNone(self.ok("plugin:fs|remove", {"path": file}))
        self.assertFalse(os.path.exists(file))
        self.assertIs(self.ok("plugin:fs|exists", {"path": file}), False)

        outside = tempfile.mkdtemp(prefix="tl-e2e-outside-", dir="/var/tmp")
        try:
            victim = os.path.join(outside, "keep.txt")
            with open(victim, "w", encoding="utf-8") as f:
                f.write("keep")
            escape = app_data + "/../../../../../../../.." + victim
            cases = [
                ("plugin:fs|write_file", {"path": os.path.join(outside, "new.txt"), "data": "eA=="}),
                ("plugin:fs|write_file", {"path": escape, "data": "eA=="}),
                ("plugin:fs|mkdir", {"path": os.path.join(outside, "made"), "recursive": True}),
                ("plugin:fs|read_text_file", {"path": victim}),
                ("plugin:fs|remove", {"path": victim}),
                ("plugin:fs|remove", {"path": outside, "recursive": True}),
            ]
            for cmd, args in cases:
                with self.subTest(cmd=cmd, path=args["path"]):
                    self.assertEqual(self.refused(cmd, args), "forbidden path: " + args["path"])
            self.assertEqual(sorted(os.listdir(outside)), ["keep.txt"])
            with open(victim, encoding="utf-8") as f:
                self.assertEqual(f.read(), "keep")
        finally:
            shutil.rmtree(outside, ignore_errors=True)


if __name__ == "__main__":
    BINARY = sys.argv[1]
    SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0]], verbosity=2)
