#!/usr/bin/env python3
"""The real launcher under Xvfb: page → command → answer through the bridge, with its key.

    bridge_roundtrip_test.py <launcher binary> [screenshot folder]

The painting test reads the window's pixels from the X server with the pixel tool
(TL_WINDOW_PIXEL, set by ctest)."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import start_ready, wait_until  # noqa: E402

BINARY = None
SHOTS = None


class BridgeRoundTrip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = start_ready(BINARY)

    @classmethod
    def tearDownClass(cls):
        cls.app.keep_picture(SHOTS, "bridge_roundtrip.png")
        cls.app.__exit__(None, None, None)

    def test_page_is_the_embedded_front_end_on_the_shell_scheme(self):
        self.assertTrue(self.app.url().startswith("tessaly://localhost/index.html"), self.app.url())
        self.assertTrue(self.app.execute("return location.origin.includes('localhost')"))

    def test_window_is_borderless_transparent_centred_and_fixed_size(self):
        self.assertEqual(self.app.execute("return [innerWidth, innerHeight]"), [1280, 720])
        win = self.app.x_window("Tessaly Launcher")
        self.assertIsNotNone(win, "no top-level window titled Tessaly Launcher")
        self.assertEqual((win["Width"], win["Height"]), ("1280", "720"))
        # Centred on the harness's 1920 x 1080 screen, with no frame around it.
        self.assertEqual((win["Absolute upper-left X"], win["Absolute upper-left Y"]), ("320", "180"))
        self.assertEqual(win["Depth"], "32")  # an RGBA visual: the desktop shows through

    def test_the_x_server_gets_every_new_look_of_the_page(self):
        # With no window manager to pace it, the window paints a frame only once the server has
        # passed the one before: a change of the page must still reach the server, change after
        # change, and the last of a burst of changes, one per animation frame.
        tool = os.environ.get("TL_WINDOW_PIXEL")
        if not tool:
            self.skipTest("TL_WINDOW_PIXEL (the pixel tool) is not set")
        window = self.app.x_window("Tessaly Launcher")["Window id"].split()[0]

        def shown():
            return subprocess.run([tool, window, "640", "360"], env=self.app.environment(), capture_output=True,
                                  text=True, check=True).stdout.strip()

        self.app.execute("""
            const cover = document.createElement('div');
            cover.id = 'tl-paint-probe';
            cover.style.cssText = 'position: fixed; inset: 0; z-index: 2147483647; background: #000000';
            document.body.appendChild(cover);
        """)
        try:
            for colour in ("ff0000", "00ff00", "0000ff", "ffffff", "000000", "ff00ff"):
                with self.subTest(colour=colour):
                    self.app.execute("document.getElementById('tl-paint-probe').style.background = '#' + arguments[0]",
                                     colour)
                    wait_until(lambda: shown() == colour, 10, "#%s in the window on the X server" % colour)
            self.app.execute_async("""
                const done = arguments[arguments.length - 1];
                const cover = document.getElementById('tl-paint-probe');
                let frame = 0;
                const next = () => {
                    cover.style.background = frame % 2 ? '#00ffff' : '#ffff00';
                    if (++frame < 60) requestAnimationFrame(next); else done(frame);
                };
                requestAnimationFrame(next);
            """)
            wait_until(lambda: shown() == "00ffff", 10, "the burst's last colour in the window on the X server")
        finally:
            self.app.execute("document.getElementById('tl-paint-probe').remove()")

    def test_webkit_processes_inherit_the_session_bus_the_shell_looked_up(self):
        # Without it, WebKit's web process runs dbus-launch on its main thread for every media
        # element the page sets up.
        machine_id = any(os.path.exists(p) for p in ("/etc/machine-id", "/var/lib/dbus/machine-id"))
        if os.environ.get("DBUS_SESSION_BUS_ADDRESS") is None and not (shutil.which("dbus-launch") and machine_id):
            self.skipTest("no session bus, and none that GLib could autolaunch here")

        def children(pid):
            out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
            return [int(p) for p in out.split()]

        def name_of(pid):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    return f.read()
            except OSError:  # a short-lived child that has ended meanwhile
                return ""

        def bus_of(pid):
            with open("/proc/%d/environ" % pid, "rb") as f:
                pairs = [entry.partition(b"=") for entry in f.read().split(b"\0")]
            return {k: v for k, _, v in pairs}.get(b"DBUS_SESSION_BUS_ADDRESS")

        # /proc shows the environment a process started with: the launcher's own is the
        # harness's, its WebKit processes' is what the shell handed down.
        launcher = children(self.app.driver.pid)[0]
        webkit = [p for p in children(launcher) if name_of(p).startswith("WebKit")]
        self.assertGreaterEqual(len(webkit), 2)  # the web and the network process
        buses = {bus_of(pid) for pid in webkit}
        self.assertEqual(len(buses), 1, buses)
        bus = buses.pop()
        self.assertTrue(bus)
        given = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        if given is not None:
            self.assertEqual(bus, os.fsencode(given))

    def test_at_once_and_task_commands_answer(self):
        cases = [
            ("list_games", {}, []),
            ("list_games", None, []),
            ("get_game_status", {"gameId": ""}, "unknown"),
            ("sync_launcher_resources", None, None),  # a task command
            ("launch_game", {"gameId": "valdrune"}, None),  # a task command that starts nothing
        ]
        for cmd, args, want in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(self.app.invoke(cmd, args), {"ok": True, "value": want})

    def test_argument_errors_and_unknown_names(self):
        bad = self.app.invoke("get_game_status", {"gameId": 5})
        self.assertFalse(bad["ok"])
        self.assertIn("gameId", bad["error"])
        for name in ["List_games", "LIST_GAMES", "list_games ", "list_gamesx"]:
            with self.subTest(name=name):
                self.assertEqual(self.app.invoke(name, {}), {"ok": False, "error": "Command %s not found" % name})

    def test_calls_without_the_key_are_refused(self):
        refused = {"ok": False, "value": "bridge call refused: invalid key"}
        for message in [{"cmd": "list_games", "args": {}},
                        {"cmd": "list_games", "args": {}, "key": "0" * 64},
                        {"cmd": "plugin:window|minimize", "args": {}}]:
            with self.subTest(message=message):
                self.assertEqual(self.app.post_raw(message), refused)
        self.assertEqual(self.app.post_raw("list_games"), {"ok": False, "value": "malformed bridge message"})

    def test_unregistered_service_group_gets_the_shells_error(self):
        answer = self.app.invoke("plugin:shell|open", {"path": "/"})
        self.assertFalse(answer["ok"])
        self.assertIn("plugin:shell|open", answer["error"])

    def test_events_reach_page_listeners(self):
        script = """
            const done = arguments[arguments.length - 1];
            const ipc = window.__TESSALY_IPC__;
            ipc.listen('e2e-ping', ev => done({ok: true, payload: ev.payload}))
               .then(() => ipc.emit('e2e-ping', {n: 7}))
               .catch(e => done({ok: false, error: e}));
        """
        answer = self.app.execute_async(script)
        if not answer["ok"] and "not allowed" in str(answer.get("error")):
            self.skipTest("the capability list grants no page events: " + answer["error"])
        self.assertEqual(answer, {"ok": True, "payload": {"n": 7}})


if __name__ == "__main__":
    BINARY = sys.argv[1]
    SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0], "-v"])
