#!/usr/bin/env python3
"""Extraction benchmark: our extract_package against `unzip -o -q` and `bsdtar -xf`.

Ours makes every file durable before it answers (one flush of the file system), so each peer is
also timed followed by `sync -f` of the folder it wrote ("unzip+sync", "bsdtar+sync"): like
against like. The peers alone are the figures from before that change.

Makes (once, cached in bench/out/) a deflate package of about 1.5 GiB uncompressed in some
2,000 files, small ones and a few of 20 to 200 MiB, compressible about 2:1. Then extracts it
with each tool in turn, alternating the order, each run into a fresh folder, and prints
throughput (uncompressed bytes per wall second), CPU seconds and peak RSS per tool, with the
ratios against the targets (3x unzip, 1.8x bsdtar, RSS under 32 MiB). "ours-noflush" is the same
build with every flush to disk taken out (bench/no_flush_shim.cpp, preloaded): the two give what
the durability costs.

    bench/extraction_bench.py [--build DIR] [--rounds N] [--only ours,ours-noflush]
"""
import argparse, os, random, shutil, statistics, subprocess, sys, time, zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(HERE, "out")
MIB = 1024 * 1024


def pools(rng):
    # Two sources of bytes: text-like words (compresses about 3:1) and skewed noise (about
    # 1.5:1); files take 64 KiB slices of them, three of text to two of noise, near 2:1 overall.
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(3000)]
    parts, size = [], 0
    while size < 8 * MIB:
        w = rng.choice(words)
        parts.append(w)
        size += len(w) + 1
    text = b" ".join(parts)
    table = bytes(min(255, int((i / 256) ** 3 * 64)) for i in range(256))
    noise = os.urandom(8 * MIB).translate(table)
    return text, noise


def file_bytes(rng, size, text, noise):
    out, slice_len = bytearray(), 64 * 1024
    while len(out) < size:
        pool = text if (len(out) // slice_len) % 5 < 3 else noise
        start = rng.randrange(0, len(pool) - slice_len)
        out += pool[start:start + slice_len]
    return bytes(out[:size])


def make_package(path):
    if os.path.exists(path):
        return
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(1)
    text, noise = pools(rng)
    large = [20, 35, 50, 70, 90, 110, 130, 150, 180, 200]
    tmp = path + ".tmp"
    print(f"bench: making {path} (once)", flush=True)
    with zipfile.ZipFile(tmp, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for i, mib in enumerate(large):
            z.writestr(f"data/large/pack{i:02}.bin", file_bytes(rng, mib * MIB, text, noise))
        for i in range(1990):
            folder = f"data/assets/{i % 40:02}/"
            if i < 40:
                z.writestr(zipfile.ZipInfo(folder), b"")
            z.writestr(f"{folder}file{i:04}.dat", file_bytes(rng, rng.randint(4 * 1024, 600 * 1024), text, noise))
    os.replace(tmp, path)


def measure(cmd, env=None):
    # Peak RSS comes from GNU time: a child forked straight from this (large) interpreter would
    # report the interpreter's pages as its own peak.
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=env)
    err = proc.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: {cmd[0]} failed: {err}")
    return wall, usage.ru_utime + usage.ru_stime, int(err.strip().splitlines()[-1]) / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", help="comma-separated tools to run (default: all)")
    args = ap.parse_args()
    ours = os.path.join(args.build, "bench", "extraction_bench")
    shim = os.path.join(args.build, "bench", "libno_flush_shim.so")
    if not os.access(ours, os.X_OK) or not os.path.exists(shim):
        sys.exit(f"bench: build {ours} first (cmake --build {args.build} --target extraction_bench)")

    package = os.path.join(OUT, "package-v2.zip")
    make_package(package)
    with zipfile.ZipFile(package) as z:
        infos = z.infolist()
    total = sum(i.file_size for i in infos)
    packed = os.path.getsize(package)
    print(f"bench: {len(infos)} entries, {total / MIB:.0f} MiB uncompressed, {packed / MIB:.0f} MiB packed "
          f"(ratio {total / packed:.2f})", flush=True)

    def run_ours(dest, env=None):
        os.link(package, os.path.join(dest, "valdrune.zip"))  # the extraction removes its package
        return measure([ours, dest], env)

    def flushed(cmd, dest):
        return measure(["sh", "-c", '"$@" && sync -f "$0"', dest] + cmd)

    tools = {
        "ours": run_ours,
        "ours-noflush": lambda dest: run_ours(dest, dict(os.environ, LD_PRELOAD=shim)),
        "unzip": lambda dest: measure(["unzip", "-o", "-q", package, "-d", dest]),
        "bsdtar": lambda dest: measure(["bsdtar", "-xf", package, "-C", dest]),
        "unzip+sync": lambda dest: flushed(["unzip", "-o", "-q", package, "-d", dest], dest),
        "bsdtar+sync": lambda dest: flushed(["bsdtar", "-xf", package, "-C", dest], dest),
    }
    if args.only:
        tools = {name: tools[name] for name in args.only.split(",")}
    results = {name: [] for name in tools}
    order = list(tools)
    for rnd in range(args.rounds):
        for name in order[rnd % len(order):] + order[:rnd % len(order)]:
            dest = os.path.join(OUT, "x-" + name)
            shutil.rmtree(dest, ignore_errors=True)
            os.makedirs(dest)
            subprocess.run(["sync"])
            wall, cpu, rss = tools[name](dest)
            results[name].append((wall, cpu, rss))
            print(f"  round {rnd + 1} {name:12} {total / wall / 1e6:7.1f} MB/s  cpu {cpu:6.2f} s  "
                  f"rss {rss:6.1f} MiB", flush=True)
            shutil.rmtree(dest, ignore_errors=True)

    def med(name, k):
        return statistics.median(r[k] for r in results[name])

    print("\nbench: median of", args.rounds, "rounds")
    for name in tools:
        print(f"  {name:12} {total / med(name, 0) / 1e6:7.1f} MB/s  cpu {med(name, 1):6.2f} s  "
              f"peak rss {max(r[2] for r in results[name]):6.1f} MiB")
    if "ours-noflush" in tools and "ours" in tools:
        cost = 1 - med("ours-noflush", 0) / med("ours", 0)
        print(f"  durability's cost {cost * 100:5.1f} %  (target <= 10 %)  {'ok' if cost <= 0.10 else 'MISSED'}")
    if not all(name in tools for name in ("unzip", "bsdtar", "unzip+sync", "bsdtar+sync")):
        return
    vs_unzip = med("unzip", 0) / med("ours", 0)
    vs_bsdtar = med("bsdtar", 0) / med("ours", 0)
    peak = max(r[2] for r in results["ours"])
    print(f"  ours / unzip  {vs_unzip:5.2f}x  (target >= 3.0)  {'ok' if vs_unzip >= 3.0 else 'MISSED'}")
    print(f"  ours / bsdtar {vs_bsdtar:5.2f}x  (target >= 1.8)  {'ok' if vs_bsdtar >= 1.8 else 'MISSED'}")
    for peer in ("unzip+sync", "bsdtar+sync"):
        ratio = med(peer, 0) / med("ours", 0)
        print(f"  ours / {peer:11} {ratio:5.2f}x  (lead kept: > 1.0)  {'ok' if ratio > 1.0 else 'MISSED'}")
    print(f"  ours peak RSS {peak:5.1f} MiB (target < 32)  {'ok' if peak < 32 else 'MISSED'}")


if __name__ == "__main__":
    main()
