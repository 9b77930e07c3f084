"""What recording costs, measured on the built program in the desktop session it runs in (see
the `run` script beside this file): a busy desktop for a while, then an idle one.

The program starts as a user has it after onboarding (settings.json written first), its window
open behind three windows of different programs: one typed into (a new word every second), a
message box and an image viewer. Every 10 s another of them is brought to the front. Figures
come from /proc for the program and all its descendants (the OCR worker and WebKit's
processes included); the lag from typing a word to its frame being findable comes, after the
program has quit, from the archive it left: the earliest time a frame holding the word got its
text, through the archive's keyword search.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e", "desktop"))
from program_settings import default_settings  # noqa: E402
from status_notifier import TrayWatcher  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024


def eventually(check, timeout=60, step=0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def read(path):
    try:
        with open(path) as file:
            return file.read()
    except OSError:
        return None


def stat_fields(path):
    """The fields of a /proc stat file after the command name, or None once it is gone."""
    text = read(path)
    if text is None:
        return None
    return text[text.rindex(")") + 2:].split()


def comm(path):
    return (read(os.path.join(path, "comm")) or "?").strip()


def tree(root):
    """The root process and all its descendants."""
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        fields = stat_fields(f"/proc/{pid}/stat")
        if fields:
            children.setdefault(int(fields[1]), []).append(int(pid))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_seconds(pid, with_reaped=True):
    """utime + stime of a process (and of its reaped children), or None once it is gone."""
    fields = stat_fields(f"/proc/{pid}/stat")
    if fields is None:
        return None
    ticks = int(fields[11]) + int(fields[12])
    if with_reaped:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / TICKS


class Sampler:
    """CPU of the program's tree, per process name and per thread of the program, over a phase."""

    def __init__(self, root):
        self.root = root
        self.start_total = self.total()
        self.start_wall = time.monotonic()
        self.start_parts = self.parts()
        self.start_waits = self.run_queue_waits()

    def total(self):
        return sum(cpu_seconds(pid) or 0.0 for pid in tree(self.root))

    def parts(self):
        """CPU seconds by process name (WebKit's processes, the worker) and by thread name of the
        program itself."""
        parts = {}
        for pid in tree(self.root):
            if pid == self.root:
                continue
            seconds = cpu_seconds(pid)
            if seconds is not None:
                key = "process " + comm(f"/proc/{pid}")
                parts[key] = parts.get(key, 0.0) + seconds
        for tid in os.listdir(f"/proc/{self.root}/task"):
            seconds = cpu_seconds(f"{self.root}/task/{tid}", with_reaped=False)
            if seconds is not None:
                key = "thread " + comm(f"/proc/{self.root}/task/{tid}")
                parts[key] = parts.get(key, 0.0) + seconds
        return parts

    def run_queue_waits(self):
        """Seconds each thread of the program spent ready to run but waiting for a CPU."""
        waits = {}
        for tid in os.listdir(f"/proc/{self.root}/task"):
            text = read(f"/proc/{self.root}/task/{tid}/schedstat")
            if text:
                key = comm(f"/proc/{self.root}/task/{tid}")
                waits[key] = waits.get(key, 0.0) + int(text.split()[1]) / 1e9
        return waits

    def finish(self):
        wall = time.monotonic() - self.start_wall
        total = self.total() - self.start_total
        parts = self.parts()
        shares = {k: (v - self.start_parts.get(k, 0.0)) / wall * 100 for k, v in parts.items()}
        waits = self.run_queue_waits()
        waits = {k: (v - self.start_waits.get(k, 0.0)) / wall * 1000 for k, v in waits.items()}
        return total / wall * 100, wall, shares, waits


def pss_mb(root):
    kib = 0
    for pid in tree(root):
        for line in (read(f"/proc/{pid}/smaps_rollup") or "").splitlines():
            if line.startswith("Pss:"):
                kib += int(line.split()[1])
    return kib / 1024


def worker_cpu(root, seen):
    """Updates `seen` (worker pid -> its latest CPU seconds) and returns the sum over every worker
    seen so far, so a replaced worker's time still counts."""
    for pid in tree(root):
        if pid != root and comm(f"/proc/{pid}").startswith("vantrel-ocr"):
            seconds = cpu_seconds(pid)
            if seconds is not None:
                seen[pid] = seconds
    return sum(seen.values())


def window_ids(name):
    run = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], capture_output=True, text=True)
    return run.stdout.split()


