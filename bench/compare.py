#!/usr/bin/env python3
"""memoscan and memoshift side by side with their peers, in one run.

  bench/compare.py        environment: RUNS (default 5), SIZES (MiB, default
                          "64 2048"), MEMORY_SIZES (default "1 64 2048"),
                          BUILD_DIR (default build)

Each comparison runs the program and its peer in turn, A B A B ..., RUNS
times each, and prints both medians and the median of the pair-by-pair
ratios A/B, beside the goal. Whatever a run needs (a fresh copy of a file
that an erasing run changes, an output removed) is done before it, outside
its time. All files are read once first, so every run finds them in the
page cache. The programs run in an 80x25 pseudo-terminal through drive.py;
their time runs from the last answer to the end of the work, the peers'
from their start to their exit. The peak memory comes from GNU time
(/usr/bin/time, Debian package "time"). Nothing here is a test.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "bench", "out")
WORK = os.path.join(OUT, "work")
RUNS = int(os.environ.get("RUNS", "5"))
SIZES = [int(s) for s in os.environ.get("SIZES", "64 2048").split()]
MEMORY_SIZES = [int(s) for s in os.environ.get("MEMORY_SIZES", "1 64 2048").split()]
BUILD = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"))
MEMOSCAN = os.path.join(BUILD, "bin", "memoscan")
MEMOSHIFT = os.path.join(BUILD, "bin", "memoshift")
DRIVE = [sys.executable, os.path.join(ROOT, "bench", "drive.py")]


def build():
    if not os.path.exists(os.path.join(BUILD, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", BUILD, "memoscan", "memoshift"], check=True, stdout=subprocess.DEVNULL)


def memo_file(size, kind):
    """The generated file of SIZE MiB and KIND, made once and kept."""
    path = os.path.join(OUT, f"memo-{size}.dbt" if kind == "memos" else f"{kind}-{size}.dbt")
    if not os.path.exists(path) or os.path.getsize(path) != size << 20:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make-memo.py"), str(size), path, kind],
                       check=True)
    return path


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def drive(*args, peak=False):
    """One driven run: (seconds of work, peak KiB); with `peak` the program
    runs under GNU time for an exact peak."""
    env = dict(os.environ)
    if peak:
        env["DRIVE_PEAK"] = os.path.join(OUT, "peak.txt")
    line = subprocess.run(DRIVE + [str(a) for a in args], check=True, capture_output=True, text=True,
                          env=env).stdout
    fields = dict(item.split("=") for item in line.split())
    if fields["status"] != "0":
        sys.exit(f"compare.py: {args} ended with status {fields['status']}")
    return float(fields["seconds"]), int(fields["maxrss_kib"])


def shell(command):
    """A peer's run, start to exit: seconds."""
    start = time.monotonic()
    subprocess.run(["sh", "-c", command], check=True)
    return time.monotonic() - start


def fresh_copy(source, name="SCAN.DBT"):
    """A copy on disk: its write-back does not run into the next timing."""
    target = os.path.join(WORK, name)
    shutil.copyfile(source, target)
    with open(target, "rb") as f:
        os.fsync(f.fileno())
    return name


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def pair(label_a, run_a, label_b, run_b, goal, prepare_a=None, prepare_b=None):
    """A and B in turn; prints the medians and the median ratio."""
    times_a, times_b, ratios = [], [], []
    for _ in range(RUNS):
        if prepare_a:
            prepare_a()
        a = run_a()
        if prepare_b:
            prepare_b()
        b = run_b()
        times_a.append(a)
        times_b.append(b)
        ratios.append(a / b if b > 0 else float("inf"))
    ratio = statistics.median(ratios)
    print(f"  {label_a:<52} {statistics.median(times_a):8.3f} s")
    print(f"    vs {label_b:<48} {statistics.median(times_b):8.3f} s   "
          f"ratio {ratio:5.2f} (min {min(ratios):.2f}, max {max(ratios):.2f})   goal {goal}")
    sys.stdout.flush()


