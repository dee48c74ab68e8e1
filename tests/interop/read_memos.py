#!/usr/bin/python3
"""Reads a table's memos through dbfread and prints them one line per record,
sorted by name:
  NAME <tab> deleted (0 or 1) <tab> the memo's bytes in hex, or "-" for none
"""
import sys

from dbfread import DBF


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: read_memos.py TABLE.DBF")
    # Latin-1 maps every byte to one character and back, so the memos come
    # out as the bytes in the file.
    table = DBF(sys.argv[1], encoding="latin-1", load=True)
    lines = []
    for deleted, records in ((0, table.records), (1, table.deleted)):
        for record in records:
            notes = record["NOTES"]
            shown = "-" if notes is None else notes.encode("latin-1").hex()
            lines.append("\t".join((record["NAME"].rstrip(), str(deleted), shown)))
    for line in sorted(lines):
        print(line)


if __name__ == "__main__":
    main()
