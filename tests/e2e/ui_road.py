#!/usr/bin/env python3
"""The player's whole road in the real window, against the demo update server.

    python3 tests/e2e/ui_road.py --launcher BUILD/tessaly-launcher --artifacts DIR

Starts Xvfb, the demo server on the build setting's address (a fresh site in a temporary folder,
with a slow package so the download can be watched), and the launcher through WebKitWebDriver
with an empty profile. It then walks: boot and intro (skipped) to "BAIXAR"; a download that is
cancelled back to "BAIXAR"; a download with its "BAIXANDO" figures, pause and resume,
"FINALIZADO" then "INSTALAR"; the extraction to "JOGAR"; an update published on the server giving
"ATUALIZAR", the dialog's count line, "ATUALIZAR AGORA" and the three closing records; and "JOGAR",
which starts the PowerShell stand-in on PATH and ends the launcher with exit code 0. One
screenshot per stage lands in DIR. Every wait is bounded and polls a condition.
"""

import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "demo"))
import make_site  # noqa: E402

PACKAGE_MIB = 12
PACKAGE_RATE = 1024 * 1024  # bytes per second: the download takes about 12 s


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, probe, timeout=30.0, every=0.1):
    """Polls probe() until it answers something true; fails naming `what` after `timeout` s."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            answer = probe()
            last = answer
            if answer:
                return answer
        except Failure:
            raise
        except Exception as err:  # the page may be reloading; try again
            last = err
        time.sleep(every)
    raise Failure(f"timed out waiting for {what} (last: {last!r})")


class WebDriver:
    """The few WebDriver commands this road needs, over WebKitWebDriver."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as res:
                return json.loads(res.read() or b"null").get("value")
        except urllib.error.HTTPError as err:
            raise RuntimeError(f"{method} {path}: {err.read().decode(errors='replace')}") from None

    def start(self, binary):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": []}}}}
        self.session = self.call("POST", "/session", caps, timeout=60)["sessionId"]

    def js(self, script, *args):
        return self.call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def screenshot(self, path):
        png = base64.b64decode(self.call("GET", f"/session/{self.session}/screenshot"))
        with open(path, "wb") as f:
            f.write(png)

    def click(self, css):
        el = self.call("POST", f"/session/{self.session}/element", {"using": "css selector", "value": css})
        key = next(iter(el))
        self.call("POST", f"/session/{self.session}/element/{el[key]}/click", {})

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}", timeout=10)
            except Exception:
                pass
            self.session = None


TEXT = "const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null"


class Road:
    def __init__(self, driver, artifacts, profile):
        self.d = driver
        self.artifacts = artifacts
        self.profile = profile
        self.shots = 0

    def text(self, css):
        return self.d.js(TEXT, css)

    def shot(self, stage):
        self.shots += 1
        self.d.screenshot(os.path.join(self.artifacts, f"{self.shots:02d}_{stage}.png"))

    def wait_text(self, css, expected, timeout=30.0):
        def probe():
            t = self.text(css)
            return t if (t is not None and (expected(t) if callable(expected) else t == expected)) else None
        return wait_for(f"{css} to read {expected!r}", probe, timeout)

    def main_button(self, label, timeout=30.0):
        return self.wait_text(".main-btn", label, timeout)

    def press(self, css):
        # A layer still fading out may lie over the control for a moment.
        def attempt():
            try:
                self.d.click(css)
                return True
            except RuntimeError as err:
                if "intercepted" in str(err) or "no such element" in str(err):
                    return False
                raise Failure(str(err))
        wait_for(f"a press on {css}", attempt, timeout=10)


def demo_server(site, env):
    proc = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "demo_server.py"), "--site", site],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
    line = proc.stdout.readline()
    if not line.startswith("PORT "):
        proc.kill()
        raise Failure(f"demo server did not start: {line!r}{proc.stdout.read()}")
    return proc


