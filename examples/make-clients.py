#!/usr/bin/env python3
"""Writes CLIENTS.DBF and CLIENTS.DBT, a small dBase III Plus table with its
memo file in which one block was lost, to try memocheck and the repair on,
next to this script (or into the directory given).

The healthy memo file, before the loss:
  0     the header: next free block 12
  1     record 1's memo
  2-3   record 2's memo, over two blocks
  4     old text no record points to (record 3's memo before it was edited:
        dBase writes an edited memo that has grown into new blocks)
  5-6   record 3's memo, over two blocks
  7-8   record 4's memo, over two blocks
  9-10  record 5's memo, over two blocks
  11    record 6's memo
Block 4 is then lost, as a bad copy or a crash loses it: every memo from
record 3's on lies one block below the block its record points to. The
table is left as it was. The same script always writes the same bytes.
"""

import os
import struct
import sys

BLOCK = 512
END = b"\x1a\x1a"
CRLF = b"\r\n"

FIELDS = [(b"NAME", b"C", 20), (b"CITY", b"C", 15), (b"NOTES", b"M", 10)]

CLIENTS = [
    ("Abbott & Sons", "Leeds",
     ["Wholesale grocer, customer since 1987.",
      "Pays by the 20th of the month; send the invoice to the office, not",
      "to the warehouse."]),
    ("Baker Joinery", "York",
     ["Fitted the shelving in the new shop in March 1994.",
      "Order history:"] +
     ["  %2d/1995  %-30s %7.2f" % (month, item, price)
      for month, item, price in [
          (1, "oak boards, 40 m", 312.00), (2, "pine battens, 120 m", 96.50),
          (3, "hinges and fittings", 48.20), (4, "oak boards, 25 m", 195.00),
          (5, "varnish, 20 l", 88.00), (6, "pine battens, 80 m", 64.30),
          (7, "beech worktops, 6", 402.00), (8, "screws and plugs", 22.75),
          (9, "oak boards, 30 m", 234.00), (10, "mouldings, 50 m", 71.10),
          (11, "sheet ply, 12", 156.00), (12, "pine battens, 60 m", 48.20),
      ]] +
     ["Discount 5% on orders over 200.00; delivery on Tuesdays only.",
      "Contact: Mrs J. Baker, workshop telephone in the morning."]),
    ("Carter Travel", "Hull",
     ["Books the staff outing every June (about 40 people).",
      "Prefers a quote in writing; ask for Mr Carter."] +
     ["  June %d: %s" % (year, trip) for year, trip in [
         (1988, "coach to Whitby, lunch at the harbour"),
         (1989, "boat trip on the Ouse, 38 people"),
         (1990, "Harrogate gardens, tea at the Pump Room"),
         (1991, "coach to Scarborough, 42 people"),
         (1992, "Castle Howard, picnic in the grounds"),
         (1993, "railway to Pickering, dinner on the train"),
         (1994, "Bridlington, fish supper, 40 people"),
         (1995, "York races, a box for the afternoon"),
     ]] +
     ["Deposit of a third with the booking, the rest a week before."]),
    ("Dean Florists", "Selby",
     ["Weekly order of cut flowers on Fridays.",
      "Closed in August. Keys with the neighbour at number 12."] +
     ["  %s: %s" % (when, what) for when, what in [
         ("Spring", "tulips and daffodils for the shop window, 60 stems"),
         ("Easter", "lilies for the church, delivered on the Saturday"),
         ("Summer", "roses and sweet peas, two boxes each week"),
         ("Autumn", "chrysanthemums and dried grasses, 40 stems"),
         ("Christmas", "holly wreaths, 30, and poinsettias, 24 pots"),
         ("Weddings", "order a month ahead; they send the colours"),
         ("Funerals", "telephone orders, delivered the same day"),
         ("Shows", "the Selby show in July: a stand of 200 stems"),
     ]] +
     ["Van access by the back lane; the front is a bus stop.",
      "Pays by cheque, never cash on delivery."] +
     ["Invoices monthly; Mr Dean checks every delivery against the note."]),
    ("Ellis Garage", "Goole",
     ["Services the two delivery vans: every 10,000 miles or six months.",
      "Van 1: registered 1991, next service due in May.",
      "Van 2: registered 1993, new tyres fitted last autumn."] +
     ["Visit %d: %s" % (n, what) for n, what in enumerate([
         "oil and filters changed, brakes checked",
         "front tyres replaced, tracking set",
         "exhaust repaired, lights adjusted",
         "annual test passed, wipers replaced",
         "clutch adjusted, battery tested",
         "oil and filters changed, coolant topped up",
         "rear brake shoes replaced",
         "annual test passed, horn repaired",
     ], 1)] +
     ["Account settled quarterly; statements to the garage, attn. Mr Ellis."]),
    ("Fisher Books", "Ripon",
     ["Second-hand and antiquarian books; buys our old stock each spring.",
      "Ask for a list before sending anything."]),
]

OLD_TEXT = [
    "Books the staff outing every June.",
    "Quote by telephone is fine.",
]


def memo_bytes(lines):
    return CRLF.join(line.encode("ascii") for line in lines) + END


def blocks_for(data):
    """The memo's bytes in whole blocks, zeros behind its end."""
    count = (len(data) + BLOCK - 1) // BLOCK
    return data + b"\0" * (count * BLOCK - len(data))


def memo_file():
    """The healthy memo file and the block each record's memo starts at."""
    body = bytearray()
    starts = []
    next_block = 1
    for index, (_, _, notes) in enumerate(CLIENTS):
        if index == 2:
            body += blocks_for(memo_bytes(OLD_TEXT))  # block 4: the old text
            next_block += 1
        data = blocks_for(memo_bytes(notes))
        starts.append(next_block)
        body += data
        next_block += len(data) // BLOCK
    header = struct.pack("<I", next_block) + b"\0" * 12 + b"\x03" + b"\0" * (BLOCK - 17)
    return header + bytes(body), starts


def table(starts):
    record_length = 1 + sum(length for _, _, length in FIELDS)
    header_length = 32 + 32 * len(FIELDS) + 1
    out = bytearray(struct.pack("<B3BIHH20x", 0x83, 96, 3, 14, len(CLIENTS), header_length, record_length))
    for name, kind, length in FIELDS:
        out += struct.pack("<11sc4xBB14x", name, kind, length, 0)
    out += b"\r"
    for (name, city, _), start in zip(CLIENTS, starts):
        out += b" " + name.encode("ascii").ljust(20) + city.encode("ascii").ljust(15)
        out += str(start).rjust(10).encode("ascii")
    out += b"\x1a"
    return bytes(out)


def main():
    where = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    memo, starts = memo_file()
    assert starts == [1, 2, 5, 7, 9, 11], starts
    lost = 4
    damaged = memo[:lost * BLOCK] + memo[(lost + 1) * BLOCK:]
    with open(os.path.join(where, "CLIENTS.DBF"), "wb") as out:
        out.write(table(starts))
    with open(os.path.join(where, "CLIENTS.DBT"), "wb") as out:
        out.write(damaged)


if __name__ == "__main__":
    main()
