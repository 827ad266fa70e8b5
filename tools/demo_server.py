#!/usr/bin/env python3
"""The demo update server: the fixture server over a site made by tools/demo/make_site.py, with
the content types a browser expects, on the address of the build setting.

    python3 tools/demo_server.py --site DIR [--build] [--port 8780] [--host 127.0.0.1]

--build makes the site first (only what is missing). The first line on standard output is
"PORT <n>", as for the fixture server; its query parameters (rate=, status=, ...) work here too.
"""

import argparse
import json
import re
import os
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "demo"))
import fixture_server  # noqa: E402

TYPES = {
    ".php": "application/json; charset=utf-8",
    ".js": "application/json; charset=utf-8",
    ".mp4": "video/mp4",
    ".png": "image/png",
    ".mp3": "audio/mpeg",
    ".wav": "audio/wav",
    ".zip": "application/zip",
    ".txt": "text/plain; charset=utf-8",
}


def byte_range(header, length):
    """(first, last) of a single "bytes=" range within `length`, or None when it cannot be served.
    Other forms (several ranges, other units) are answered with the whole file instead."""
    first, _, last = header.strip()[len("bytes="):].partition("-")
    try:
        if first == "":
            count = int(last)
            if count <= 0:
                return None
            return max(0, length - count), length - 1
        start = int(first)
        end = int(last) if last else length - 1
    except ValueError:
        return None
    if start > end or start >= length:
        return None
    return start, min(end, length - 1)


class DemoHandler(fixture_server.Handler):
    server_version = "demo"

    def handle_request(self, head):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        ctype = TYPES.get(os.path.splitext(url.path)[1].lower())
        # The web view's media player asks for byte ranges and gives up on a whole-file answer.
        wants_range = re.fullmatch(r"bytes=\d*-\d*", self.headers.get("Range", "").strip())
        if wants_range and set(query) <= {"ctype"} and self.send_range(url.path, ctype, head):
            return
        if ctype and "ctype" not in query:
            extra = urllib.parse.urlencode({"ctype": ctype})
            self.path = urllib.parse.urlunsplit(url._replace(query=f"{url.query}&{extra}" if url.query else extra))
        super().handle_request(head)

    def send_range(self, path, ctype, head):
        body = self.open_body(urllib.parse.unquote(path))
        if body is None:
            return False
        try:
            wanted = byte_range(self.headers.get("Range"), body.length)
            if wanted is None:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{body.length}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return True
            first, last = wanted
            self.send_response(206)
            self.send_header("Content-Type", ctype or "application/octet-stream")
            self.send_header("Content-Range", f"bytes {first}-{last}/{body.length}")
            self.send_header("Content-Length", str(last - first + 1))
            self.send_header("Accept-Ranges", "bytes")
            self.end_headers()
            if not head:
                offset = first
                while offset <= last:
                    piece = body.read_at(offset, min(fixture_server.CHUNK, last - offset + 1))
                    if not piece or not self.write(piece, False):
                        break
                    offset += len(piece)
            return True
        finally:
            body.close()


def default_address():
    with open(os.path.join(HERE, "..", "config", "build_settings.json"), encoding="utf-8") as f:
        base = urllib.parse.urlsplit(json.load(f)["updateBase"])
    return base.hostname, base.port or 80, f"{base.scheme}://{base.netloc}{base.path.rstrip('/')}"


def main():
    host, port, base = default_address()
    parser = argparse.ArgumentParser(description="demo update server")
    parser.add_argument("--site", required=True)
    parser.add_argument("--build", action="store_true")
    parser.add_argument("--host", default=host)
    parser.add_argument("--port", type=int, default=port)
    args = parser.parse_args()

    if args.build:
        import make_site

        site = os.path.abspath(args.site)
        if not os.path.exists(os.path.join(site, "updates", "patcher.php")):
            make_site.build(site, base, 2 * 1024 * 1024, 1, 12)
        else:
            make_site.make_media.main_for(os.path.join(site, "updates", "assets"))

    fixture_server.serve(args.host, args.port, args.site, DemoHandler)


if __name__ == "__main__":
    sys.exit(main())