def stand_ins(folder):
    os.makedirs(folder, exist_ok=True)
    for name in ("powershell", "taskkill"):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$@" > "$HOME/' + name + '.args"\n')
        os.chmod(path, 0o755)


def wrapper(path, launcher):
    """The browser binary handed to the driver: records the launcher's exit code."""
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\n"{launcher}" "$@"\necho $? > "$HOME/exit_code"\n')
    os.chmod(path, 0o755)


def walk(road, site, base, storage):
    r = road
    # Boot and intro: the intro is skipped as soon as it shows.
    wait_for("the boot screen or the intro", lambda: r.d.js(
        "return !!document.querySelector('.boot-layer, .intro-layer, .app-shell.visible')"), 60)
    r.shot("boot")
    wait_for("the intro", lambda: r.d.js("return !!document.querySelector('.intro-layer')"), 60)
    r.shot("intro")
    r.press(".skip-btn")
    wait_for("the shell with both layers faded out", lambda: r.d.js(
        "return !!document.querySelector('.app-shell.visible') && !document.querySelector('.boot-layer, .intro-layer')"), 10)
    r.main_button("BAIXAR")
    wait_for("two news rows", lambda: r.d.js("return document.querySelectorAll('.news-row').length === 2"))
    news = r.text(".news-title")
    if news != "Servidor de demonstração no ar":
        raise Failure(f"news from the demo server expected, got {news!r}")
    r.shot("ready_to_download")

    # A cancelled download goes back to BAIXAR.
    r.press(".main-btn")
    r.wait_text(".status-text", lambda t: t.startswith("BAIXANDO : "))
    r.shot("downloading_before_cancel")
    r.press(".cancel-btn")
    wait_for("the dock to close", lambda: r.text(".status-text") is None)
    r.main_button("BAIXAR")
    r.shot("cancelled")

    # The download, paused and resumed.
    r.press(".main-btn")
    r.wait_text(".status-text", lambda t: t.startswith("BAIXANDO : ") and t.endswith(" / 12.00 MB"))
    wait_for("a speed figure", lambda: r.d.js(
        "return document.querySelector('.figure-vel .figure-value').textContent.trim() !== '0.0 Mbps'"))
    arq = r.text(".figure-arq .figure-value")
    if arq != "Cliente Completo":
        raise Failure(f"ARQ should read Cliente Completo, got {arq!r}")
    r.main_button("PAUSAR")
    r.shot("downloading")
    r.press(".main-btn")
    r.main_button("CONTINUAR")
    r.wait_text(".status-text", lambda t: t.startswith("PAUSADO : "))
    r.wait_text(".figure-eta .figure-value", "--:--:--")
    r.shot("paused")
    r.press(".main-btn")
    r.main_button("PAUSAR")
    r.wait_text(".status-text", lambda t: t.startswith("BAIXANDO : "))
    r.wait_text(".status-text", lambda t: t.startswith("FINALIZADO"), timeout=60)
    r.wait_text(".bar-text", "100%")
    r.shot("download_finished")
    r.main_button("INSTALAR", timeout=15)
    r.shot("ready_to_install")

    # The extraction.
    r.press(".main-btn")
    r.main_button("JOGAR", timeout=60)
    exe = os.path.join(storage, "element", "KrellValdrune.exe")
    if not os.path.isfile(exe) or os.path.exists(os.path.join(storage, "valdrune.zip")):
        raise Failure("the extraction should leave the executable and remove the zip")
    r.shot("installed")

    # An update published on the server; the settings' APLICAR checks the state again.
    make_site.publish_update(site, base, 1)
    r.press(".settings-btn")
    r.wait_text(".settings-title", "CONFIGURACOES")
    r.shot("settings")
    r.press(".dlg-btn.primary")
    r.main_button("ATUALIZAR")
    r.shot("update_available")
    r.press(".main-btn")
    r.wait_text(".count-line", "1 ARQUIVO - TAMANHO 0.00 MB")
    r.shot("update_dialog")
    r.press(".update-now")
    seen = set()
    closing = ["VERIFICANDO INTEGRIDADE...", "VALIDANDO ATUALIZACAO...", "ATUALIZACAO APLICADA."]

    def closing_records():
        t = r.text(".status-text") or ""
        for i, status in enumerate(closing):
            if t.startswith(status) and status not in seen:
                seen.add(status)
                r.shot(f"update_{['verifying', 'validating', 'applied'][i]}")
        return len(seen) == 3
    wait_for("the three closing records", closing_records, timeout=60, every=0.05)
    r.main_button("JOGAR", timeout=15)
    patch = os.path.join(storage, "element", "data", "patch_001.txt")
    if not os.path.isfile(patch):
        raise Failure("the update file should be in the game's base folder")
    r.shot("updated")

    # The game start ends the launcher.
    r.press(".main-btn")


