"""The group record table packets and the world list, encoded from their byte tables, and the
script commands that send the table packets:

    group-tables TABLE...                  packet 169
    group-cells TABLE/ROW:COL=V:COL=V/...  packet 182 (no argument: the single end byte)
    group-table-insert ID POSITION         packet 128
    group-table-remove INDEX               packet 188
    group-row-insert TABLE POSITION ID     packet 190
    group-row-remove TABLE ROW             packet 181
    group-row-pin FLAG TABLE ROW           packet 155
    group-row-move TABLE FROM TO           packet 185
    group-column-insert ID POSITION TABLE  packet 189
    group-column-remove TABLE COLUMN       packet 147
    group-column-move TABLE FROM TO        packet 164
    group-cell-clear COLUMN ROW TABLE      packet 139

A TABLE of packet 169 is KEY|ROW,ROW..|COL,COL..|PIN;CELL,CELL../PIN;.. with a CELL "-" sent
absent (one presence byte 0) and a row list without columns as PIN/PIN..; ids are written as
given, duplicates included. Positions -1 append.

The world list (server packet 150) is a message of the format byte, the snapshot flag, an
optional snapshot and a delta, cut into fragments at sizes the caller gives; each fragment is
sent after its final flag (1 on the last, 2 before)."""

from . import script
from .groups import _command


def u(value, width):
    return (value & ((1 << (8 * width)) - 1)).to_bytes(width, "big")


# The byte forms.
def plus128(value):  # i8+128 and u8+128
    return u(value + 128, 1)


def from128(value):  # 128-i8 and 128-u8
    return u(128 - value, 1)


def negated(value):  # 0-u8
    return u(-value, 1)


def badc(value):
    """Value bits 16-23, 24-31, 0-7, 8-15."""
    v = value & 0xFFFFFFFF
    return bytes([v >> 16 & 0xFF, v >> 24 & 0xFF, v & 0xFF, v >> 8 & 0xFF])


def cdab(value):
    """Value bits 8-15, 0-7, 24-31, 16-23."""
    v = value & 0xFFFFFFFF
    return bytes([v >> 8 & 0xFF, v & 0xFF, v >> 24 & 0xFF, v >> 16 & 0xFF])


# The table packets.

def encode_tables(tables):
    """tables: [(key, row ids, column ids, [(pin, [cell or None per column]) per row])]."""
    out = u(len(tables), 1)
    for key, rows, columns, cells in tables:
        out += u(key, 4) + u(len(rows), 1) + b"".join(u(r, 4) for r in rows)
        out += u(len(columns), 1) + b"".join(u(c, 4) for c in columns)
        for pin, values in cells:
            out += u(pin, 1)
            for value in values:
                out += b"\0" if value is None else b"\x01" + u(value, 4)
    return out


def encode_cells(tables):
    """tables: [(table index, [(row index, [(column index, value)])])]."""
    if not tables:
        return b"\xff"
    out = b""
    for n, (table, rows) in enumerate(tables):
        out += u(table, 1) if n == 0 else b""
        for row, cells in rows:
            out += u(row, 1) + b"".join(u(c, 1) + u(v, 4) for c, v in cells) + b"\xff"
        out += b"\xff" + (u(tables[n + 1][0], 1) if n + 1 < len(tables) else b"\xff")
    return out


def encode_table_insert(table_id, position):
    return cdab(table_id) + plus128(position)


def encode_table_remove(index):
    return from128(index)


def encode_row_insert(table, position, row_id):
    return plus128(table) + from128(position) + badc(row_id)


def encode_row_remove(table, row):
    return negated(table) + negated(row)


def encode_row_pin(flag, table, row):
    return u(flag, 1) + plus128(table) + u(row, 1)


def encode_row_move(table, source, target):
    return plus128(table) + plus128(source) + u(target, 1)


def encode_column_insert(column_id, position, table):
    return u(column_id, 4) + from128(position) + u(table, 1)


def encode_column_remove(table, column):
    return from128(table) + negated(column)


def encode_column_move(table, source, target):
    return plus128(table) + negated(source) + plus128(target)


def encode_cell_clear(column, row, table):
    return negated(column) + negated(row) + from128(table)


