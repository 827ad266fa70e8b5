#!/usr/bin/env python3
"""Start-up benchmark, not part of CI: the launcher against a bare WebKitGTK window of our own
(bench/bare_host.cpp) that shows the same built page from the same scheme with no bridge.

    cmake --build build --target tessaly-launcher bare_host
    python3 bench/startup_bench.py build [--runs 7] [--latency-runs 3] [--nice -10] [--steady-at 30]
                                         [--detail] [--page DIST] [--also-bare old=OTHER/bench/bare_host]
                                         [--also before=OTHER_BUILD/tessaly-launcher]

Both hosts start alternately, each run under a fresh Xvfb and through WebKitWebDriver, as the
end-to-end harness does, on an empty profile (a new HOME every run) and on a warm one (a HOME that
one unmeasured run of the same host filled). The demo update server (tools/demo_server.py) serves
the build setting's address; the whole bench runs in a network namespace of its own, so it sees
only its own loopback server and no other port 8780 of the machine.

Printed, per profile and host, the median of the runs:
  first frame   process start to the page's first contentful paint
  home screen   process start to the shell's "visible" class (after boot screen and intro)
  memory        PSS (/proc/<pid>/smaps_rollup) of the host's whole process tree (the UI process,
                WebKit's web and network processes, the launcher's output filter) and of the UI
                process alone: the peak, sampled every 100 ms from the start, and the steady
                figure, sampled --steady-at seconds (default 30) after the start, when the page has
                settled; every run lasts until then
and the launcher's bridge round trip (page side, median, 95th percentile and mean; the page's
clock ticks in whole milliseconds, so the mean is the finer figure below 1 ms): small calls
("plugin:app|version", answered on the main thread, and "plugin:fs|exists", answered from the task
runtime) made one after another while the boot screen shows ("start", in runs of their own so
the timed runs are not slowed) and after the home screen ("idle"). Between them, "page task" times
a message the page posts to itself and receives as a task of its own, as a bridge answer is
received: no bridge is involved, so it is the floor that the page's own thread sets at that moment.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "tools", "demo"))
from harness import Launcher, wait_until  # noqa: E402
import make_site  # noqa: E402

NETNS_MARK = "TL_BENCH_NETNS"

# Installed as soon as the page is ours: notes when the boot screen gives way and when the shell
# becomes visible, in the page's own clock.
OBSERVER = r"""
if (!String(location.href).startsWith('tessaly:')) return false;
if (!window.__bench) {
  const b = window.__bench = { bootEnd: null, home: null };
  const check = () => {
    const now = performance.now();
    if (b.bootEnd === null && document.querySelector('.intro-layer, .app-shell.visible')) b.bootEnd = now;
    if (b.home === null && document.querySelector('.app-shell.visible')) b.home = now;
  };
  new MutationObserver(check).observe(document, { subtree: true, childList: true, attributes: true,
                                                  attributeFilter: ['class'] });
  check();
}
return true;
"""

RESULT = r"""
const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
return { origin: performance.timeOrigin, fcp: paint ? paint.startTime : null,
         bootEnd: window.__bench.bootEnd, home: window.__bench.home };
"""

# What the page plays at the moment: the UI process paints every frame of a playing video.
MEDIA = r"""
return [...document.querySelectorAll('video, audio')].filter((m) => !m.paused)
  .map((m) => m.tagName.toLowerCase() + ' ' + String(m.currentSrc).split('/').pop().slice(-24));
"""

# Small calls one after another, each timed on the page. `untilBootEnds`: only while the boot
# screen shows, paced so the samples spread over the whole boot.
LATENCY = r"""
const [count, untilBootEnds, existsPath] = arguments;
const done = arguments[arguments.length - 1];
const ipc = window.__TESSALY_IPC__;
const channel = new MessageChannel();
const kinds = [
  ['plugin:app|version', () => ipc.invoke('plugin:app|version', {})],
  ['plugin:fs|exists', () => ipc.invoke('plugin:fs|exists', { path: existsPath })],
  ['page task', () => new Promise((resolve) => { channel.port1.onmessage = resolve; channel.port2.postMessage(0); })],
];
const out = Object.fromEntries(kinds.map(([name]) => [name, []]));
const booting = () => !document.querySelector('.intro-layer, .app-shell.visible');
(async () => {
  for (let i = 0; i < count; i++) {
    if (untilBootEnds && !booting()) break;
    const [name, call] = kinds[i % kinds.length];
    const t = performance.now();
    try { await call(); } catch (e) { done({ error: String(e) }); return; }
    out[name].push(performance.now() - t);
    if (untilBootEnds) await new Promise((r) => setTimeout(r, 4));
  }
  done(out);
})();
"""


def process_start(pid):
    """The process's start as seconds since the epoch (clock-tick resolution)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[19])  # field 22, counted after the name
    with open("/proc/stat") as f:
        btime = next(int(line.split()[1]) for line in f if line.startswith("btime "))
    return btime + ticks / os.sysconf("SC_CLK_TCK")


