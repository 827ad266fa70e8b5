"""End-to-end harness: starts the real launcher under a private Xvfb through WebKitWebDriver and
drives its page. Standard library only.

    with Launcher(binary) as app:
        app.wait_for("return !!window.__TESSALY_IPC__")
        answer = app.invoke("list_games")          # {"ok": True, "value": []}
        app.screenshot("shot.png")

Every launcher gets its own HOME, APPDATA and working directory (a temporary folder, removed
afterwards), so tests never see each other's state files or page storage."""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

DEFAULT_TIMEOUT = 30.0


class HarnessError(RuntimeError):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, timeout, what):
    """Polls `condition` until it gives a true value or `timeout` seconds pass."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise HarnessError("timed out waiting for " + what)
        time.sleep(0.05)


class Xvfb:
    """A private X server; its display number comes back through -displayfd."""

    def __init__(self, size="1920x1080x24"):
        self.size = size
        self.proc = None
        self.display = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp", "+extension", "Composite"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            self.proc.kill()
            raise HarnessError("Xvfb did not start")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Launcher:
    """`home`: a HOME to use (and keep) instead of a new temporary one, so a second start finds
    what the first left; `args`: arguments for the binary."""

    def __init__(self, binary, driver="WebKitWebDriver", env=None, keep_home=False, home=None, args=()):
        self.binary = os.path.abspath(binary)
        self.driver_binary = driver
        self.extra_env = env or {}
        self.keep_home = keep_home or home is not None
        self.given_home = home
        self.args = list(args)
        self.home = None
        self.driver = None
        self.session = None
        self.xvfb = None
        self.log_path = None

    # --- lifecycle -------------------------------------------------------------------------
    def __enter__(self):
        self.home = self.given_home or tempfile.mkdtemp(prefix="tl-e2e-")
        self.appdata = os.path.join(self.home, "AppData", "Roaming")
        self.workdir = os.path.join(self.home, "work")
        os.makedirs(self.appdata, exist_ok=True)
        os.makedirs(self.workdir, exist_ok=True)
        try:
            self.xvfb = Xvfb().__enter__()
            self._start_driver()
            self._new_session()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.session:
            try:
                self._request("DELETE", "/session/" + self.session, timeout=10)
            except Exception:
                pass
            self.session = None
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(5)
            except subprocess.TimeoutExpired:
                self.driver.kill()
            self.driver = None
        if self.xvfb:
            self.xvfb.__exit__(None, None, None)
            self.xvfb = None
        if self.home and not self.keep_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def environment(self):
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.xvfb.display,
            "HOME": self.home,
            "APPDATA": self.appdata,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "NO_AT_BRIDGE": "1",
            # The page's sound goes to a sink that only keeps time, so no test reaches the
            # machine's audio: GStreamer would otherwise try its sinks in turn, and those that
            # open JACK (its own and OpenAL's) take a lock in /dev/shm that a launcher stopped
            # part-way leaves held, on which every later page's first sound waits for ever.
            "GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:1000",
        })
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("TESSALY_DEV_URL", None)
        env.update(self.extra_env)
        return env

    def _start_driver(self):
        self.port = free_port()
        self.log_path = os.path.join(self.home, "launcher.log")
        log = open(self.log_path, "wb")
        # The driver starts the launcher itself (with WEBKIT_INSPECTOR_SERVER set); the
        # launcher inherits this environment and working directory.
        self.driver = subprocess.Popen([self.driver_binary, "--port=%d" % self.port], env=self.environment(),
                                       cwd=self.workdir, stdout=log, stderr=subprocess.STDOUT)
        log.close()

        def up():
            try:
                self._request("GET", "/status", timeout=1)
                return True
            except (OSError, HarnessError):
                return False

        wait_until(up, DEFAULT_TIMEOUT, "WebKitWebDriver on port %d" % self.port)

    def _new_session(self):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.binary, "args": self.args},
        }}}
        value = self._request("POST", "/session", caps, timeout=60)
        self.session = value["sessionId"]

    def log(self):
        """What the launcher and the driver wrote so far (page console lines included)."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    # --- WebDriver -------------------------------------------------------------------------
    def _request(self, method, path, body=None, timeout=DEFAULT_TIMEOUT):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                payload = json.loads(resp.read() or b"{}")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}")
            value = payload.get("value", {})
            raise HarnessError("%s %s: %s %s" % (method, path, value.get("error"), value.get("message")))
        return payload.get("value")

    def _session_request(self, method, path, body=None, timeout=DEFAULT_TIMEOUT):
        return self._request(method, "/session/%s%s" % (self.session, path), body, timeout)

    def execute(self, script, *args):
        return self._session_request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=DEFAULT_TIMEOUT):
        """Runs `script` with a callback as its last argument; gives what it passes to it."""
        self._session_request("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self._session_request("POST", "/execute/async", {"script": script, "args": list(args)},
                                     timeout=timeout + 10)

    def click(self, css):
        """A real click (pointer events, a user gesture) on the first element matching `css`."""
        el = self._session_request("POST", "/element", {"using": "css selector", "value": css})
        self._session_request("POST", "/element/%s/click" % next(iter(el.values())), {})

    def switch_to_frame(self, css=None):
        """Runs the following scripts in the frame matching `css`, whatever its origin; None
        goes back to the top document."""
        target = None
        if css is not None:
            target = self._session_request("POST", "/element", {"using": "css selector", "value": css})
        self._session_request("POST", "/frame", {"id": target})

    def screenshot(self, path):
        png = base64.b64decode(self._session_request("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
        return path

    def keep_picture(self, folder, name):
        """A screenshot into `folder` when one was asked for. A picture that cannot be taken is
        only reported: it must not hide the results."""
        if not folder:
            return
        try:
            self.screenshot(os.path.join(folder, name))
        except Exception as e:
            print("no screenshot: %s" % e)

    def x_window(self, title):
        """What the X server knows of the top-level window named `title`: its xwininfo lines as a
        dict ("Window id", "Width", "Height", "Absolute upper-left X", "Depth", ...), or None."""
        env = self.environment()
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
        for line in tree.splitlines():
            if '"%s"' % title in line:
                wid = line.split()[0]
                info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
                fields = {}
                for row in info.splitlines():
                    row = row.removeprefix("xwininfo: ")  # the first row: "xwininfo: Window id: 0x..."
                    if ":" in row:
                        k, v = row.split(":", 1)
                        fields[k.strip()] = v.strip()
                return fields
        return None

    def url(self):
        return self._session_request("GET", "/url")

    def wait_for_log(self, text, count=1, timeout=DEFAULT_TIMEOUT):
        """Waits until `text` stands at least `count` times in the log; gives the log."""
        return wait_until(lambda: self.log().count(text) >= count and self.log(), timeout,
                          "%d× %r in the launcher's log" % (count, text))

    def wait_for(self, condition_script, timeout=DEFAULT_TIMEOUT, what=None):
        """Waits until the page script `condition_script` (a function body) returns a true value."""
        def check():
            try:
                return self.execute(condition_script)
            except HarnessError:
                return None
        return wait_until(check, timeout, what or condition_script)

    # --- the bridge ------------------------------------------------------------------------
    def invoke(self, cmd, args=None, timeout=DEFAULT_TIMEOUT):
        """Calls a command through the page's bridge; gives {"ok": True, "value": ...} or
        {"ok": False, "error": ...}."""
        script = """
            const done = arguments[arguments.length - 1];
            const call = arguments[1] === null ? window.__TESSALY_IPC__.invoke(arguments[0])
                                               : window.__TESSALY_IPC__.invoke(arguments[0], arguments[1]);
            call.then(v => done({ok: true, value: v}), e => done({ok: false, error: e}));
        """
        return self.execute_async(script, cmd, args, timeout=timeout)

    def post_raw(self, message, timeout=DEFAULT_TIMEOUT):
        """Posts `message` (any JSON value, sent as its text) to the bridge channel directly,
        without the page global and its key; gives the shell's decoded reply."""
        script = """
            const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.tessaly.postMessage(JSON.stringify(arguments[0]))
                .then(r => done(JSON.parse(r)), e => done({ok: false, error: String(e)}));
        """
        return self.execute_async(script, message, timeout=timeout)

    def wait_ready(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the embedded page has loaded and the bridge global exists."""
        return self.wait_for("return document.readyState === 'complete' && !!window.__TESSALY_IPC__",
                             timeout, "the launcher's page and bridge")


def start_ready(binary, **kwargs):
    """A started launcher whose page is ready; on failure prints its log, stops it and raises."""
    app = Launcher(binary, **kwargs).__enter__()
    try:
        app.wait_ready()
    except Exception:
        print(app.log())
        app.__exit__(None, None, None)
        raise
    return app
