#!/usr/bin/env python3
"""The launcher's loopback media server against another local process: a large POST without the
token, and a flood of idle connections past the launcher's limit of open files. The launcher's
memory stays flat, and the page's file calls, its media and downloads keep working.

    media_server_limits_test.py <launcher binary> [screenshot folder]"""

import os
import resource
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import start_ready, wait_until  # noqa: E402
from local_files_test import PLAY, write_tone  # noqa: E402

BINARY = None
SHOTS = None
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

FILE_LIMIT = 1024
FLOOD = 1100


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for %d" % pid)


def open_files(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


class MediaServerLimits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = start_ready(BINARY)
        try:
            cls.prepare()
        except BaseException:
            cls.app.__exit__(None, None, None)
            raise

    @classmethod
    def prepare(cls):
        cls.pid = children(cls.app.driver.pid)[0]
        # The usual limit of a desktop session, whatever this machine's is.
        hard = resource.prlimit(cls.pid, resource.RLIMIT_NOFILE)[1]
        resource.prlimit(cls.pid, resource.RLIMIT_NOFILE, (FILE_LIMIT, hard))
        cls.cache = os.path.join(cls.app.appdata, "com.quillmoor", "assets", "videos")
        os.makedirs(cls.cache, exist_ok=True)
        cls.video = os.path.join(cls.cache, "intro.mp4")
        with open(cls.video, "wb") as f:
            f.write(b"cached video bytes")
        cls.tone = os.path.join(cls.cache, "tone.wav")
        write_tone(cls.tone)
        cls.media_url = cls.app.execute("return window.__TESSALY_IPC__.convertFileSrc(arguments[0])", cls.video)
        parts = urllib.parse.urlsplit(cls.media_url)
        cls.address = (parts.hostname, parts.port)

    @classmethod
    def tearDownClass(cls):
        cls.app.keep_picture(SHOTS, "media_server_limits.png")
        cls.app.__exit__(None, None, None)

    def media_answers(self):
        try:
            with urllib.request.urlopen(self.media_url, timeout=5) as resp:
                return resp.status == 200 and resp.read() == b"cached video bytes"
        except (OSError, urllib.error.URLError):
            return False

    def test_a_large_post_without_the_token_leaves_the_memory_flat(self):
        before = resident_bytes(self.pid)
        block = b"x" * (1 << 20)
        sent = 0
        with socket.create_connection(self.address, timeout=10) as s:
            s.sendall(b"POST /upload HTTP/1.1\r\nHost: %s:%d\r\nContent-Length: %d\r\n\r\n"
                      % (self.address[0].encode(), self.address[1], 1 << 30))
            try:
                for _ in range(1024):
                    s.sendall(block)
                    sent += len(block)
            except OSError:
                pass  # the server closed the connection: what it should do at the head
        after = resident_bytes(self.pid)
        print("\nPOST of 1 GiB: %d MiB sent before the close, RSS %d -> %d MiB"
              % (sent >> 20, before >> 20, after >> 20))
        # Generous: the point is that 1 GiB did not arrive, not the exact figure.
        self.assertLess(sent, 64 << 20)
        self.assertLess(after, before + (64 << 20))
        self.assertTrue(self.media_answers())

    def test_a_flood_of_idle_connections_leaves_files_media_and_downloads_working(self):
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, FLOOD + 512), hard))
        flood = []
        with tempfile.TemporaryDirectory() as tmp:
            srv = os.path.join(tmp, "srv")
            game = os.path.join(tmp, "game")
            os.makedirs(srv)
            os.makedirs(game)
            server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "fixture_server.py"),
                                       "--root", srv], stdout=subprocess.PIPE, text=True)
            try:
                port = int(server.stdout.readline().split()[1])
                for _ in range(FLOOD):
                    s = socket.socket()
                    s.settimeout(2)
                    try:
                        s.connect(self.address)
                    except OSError:  # a server that no longer accepts: what the next checks catch
                        s.close()
                        break
                    flood.append(s)
                self.assertGreater(len(flood), FILE_LIMIT)
                # The launcher holds only a few of them.
                self.assertLess(open_files(self.pid), FILE_LIMIT // 2)

                probe = self.app.invoke("plugin:path|join", {"paths": [self.cache, "probe.txt"]})["value"]
                self.assertEqual(self.app.invoke("plugin:fs|write_file", {"path": probe, "data": "b2zDoQ=="}),
                                 {"ok": True, "value": None})
                with open(probe, encoding="utf-8") as f:
                    self.assertEqual(f.read(), "olá")

                url = "http://127.0.0.1:%d/__bytes/%d" % (port, 200000)
                started = self.app.invoke("game_action", {"gameId": "valdrune", "action": "download",
                                                          "payload": {"storageLocation": game, "url": url}})
                self.assertEqual(started, {"ok": True, "value": {"status": "ok"}})
                package = os.path.join(game, "valdrune.zip")
                wait_until(lambda: os.path.exists(package) and os.path.getsize(package) == 200000, 30,
                           "the download during the flood")

                # The flood's connections close once idle; the page's media comes back meanwhile.
                wait_until(self.media_answers, 60, "the media server after the flood")
                # A cold media pipeline on a loaded machine takes a while; the wait ends at the first event.
                played = self.app.execute_async(PLAY, self.tone, timeout=120)
                self.assertAlmostEqual(played.get("duration", 0), 1.0, delta=0.1, msg=played)
            finally:
                for s in flood:
                    s.close()
                server.terminate()
                server.wait(10)
                server.stdout.close()


if __name__ == "__main__":
    BINARY = sys.argv[1]
    SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=sys.argv[:1], verbosity=2)
