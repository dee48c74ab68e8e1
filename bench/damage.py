#!/usr/bin/env python3
"""memocheck's damage runner: realistic tables, damaged in seven ways, checked,
repaired as memocheck advises, and read back with dbfread.

  bench/damage.py [--cases N] [--jobs J] [--repair] [--seed S] [--family F]...
                  [--build DIR] [--keep DIR] [--show]

For every case a table is written (by Perl's XBase, by python3-dbf when it is
installed, or by this script's own writer of what dBase III Plus and Clipper
leave on disk), its memos are read with dbfread, and its memo file is
damaged. memocheck --json then checks the damaged table; its `repairs` (or,
from a memocheck that has none, the repair of its `misalignment`) are run
with memoshift, each on the previous one's output; with --repair,
`memocheck --repair OUT` is run instead. Every memo that the damage itself
did not destroy must then read back as before.

Per family the table counts:
  full     every memo the damage did not destroy reads back as before
  advised  memocheck printed a repair
  worse    fewer of those memos read back right than without the repair
  silent   one of them reads wrong, and memocheck named neither the
           uncertainty of a shift nor that record
  moved    (lost tail) a repair that moves blocks was printed
The healthy family counts false problems: a problem on an undamaged table,
or on the same table after memoscan --erase.

N cases per family (default 480: 3,360 damaged tables), J jobs at once
(default: the processors). The same seed gives the same cases.
"""

import argparse
import json
import multiprocessing
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

BLOCK = 512
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

FAMILIES = ["zeros", "garbage", "lost", "header", "last", "two", "tail"]
TITLES = {
    "healthy": "healthy tables (false problems)",
    "zeros": "Q zero blocks inserted",
    "garbage": "Q blocks of garbage inserted",
    "lost": "Q blocks lost (1-8)",
    "header": "blocks inserted right after the header",
    "last": "zero blocks or a loss just before the last memo",
    "two": "two separate damages",
    "tail": "the file cut short (a lost tail)",
}

WORDS = ("Customer since order invoice paid call back about the late delivery "
         "urgent ok account balance address telephone ledger credit reminder "
         "warehouse stock Smith Jones Miller Main Street Suite total net due "
         "12.03.87 #4711 (urgent) 1988").split()
LETTERS = [b"M\x81ller", b"Stra\xe1e", b"K\x94ln", b"\x84rger"]  # code page 437


def memo_text(rng, length):
    """Text as typed into dBase: words, hard returns (13 10), soft returns of
    the word wrap (141 10), letters of code page 437."""
    out = bytearray()
    line = 0
    while len(out) < length:
        word = LETTERS[rng.randrange(4)] if rng.randrange(12) == 0 else WORDS[rng.randrange(len(WORDS))].encode()
        if line + len(word) > 60:
            out += b"\x8d\n" if rng.randrange(4) else b"\r\n"
            line = 0
        out += word + b" "
        line += len(word) + 1
    return bytes(out[:length])


def memo_length(rng):
    """One-block and many-block memos, and memos whose text and end bytes
    end 508 to 512 bytes into a block."""
    kind = rng.randrange(100)
    if kind < 30:
        return 5 + rng.randrange(120)
    if kind < 55:
        return 120 + rng.randrange(380)
    if kind < 72:
        return BLOCK * rng.randrange(1, 4) - 4 + rng.randrange(5) - 2  # ends 506-512 into a block
    if kind < 92:
        return 600 + rng.randrange(2000)
    return 2600 + rng.randrange(4000)


