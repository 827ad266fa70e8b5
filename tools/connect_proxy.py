#!/usr/bin/env python3
"""A loopback HTTP proxy for tests that answers CONNECT only, as an https_proxy does.

    python3 tools/connect_proxy.py [--answer 200] [--port 0] [--host 127.0.0.1] [--report-to PORT]

The first line on standard output is "PORT <n>" (or, with --report-to, the port goes to the
starter as tools/starter_link.py describes). With --answer 200 each CONNECT gets
"HTTP/1.1 200 Connection established" (with a header and a blank line, as real proxies send)
and the bytes are then relayed both ways to the host and port asked for, which must be a
loopback address. Any other code refuses the CONNECT with that status, a header and a short
body, then closes. A plain "GET /__connects" gives the JSON list of CONNECT targets received.
"""

import argparse
import json
import socket
import threading

import starter_link

# A hang must end by itself so that a forgotten proxy never holds a test run forever.
IDLE_SECONDS = 120
REASONS = {403: "Forbidden", 407: "Proxy Authentication Required", 502: "Bad Gateway"}


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(4096)
        if not piece:
            return None, b""
        data += piece
        if len(data) > 65536:
            return None, b""
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def relay(src, dst):
    try:
        while True:
            piece = src.recv(65536)
            if not piece:
                break
            dst.sendall(piece)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Proxy:
    def __init__(self, answer):
        self.answer = answer
        self.lock = threading.Lock()
        self.connects = []

    def handle(self, conn):
        conn.settimeout(IDLE_SECONDS)
        try:
            head, rest = read_head(conn)
            if head is None:
                return
            method, target = (head.split("\r\n", 1)[0].split(" ") + ["", ""])[:2]
            if method == "GET" and target == "/__connects":
                with self.lock:
                    body = json.dumps(self.connects).encode()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                             b"Connection: close\r\n\r\n" % len(body) + body)
                return
            if method != "CONNECT":
                conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            with self.lock:
                self.connects.append(target)
            host, _, port = target.rpartition(":")
            if self.answer != 200 or host not in ("127.0.0.1", "localhost", "[::1]"):
                body = b"refused by the test proxy"
                code = self.answer if self.answer != 200 else 403
                conn.sendall(b"HTTP/1.1 %d %s\r\nProxy-Agent: test-proxy\r\nContent-Length: %d\r\n\r\n"
                             % (code, REASONS.get(code, "Refused").encode(), len(body)) + body)
                return
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=IDLE_SECONDS)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\nProxy-Agent: test-proxy\r\n\r\n")
            if rest:
                upstream.sendall(rest)
            back = threading.Thread(target=relay, args=(upstream, conn), daemon=True)
            back.start()
            relay(conn, upstream)
            back.join(IDLE_SECONDS)
            upstream.close()
        except (OSError, ValueError):
            pass
        finally:
            conn.close()


def main():
    parser = argparse.ArgumentParser(description="loopback CONNECT proxy for tests")
    parser.add_argument("--answer", type=int, default=200)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--host", default="127.0.0.1")
    starter_link.add_argument(parser)
    args = parser.parse_args()

    proxy = Proxy(args.answer)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(64)
    starter_link.report(listener.getsockname()[1], args.report_to, lambda: starter_link.close_listener(listener))
    try:
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=proxy.handle, args=(conn,), daemon=True).start()
    except (KeyboardInterrupt, OSError):  # OSError: the life line closed the listener
        pass
    finally:
        listener.close()


if __name__ == "__main__":
    main()
