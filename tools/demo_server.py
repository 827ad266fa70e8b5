#!/usr/bin/env python3
"""The demo update server: the fixture server over a site made by tools/demo/make_site.py, with
the content types a browser expects, on the address of the build setting.

    python3 tools/demo_server.py --site DIR [--build] [--port 8780] [--host 127.0.0.1]

--build makes the site first (only what is missing). The first line on standard output is
"PORT <n>", as for the fixture server; its query parameters (rate=, status=, ...) work here too.
"""

import argparse
import json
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


class DemoHandler(fixture_server.Handler):
    server_version = "demo"

    def handle_request(self, head):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        ctype = TYPES.get(os.path.splitext(url.path)[1].lower())
        if ctype and "ctype" not in query:
            extra = urllib.parse.urlencode({"ctype": ctype})
            self.path = urllib.parse.urlunsplit(url._replace(query=f"{url.query}&{extra}" if url.query else extra))
        super().handle_request(head)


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

    server = fixture_server.Server((args.host, args.port), DemoHandler)
    server.root = os.path.realpath(args.site)
    server.log = fixture_server.Log()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
