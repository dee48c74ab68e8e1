#!/usr/bin/env python3
"""The command-line programs beside the commands their speed is held to,
whole process against whole process, in one run.

  bench/goals.py          environment: RUNS (default 5), SIZES (MiB, default
                          "64 2048"), BUILD_DIR (default build), PARTS (default
                          "listing erase shift"), WORK (the folder for the
                          copies it changes, removed at the end; default
                          bench/out/work, which every worktree shares)

Each comparison runs A and B in turn, RUNS times each, and prints both
medians and the median of the pair-by-pair ratios A/B beside the goal.
Whatever a run needs (a fresh copy of a file that it changes, written to
disk; an output removed or left from the run before; the dirty pages of
the run before written back) is done before it, outside its time. All
inputs are read once first, so that every run finds them in the page
cache.

- listing: `memoscan FILE >/dev/null` beside `cat FILE >/dev/null`;
- erase: `memoscan --quiet --erase` on a file whose every block is
  cleansed beside dd's in-place rewrite of the same file
  (`dd if=F of=F bs=128K conv=notrunc`), and on a file already cleansed
  and on one without any 26 beside the plain scan `memoscan --quiet`; then
  the same with io_uring refused (the tests' no_io_uring, which makes
  io_uring_setup fail as a container's system call filter does): the
  figures of the fallback;
- shift: `memoshift SOURCE --insert 1 --after 1 -o OUT` beside
  `cp SOURCE OUT && sync OUT`, and with --no-sync (where the program has
  it) beside `cp SOURCE OUT`, each with the output absent and there.

Nothing here is a test.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "bench", "out")
WORK = os.environ.get("WORK", os.path.join(OUT, "work"))
RUNS = int(os.environ.get("RUNS", "5"))
SIZES = [int(s) for s in os.environ.get("SIZES", "64 2048").split()]
PARTS = os.environ.get("PARTS", "listing erase shift").split()
BUILD = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"))
MEMOSCAN = os.path.join(BUILD, "bin", "memoscan")
MEMOSHIFT = os.path.join(BUILD, "bin", "memoshift")
NO_IO_URING = os.path.join(BUILD, "bin", "no_io_uring")


def build():
    if not os.path.exists(os.path.join(BUILD, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja"], check=True, stdout=subprocess.DEVNULL)
    # no_io_uring comes with the tests (MEMOKIT_TESTS, on by default).
    subprocess.run(["ninja", "-C", BUILD, "memoscan", "memoshift", "no_io_uring"], check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(OUT, exist_ok=True)


def memo_file(size, kind):
    path = os.path.join(OUT, f"memo-{size}.dbt" if kind == "memos" else f"{kind}-{size}.dbt")
    if not os.path.exists(path) or os.path.getsize(path) != size << 20:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make-memo.py"), str(size), path, kind],
                       check=True)
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass
    return path


def shell(command):
    start = time.monotonic()
    subprocess.run(["sh", "-c", command], check=True)
    return time.monotonic() - start


def q(path):
    return "'" + path.replace("'", "'\\''") + "'"


def fresh_copy(source, target):
    shutil.copyfile(source, target)
    with open(target, "rb") as f:
        os.fsync(f.fileno())


def settle():
    """The dirty pages of the runs before on disk."""
    os.sync()


def pair(label_a, command_a, label_b, command_b, goal, prepare_a=None, prepare_b=None):
    times_a, times_b, ratios = [], [], []
    for _ in range(RUNS):
        (prepare_a or settle)()
        a = shell(command_a)
        (prepare_b or settle)()
        b = shell(command_b)
        times_a.append(a)
        times_b.append(b)
        ratios.append(a / b if b > 0 else float("inf"))
    print(f"  {label_a:<58} {statistics.median(times_a):8.3f} s")
    print(f"    vs {label_b:<54} {statistics.median(times_b):8.3f} s   ratio {statistics.median(ratios):5.2f} "
          f"(min {min(ratios):.2f}, max {max(ratios):.2f})   goal {goal}")
    sys.stdout.flush()


def listing(size):
    memos = memo_file(size, "memos")
    pair("memoscan FILE >/dev/null", f"{q(MEMOSCAN)} {q(memos)} >/dev/null 2>&1",
         "cat FILE >/dev/null", f"cat {q(memos)} >/dev/null", "<= 2")


def erase(size):
    target = os.path.join(WORK, "SCAN.DBT")
    for prefix, what in (("", ""), (q(NO_IO_URING) + " ", ", io_uring refused")):
        garbage = memo_file(size, "garbage")
        pair(f"memoscan --quiet --erase, every block cleansed{what}",
             f"{prefix}{q(MEMOSCAN)} --quiet --erase {q(target)} 2>/dev/null",
             "dd if=F of=F bs=128K conv=notrunc", f"dd if={q(target)} of={q(target)} bs=128K conv=notrunc status=none",
             "<= 1.2", prepare_a=lambda: fresh_copy(garbage, target), prepare_b=lambda: fresh_copy(garbage, target))
        for kind, label in (("clean", "already cleansed"), ("plain", "no 26 at all")):
            source = memo_file(size, kind)
            pair(f"memoscan --quiet --erase, {label}{what}",
                 f"{prefix}{q(MEMOSCAN)} --quiet --erase {q(target)} 2>/dev/null",
                 "memoscan --quiet, the same file", f"{q(MEMOSCAN)} --quiet {q(target)} 2>/dev/null", "<= 1.1",
                 prepare_a=lambda s=source: fresh_copy(s, target), prepare_b=lambda s=source: fresh_copy(s, target))
    os.remove(target)


def shift(size):
    memos = memo_file(size, "memos")
    output = os.path.join(WORK, "OUT.DBT")
    help_text = subprocess.run([MEMOSHIFT, "--help"], capture_output=True, text=True).stdout
    syncs = "--no-sync" in help_text

    def absent():
        settle()
        if os.path.exists(output):
            os.remove(output)
        settle()

    command = f"{q(MEMOSHIFT)} {q(memos)} --insert 1 --after 1 -o {q(output)} 2>/dev/null"
    forms = [("", f"cp {q(memos)} {q(output)} && sync {q(output)}", "cp SOURCE OUT && sync OUT", "<= 1.1")]
    if syncs:
        forms.append((" --no-sync", f"cp {q(memos)} {q(output)}", "cp SOURCE OUT", "<= 1.0"))
    else:
        print("  (this memoshift has no --no-sync: its output is not synced, and it is held to cp alone too)")
        forms.append(("", f"cp {q(memos)} {q(output)}", "cp SOURCE OUT", "<= 1.0"))
    for option, peer, peer_label, goal in forms:
        for there, prepare in (("absent", absent), ("there", settle)):
            pair(f"memoshift --insert 1 --after 1 -o OUT{option}, OUT {there}", command.replace(" 2>", option + " 2>"),
                 f"{peer_label}, OUT {there}", peer, goal, prepare_a=prepare, prepare_b=prepare)
    absent()


def main():
    build()
    os.makedirs(WORK, exist_ok=True)
    for size in SIZES:
        print(f"{size} MiB, median of {RUNS} alternated runs, whole process")
        for part in PARTS:
            {"listing": listing, "erase": erase, "shift": shift}[part](size)
        print()
    shutil.rmtree(WORK)
    return 0


if __name__ == "__main__":
    sys.exit(main())