def run(args):
    launcher = os.path.abspath(args.launcher)
    artifacts = os.path.abspath(args.artifacts)
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    host, port, base = make_site_address()
    tmp = tempfile.mkdtemp(prefix="tl-ui-road-")
    procs = []
    try:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        site = os.path.join(tmp, "site")
        media_cache = os.path.join(os.path.dirname(artifacts), "demo-media")
        make_site.make_media.main_for(media_cache)
        shutil.copytree(media_cache, os.path.join(site, "updates", "assets"))
        make_site.build(site, base, PACKAGE_RATE, 0, PACKAGE_MIB)

        env = dict(os.environ)
        display = f":{free_port() % 1000 + 200}"
        procs.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        bin_dir = os.path.join(tmp, "bin")
        stand_ins(bin_dir)
        wrapped = os.path.join(bin_dir, "launcher-under-test")
        wrapper(wrapped, launcher)
        env.update(HOME=home, APPDATA=os.path.join(tmp, "appdata"), DISPLAY=display,
                   PATH=bin_dir + os.pathsep + env.get("PATH", ""), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
        env.pop("TESSALY_DEV_URL", None)
        procs.append(demo_server(site, env))
        wd_port = free_port()
        driver_log = open(os.path.join(artifacts, "driver_and_launcher.log"), "w")
        procs.append(subprocess.Popen(["WebKitWebDriver", f"--port={wd_port}"], env=env, cwd=tmp,
                                      stdout=driver_log, stderr=subprocess.STDOUT))
        driver = WebDriver(wd_port)
        wait_for("the driver", lambda: driver.call("GET", "/status", timeout=2) is not None, 20)
        driver.start(wrapped)
        road = Road(driver, artifacts, home)
        try:
            walk(road, site, base, os.path.join(home, "KrellVD"))
        except Exception:
            try:
                road.shot("failure")
            except Exception:
                pass
            raise
        exit_file = os.path.join(home, "exit_code")
        code = wait_for("the launcher to exit", lambda: open(exit_file).read().strip() if os.path.exists(exit_file) else None, 20)
        driver.session = None  # the browser is gone with its session
        args_file = os.path.join(home, "powershell.args")
        started = open(args_file).read() if os.path.exists(args_file) else ""
        if "KrellValdrune.exe" not in started or "RunAs" not in started:
            raise Failure(f"PowerShell stand-in should start the game elevated, got {started!r}")
        if code != "0":
            raise Failure(f"the launcher should exit with 0 after the game start, got {code}")
        print(f"ui road: {road.shots} screenshots in {artifacts}")
        return 0
    finally:
        for p in reversed(procs):
            p.terminate()
        for p in reversed(procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


def make_site_address():
    sys.path.insert(0, os.path.join(SOURCE, "tools"))
    import demo_server
    return demo_server.default_address()


def main():
    parser = argparse.ArgumentParser(description="the UI road end to end")
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--artifacts", required=True)
    try:
        return run(parser.parse_args())
    except Failure as err:
        print(f"FAIL: {err}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