# The world list.

def smart(value):
    return u(value, 1) if value < 0x80 else u(value + 0x8000, 2)


def optional_text(value):
    """None: the flag 1 and nothing else; a text: the flag 0, the text and its end byte."""
    return b"\x01" if value is None else b"\0" + value.encode("cp1252") + b"\0"


def encode_world_snapshot(groups, base_key, max_key, records, stamp):
    """groups: [(key, text)]; records: [(id, group index, value, own key, own text, text B,
    text C)] (the own text goes only with an own key other than 0)."""
    out = smart(len(groups)) + b"".join(smart(k) + optional_text(t) for k, t in groups)
    out += smart(base_key) + smart(max_key) + smart(len(records))
    for rid, group, value, own_key, own_text, text_b, text_c in records:
        out += smart(rid) + u(group, 1) + u(value, 4) + smart(own_key)
        out += (optional_text(own_text) if own_key != 0 else b"") + optional_text(text_b) + optional_text(text_c)
    return out + u(stamp, 4)


def encode_world_delta(entries):
    """entries: [(id, count)]; -1 goes as 0xFFFF."""
    return b"".join(smart(rid) + u(count, 2) for rid, count in entries)


def encode_world_message(snapshot, delta, format_byte=2):
    """snapshot: encoded snapshot bytes or None (delta only)."""
    return u(format_byte, 1) + (b"\x01" + snapshot if snapshot is not None else b"\0") + delta


def world_fragments(message, sizes=()):
    """The payloads of packet 150: the message cut after each size in turn (the rest in one
    last fragment), each after its final flag."""
    parts, at = [], 0
    for size in sizes:
        if at >= len(message):
            break
        parts.append(message[at:at + size])
        at += size
    if at < len(message) or not parts:
        parts.append(message[at:])
    return [(b"\x01" if i == len(parts) - 1 else b"\x02") + p for i, p in enumerate(parts)]


# The script commands.

def _table(token):
    fields = token.split("|")
    key = int(fields[0], 0)
    rows = [int(r, 0) for r in filter(None, fields[1].split(","))] if len(fields) > 1 else []
    columns = [int(c, 0) for c in filter(None, fields[2].split(","))] if len(fields) > 2 else []
    cells = []
    for row in filter(None, fields[3].split("/")) if len(fields) > 3 else []:
        pin, _, values = row.partition(";")
        cells.append((int(pin, 0), [None if v == "-" else int(v, 0) for v in filter(None, values.split(","))]))
    return key, rows, columns, cells


def _cells(tokens):
    tables = []
    for token in tokens:
        table, *rows = token.split("/")
        parsed = []
        for row in rows:
            index, *cells = row.split(":")
            parsed.append((int(index, 0), [(int(c, 0), int(v, 0)) for c, v in (cell.split("=") for cell in cells)]))
        tables.append((int(table, 0), parsed))
    return encode_cells(tables)


def _fixed(encoder, count):
    def build(tokens):
        if len(tokens) != count:
            raise ValueError(f"{count} numbers wanted")
        return encoder(*(int(t, 0) for t in tokens))
    return build


COMMANDS = {
    "group-tables": _command(169, lambda t: encode_tables([_table(x) for x in t])),
    "group-cells": _command(182, _cells),
    "group-table-insert": _command(128, _fixed(encode_table_insert, 2)),
    "group-table-remove": _command(188, _fixed(encode_table_remove, 1)),
    "group-row-insert": _command(190, _fixed(encode_row_insert, 3)),
    "group-row-remove": _command(181, _fixed(encode_row_remove, 2)),
    "group-row-pin": _command(155, _fixed(encode_row_pin, 3)),
    "group-row-move": _command(185, _fixed(encode_row_move, 3)),
    "group-column-insert": _command(189, _fixed(encode_column_insert, 3)),
    "group-column-remove": _command(147, _fixed(encode_column_remove, 2)),
    "group-column-move": _command(164, _fixed(encode_column_move, 3)),
    "group-cell-clear": _command(139, _fixed(encode_cell_clear, 3)),
}


def install():
    script.PACKET_ENCODERS.update(COMMANDS)
