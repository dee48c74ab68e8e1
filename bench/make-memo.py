#!/usr/bin/env python3
"""Writes a dBase III Plus memo file of exactly SIZE_MIB MiB to OUT.

  make-memo.py SIZE_MIB OUT [KIND]

Block 0 is the header (next free block number = the block count); then,
by KIND:
  memos    (the default) memos of 1 to 9 blocks, each ending in 26 26 with
           garbage behind it up to the end of its last block;
  garbage  one-block memos: every block has its end within bytes 0 to 509
           and garbage behind it, so that erasing changes every block;
  clean    the same blocks already cleansed (26 26, then zeros);
  plain    text without any byte 26: erasing writes nothing.
The same arguments give the same bytes.
"""

import sys

BLOCK = 512
MIB = 1 << 20
CHUNK = 8 * MIB          # written in big pieces
WORDS = (b"invoice customer shipped payment overdue account order balance "
         b"address telephone ledger credit reminder delivery warehouse stock "
         b"Smith Jones Miller 1987 1988 Main Street Suite 42 total net due ").split()


class Lcg:
    """A small generator of its own, so that the output never depends on the
    Python version."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self, bound):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return (self.state >> 33) % bound


def text_pool(rng, size):
    out = bytearray()
    while len(out) < size:
        out += WORDS[rng.next(len(WORDS))]
        out += b"\r\n" if rng.next(12) == 0 else b" "
    return bytes(out[:size])


def garbage_pool(rng, size):
    # Old text, binary junk and runs of 0x00 and 0xFF, but no 26: the first
    # 26 in a block is always the memo's real end.
    out = bytearray()
    while len(out) < size:
        kind = rng.next(4)
        run = 1 + rng.next(200)
        if kind == 0:
            out += bytes([0x00]) * run
        elif kind == 1:
            out += bytes([0xFF]) * run
        elif kind == 2:
            start = rng.next(len(TEXT) - run)
            out += TEXT[start:start + run]
        else:
            out += bytes(b if b != 26 else 27 for b in (rng.next(256) for _ in range(run)))
    return bytes(out[:size])


rng = Lcg(0x4D454D4F)
TEXT = text_pool(rng, 1 << 18)
GARBAGE = garbage_pool(rng, 1 << 18)


def memo(rng, blocks, left):
    """One memo of about `blocks` blocks, at most `left`: text, 26 26, then
    garbage to the end of its last block. Returns the bytes."""
    # The first end byte may fall on any byte of the last block, its very
    # last byte included; the second one then opens a block of its own.
    offset = rng.next(BLOCK)
    if offset == BLOCK - 1 and blocks >= left:
        offset = rng.next(BLOCK - 1)
    length = (blocks - 1) * BLOCK + offset
    room = -(-(length + 2) // BLOCK) * BLOCK
    start = rng.next(len(TEXT) - length)
    pad = room - length - 2
    at = rng.next(len(GARBAGE) - pad)
    return TEXT[start:start + length] + b"\x1a\x1a" + GARBAGE[at:at + pad]


def single_blocks(rng, kind, count):
    """`count` blocks of the kind, each one on its own."""
    out = bytearray()
    for _ in range(count):
        if kind == "plain":
            start = rng.next(len(TEXT) - BLOCK)
            out += TEXT[start:start + BLOCK].replace(b"\x1a", b" ")
            continue
        length = rng.next(BLOCK - 2)
        start = rng.next(len(TEXT) - length)
        pad = BLOCK - length - 2
        if kind == "clean":
            behind = bytes(pad)
        else:
            # Garbage that starts with a byte other than 0, so that every
            # block has bytes for the cleansing to change.
            at = rng.next(len(GARBAGE) - pad)
            behind = b"g" + GARBAGE[at + 1:at + pad]
        out += TEXT[start:start + length] + b"\x1a\x1a" + behind
    return bytes(out)


def main(argv):
    if len(argv) not in (3, 4) or argv[3:] not in ([], ["memos"], ["garbage"], ["clean"], ["plain"]):
        sys.exit(__doc__)
    kind = argv[3] if len(argv) == 4 else "memos"
    total_blocks = int(float(argv[1]) * MIB) // BLOCK
    if total_blocks < 2:
        sys.exit("make-memo.py: the size must hold at least two blocks")
    header = bytearray(BLOCK)
    header[0:4] = total_blocks.to_bytes(4, "little")
    header[16] = 3  # dBase III version byte
    rng = Lcg(int(total_blocks))
    left = total_blocks - 1
    with open(argv[2], "wb") as out:
        if kind != "memos":
            out.write(header)
            # A chunk of blocks written again and again: the same bytes
            # for the same arguments, fast for gigabytes.
            piece = single_blocks(rng, kind, min(left, CHUNK // BLOCK))
            while left > 0:
                count = min(left, len(piece) // BLOCK)
                out.write(piece[:count * BLOCK])
                left -= count
            return 0
        chunk = bytearray(header)
        while left > 0:
            blocks = min(left, 1 + rng.next(3) if rng.next(4) else 1 + rng.next(8))
            piece = memo(rng, blocks, left)
            chunk += piece
            left -= len(piece) // BLOCK
            if len(chunk) >= CHUNK:
                out.write(chunk)
                chunk = bytearray()
        out.write(chunk)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