def probe(program_dir, root, what, words=()):
    run = subprocess.run([os.path.join(program_dir, "vantrel-recording-cost-probe"), root, what],
                         input="".join(w + "\n" for w in words), capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        raise SystemExit(f"probe {what} failed: {run.stderr.strip()}")
    return [line.split() for line in run.stdout.splitlines()]


def start_windows(work, screen):
    """The three windows of the busy desktop; their names in switching order. The typed-into
    one fills the screen, its words in a column the other two, overlapping, never cover."""
    width, height = screen
    words_log = os.path.join(work, "typed.log")
    image = os.path.join(work, "chart.png")
    # A bar chart on a pale background: it looks unlike the other two, as programs do.
    bars = []
    for i, (value, colour) in enumerate([(4120, "#c0392b"), (3877, "#2e86c1"), (2950, "#27ae60"), (3312, "#f39c12")]):
        bars += ["-fill", colour, "-draw", f"rectangle {120 + i * 210},{560 - value // 10} {280 + i * 210},560"]
    subprocess.run(["convert", "-size", "1000x650", "xc:#f4ecd8", *bars, "-fill", "black", "-font", "DejaVu-Sans",
                    "-pointsize", "30", "-annotate", "+40+50", "Revenue by region: North South East West",
                    image], check=True)
    message = ("Build finished with two warnings.\nThe release branch is ready for review.\n"
               "Remember the design sync at three.\nBackups completed overnight.")
    processes = [
        subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "typing_window.py"), "Notes", words_log, "0", "0",
                          str(width), str(height)]),
        subprocess.Popen(["xmessage", "-title", "Message", "-geometry", "1100x700+700+100",
                          "-fn", "-*-*-medium-r-*-*-24-*-*-*-*-*-*-*", "-bg", "#1d2b3a", "-fg", "#e8e8e8", message], stderr=subprocess.DEVNULL),
        subprocess.Popen(["display", "-title", "Chart", "-geometry", f"+{width - 1020}+{height - 680}", image]),
    ]
    names = ["Notes", "Message", "Chart"]
    # The X toolkit programs name no process on their windows; the program finds theirs itself.
    for name in names:
        if not eventually(lambda: window_ids(name), timeout=60):
            raise SystemExit(f"the {name} window did not appear")
    return processes, names, words_log


