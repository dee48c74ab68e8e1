#!/usr/bin/env python3
"""Runs memoscan or memoshift in an 80x25 pseudo-terminal, answers its
questions and reports how long the work took and the program's peak memory.

  drive.py scan  PROGRAM DIR FILE ERASE [START]    (ERASE: Y or N; START default 0)
  drive.py shift PROGRAM DIR FILE MODE AFTER QUANTITY [quick]   (MODE: I or D)
  drive.py run   DIR COMMAND [ARG...]             (any command, in the same terminal)

FILE is the name typed to the program, relative to DIR. Prints one line:
  seconds=S maxrss_kib=K status=X
scan:  S runs from sending the last answer to the program's exit.
shift: S runs from sending the quantity to "CLOSING OPEN FILES" on the
       screen, which the program shows once the copy is done; the fixed
       two-second pause that follows is left out. With "quick" the program
       is killed there (the copy is complete), so that the whole run of
       drive.py can be timed from outside too.
run:   S runs from the start of COMMAND to its exit: a peer (cat, cp) with
       the same start-up in a terminal as the programs.
"""

import fcntl
import os
import pty
import re
import select
import struct
import sys
import termios
import time

ROWS, COLS = 25, 80
READ_SIZE = 1 << 20      # big reads: the driver must not be what is measured
PROMPT_TIMEOUT = 20.0    # seconds to wait for one question
WORK_TIMEOUT = 3600.0
# Escape and control sequences, so texts split by colour changes still match.
ESCAPES = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_]")
TAIL_KEEP = 8192         # stripped output kept for matching
# With DRIVE_PEAK=FILE the program runs under GNU time, which writes its
# peak memory there: the kernel's figure for drive.py's own child would
# count this Python process's pages until the exec.
PEAK_FILE = os.environ.get("DRIVE_PEAK")


class Session:
    def __init__(self, program, directory, args=()):
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(directory)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
                env = dict(os.environ)
                env.setdefault("TERM", "xterm-256color")
                env["LC_ALL"] = "C.UTF-8"
                env.pop("COLUMNS", None)
                env.pop("LINES", None)
                argv = [program, *args]
                if PEAK_FILE:
                    argv = ["/usr/bin/time", "-f", "%M", "-o", PEAK_FILE, *argv]
                os.execvpe(argv[0], argv, env)
            except BaseException as error:  # anything here must not return into the parent's code
                os.write(2, f"drive.py: cannot start {program}: {error}\n".encode())
            os._exit(127)
        self.pid = pid
        self.fd = fd
        self.text = b""      # recent output, escapes removed
        self.raw_tail = b""  # a sequence may be cut between two reads
        self.eof = False

    def pump(self, timeout):
        """Reads what is there (waiting at most `timeout`); False at the end."""
        if self.eof:
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, READ_SIZE)
        except OSError:  # EIO: the child closed the terminal
            data = b""
        if not data:
            self.eof = True
            return False
        data = self.raw_tail + data
        cut = data.rfind(b"\x1b")
        if cut >= 0 and len(data) - cut < 64 and not ESCAPES.match(data, cut):
            self.raw_tail, data = data[cut:], data[:cut]
        else:
            self.raw_tail = b""
        self.text = (self.text + ESCAPES.sub(b"", data))[-TAIL_KEEP:]
        return True

    def wait_for(self, needle, timeout):
        """Reads until `needle` is on the screen; the match is used up."""
        deadline = time.monotonic() + timeout
        while True:
            at = self.text.find(needle)
            if at >= 0:
                self.text = self.text[at + len(needle):]
                return True
            left = deadline - time.monotonic()
            if left <= 0 or not self.pump(min(left, 0.5)):
                return self.text.find(needle) >= 0

    def send(self, answer):
        os.write(self.fd, answer.encode() + b"\r")

    def drain_until_exit(self, timeout):
        deadline = time.monotonic() + timeout
        while self.pump(0.5) and time.monotonic() < deadline:
            pass
        _, status, usage = os.wait4(self.pid, 0)
        os.close(self.fd)
        rss = usage.ru_maxrss
        if PEAK_FILE:
            with open(PEAK_FILE) as f:
                rss = int(f.read().split()[-1])
        return os.waitstatus_to_exitcode(status), rss

    def kill(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass


def ask(session, question, answer):
    if not session.wait_for(question.encode() + b"? ", PROMPT_TIMEOUT):
        session.kill()
        sys.exit(f"drive.py: the question {question!r} did not come; last screen text: {session.text[-300:]!r}")
    session.send(answer)


def block_count(directory, name):
    return os.path.getsize(os.path.join(directory, name)) // 512


def run_scan(program, directory, name, erase, first="0"):
    last = block_count(directory, name) - 1
    session = Session(program, directory)
    ask(session, "Enter filename with extension (filename.dbt)", name)
    ask(session, "Enter block start number (dec.)", first)
    ask(session, "Enter block finish number (dec.)", str(last))
    ask(session, "Do you want to erase garbage data from the file", erase)
    ask(session, "Do you want the file printed (Y/N)", "N")
    start = time.monotonic()
    status, rss = session.drain_until_exit(WORK_TIMEOUT)
    return time.monotonic() - start, rss, status


def run_shift(program, directory, name, mode, after, quantity, quick=False):
    session = Session(program, directory)
    ask(session, "Enter filename with extension (filename.dbt)", name)
    ask(session, "Do you wish to insert or delete (I/D)", mode)
    ask(session, "Block number to insert or delete AFTER", after)
    ask(session, "Quantity of blocks to insert or delete", quantity)
    start = time.monotonic()
    if not session.wait_for(b"CLOSING OPEN FILES", WORK_TIMEOUT):
        session.kill()
        sys.exit("drive.py: the copy did not finish")
    seconds = time.monotonic() - start
    if quick:
        session.kill()
        _, _, usage = os.wait4(session.pid, 0)
        os.close(session.fd)
        return seconds, usage.ru_maxrss, 0
    status, rss = session.drain_until_exit(30.0)
    return seconds, rss, status


def run_command(directory, command):
    start = time.monotonic()
    session = Session(command[0], directory, command[1:])
    status, rss = session.drain_until_exit(WORK_TIMEOUT)
    return time.monotonic() - start, rss, status


def main(argv):
    if len(argv) in (6, 7) and argv[1] == "scan":
        seconds, rss, status = run_scan(os.path.abspath(argv[2]), *argv[3:])
    elif len(argv) in (8, 9) and argv[1] == "shift" and argv[8:] in ([], ["quick"]):
        seconds, rss, status = run_shift(os.path.abspath(argv[2]), *argv[3:8], quick=len(argv) == 9)
    elif len(argv) >= 4 and argv[1] == "run":
        seconds, rss, status = run_command(argv[2], argv[3:])
    else:
        sys.exit(__doc__)
    print(f"seconds={seconds:.6f} maxrss_kib={rss} status={status}")
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
