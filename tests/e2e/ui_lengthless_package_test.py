#!/usr/bin/env python3
"""A package served without a length, from a mirror that names no size, installs in the real window.

    python3 tests/e2e/ui_lengthless_package_test.py BUILD/tessaly-launcher [SCREENSHOT_DIR]

The demo site's mirror list gives only a name and a URL, and the demo server sends the package
chunked (as a script or a proxy does). The page then expects its fallback size, 25 GiB: the dock
measures the download against it ("/ 25.00 GB") while the body is held at a gate, and once the
gate opens the body that ends is the package: "FINALIZADO", "INSTALAR" (a mirror without a size is
not compared), and the extraction to "JOGAR" with the executable in place.
"""

import json
import os
import shutil
import sys
import tempfile
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import Launcher  # noqa: E402
from ui_road_test import (Failure, Road, build_site, demo_address, demo_server, reach_home,  # noqa: E402
                          stand_ins, stop_server, walk_or_report)

PACKAGE_MIB = 4
GATE = "lengthless"


def walk(r, site_url, site, storage):
    reach_home(r)
    r.press(".main-btn")
    # Held at the gate: the download runs, measured against the fallback size.
    r.wait_text(".status-text", lambda t: t.startswith("BAIXANDO : ") and t.endswith(" / 25.00 GB"))
    r.shot("downloading")
    urllib.request.urlopen(f"{site_url}/__gate/{GATE}?to=end", timeout=10).read()
    r.wait_text(".status-text", lambda t: t.startswith("FINALIZADO"), timeout=60)
    r.shot("download_finished")
    r.main_button("INSTALAR", timeout=15)
    package = os.path.join(site, "updates", "valdrune", "files", "element.zip")
    if os.path.getsize(os.path.join(storage, "valdrune.zip")) != os.path.getsize(package):
        raise Failure("the package should land whole")
    r.shot("ready_to_install")
    r.press(".main-btn")
    r.main_button("JOGAR", timeout=60)
    if not os.path.isfile(os.path.join(storage, "element", "KrellValdrune.exe")):
        raise Failure("the extraction should leave the executable")
    r.shot("installed")


def run(launcher, shots):
    host, port, base = demo_address()
    tmp = tempfile.mkdtemp(prefix="tl-ui-lengthless-")
    server = None
    try:
        site = os.path.join(tmp, "site")
        build_site(launcher, site, base, 0, PACKAGE_MIB)
        with open(os.path.join(site, "updates", "patcher.php"), "w", encoding="utf-8") as f:
            json.dump([{"name": "KRELLVD DEMO 01",
                        "url": f"{base}/valdrune/files/element.zip?nolength=1&gate={GATE}&gate_at=1048576"}], f)
        server = demo_server(site, dict(os.environ))
        bin_dir = os.path.join(tmp, "bin")
        stand_ins(bin_dir)
        env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")}
        with Launcher(launcher, env=env) as app:
            road = Road(app, shots, "ui_lengthless")
            walk_or_report(road, lambda: walk(road, f"http://{host}:{port}", site, os.path.join(app.home, "KrellVD")))
        print(f"ui lengthless package: {road.shots} screenshots in {shots}")
        return 0
    finally:
        stop_server(server)
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    shots = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="tl-ui-lengthless-shots-")
    os.makedirs(shots, exist_ok=True)
    try:
        return run(sys.argv[1], shots)
    except Failure as err:
        print(f"FAIL: {err}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