def child_pid(parent):
    out = subprocess.run(["pgrep", "-P", str(parent)], capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def process_tree(root):
    """`root` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue  # ended meanwhile
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def pss_kib(pid):
    """The process's proportional set size in KiB (shared pages split among their users), or 0
    once it has ended."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


class MemorySampler(threading.Thread):
    """Samples the PSS of a process tree and of its root every 100 ms: keeps the peaks, and takes
    the steady figure on request."""

    def __init__(self, root):
        super().__init__(daemon=True)
        self.root = root
        self.peak_all = self.peak_ui = 0
        self.stopped = threading.Event()

    def sample(self):
        ui = pss_kib(self.root)
        total = ui + sum(pss_kib(pid) for pid in process_tree(self.root) if pid != self.root)
        self.peak_all, self.peak_ui = max(self.peak_all, total), max(self.peak_ui, ui)
        return total, ui

    def run(self):
        while not self.stopped.wait(0.1):
            self.sample()


def rollup(pid):
    """The process's name and its smaps_rollup figures in KiB."""
    out = {}
    try:
        with open("/proc/%d/comm" % pid) as f:
            out["name"] = f.read().strip()
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    out[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    return out


def thread_count(pid):
    try:
        return len(os.listdir("/proc/%d/task" % pid))
    except OSError:
        return 0


def detail(root):
    """Where the memory is at this moment: each process's PSS split into anonymous, file and
    shared-memory pages, what of it is its own alone (a forked process shares most of its pages
    with its parent, and its PSS is half of those) and its thread count, and the UI process's
    largest mappings by PSS (malloc's heap and arenas, thread stacks, mapped files, WebKit's and
    the X server's shared memory), largest first."""
    lines = []
    for pid in process_tree(root):
        r = rollup(pid)
        lines.append("    %-16s pss %7.1f  anon %7.1f  file %7.1f  shmem %7.1f  rss %7.1f  private %7.1f MiB, %d threads" % (
            r.get("name", "?"), mib(r.get("Pss", 0)), mib(r.get("Pss_Anon", 0)), mib(r.get("Pss_File", 0)),
            mib(r.get("Pss_Shmem", 0)), mib(r.get("Rss", 0)),
            mib(r.get("Private_Clean", 0) + r.get("Private_Dirty", 0)), thread_count(pid)))
    maps, current = [], None
    try:
        with open("/proc/%d/smaps" % root) as f:
            for line in f:
                head = line.split()
                if "-" in head[0] and not head[0].endswith(":"):
                    lo, hi = (int(x, 16) for x in head[0].split("-"))
                    current = {"size": (hi - lo) // 1024, "name": " ".join(head[5:]) or "[anon]", "pss": 0}
                    maps.append(current)
                elif head[0] == "Pss:" and current is not None:
                    current["pss"] = int(head[1])
    except OSError:
        pass
    lines.append("    UI mappings by PSS (%d in all):" % len(maps))
    big = sorted(maps, key=lambda m: -m["pss"])[:15]
    lines.extend("      %7.1f MiB of %7.1f MiB  %s" % (mib(m["pss"]), mib(m["size"]), m["name"]) for m in big)
    return "\n".join(lines)


def mib(kib):
    return kib / 1024.0


def one_run(binary, args, home, latency, steady_at=None, show_detail=False):
    """Starts one host, waits for its home screen; gives its times, its memory (when `steady_at`
    is given) and, when asked, latencies."""
    with Launcher(binary, home=home, args=args) as app:
        pid = wait_until(lambda: child_pid(app.driver.pid), 30, "the browser process")
        started = process_start(pid)
        sampler = MemorySampler(pid)
        sampler.start()
        wait_until(lambda: app.execute(OBSERVER), 30, "the page")
        exists_path = os.path.join(app.appdata, "com.quillmoor", "assets")
        result = {}
        if latency == "start":
            result["start"] = app.execute_async(LATENCY, 400, True, exists_path, timeout=60)
        wait_until(lambda: app.execute("return window.__bench.home !== null"), 60, "the home screen")
        t = app.execute(RESULT)
        origin = t["origin"] / 1000.0

        def since_start(ms):
            return None if ms is None else origin + ms / 1000.0 - started

        result.update(first_frame=since_start(t["fcp"]), boot_end=since_start(t["bootEnd"]),
                      home=since_start(t["home"]))
        if latency == "idle":
            time.sleep(1.0)  # let the panel's start-up calls settle
            result["idle"] = app.execute_async(LATENCY, 450, False, exists_path, timeout=60)
        if steady_at is not None:
            time.sleep(max(0.0, started + steady_at - time.time()))
            steady_all, steady_ui = sampler.sample()
            if show_detail:
                print(detail(pid), flush=True)
                print("    playing: %s" % app.execute(MEDIA), flush=True)
            result.update(peak_all=mib(sampler.peak_all), peak_ui=mib(sampler.peak_ui),
                          steady_all=mib(steady_all), steady_ui=mib(steady_ui))
        sampler.stopped.set()
        sampler.join()
        return result


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def percentile(values, p):
    values = sorted(values)
    if not values:
        return None
    k = (len(values) - 1) * p / 100.0
    lo, hi = int(k), min(int(k) + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def fmt(seconds):
    return "   n/a" if seconds is None else "%6.3f" % seconds


def ratio(a, b):
    return "  n/a" if a is None or b is None or b == 0 else "%5.2f" % (a / b)


def interrupt(*_):
    raise KeyboardInterrupt


def enter_own_network():
    """Re-runs this script in a network namespace with only a loopback device, once."""
    if os.environ.get(NETNS_MARK) == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    env = dict(os.environ, **{NETNS_MARK: "1"})
    try:
        child = subprocess.Popen(["unshare", "--net", sys.executable] + sys.argv, env=env)
        try:
            code = child.wait()
        except KeyboardInterrupt:
            child.send_signal(signal.SIGINT)
            code = child.wait()
    except OSError as e:
        sys.exit("startup_bench: cannot make a network namespace (%s); run as root" % e)
    sys.exit(code)


def main():
    parser = argparse.ArgumentParser(description="start-up of the launcher against a bare WebKitGTK host")
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--latency-runs", type=int, default=3, help="launcher runs that time calls at start")
    parser.add_argument("--profiles", default="empty,warm")
    parser.add_argument("--steady-at", type=float, default=30.0,
                        help="seconds after the start at which the steady memory is taken")
    parser.add_argument("--detail", action="store_true", help="print where each run's steady memory is")
    parser.add_argument("--page", default=os.path.join(SOURCE, "dist"),
                        help="the front-end build the bare host shows (default: this tree's dist)")
    parser.add_argument("--nice", type=int, default=0,
                        help="niceness for the bench and both hosts (e.g. -10 on a shared, busy machine)")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=BINARY",
                        help="another launcher build to run alongside, e.g. before=../old/build/tessaly-launcher")
    parser.add_argument("--also-bare", action="append", default=[], metavar="NAME=BINARY",
                        help="another bare host to run alongside, e.g. old=../old/build/bench/bare_host")
    args = parser.parse_args()
    enter_own_network()
    if args.nice:
        os.nice(args.nice)  # inherited by the server, Xvfb, the driver and the hosts alike
    # A stopped bench ends its hosts, displays and server as an interrupted one does.
    signal.signal(signal.SIGTERM, interrupt)

    build = os.path.abspath(args.build)
    hosts = {
        "launcher": (os.path.join(build, "tessaly-launcher"), []),
        "bare": (os.path.join(build, "bench", "bare_host"), [os.path.abspath(args.page)]),
    }
    for extra in args.also:
        name, _, binary = extra.partition("=")
        hosts["launcher-" + name] = (os.path.abspath(binary), [])
    for extra in args.also_bare:
        name, _, binary = extra.partition("=")
        hosts["bare-" + name] = (os.path.abspath(binary), [os.path.abspath(args.page)])
    launchers = [name for name in hosts if name.startswith("launcher")]
    for name, (binary, _) in hosts.items():
        if not os.access(binary, os.X_OK):
            sys.exit("startup_bench: %s not built (%s)" % (name, binary))
    with open(os.path.join(SOURCE, "config", "build_settings.json")) as f:
        base = json.load(f)["updateBase"].rstrip("/")

    tmp = tempfile.mkdtemp(prefix="tl-startup-bench-")
    server = None
    try:
        site = os.path.join(tmp, "site")
        media = os.path.join(build, "bench-media")  # made once: ffmpeg takes a while
        make_site.make_media.main_for(media)
        shutil.copytree(media, os.path.join(site, "updates", "assets"))
        make_site.build(site, base, 0, 0, 1)
        server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "demo_server.py"), "--site", site],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = server.stdout.readline()
        if not line.startswith("PORT "):
            sys.exit("startup_bench: the demo server did not start: " + line)

        report = {}
        for profile in args.profiles.split(","):
            times = {name: [] for name in hosts}
            lat = {name: {"start": {}, "idle": {}} for name in launchers}
            warm_home = {}
            if profile == "warm":
                for name, (binary, host_args) in hosts.items():
                    warm_home[name] = tempfile.mkdtemp(prefix="warm-" + name + "-", dir=tmp)
                    one_run(binary, host_args, warm_home[name], None)
            order = list(hosts)
            for i in range(args.runs):
                for name in (order if i % 2 == 0 else order[::-1]):
                    binary, host_args = hosts[name]
                    home = warm_home.get(name) or tempfile.mkdtemp(prefix="empty-" + name + "-", dir=tmp)
                    r = one_run(binary, host_args, home, "idle" if name in launchers else None, args.steady_at,
                                args.detail)
                    times[name].append(r)
                    for cmd, values in r.get("idle", {}).items():
                        lat[name]["idle"].setdefault(cmd, []).extend(values)
                    print("%-5s %-8s run %d: first frame %s s, boot end %s s, home %s s; MiB peak %.0f (UI %.0f), "
                          "steady %.0f (UI %.0f)" % (
                              profile, name, i + 1, fmt(r["first_frame"]), fmt(r["boot_end"]), fmt(r["home"]),
                              r["peak_all"], r["peak_ui"], r["steady_all"], r["steady_ui"]), flush=True)
                    if home.startswith(os.path.join(tmp, "empty-")):
                        shutil.rmtree(home, ignore_errors=True)
            for i in range(args.latency_runs):
                for name in launchers:
                    binary, host_args = hosts[name]
                    home = warm_home.get(name) or tempfile.mkdtemp(prefix="empty-latency-", dir=tmp)
                    r = one_run(binary, host_args, home, "start")
                    for cmd, values in r["start"].items():
                        lat[name]["start"].setdefault(cmd, []).extend(values)
            report[profile] = (times, lat)

        print()
        print("median of %d runs, seconds from process start; ratio against the bare host" % args.runs)
        print("%-7s %-16s" % ("profile", "") + "".join("%18s" % n for n in hosts))
        for profile, (times, lat) in report.items():
            for key, label in (("first_frame", "first frame"), ("boot_end", "boot screen end"), ("home", "home screen")):
                bare = median([r[key] for r in times["bare"]])
                cells = ""
                for name in hosts:
                    m = median([r[key] for r in times[name]])
                    cells += "%11s" % fmt(m) + (" (%s)" % ratio(m, bare) if name != "bare" else "       ")
                print("%-7s %-16s%s" % (profile, label, cells))
        print()
        print("memory, MiB (PSS), median of %d runs; ratio against the bare host, and for the UI process "
              "the difference" % args.runs)
        print("%-7s %-24s" % ("profile", "") + "".join("%22s" % n for n in hosts))
        for profile, (times, lat) in report.items():
            for key, label in (("peak_all", "peak, all processes"), ("steady_all", "steady, all processes"),
                               ("peak_ui", "peak, UI process"), ("steady_ui", "steady, UI process")):
                bare = median([r[key] for r in times["bare"]])
                cells = ""
                for name in hosts:
                    m = median([r[key] for r in times[name]])
                    if name == "bare":
                        extra = "         "
                    elif key.endswith("_ui"):
                        extra = " (%+6.1f)" % (m - bare)
                    else:
                        extra = "  (%s)" % ratio(m, bare)
                    cells += "%13.1f" % m + extra
                print("%-7s %-24s%s" % (profile, label, cells))
        print()
        print("bridge round trip, ms, page side (its clock ticks in whole ms): median / p95 / mean (calls)")
        for profile, (times, lat) in report.items():
            for name in launchers:
                for phase in ("start", "idle"):
                    rows = sorted(lat[name][phase].items())
                    rows.append(("all calls", [v for cmd, values in rows if cmd != "page task" for v in values]))
                    for cmd, values in rows:
                        if values:
                            print("%-6s %-18s %-5s %-20s %7.3f / %7.3f / %7.3f  (%d)" % (
                                profile, name, phase, cmd, median(values), percentile(values, 95),
                                statistics.mean(values), len(values)))
    finally:
        if server:
            server.terminate()
            server.wait(5)
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
