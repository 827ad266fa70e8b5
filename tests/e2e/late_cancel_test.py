#!/usr/bin/env python3
"""A cancel that comes too late to stop an extraction, in the real window.

    python3 tests/e2e/late_cancel_test.py BUILD/tessaly-launcher [SCREENSHOT_DIR]

The demo server's package lies in the game folder, so the panel offers "INSTALAR". The launcher
runs with a preloaded shim (TL_HOLD_SHIM, tests/e2e/tools/hold_shim.cpp) that holds the
extraction's end, after its last look at the cancel, as a last flush of a large package on a hard
disk does. While it is held the page leaves the panel's route, so the panel cancels as it
unmounts; then the run is let go. It completes, and the page must keep its files: the probe
finds the game installed. Every wait is bounded and polls a condition.
"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from ui_road_test import Failure, Road, demo_server, demo_site, main, stop, wait_for  # noqa: E402
from harness import Launcher  # noqa: E402

KEPT = "Extracao nao foi cancelada: pasta element mantida"
REMOVED = "Launcher fechado durante extracao. Limpando pasta incompleta..."


def preloading_wrapper(path, launcher, shim, hold_dir):
    """The browser binary handed to the driver: the launcher with the shim preloaded."""
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\nTL_HOLD_DIR="{hold_dir}" LD_PRELOAD="{shim}" exec "{launcher}" "$@"\n')
    os.chmod(path, 0o755)


def walk(app, road, storage, hold_dir, shots):
    road.skip_intro()
    road.main_button("INSTALAR")
    road.press(".main-btn")
    held = os.path.join(hold_dir, "held")
    wait_for("the extraction's end to be held", lambda: os.path.exists(held), 60)
    app.keep_picture(shots, "late_cancel_held.png")
    if not os.path.exists(os.path.join(storage, "valdrune.zip.extracting")):
        raise Failure("the marker should stand while the extraction's end is held")

    # Leaving the launcher shell's route unmounts the panel, which cancels on its way out.
    app.execute("location.hash = arguments[0]", "#/settings")
    app.wait_for_log("🛑 Cancelamento de extração solicitado")
    with open(os.path.join(hold_dir, "release"), "w"):
        pass
    log = wait_for("the page to decide on the folder", lambda: (KEPT in app.log() or REMOVED in app.log()) and app.log(), 60)
    if REMOVED in log:
        raise Failure("the page removed the folder of an extraction that completed")
    if "✅ Extração OTIMIZADA concluída" not in log:
        raise Failure("the extraction should have completed")

    probe = app.invoke("check_game_files", {"basePath": storage})
    if not probe.get("ok") or probe["value"].get("exeExists") is not True:
        raise Failure(f"the probe should find the game installed, got {probe!r}")
    exe = os.path.join(storage, "element", "KrellValdrune.exe")
    if not os.path.isfile(exe):
        raise Failure("the executable should stand")
    for gone in ("valdrune.zip", "valdrune.zip.extracting"):
        if os.path.exists(os.path.join(storage, gone)):
            raise Failure(f"{gone} should be gone after a complete run")


def run(launcher, shots):
    shim = os.environ.get("TL_HOLD_SHIM")
    if not shim or not os.path.exists(shim):
        raise Failure("TL_HOLD_SHIM must name the built hold shim (tl_hold_shim)")
    tmp = tempfile.mkdtemp(prefix="tl-late-cancel-")
    server = None
    try:
        site = demo_site(launcher, tmp, 0, 4)
        server = demo_server(site, dict(os.environ))

        home = os.path.join(tmp, "home")
        storage = os.path.join(home, "KrellVD")
        os.makedirs(storage)
        shutil.copyfile(os.path.join(site, "updates", "valdrune", "files", "element.zip"),
                        os.path.join(storage, "valdrune.zip"))
        hold_dir = os.path.join(tmp, "hold")
        os.makedirs(hold_dir)
        wrapped = os.path.join(tmp, "launcher-under-test")
        preloading_wrapper(wrapped, os.path.abspath(launcher), os.path.abspath(shim), hold_dir)
        with Launcher(wrapped, home=home) as app:
            try:
                walk(app, Road(app, shots), storage, hold_dir, shots)
            except Exception:
                app.keep_picture(shots, "late_cancel_failure.png")
                print(app.log()[-4000:], file=sys.stderr)
                raise
        print("late cancel: the completed extraction kept its files")
        return 0
    finally:
        stop(server)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "late-cancel"))
