#!/usr/bin/env python3
"""Writes a dBase III Plus table and its memo file for memocheck's benchmark.

  make-table.py OUT_DIR [RECORDS [MEMO_MIB]]

OUT_DIR/BIG.DBF has RECORDS records (default 1,000,000) with fields NAME
(C 10) and NOTES (M 10); OUT_DIR/BIG.DBT is exactly MEMO_MIB MiB (default
512). Every record has a memo of one to three blocks of text ending in
26 26; between the memos lie blocks of old text that no record points to,
as an edited table has them. The same arguments give the same bytes.
With DAMAGE=AFTER in the environment, BIG-LOST.DBT is written too: the same
memo file with the block after block AFTER left out, as memoshift's delete
would leave it.
"""

import importlib
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

BLOCK = 512
MIB = 1 << 20
# The words, the generator and the text pool of the memo file generator.
_memo = importlib.import_module("make-memo")
Lcg = _memo.Lcg
text_pool = _memo.text_pool


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    memo_mib = int(sys.argv[3]) if len(sys.argv) > 3 else 512
    total_blocks = memo_mib * MIB // BLOCK
    if total_blocks < records + 1:
        sys.exit("the memo file is too small for one block per record")
    rng = Lcg(19870315)
    pool = text_pool(rng, 1 << 20)

    # Blocks beyond one per record are shared out as second and third memo
    # blocks and old text, until the file is full.
    spare = total_blocks - 1 - records
    os.makedirs(out_dir, exist_ok=True)
    pointers = []
    with open(os.path.join(out_dir, "BIG.DBT"), "wb") as memo:
        memo.write(struct.pack("<I", total_blocks) + bytes(BLOCK - 4))
        block = 1
        chunk = bytearray()
        for r in range(records):
            left = records - r
            extra = 0
            if spare > 0:
                # Spread what is left evenly, with some noise.
                share = spare / left
                extra = min(spare, int(share) + (1 if rng.next(1000) < (share % 1) * 1000 else 0))
            memo_blocks = 1 + rng.next(min(extra, 2) + 1)
            old_blocks = extra - (memo_blocks - 1)
            length = memo_blocks * BLOCK - 2 - rng.next(BLOCK - 2)
            start = rng.next(len(pool) - length)
            text = pool[start:start + length] + b"\x1a\x1a"
            pointers.append(block)
            chunk += text + bytes(memo_blocks * BLOCK - len(text))
            for _ in range(old_blocks):
                start = rng.next(len(pool) - 300)
                chunk += pool[start:start + 300] + b"\x1a\x1a" + bytes(BLOCK - 302)
            block += memo_blocks + old_blocks
            spare -= extra
            if len(chunk) >= 8 * MIB:
                memo.write(chunk)
                chunk = bytearray()
        chunk += bytes((total_blocks - block) * BLOCK)
        memo.write(chunk)

    header_length = 32 + 2 * 32 + 1
    record_length = 1 + 10 + 10
    header = bytearray(header_length)
    header[0] = 0x83
    header[1:4] = bytes([87, 3, 15])
    struct.pack_into("<IHH", header, 4, records, header_length, record_length)
    for i, (name, kind) in enumerate(((b"NAME", b"C"), (b"NOTES", b"M"))):
        at = 32 + 32 * i
        header[at:at + len(name)] = name
        header[at + 11] = kind[0]
        header[at + 16] = 10
    header[-1] = 0x0D
    with open(os.path.join(out_dir, "BIG.DBF"), "wb") as table:
        table.write(header)
        rows = bytearray()
        for r, pointer in enumerate(pointers):
            deleted = b"*" if r % 97 == 0 else b" "
            rows += deleted + b"R%09d" % r + b"%10d" % pointer
            if len(rows) >= 8 * MIB:
                table.write(rows)
                rows = bytearray()
        table.write(rows + b"\x1a")

    damage = os.environ.get("DAMAGE")
    if damage:
        after = int(damage)
        with open(os.path.join(out_dir, "BIG.DBT"), "rb") as source, \
                open(os.path.join(out_dir, "BIG-LOST.DBT"), "wb") as lost:
            left = (after + 1) * BLOCK
            while left > 0:
                piece = source.read(min(left, 8 * MIB))
                lost.write(piece)
                left -= len(piece)
            source.read(BLOCK)
            while True:
                piece = source.read(8 * MIB)
                if not piece:
                    break
                lost.write(piece)


if __name__ == "__main__":
    main()
