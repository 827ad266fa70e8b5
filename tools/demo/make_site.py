#!/usr/bin/env python3
"""Builds the demo update server's files: everything the launcher reads from the maker's side.

    python3 tools/demo/make_site.py --out DIR [--base http://127.0.0.1:8780/updates]
                                    [--rate BYTES_PER_SEC] [--updates N] [--package-mib M]

DIR then holds, under "updates/": the media manifest "assets.js" and the media under "assets/",
the mirror list "patcher.php", the news "news.php", the update list "updates.php" with N entries
(their files under "files/"), and the full-client package "valdrune/files/element.zip", whose
extraction yields element/KrellValdrune.exe (a stand-in text file) and some data. The mirror URL
asks the server for at most --rate bytes per second, so the download can be watched.

`publish_update(site, base, update_id)` adds one more entry; the end-to-end tests use it.
"""

import argparse
import json
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_media  # noqa: E402

DEFAULT_BASE = "http://127.0.0.1:8780/updates"
MEDIA = {
    "videos": ["bg4.mp4"],
    "images": ["logo.png", "char01.png"],
    "sounds": ["theme_valdrune.mp3", "click.wav"],
}


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=2)
    os.replace(tmp, path)


def make_package(path, mib):
    """A stored zip: the executable stand-in, a readme and incompressible game data."""
    if os.path.exists(path):
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("element/KrellValdrune.exe", "Valdrune demo client stand-in: not a program.\n")
        z.writestr("element/LEIAME.txt", "Cliente de demonstração do Valdrune para o KrellVD.\n")
        for i in range(mib):
            z.writestr(zipfile.ZipInfo(f"element/data/world_{i:03d}.pak"), os.urandom(1024 * 1024),
                       compress_type=zipfile.ZIP_STORED)
    os.replace(tmp, path)


def update_entries(site):
    path = os.path.join(site, "updates", "updates.php")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def publish_update(site, base, update_id):
    """Adds update `update_id` with its one file; answers the entry."""
    name = f"patch_{update_id:03d}.txt"
    content = f"Atualização de demonstração {update_id}\n".encode("utf-8")
    files = os.path.join(site, "updates", "files")
    os.makedirs(files, exist_ok=True)
    with open(os.path.join(files, name), "wb") as f:
        f.write(content)
    entry = {
        "id": update_id,
        "nome_atualizacao": f"Atualização de demonstração {update_id}",
        "caminho": f"data/{name}",
        "url": f"{base}/files/{name}",
        "size": len(content),
    }
    entries = [e for e in update_entries(site) if e.get("id") != update_id] + [entry]
    write_json(os.path.join(site, "updates", "updates.php"), entries)
    return entry


def build(site, base, rate, updates, package_mib):
    root = os.path.join(site, "updates")
    assets = os.path.join(root, "assets")
    make_media.main_for(assets)

    manifest = {
        "version": 1,
        "assets": {
            kind: [{"name": n, "url": f"{base}/assets/{kind}/{n}"} for n in names] for kind, names in MEDIA.items()
        },
    }
    write_json(os.path.join(root, "assets.js"), manifest)

    package = os.path.join(root, "valdrune", "files", "element.zip")
    make_package(package, package_mib)
    size = os.path.getsize(package)
    query = f"?rate={rate}" if rate > 0 else ""
    write_json(os.path.join(root, "patcher.php"), [
        {"name": "KRELLVD DEMO 01", "url": f"{base}/valdrune/files/element.zip{query}", "size": size},
    ])
    write_json(os.path.join(root, "news.php"), {"news": [
        {"title": "Servidor de demonstração no ar", "type": "NOVIDADE", "date": "15/12"},
        {"title": "Arena rotativa desta semana", "type": "EVENTO", "date": "12/DEZ"},
        {"title": "Esta terceira notícia não aparece", "type": "EVENTO", "date": "01/12"},
    ]})
    write_json(os.path.join(root, "updates.php"), [])
    for update_id in range(1, updates + 1):
        publish_update(site, base, update_id)


def main():
    parser = argparse.ArgumentParser(description="build the demo update server's files")
    parser.add_argument("--out", required=True)
    parser.add_argument("--base", default=DEFAULT_BASE)
    parser.add_argument("--rate", type=int, default=2 * 1024 * 1024)
    parser.add_argument("--updates", type=int, default=1)
    parser.add_argument("--package-mib", type=int, default=12)
    args = parser.parse_args()
    build(os.path.abspath(args.out), args.base.rstrip("/"), args.rate, args.updates, args.package_mib)
    return 0


if __name__ == "__main__":
    sys.exit(main())
