#!/usr/bin/env python3
"""The player's whole road in the real window, against the demo update server.

    python3 tests/e2e/ui_road_test.py BUILD/tessaly-launcher [SCREENSHOT_DIR]

Starts Xvfb, the demo server on the build setting's address (a fresh site in a temporary folder,
with a slow package so the download can be watched), and the launcher through WebKitWebDriver
with an empty profile. It then walks: boot and intro (skipped) to "BAIXAR"; a download that is
cancelled back to "BAIXAR" and started again at once; a download with its "BAIXANDO" figures, pause and resume,
"FINALIZADO" then "INSTALAR"; the extraction to "JOGAR"; an update published on the server giving
"ATUALIZAR" whose file the server answers with 404, which fails back to "ATUALIZAR" without the
closing records; the same update once its file is there, with the dialog's count line, "ATUALIZAR
AGORA" and the three closing records; and "JOGAR",
which starts the PowerShell stand-in on PATH and ends the launcher with exit code 0. One
screenshot per stage lands in SCREENSHOT_DIR. Every wait is bounded and polls a condition.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "demo"))
sys.path.insert(0, HERE)
import make_site  # noqa: E402
from harness import HarnessError, Launcher  # noqa: E402

PACKAGE_MIB = 12
PACKAGE_RATE = 1024 * 1024  # bytes per second: the download takes about 12 s


class Failure(Exception):
    pass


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
        except Exception as err:  # the page may be between two renders; try again
            last = err
        time.sleep(every)
    raise Failure(f"timed out waiting for {what} (last: {last!r})")


def click(app, css):
    app.click(css)


TEXT = "const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null"


class Road:
    def __init__(self, app, artifacts):
        self.app = app
        self.artifacts = artifacts
        self.shots = 0

    def js(self, script, *args):
        return self.app.execute(script, *args)

    def text(self, css):
        return self.js(TEXT, css)

    def shot(self, stage):
        self.shots += 1
        self.app.screenshot(os.path.join(self.artifacts, f"ui_road_{self.shots:02d}_{stage}.png"))

    def wait_text(self, css, expected, timeout=30.0):
        seen = [None]  # what the element last read, for the failure's text

        def probe():
            t = seen[0] = self.text(css)
            return t if (t is not None and (expected(t) if callable(expected) else t == expected)) else None
        try:
            return wait_for(f"{css} to read {expected!r}", probe, timeout)
        except Failure as failure:
            raise Failure(f"{failure}; it last read {seen[0]!r}") from None

    def main_button(self, label, timeout=30.0):
        return self.wait_text(".main-btn", label, timeout)

    def skip_intro(self, on_intro=lambda: None):
        """From the boot screen to the shell, the intro skipped as soon as it shows."""
        wait_for("the intro, with the boot screen faded out", lambda: self.js(
            "return !!document.querySelector('.intro-layer') && !document.querySelector('.boot-layer')"), 60)
        on_intro()
        # On a loaded machine the button may stay covered or unready until the intro has ended by
        # itself, which reaches the shell as the press would.
        self.press(".skip-btn", done=lambda: self.js("return !document.querySelector('.intro-layer')"))
        wait_for("the shell with both layers faded out", lambda: self.js(
            "return !!document.querySelector('.app-shell.visible') && !document.querySelector('.boot-layer, .intro-layer')"), 10)

    def press(self, css, ends_launcher=False, done=lambda: False):
        """`done`: whether what the press was for has happened without it."""
        # A layer still fading out may lie over the control for a moment.
        def attempt():
            if done():
                return True
            try:
                click(self.app, css)
                return True
            except HarnessError as err:
                if "intercepted" in str(err) or "no such element" in str(err):
                    return False
                if ends_launcher:
                    return True  # the window may close before the click is answered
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
    wait_for("the boot screen or the intro", lambda: r.js(
        "return !!document.querySelector('.boot-layer, .intro-layer, .app-shell.visible')"), 60)
    r.shot("boot")
    r.skip_intro(lambda: r.shot("intro"))
    r.main_button("BAIXAR")
    wait_for("two news rows", lambda: r.js("return document.querySelectorAll('.news-row').length === 2"))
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

    # The download, paused and resumed, started at once: the cancelled download's pending clear
    # belongs to it and must not touch this one's dock or button.
    r.press(".main-btn")
    r.wait_text(".status-text", lambda t: t.startswith("BAIXANDO : ") and t.endswith(" / 12.00 MB"))
    wait_for("a speed figure", lambda: r.js(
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
    # While paused the server keeps filling the socket buffers, so the rest may arrive at once
    # after the resume and the download may already be finished.
    resumed = r.wait_text(".status-text", lambda t: t.startswith(("BAIXANDO : ", "FINALIZADO")))
    if resumed.startswith("BAIXANDO"):
        r.wait_text(".main-btn", lambda t: t in ("PAUSAR", "AGUARDE"))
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

    # The closing records last under half a second each: the page itself notes every status line.
    r.js("""
        window.__statusSeen = [];
        const note = () => {
            const e = document.querySelector('.status-text');
            const t = e ? e.textContent.trim() : '';
            if (t && window.__statusSeen[window.__statusSeen.length - 1] !== t) window.__statusSeen.push(t);
        };
        new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true});
    """)
    closing = ["VERIFICANDO INTEGRIDADE...", "VALIDANDO ATUALIZACAO...", "ATUALIZACAO APLICADA."]

    # An update published on the server whose file is missing there (the server answers 404); the
    # settings' APLICAR checks the state again.
    make_site.publish_update(site, base, 1)
    os.remove(os.path.join(site, "updates", "files", "patch_001.txt"))
    r.press(".settings-btn")
    r.wait_text(".settings-title", "CONFIGURACOES")
    r.shot("settings")
    r.press(".dlg-btn.primary")
    r.main_button("ATUALIZAR")
    r.shot("update_available")
    r.press(".main-btn")
    r.wait_text(".count-line", "1 ARQUIVO - TAMANHO 0.00 MB")
    r.js("window.__statusSeen = []")
    r.press(".update-now")
    wait_for("the failed update's dock", lambda: r.js("return window.__statusSeen.length > 0"))
    wait_for("the dock to close after the failure", lambda: r.text(".status-text") is None)
    r.main_button("ATUALIZAR")
    seen = r.js("return window.__statusSeen")
    if any(line.startswith(status) for line in seen for status in closing):
        raise Failure(f"a failed update must not show the closing records, saw {seen}")
    if os.path.exists(os.path.join(storage, "element", "data", "patch_001.txt")):
        raise Failure("a failed update file must not be written")
    r.shot("update_failed")

    # The same update once the server has its file.
    make_site.publish_update(site, base, 1)
    r.press(".main-btn")
    r.wait_text(".count-line", "1 ARQUIVO - TAMANHO 0.00 MB")
    r.shot("update_dialog")
    r.js("window.__statusSeen = []")
    r.press(".update-now")
    shown = []

    def closing_records():
        # A screenshot is slower than a record's life, so each is named for the order it was taken in.
        t = r.text(".status-text") or ""
        if any(t.startswith(status) for status in closing) and t not in shown:
            shown.append(t)
            r.shot(f"update_closing_record_{len(shown)}")
        seen = r.js("return window.__statusSeen")
        return all(any(line.startswith(status) for line in seen) for status in closing) and seen
    seen = wait_for("the three closing records", closing_records, timeout=60, every=0.05)
    order = [next(i for i, line in enumerate(seen) if line.startswith(status)) for status in closing]
    if order != sorted(order):
        raise Failure(f"the closing records came out of order: {seen}")
    r.main_button("JOGAR", timeout=15)
    patch = os.path.join(storage, "element", "data", "patch_001.txt")
    if not os.path.isfile(patch):
        raise Failure("the update file should be in the game's base folder")
    r.shot("updated")

    # The game start ends the launcher; the exit code is checked once it is gone.
    r.press(".main-btn", ends_launcher=True)


def demo_site(launcher, tmp, rate, package_mib):
    """The demo server's files in `tmp`/site, with no update published; gives the folder."""
    _, _, base = demo_address()
    site = os.path.join(tmp, "site")
    # The media set takes seconds to make, so one copy under the build folder serves every run.
    media_cache = os.path.join(os.path.dirname(os.path.abspath(launcher)), "demo-media")
    make_site.make_media.main_for(media_cache)
    shutil.copytree(media_cache, os.path.join(site, "updates", "assets"))
    make_site.build(site, base, rate, 0, package_mib)
    return site