def activate(name):
    for window in window_ids(name):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False, capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--busy", type=float, default=180, help="seconds of busy desktop")
    parser.add_argument("--idle", type=float, default=60, help="seconds of idle desktop")
    parser.add_argument("--warmup", type=float, default=20, help="seconds before the busy phase counts")
    parser.add_argument("--keep-logs", help="a folder to copy the program's logs of the run to")
    parser.add_argument("--drain-limit", type=float, default=300,
                        help="longest wait for the OCR of the busy phase's frames to finish before idle counts")
    args = parser.parse_args()

    program = os.path.join(args.program_dir, "vantrel-desktop")
    root = os.environ["VANTREL_DATA_ROOT"]
    work = os.path.join(os.environ["VANTREL_SESSION_ROOT"], "bench")
    os.makedirs(work)
    with open(os.path.join(root, "settings.json"), "w") as file:
        json.dump(default_settings(onboardingComplete=True, guidedTourCompleted=True), file)
    screen = tuple(int(v) for v in subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                                                   check=True).stdout.split())

    watcher = TrayWatcher()
    desktop = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    windows = []
    try:
        if not eventually(lambda: window_ids("Vantrel"), timeout=120):
            raise SystemExit("the program's window did not appear")
        tray = watcher.wait_for_item()
        windows, names, words_log = start_windows(work, screen)
        activate(names[0])
        time.sleep(args.warmup)

        seen_workers = {}
        worker_start = worker_cpu(desktop.pid, seen_workers)
        busy_from = time.time()
        busy = Sampler(desktop.pid)
        pss_peak = 0.0
        wal = os.path.join(root, "vantrel.db-wal")
        wal_size = lambda: os.path.getsize(wal) / 1e6 if os.path.exists(wal) else 0.0
        wal_samples = []
        turn = 0
        next_switch = time.monotonic() + 10
        end = time.monotonic() + args.busy
        while time.monotonic() < end:
            time.sleep(1)
            worker_cpu(desktop.pid, seen_workers)
            pss_peak = max(pss_peak, pss_mb(desktop.pid))
            if time.monotonic() >= next_switch:
                if turn % 3 == 2:
                    wal_samples.append(wal_size())
                turn += 1
                activate(names[turn % len(names)])
                next_switch += 10
        busy_percent, busy_wall, busy_shares, busy_waits = busy.finish()
        busy_until = time.time()
        windows[0].send_signal(signal.SIGUSR1)  # typing stops; the windows stay

        # The idle phase counts once the busy phase's OCR is done: the worker has stopped working.
        drain_from = time.monotonic()
        last, still = worker_cpu(desktop.pid, seen_workers), 0
        while time.monotonic() - drain_from < args.drain_limit and still < 5:
            time.sleep(1)
            now = worker_cpu(desktop.pid, seen_workers)
            still = still + 1 if now - last < 0.02 else 0
            last = now
        drain_s = time.monotonic() - drain_from
        drained = still >= 5
        worker_total = worker_cpu(desktop.pid, seen_workers) - worker_start
        ocr_until = time.time()

        idle = Sampler(desktop.pid)
        time.sleep(args.idle)
        idle_percent, idle_wall, idle_shares, _ = idle.finish()
        pss_end = pss_mb(desktop.pid)
        wal_mb = wal_size()

        tray.click("Quit Vantrel")
        try:
            desktop.wait(60)
        except subprocess.TimeoutExpired:
            desktop.kill()
            desktop.wait()
    finally:
        if desktop.poll() is None:
            desktop.kill()
            desktop.wait()
        for window in windows:
            window.kill()
            window.wait()
        watcher.close()

    if args.keep_logs:
        shutil.copytree(os.path.join(root, "logs"), args.keep_logs, dirs_exist_ok=True)
    # What the frames cost in all (image, thumbnail, text, indexes): the archive's pages in use
    # beyond those of an empty archive, shared out per frame.
    frames = probe(args.program_dir, root, "frames")
    image_bytes, thumbnail_bytes, used_bytes, empty_bytes = (int(v) for v in probe(args.program_dir, root, "sizes")[0])
    archive_mb = (used_bytes - empty_bytes) / 1e6
    busy_frames = [f for f in frames if busy_from <= float(f[1]) < busy_until]
    read_frames = [f for f in frames if f[2] != "-" and busy_from <= float(f[2]) <= ocr_until]
    typed = []
    with open(words_log) as log:
        for line in log:
            at, word = line.split()
            if busy_from <= float(at) < busy_until:
                typed.append((float(at), word))
    found = {row[0]: row[1] for row in probe(args.program_dir, root, "words", [w for _, w in typed])}
    lags = [float(found[w]) - at for at, w in typed if found.get(w, "-") != "-"]

    shares = lambda table: ", ".join(f"{k} {v:.1f}" for k, v in sorted(table.items(), key=lambda kv: -kv[1])
                                     if v >= 0.05)
    waits = ", ".join(f"{k} {v:.1f}" for k, v in sorted(busy_waits.items(), key=lambda kv: -kv[1]) if v >= 0.05)
    print(f"setup: Xvfb {screen[0]}x{screen[1]}, openbox, {os.cpu_count()} CPUs, load average "
          f"{os.getloadavg()[0]:.1f} at the end; program {program}; window open behind three overlapping "
          f"windows (a full-screen one typed into, a word a second; a message box; an image viewer), one raised "
          f"every 10 s; "
          f"busy {busy_wall:.0f} s after {args.warmup:.0f} s warm-up, "
          f"{'OCR drained in' if drained else 'OCR still working (idle includes it) after'} {drain_s:.0f} s, "
          f"idle {idle_wall:.0f} s")
    print(f"busy_cpu_percent: {busy_percent:.2f} %")
    print(f"idle_cpu_percent: {idle_percent:.2f} %")
    if read_frames:
        print(f"ocr_cpu_s_per_frame: {worker_total / len(read_frames):.3f} s")
    else:
        print("ocr_cpu_s_per_frame: no frame was read")
    print(f"frames_per_minute: {len(busy_frames) / (busy_wall / 60):.2f} frames")
    per_frame_mb = archive_mb / max(1, len(frames))
    print(f"archive_mb_per_hour: {per_frame_mb * len(busy_frames) / (busy_wall / 3600):.1f} MB")
    print(f"wal_mb_at_end: {wal_mb:.2f} MB")
    print(f"pss_mb: {max(pss_peak, pss_end):.0f} MB")
    if lags:
        print(f"ocr_lag_p50_s: {statistics.median(lags):.2f} s")
    else:
        print("ocr_lag_p50_s: no typed word was found")
    print(f"detail: {len(busy_frames)} frames stored while busy, {len(read_frames)} read by OCR in "
          f"{worker_total:.1f} worker CPU s; {len(lags)} of {len(typed)} typed words found; "
          f"PSS at the end {pss_end:.0f} MB; archive {used_bytes / 1e6:.1f} MB in use, {archive_mb:.1f} MB beyond an "
          f"empty one, for {len(frames)} frames ({per_frame_mb * 1000:.0f} kB a frame; of it image "
          f"{image_bytes / max(1, len(frames)) / 1000:.0f} kB, thumbnail {thumbnail_bytes / max(1, len(frames)) / 1000:.0f} kB)")
    print("detail: frames stored while busy at s " +
          " ".join(f"{float(f[1]) - busy_from:.0f}" for f in busy_frames))
    print("detail: WAL MB every 30 s while busy: " + " ".join(f"{v:.2f}" for v in wal_samples))
    print(f"detail: busy CPU % by part: {shares(busy_shares)}")
    print(f"detail: idle CPU % by part: {shares(idle_shares)}")
    print(f"detail: busy run-queue wait ms per s by program thread: {waits}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
