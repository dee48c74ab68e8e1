#!/usr/bin/env python3
"""Writes SAMPLE.DBT, a small dBase III Plus memo file to try memoscan and
memoshift on, next to this script (or to the path given).

Blocks of the file:
  0     the header: next free block 10, version byte 3, junk behind it
  1     a short memo, 26 26, then the rest of an older memo and junk
  2-3   a memo over two blocks, with the editor's soft line ends (141 10)
  4     a memo that ends in a single 26, junk behind it
  5-6   a memo whose first 26 is the last byte of block 5; the second 26
        opens block 6, junk fills the rest
  7-9   a memo over three blocks, junk behind its end
The same script always writes the same bytes.
"""

import os
import sys

BLOCK = 512
END = b"\x1a"
CRLF = b"\r\n"
SOFT = b"\x8d\n"  # the memo editor's word-wrap line end


class Lcg:
    """Junk bytes from a fixed seed, independent of the Python version."""

    def __init__(self, seed):
        self.state = seed

    def byte(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 16) & 0xFF


def junk(rng, count):
    """Any byte but 26, so that each memo's first 26 is its real end."""
    out = bytearray()
    while len(out) < count:
        b = rng.byte()
        if b != 26:
            out.append(b)
    return bytes(out)


def leftovers(rng, count):
    """What a block holds behind a memo's end: part of an older memo, runs
    of 0x00 and 0xFF, binary junk."""
    parts = [
        b"the order was shipped on 12 March to the Main Street warehouse, 40 cartons",
        bytes(24),
        b"\xff" * 16,
        junk(rng, 40),
        b"PAID IN FULL  ",
        bytes(8),
    ]
    out = bytearray()
    i = 0
    while len(out) < count:
        out += parts[i % len(parts)] + junk(rng, 5)
        i += 1
    return bytes(out[:count])


def memo_blocks(rng, text, ends=END + END):
    """The memo's text and end bytes, then leftovers to the block's end."""
    body = text + ends
    room = -(-len(body) // BLOCK) * BLOCK
    return body + leftovers(rng, room - len(body))


def header(rng, next_free):
    block = bytearray(BLOCK)
    block[0:4] = next_free.to_bytes(4, "little")
    block[16] = 3
    # Junk behind the version byte, a 26 among it: memoscan never writes
    # block 0, so this stays as it is.
    block[17:17 + 48] = junk(rng, 20) + END + b"C:\\DBASE\\CUSTOMER" + b"\xff" * 10
    return bytes(block)


def sample():
    rng = Lcg(1986)
    short = b"Called Mrs. Jones about the overdue invoice 1142." + CRLF + b"She promised payment by Friday."
    account = (
        b"Account history, Miller Hardware" + CRLF + CRLF
        + b"1986: first order, 12 boxes of screws, paid on delivery. The owner" + SOFT
        + b"asked for a catalogue and a price list for the coming year." + CRLF
        + b"1987: three orders; the second was late and one box came back" + SOFT
        + b"damaged. We sent a replacement and a credit note of 14.50." + CRLF
        + b"1988: moved to the new shop on Elm Road. New telephone number" + SOFT
        + b"555-0142. Deliveries now go to the back door, not the front." + CRLF
    )
    account = account + b" ".join([b"Standing order: 4 boxes of nails, 2 of screws, every month."] * 6)
    single = b"Old record, written by an earlier program that ended memos with one 26 only."
    exact = b"Note filling its block to the last byte. " * 13
    exact = exact[:BLOCK - 1 - 2] + CRLF  # 511 bytes: the first 26 is byte 511
    long_text = b"".join(
        b"Line %02d of the delivery log: van %d, route %s, %d stops, all delivered." % (
            n, 1 + n % 3, [b"north", b"south", b"east"][n % 3], 5 + n) + CRLF
        for n in range(1, 19)
    )

    blocks = memo_blocks(rng, short)
    blocks += memo_blocks(rng, account)
    blocks += memo_blocks(rng, single, END)
    blocks += memo_blocks(rng, exact)
    blocks += memo_blocks(rng, long_text)
    count = 1 + len(blocks) // BLOCK
    return header(rng, count) + blocks


def main(argv):
    path = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "SAMPLE.DBT")
    data = sample()
    with open(path, "wb") as out:
        out.write(data)
    print(f"{path}: {len(data)} bytes, {len(data) // BLOCK} blocks")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