def stop(server):
    if server:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()


def run(launcher, shots):
    _, _, base = demo_address()
    tmp = tempfile.mkdtemp(prefix="tl-ui-road-")
    server = None
    try:
        site = demo_site(launcher, tmp, PACKAGE_RATE, PACKAGE_MIB)
        server = demo_server(site, dict(os.environ))

        bin_dir = os.path.join(tmp, "bin")
        stand_ins(bin_dir)
        wrapped = os.path.join(bin_dir, "launcher-under-test")
        wrapper(wrapped, os.path.abspath(launcher))
        env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")}
        with Launcher(wrapped, env=env) as app:
            road = Road(app, shots)
            storage = os.path.join(app.home, "KrellVD")
            try:
                walk(road, site, base, storage)
            except Exception:
                try:
                    road.shot("failure")
                except Exception:
                    pass
                print(app.log()[-4000:], file=sys.stderr)
                raise
            exit_file = os.path.join(app.home, "exit_code")
            code = wait_for("the launcher to exit",
                            lambda: os.path.exists(exit_file) and open(exit_file).read().strip(), 20)
            app.session = None  # the launcher took its session with it
            args_file = os.path.join(app.home, "powershell.args")
            started = open(args_file).read() if os.path.exists(args_file) else ""
            if "KrellValdrune.exe" not in started or "RunAs" not in started:
                raise Failure(f"the PowerShell stand-in should start the game elevated, got {started!r}")
            if code != "0":
                raise Failure(f"the launcher should exit with 0 after the game start, got {code}")
        print(f"ui road: {road.shots} screenshots in {shots}")
        return 0
    finally:
        stop(server)
        shutil.rmtree(tmp, ignore_errors=True)


def demo_address():
    sys.path.insert(0, os.path.join(SOURCE, "tools"))
    import demo_server as server

    return server.default_address()


def main(run=run, doc=__doc__, name="ui-road"):
    """A test script's command line: LAUNCHER [SCREENSHOT_DIR] to run(launcher, shots)."""
    if len(sys.argv) < 2:
        print(doc, file=sys.stderr)
        return 2
    launcher = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix=f"tl-{name}-shots-")
    os.makedirs(shots, exist_ok=True)
    try:
        return run(launcher, shots)
    except Failure as err:
        print(f"FAIL: {err}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
