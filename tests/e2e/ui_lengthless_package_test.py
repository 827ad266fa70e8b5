#!/usr/bin/env python3
"""A package served without a length, from a mirror that names no size, installs in the real window.

    python3 tests/e2e/ui_lengthless_package_test.py BUILD/tessaly-launcher [SCREENSHOT_DIR]

The demo site's mirror list gives only a name and a URL, and the demo server sends the package
chunked (as a script or a proxy does). The page then expects its fallback size, 25 GiB: the dock
measures the download against it ("/ 25.00 GB") while the body is held at a gate, and once the
gate opens the body that ends is the package: "FINALIZADO", "INSTALAR" (a mirror without a size is
not compared), and the extraction to "JOGAR" with the executable in place. Every wait is bounded
and polls a condition.
"""

import json
import os
import shutil
import sys
import tempfile
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from ui_road_test import Failure, Road, demo_address, demo_server, demo_site, main, stand_ins, stop  # noqa: E402
from harness import Launcher  # noqa: E402

PACKAGE_MIB = 4
GATE = "lengthless"


def walk(app, road, site, storage, shots):
    host, port, _ = demo_address()
    road.skip_intro()
    road.main_button("BAIXAR")
    road.press(".main-btn")
    # Held at the gate: the download runs, measured against the fallback size.
    road.wait_text(".status-text", lambda t: t.startswith("BAIXANDO : ") and t.endswith(" / 25.00 GB"))
    app.keep_picture(shots, "ui_lengthless_downloading.png")
    urllib.request.urlopen(f"http://{host}:{port}/__gate/{GATE}?to=end", timeout=10).read()
    road.wait_text(".status-text", lambda t: t.startswith("FINALIZADO"), timeout=60)
    road.main_button("INSTALAR", timeout=15)
    package = os.path.join(site, "updates", "valdrune", "files", "element.zip")
    if os.path.getsize(os.path.join(storage, "valdrune.zip")) != os.path.getsize(package):
        raise Failure("the package should land whole")
    app.keep_picture(shots, "ui_lengthless_ready_to_install.png")
    road.press(".main-btn")
    road.main_button("JOGAR", timeout=60)
    if not os.path.isfile(os.path.join(storage, "element", "KrellValdrune.exe")):
        raise Failure("the extraction should leave the executable")


def run(launcher, shots):
    _, _, base = demo_address()
    tmp = tempfile.mkdtemp(prefix="tl-ui-lengthless-")
    server = None
    try:
        site = demo_site(launcher, tmp, 0, PACKAGE_MIB)
        with open(os.path.join(site, "updates", "patcher.php"), "w", encoding="utf-8") as f:
            json.dump([{"name": "KRELLVD DEMO 01",
                        "url": f"{base}/valdrune/files/element.zip?nolength=1&gate={GATE}&gate_at=1048576"}], f)
        server = demo_server(site, dict(os.environ))
        bin_dir = os.path.join(tmp, "bin")
        stand_ins(bin_dir)
        env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")}
        with Launcher(launcher, env=env) as app:
            try:
                walk(app, Road(app, shots), site, os.path.join(app.home, "KrellVD"), shots)
            except Exception:
                app.keep_picture(shots, "ui_lengthless_failure.png")
                print(app.log()[-4000:], file=sys.stderr)
                raise
        print("ui lengthless package: installed")
        return 0
    finally:
        stop(server)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(run, __doc__, "ui-lengthless"))