def scans(size):
    memos = memo_file(size, "memos")
    kinds = {kind: memo_file(size, kind) for kind in ("garbage", "clean", "plain")}
    for path in [memos, *kinds.values()]:
        warm(path)
    name = os.path.basename(memos)
    cat = f"cat '{memos}' >/dev/null"
    tr_fold = f"tr -c '\\40-\\176' ' ' <'{memos}' | fold -w 80 >/dev/null"
    print(f"{size} MiB ({(size << 20) // 512} blocks), median of {RUNS} alternated runs")
    pair("memoscan, blocks 0 to N-1, no erasing", lambda: drive("scan", MEMOSCAN, OUT, name, "N")[0],
         "cat FILE >/dev/null", lambda: shell(cat), "<= 3")
    pair("memoscan, blocks 1.5 to N-1, no erasing", lambda: drive("scan", MEMOSCAN, OUT, name, "N", "1.5")[0],
         "cat FILE >/dev/null", lambda: shell(cat), "<= 3")
    pair("memoscan, blocks 0 to N-1, no erasing", lambda: drive("scan", MEMOSCAN, OUT, name, "N")[0],
         "tr -c '\\40-\\176' ' ' <FILE | fold -w 80", lambda: shell(tr_fold), "(a peer)")
    pair("tr -c '\\40-\\176' ' ' <FILE | fold -w 80", lambda: shell(tr_fold),
         "cat FILE >/dev/null", lambda: shell(cat), "(a peer)")
    for kind, what in (("garbage", "every block cleansed"), ("clean", "already cleansed"), ("plain", "no 26 at all")):
        source = kinds[kind]
        pair(f"memoscan erasing, {what}", lambda: drive("scan", MEMOSCAN, WORK, "SCAN.DBT", "Y")[0],
             "memoscan, the same file, no erasing", lambda: drive("scan", MEMOSCAN, WORK, "SCAN.DBT", "N")[0],
             "<= 1.5", prepare_a=lambda s=source: fresh_copy(s), prepare_b=lambda s=source: fresh_copy(s))


def shifts(size):
    memos = memo_file(size, "memos")
    warm(memos)
    output = os.path.join(WORK, "NEWMEMO.DBT")
    copy = os.path.join(WORK, "copy")
    source = os.path.relpath(memos, WORK)
    cp = f"cp '{memos}' '{copy}'"
    print(f"memoshift, {size} MiB, median of {RUNS} alternated runs (outputs already there, as for cp)")
    for mode, after, quantity in (("I", 1, 1), ("D", 1, 1), ("I", 1000, 100), ("D", 1000, 100), ("I", 77777, 7)):
        word = "insert" if mode == "I" else "delete"
        pair(f"memoshift, {word} {quantity} after {after}",
             lambda m=mode, a=after, q=quantity: drive("shift", MEMOSHIFT, WORK, source, m, a, q, "quick")[0],
             "cp FILE copy", lambda: shell(cp), "<= 1.3")
    pair("memoshift, insert 1 after 1, NEWMEMO.DBT there",
         lambda: drive("shift", MEMOSHIFT, WORK, source, "I", 1, 1, "quick")[0],
         "the same, NEWMEMO.DBT absent", lambda: drive("shift", MEMOSHIFT, WORK, source, "I", 1, 1, "quick")[0],
         "<= 1 (no more costly)", prepare_b=lambda: remove(output))
    remove(output)
    remove(copy)


def memory():
    print("peak memory (max RSS, KiB) by file size")
    print("  " + " " * 34 + "".join(f"{size:>8} MiB" for size in MEMORY_SIZES))
    rows = {"memoscan, no erasing": [], "memoscan, erasing (every block)": [], "memoshift, insert 1 after 1": []}
    for size in MEMORY_SIZES:
        memos = memo_file(size, "memos")
        rows["memoscan, no erasing"].append(
            drive("scan", MEMOSCAN, OUT, os.path.basename(memos), "N", peak=True)[1])
        fresh_copy(memo_file(size, "garbage"))
        rows["memoscan, erasing (every block)"].append(drive("scan", MEMOSCAN, WORK, "SCAN.DBT", "Y", peak=True)[1])
        rows["memoshift, insert 1 after 1"].append(
            drive("shift", MEMOSHIFT, WORK, os.path.relpath(memos, WORK), "I", 1, 1, peak=True)[1])
        remove(os.path.join(WORK, "SCAN.DBT"))
        remove(os.path.join(WORK, "NEWMEMO.DBT"))
    for label, values in rows.items():
        print(f"  {label:<34}" + "".join(f"{v:>12}" for v in values))
    remove(os.path.join(OUT, "peak.txt"))


def main():
    build()
    os.makedirs(WORK, exist_ok=True)
    for size in SIZES:
        scans(size)
        remove(os.path.join(WORK, "SCAN.DBT"))
        shifts(size)
        print()
    memory()
    shutil.rmtree(WORK)
    return 0


if __name__ == "__main__":
    sys.exit(main())
