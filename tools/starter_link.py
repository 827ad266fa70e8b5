"""How a loopback server of tools/ tells its starter which port it took, and how it ends with it.

Without --report-to the server prints "PORT <n>" as its first line on standard output and runs
until interrupted (a shell script or a Python test reads that line).

With --report-to P (what the C++ tests use, on Linux and under Wine alike, where a Linux child's
standard output is not connected and its process cannot be waited on) the server connects to
127.0.0.1:P, a port its starter listens on, sends "PORT <n>\\n" and waits for "OK\\n". That
connection is then the server's life line: when the starter closes it, or the starter dies and
the system closes it, the server stops listening, closes the line (which tells the starter that
the port is free again) and exits. So a forgotten server never outlives the program that started
it; one whose starter never answers gives up after STARTER_SECONDS.
"""

import os
import socket
import threading

STARTER_SECONDS = 90


def add_argument(parser):
    parser.add_argument("--report-to", type=int, default=0, metavar="PORT",
                        help="report the port to the starter listening on this loopback port, "
                             "and exit when that connection closes")


def report(port, report_to, stop_listening):
    """Tells the starter `port`; with a life line, `stop_listening` runs before the exit."""
    if not report_to:
        print("PORT %d" % port, flush=True)
        return
    try:
        line = socket.create_connection(("127.0.0.1", report_to), timeout=STARTER_SECONDS)
        line.sendall(b"PORT %d\n" % port)
        answer = b""
        while not answer.endswith(b"\n") and len(answer) < 16:
            piece = line.recv(16)
            if not piece:
                break
            answer += piece
        if answer != b"OK\n":
            raise OSError("the starter did not answer")
        line.settimeout(None)
    except OSError:
        os._exit(1)  # nobody waits for this server
    threading.Thread(target=watch, args=(line, stop_listening), daemon=True).start()


def watch(line, stop_listening):
    try:
        while line.recv(4096):
            pass
    except OSError:
        pass
    try:
        stop_listening()
    finally:
        line.close()
        os._exit(0)


def close_listener(sock):
    """Stops `sock` listening, also while another thread waits in accept() on it."""
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()
