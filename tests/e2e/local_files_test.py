#!/usr/bin/env python3
"""The local-file protocol from the embedded page: files of any folder by URL, byte ranges for
seeking, and media that the page can play.

    local_files_test.py <launcher binary> [screenshot folder]"""

import math
import os
import struct
import sys
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Launcher  # noqa: E402

BINARY = None

FETCH = """
    const done = arguments[arguments.length - 1];
    const headers = arguments[1] ? {Range: arguments[1]} : {};
    fetch('asset://localhost/' + encodeURIComponent(arguments[0]), {headers})
      .then(async r => done({status: r.status, type: r.headers.get('content-type'),
                             range: r.headers.get('content-range'), body: await r.text()}))
      .catch(e => done({error: String(e)}));
"""

PLAY = """
    const done = arguments[arguments.length - 1];
    const audio = new Audio(window.__TESSALY_IPC__.convertFileSrc(arguments[0]));
    audio.addEventListener('loadedmetadata', () => done({duration: audio.duration}));
    audio.addEventListener('error', () => done({error: audio.error && audio.error.code}));
"""


def write_tone(path, seconds=1.0, rate=8000):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 10))) for i in range(int(seconds * rate))))


class LocalFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = Launcher(BINARY).__enter__()
        cls.app.wait_ready()
        cls.folder = os.path.join(cls.app.home, "some folder", "média")
        os.makedirs(cls.folder)
        cls.text = os.path.join(cls.folder, "notes.txt")
        with open(cls.text, "w") as f:
            f.write("0123456789")
        cls.tone = os.path.join(cls.folder, "tone.wav")
        write_tone(cls.tone)

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)

    def fetch(self, path, range_header=None):
        return self.app.execute_async(FETCH, path, range_header)

    def test_whole_files_and_byte_ranges(self):
        cases = [
            (None, 200, "0123456789", None),
            ("bytes=2-5", 206, "2345", "bytes 2-5/10"),
            ("bytes=7-", 206, "789", "bytes 7-9/10"),
            ("bytes=-3", 206, "789", "bytes 7-9/10"),
            ("bytes=10-", 416, None, "bytes */10"),
        ]
        for header, status, body, content_range in cases:
            with self.subTest(range=header):
                r = self.fetch(self.text, header)
                self.assertEqual(r.get("status"), status, r)
                if body is not None:
                    self.assertEqual(r["body"], body)
                    self.assertEqual(r["type"], "text/plain")
                self.assertEqual(r["range"], content_range)

    def test_missing_files_are_not_found(self):
        for path in [os.path.join(self.folder, "absent.mp4"), self.folder]:
            with self.subTest(path=path):
                self.assertEqual(self.fetch(path).get("status"), 404)

    def test_the_page_plays_media_from_disk(self):
        # A cold media pipeline on a loaded machine takes a while; the wait ends at the first event.
        r = self.app.execute_async(PLAY, self.tone, timeout=120)
        self.assertNotIn("error", r)
        self.assertAlmostEqual(r["duration"], 1.0, delta=0.05)

    def test_media_urls_need_the_token(self):
        base = self.app.execute("return window.__TESSALY_IPC__.convertFileSrc('/x')").rsplit("/", 2)[0]
        self.assertTrue(base.startswith("http://127.0.0.1:"), base)
        import urllib.error
        import urllib.parse
        import urllib.request
        good = self.app.execute("return window.__TESSALY_IPC__.convertFileSrc(arguments[0])", self.text)
        with urllib.request.urlopen(good, timeout=10) as resp:
            self.assertEqual(resp.read(), b"0123456789")
        for url in [base + "/" + "0" * 64 + "/" + urllib.parse.quote(self.text, safe=""),
                    base + "/" + urllib.parse.quote(self.text, safe="")]:
            with self.subTest(url=url):
                with self.assertRaises(urllib.error.HTTPError) as e:
                    urllib.request.urlopen(url, timeout=10)
                self.assertEqual(e.exception.code, 404)
        # The right token under another host name (a rebound DNS name) is refused too.
        req = urllib.request.Request(good, headers={"Host": "attacker.example:80"})
        with self.assertRaises(urllib.error.HTTPError) as e:
            urllib.request.urlopen(req, timeout=10)
        self.assertEqual(e.exception.code, 404)


if __name__ == "__main__":
    BINARY = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