def plan_table(rng):
    """The writes that make a table: (op, recno, memo or None), in order."""
    records = 8 + rng.randrange(rng.choice((20, 60, 200)))
    writes = []
    for r in range(records):
        empty = rng.randrange(100) < 12
        writes.append(("put", r, None if empty else memo_text(rng, memo_length(rng))))
    # Edits: a memo written anew (the old one stays behind, unreferenced), or
    # a shorter text over the old one (its rest stays behind the new end).
    for _ in range(rng.randrange(records // 4 + 1)):
        r = rng.randrange(records)
        writes.append(("put", r, memo_text(rng, memo_length(rng)) if rng.randrange(8) else None))
    for _ in range(rng.randrange(records // 10 + 1)):
        writes.append(("delete", rng.randrange(records), None))
    return records, writes


def dbf_bytes(names, pointers, deleted):
    header_length = 32 + 2 * 32 + 1
    header = bytearray(header_length)
    header[0] = 0x83
    header[1:4] = bytes([88, 6, 30])
    struct.pack_into("<IHH", header, 4, len(names), header_length, 21)
    for i, (name, kind) in enumerate(((b"NAME", b"C"), (b"NOTES", b"M"))):
        at = 32 + 32 * i
        header[at:at + len(name)] = name
        header[at + 11] = kind[0]
        header[at + 16] = 10
    header[-1] = 0x0D
    rows = bytearray()
    for name, pointer, gone in zip(names, pointers, deleted):
        rows += (b"*" if gone else b" ") + name.ljust(10).encode() + pointer
    return bytes(header) + bytes(rows) + b"\x1a"


CLIPPER_BLOCK1 = (b"\x1a\x00\x1a\x00\x00\x00COMSPEC=C:\\COMMAND.COM\x00PATH=C:\\DOS;C:\\CLIPPER5\\BIN\x00"
                  b"\x00\x00\xff\xff\x10\x00disk full\x00Not enough memory\x00\x80\x00\x00\x0c\x01")


def own_table(rng, directory, records, writes, clipper):
    """What dBase III Plus or Clipper leave: memos of text and 26 26 written
    through one 512-byte buffer, so that the rest of a memo's last block is
    whatever the buffer held before; an edit writes the memo anew at the end,
    or over the old one when it fits (Clipper and dBase both do the latter for
    a memo that does not grow); Clipper keeps block 1 for itself."""
    blocks = [bytes(BLOCK)]
    if clipper:
        junk = bytes(rng.randrange(256) for _ in range(BLOCK - len(CLIPPER_BLOCK1)))
        blocks.append(CLIPPER_BLOCK1 + junk)
    buffer = bytearray(bytes(rng.randrange(256) for _ in range(BLOCK)))
    pointers = [None] * records
    spans = [0] * records
    deleted = [False] * records
    names = ["R%05d" % r for r in range(records)]

    def write_at(first, data):
        for i in range(0, len(data), BLOCK):
            piece = data[i:i + BLOCK]
            buffer[:len(piece)] = piece
            at = first + i // BLOCK
            if at == len(blocks):
                blocks.append(bytes(buffer))
            else:
                blocks[at] = bytes(buffer)

    for op, r, text in writes:
        if op == "delete":
            deleted[r] = True
            continue
        if text is None:
            pointers[r] = None
            continue
        data = text + b"\x1a\x1a"
        need = (len(data) + BLOCK - 1) // BLOCK
        if pointers[r] is not None and need <= spans[r]:
            write_at(pointers[r], data)
            continue
        pointers[r] = len(blocks)
        spans[r] = need
        write_at(len(blocks), data)
    header = bytearray(blocks[0])
    struct.pack_into("<I", header, 0, len(blocks))
    if not clipper:
        header[16] = 3
    blocks[0] = bytes(header)
    zero = b"         0" if clipper else b" " * 10
    fields = [b"%10d" % p if p is not None else zero for p in pointers]
    with open(os.path.join(directory, "T.DBT"), "wb") as out:
        out.write(b"".join(blocks))
    with open(os.path.join(directory, "T.DBF"), "wb") as out:
        out.write(dbf_bytes(names, fields, deleted))


def xbase_table(directory, writes):
    lines = []
    for op, r, text in writes:
        if op == "delete":
            lines.append("delete\t%d" % r)
        else:
            lines.append("put\t%d\tR%05d\t%s" % (r, r, text.hex() if text else "-"))
    subprocess.run(["perl", os.path.join(HERE, "xbase-table.pl"), directory], input="\n".join(lines) + "\n",
                   text=True, check=True, stdout=subprocess.DEVNULL)


def pydbf_table(directory, writes):
    import warnings
    warnings.simplefilter("ignore")
    import dbf
    table = dbf.Table(os.path.join(directory, "t.dbf"), "NAME C(10); NOTES M", dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    for op, r, text in writes:
        if op == "delete":
            dbf.delete(table[r])
        elif r == len(table):
            table.append(("R%05d" % r, text.decode("cp437") if text else ""))
        else:
            with table[r] as record:
                record.notes = text.decode("cp437") if text else ""
    table.close()
    os.rename(os.path.join(directory, "t.dbf"), os.path.join(directory, "T.DBF"))
    os.rename(os.path.join(directory, "t.dbt"), os.path.join(directory, "T.DBT"))


def have_pydbf():
    try:
        import warnings
        warnings.simplefilter("ignore")
        import dbf  # noqa: F401
        return True
    except ImportError:
        return False


def make_table(rng, directory, writers):
    records, writes = plan_table(rng)
    writer = rng.choice(writers)
    if writer == "xbase":
        xbase_table(directory, writes)
    elif writer == "pydbf":
        pydbf_table(directory, writes)
    else:
        own_table(rng, directory, records, writes, writer == "clipper")
    return writer


def read_memos(table):
    """{name: (deleted, memo bytes or None)} through dbfread."""
    from dbfread import DBF
    t = DBF(table, encoding="latin-1", load=True, char_decode_errors="strict")
    out = {}
    for gone, rows in ((False, t.records), (True, t.deleted)):
        for row in rows:
            notes = row["NOTES"]
            out[row["NAME"].strip()] = (gone, None if notes is None else notes.encode("latin-1"))
    return out


def pointers_of(dbf):
    """{name: block} of the memo fields that hold a block number above 0."""
    header_length, record_length = struct.unpack_from("<HH", dbf, 8)
    count = struct.unpack_from("<I", dbf, 4)[0]
    out = {}
    for r in range(count):
        at = header_length + r * record_length
        row = dbf[at:at + record_length]
        field = row[11:21].strip(b" \0")
        if field.isdigit() and int(field) > 0:
            out[row[1:11].decode("latin-1").strip()] = int(field)
    return out


def memo_spans(dbt, pointers):
    """{name: (first, end block)}: a memo runs to the block of its first 26."""
    spans = {}
    for name, p in pointers.items():
        end = dbt.find(b"\x1a", p * BLOCK)
        spans[name] = (p, (end if end >= 0 else len(dbt) - 1) // BLOCK)
    return spans


# --------------------------------------------------------------------------
# Damage. Each returns the damaged bytes and the set of original blocks that
# are gone (their memos are destroyed by the damage itself).

def insert_blocks(dbt, after, blocks):
    cut = (after + 1) * BLOCK
    return dbt[:cut] + blocks + dbt[cut:]


def delete_blocks(dbt, after, count):
    cut = (after + 1) * BLOCK
    return dbt[:cut] + dbt[cut + count * BLOCK:]


def garbage(rng, dbt, count, after):
    kind = rng.randrange(4)
    if kind == 0:  # binary junk
        return bytes(rng.randrange(256) for _ in range(count * BLOCK))
    if kind == 1:  # 0xFF, as from a blank disk
        return b"\xff" * (count * BLOCK)
    if kind == 2:  # a doubled run: the blocks just before, once more
        start = max(1, after + 1 - count)
        piece = dbt[start * BLOCK:(after + 1) * BLOCK]
        return (piece * (count // max(1, len(piece) // BLOCK) + 1))[:count * BLOCK]
    # sectors of another file: text and binary mixed
    out = bytearray()
    while len(out) < count * BLOCK:
        out += memo_text(rng, 200) if rng.randrange(2) else bytes(rng.randrange(256) for _ in range(200))
    return bytes(out[:count * BLOCK])


def damage(rng, family, dbt, spans):
    n = len(dbt) // BLOCK  # whole blocks
    last = max(spans.values())[0] if spans else n - 1
    if family == "zeros":
        q = rng.randrange(1, 9)
        after = rng.randrange(1, n)
        return insert_blocks(dbt, after, bytes(q * BLOCK)), set(), "insert %d zeros after %d" % (q, after)
    if family == "garbage":
        q = rng.randrange(1, 9)
        after = rng.randrange(1, n)
        return insert_blocks(dbt, after, garbage(rng, dbt, q, after)), set(), "insert %d garbage after %d" % (q, after)
    if family == "lost":
        q = rng.randrange(1, 9)
        after = rng.randrange(1, max(2, n - q))
        return delete_blocks(dbt, after, q), set(range(after + 1, after + 1 + q)), "lose %d after %d" % (q, after)
    if family == "header":
        q = rng.randrange(1, 9)
        blocks = bytes(q * BLOCK) if rng.randrange(2) else garbage(rng, dbt, q, 0)
        after = 0 if rng.randrange(4) else -1
        return insert_blocks(dbt, after, blocks), set(), "insert %d after %d" % (q, after)
    if family == "last":
        if rng.randrange(2):
            q = rng.randrange(1, 9)
            return insert_blocks(dbt, last - 1, bytes(q * BLOCK)), set(), "insert %d zeros before last" % q
        q = rng.randrange(1, min(8, max(2, last - 1)))
        return delete_blocks(dbt, last - 1 - q, q), set(range(last - q, last)), "lose %d before last" % q
    if family == "two":
        first, second = sorted(rng.sample(range(1, n), 2))
        out = dbt
        gone = set()
        notes = []
        for after in (second, first):  # the later one first, so that `first` still means the same block
            kind = rng.randrange(3)
            q = rng.randrange(1, 6)
            if kind == 0:
                out = insert_blocks(out, after, bytes(q * BLOCK))
            elif kind == 1:
                out = insert_blocks(out, after, garbage(rng, out, q, after))
            else:
                q = min(q, max(1, len(out) // BLOCK - after - 2))
                out = delete_blocks(out, after, q)
                gone |= set(range(after + 1, after + 1 + q))
            notes.append("%s %d after %d" % (("zeros", "garbage", "lose")[kind], q, after))
        return out, gone, ", ".join(notes)
    if family == "tail":
        keep = len(dbt) - rng.randrange(1, max(2, len(dbt) // 3))
        if rng.randrange(2):
            keep = max(BLOCK, keep // BLOCK * BLOCK)
        return dbt[:keep], set(), "cut at byte %d" % keep
    raise ValueError(family)


# --------------------------------------------------------------------------

def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def named_records(report, names_by_record):
    """The records a report names, by NAME, and whether it calls a shift uncertain."""
    named = set()
    uncertain = False
    for p in report.get("problems", []):
        if p.get("record"):
            named.add(names_by_record.get(p["record"]))
    for r in report.get("misfits_in_doubt", []):
        named.add(names_by_record.get(r))
    for c in report.get("copied_memos", []):
        named.add(names_by_record.get(c["record"]))
    for c in report.get("broken_memo_rests", []):
        named.add(names_by_record.get(c["record"]))
    for r in (report.get("extra_blocks") or {}).get("records_in_doubt", []):
        named.add(names_by_record.get(r))
    for r in (report.get("missing_blocks") or {}).get("records_in_doubt", []):
        named.add(names_by_record.get(r))
    for r in (report.get("lost_tail") or {}).get("records_in_doubt", []):
        named.add(names_by_record.get(r))
    for s in report.get("shifts", []) or []:
        uncertain |= bool(s.get("uncertain"))
        for r in s.get("records_in_doubt", []):
            named.add(names_by_record.get(r))
    return named, uncertain


def repairs_of(report):
    if "repairs" in report:
        return [(r["mode"], r["after"], r["count"]) for r in report["repairs"]]
    m = report.get("misalignment")
    if m:
        return [(m["repair"]["mode"], m["repair"]["after"], m["repair"]["count"])]
    return []


def one_case(job):
    family, index, seed, options = job
    rng = random.Random("%d/%s/%d" % (seed, family, index))
    directory = tempfile.mkdtemp(prefix="damage-", dir=options["tmp"])
    memocheck = options["memocheck"]
    memoshift = options["memoshift"]
    result = {"family": family, "index": index}
    try:
        writer = make_table(rng, directory, options["writers"])
        result["writer"] = writer
        table = os.path.join(directory, "T.DBF")
        before = read_memos(table)
        dbf = open(table, "rb").read()
        names_by_record = {}
        header_length, record_length = struct.unpack_from("<HH", dbf, 8)
        for r in range((len(dbf) - header_length) // record_length):
            at = header_length + r * record_length + 1
            names_by_record[r + 1] = dbf[at:at + 10].decode("latin-1").strip()
        original = open(os.path.join(directory, "T.DBT"), "rb").read()

        if family == "healthy":
            false = 0
            checked = run([memocheck, "T.DBF", "--json"], directory)
            if checked.returncode != 0:
                false += 1
                result["says"] = checked.stdout.decode("latin-1")[-2000:]
            result["named"] = len(named_records(json.loads(checked.stdout.decode("utf-8")), names_by_record)[0] - {None})
            erased = run([options["memoscan"], "T.DBT", "--erase", "--quiet"], directory)
            if erased.returncode != 0:
                result["erase_failed"] = erased.stderr.decode("latin-1")
            checked = run([memocheck, "T.DBF", "--json"], directory)
            if checked.returncode != 0:
                false += 1
                result["says_erased"] = checked.stdout.decode("latin-1")[-2000:]
            after = read_memos(table)
            result["erase_changed_memos"] = sum(1 for k in before if before[k] != after.get(k))
            result["false"] = false
            return result

        pointers = pointers_of(dbf)
        spans = memo_spans(original, pointers)
        damaged, gone, what = damage(rng, family, original, spans)
        result["damage"] = what
        destroyed = {name for name, (first, end) in spans.items() if any(b in gone for b in range(first, end + 1))}
        # A memo read beyond a cut file is destroyed too.
        if family == "tail":
            destroyed |= {name for name, p in pointers.items()
                          if not 0 <= original.find(b"\x1a", p * BLOCK) < len(damaged)}
        kept = [name for name in before if name not in destroyed]
        result["destroyed"] = len(destroyed)
        with open(os.path.join(directory, "T.DBT"), "wb") as out:
            out.write(damaged)

        def right(memos):
            return sum(1 for name in kept if memos.get(name) == before[name])

        try:
            right_before = right(read_memos(table))
        except Exception:  # dbfread may fail on a damaged file
            right_before = 0
        checked = run([memocheck, "T.DBF", "--json"], directory)
        try:
            report = json.loads(checked.stdout.decode("utf-8"))
        except ValueError:
            result["error"] = "no JSON: status %d %s" % (checked.returncode, checked.stderr.decode("latin-1"))
            return result
        named, uncertain = named_records(report, names_by_record)
        result["named"] = len(named - {None})
        repairs = repairs_of(report)
        result["advised"] = bool(repairs)
        result["moves"] = bool(repairs)
        result["repairs"] = repairs
        source = "T.DBT"
        if options["repair"]:
            if checked.returncode == 1:
                done = run([memocheck, "T.DBF", "--repair", "FIXED.DBT"], directory)
                if os.path.exists(os.path.join(directory, "FIXED.DBT")):
                    source = "FIXED.DBT"
                result["repair_status"] = done.returncode
        else:
            for step, (mode, after, count) in enumerate(repairs):
                out = "STEP%d.DBT" % step
                done = run([memoshift, source, "--" + mode, str(count), "--after", str(after), "-o", out],
                           directory)
                if done.returncode != 0:
                    result["error"] = "memoshift: " + done.stderr.decode("latin-1")
                    return result
                source = out
        if source != "T.DBT":
            shutil.copyfile(os.path.join(directory, source), os.path.join(directory, "T.DBT"))
            again = run([memocheck, "T.DBF", "--json"], directory)
            try:
                more, more_uncertain = named_records(json.loads(again.stdout.decode("utf-8")), names_by_record)
                named |= more
                uncertain |= more_uncertain
            except ValueError:
                pass
        try:
            after = read_memos(table)
        except Exception:
            after = {}
        right_after = right(after)
        wrong = [name for name in kept if after.get(name) != before[name]]
        result["full"] = not wrong
        result["wrong"] = sorted(pointers.get(name, 0) for name in wrong)[:8]
        result["unnamed"] = sorted(pointers.get(name, 0) for name in wrong if name not in named)[:8]
        result["worse"] = right_after < right_before
        result["silent"] = bool(wrong) and not uncertain and any(name not in named for name in wrong)
        result["kept"] = len(kept)
        result["right_before"] = right_before
        result["right_after"] = right_after
        if options["keep"] and (result["worse"] or result["silent"] or not result["full"] or
                                (family == "tail" and result["moves"])):
            keep = os.path.join(options["keep"], "%s-%d" % (family, index))
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(directory, keep)
            with open(os.path.join(keep, "ORIGINAL.DBT"), "wb") as out:
                out.write(original)
            with open(os.path.join(keep, "DAMAGED.DBT"), "wb") as out:
                out.write(damaged)
            with open(os.path.join(keep, "case.json"), "w") as out:
                json.dump(result, out, indent=1)
        return result
    except Exception as error:  # a fault of the runner or a tool, counted apart
        result["error"] = "%s: %s" % (type(error).__name__, error)
        return result
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cases", type=int, default=480)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--seed", type=int, default=18)
    parser.add_argument("--repair", action="store_true", help="run memocheck --repair instead of the advice")
    parser.add_argument("--family", action="append", choices=["healthy"] + FAMILIES)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--keep", help="copy the cases that are not full repairs here")
    parser.add_argument("--show", action="store_true", help="print every case that is not a full repair")
    args = parser.parse_args()
    writers = ["dbase", "dbase", "clipper", "xbase"] + (["pydbf"] if have_pydbf() else [])
    options = {
        "memocheck": os.path.join(args.build, "bin", "memocheck"),
        "memoshift": os.path.join(args.build, "bin", "memoshift"),
        "memoscan": os.path.join(args.build, "bin", "memoscan"),
        "repair": args.repair,
        "writers": writers,
        "keep": os.path.abspath(args.keep) if args.keep else None,
        "tmp": tempfile.mkdtemp(prefix="memocheck-damage-"),
    }
    families = args.family or ["healthy"] + FAMILIES
    jobs = [(f, i, args.seed, options) for f in families for i in range(args.cases)]
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(one_case, jobs, chunksize=4)
    shutil.rmtree(options["tmp"], ignore_errors=True)

    print("writers: %s; %d cases per family; %s" % (", ".join(sorted(set(writers))), args.cases,
                                                    "memocheck --repair" if args.repair else "the advice, with memoshift"))
    print("| damage | full repairs | advised | made worse | silent | errors |")
    print("|---|---|---|---|---|---|")
    for family in families:
        rows = [r for r in results if r["family"] == family]
        errors = [r for r in rows if "error" in r]
        good = [r for r in rows if "error" not in r]
        total = len(good)

        def named():
            return "named %.1f" % (sum(r.get("named", 0) for r in good) / total if total else 0)
        if family == "healthy":
            false = sum(1 for r in good if r["false"])
            changed = sum(1 for r in good if r.get("erase_changed_memos"))
            print("| %s | %d of %d with a false problem (%d after erasing changed a memo) | | | %s | %d |"
                  % (TITLES[family], false, total, changed, named(), len(errors)))
            continue

        def share(key):
            count = sum(1 for r in good if r.get(key))
            return "%d (%.0f%%)" % (count, 100.0 * count / total if total else 0)
        extra = ""
        if family == "tail":
            extra = "; moved blocks: %d" % sum(1 for r in good if r.get("moves"))
        print("| %s | %s | %s | %s | %s; %s%s | %d |" % (TITLES[family], share("full"), share("advised"),
                                                       share("worse"), share("silent"), named(), extra, len(errors)))
    if args.show:
        for r in results:
            if "error" in r or r.get("false") or (r["family"] != "healthy" and not r.get("full")):
                print(json.dumps({k: v for k, v in r.items() if k not in ("says", "says_erased")}))


if __name__ == "__main__":
    main()
