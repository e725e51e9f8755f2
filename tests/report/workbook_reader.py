#!/usr/bin/python3
"""An independent reader of edid-report's workbooks (Debian's python3-openpyxl), and the fleet of
test dumps that the workbook tests write.

  workbook_reader.py cells FILE         every sheet's cells as JSON, one row a line
  workbook_reader.py fleet DIR DATA     writes the test fleet's dump files into DIR, from the real
                                        EDIDs of DATA (tests/data)

Used by tests/report/workbook_test.py (host) and tests/e2e/report_checks.sh (the Windows build
under Wine), so that both builds' workbooks are read and compared the same way.
"""
import json
import pathlib
import re
import sys

import openpyxl

# openpyxl gives a cell's text as stored; the format escapes characters as _xHHHH_ (ECMA-376,
# ST_Xstring), which Excel and LibreOffice decode when they show a cell: so does this reader.
_ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def cell_value(cell):
    """(type, value): 's' text, 'n' number, 'b' boolean, 'f' formula, None for a blank cell."""
    if cell.value is None:
        return (None, None)
    if cell.data_type == "s":
        return ("s", _ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), cell.value))
    return (cell.data_type, cell.value)


def read_sheets(path):
    """{sheet name: list of rows, each a list of (type, value)} in the workbook's sheet order, and
    the workbook itself for its layout (frozen panes, filters, widths)."""
    workbook = openpyxl.load_workbook(path)
    sheets = {}
    for sheet in workbook.worksheets:
        sheets[sheet.title] = [[cell_value(cell) for cell in row] for row in sheet.iter_rows()]
    return sheets, workbook


def dump_text(records):
    """A dump file as edid-dump writes it: each record's instance ID and colon, then its EDID as
    upper-case hex pairs, 16 to a line (an empty line for none), CR LF."""
    lines = []
    for instance_id, edid in records:
        lines.append(instance_id + ":")
        if not edid:
            lines.append("")
        for at in range(0, len(edid), 16):
            lines.append(" ".join(f"{byte:02X}" for byte in edid[at:at + 16]))
    return "".join(line + "\r\n" for line in lines)


def corpus_edid(data, name):
    for line in (data / "edid-corpus.tsv").read_text().splitlines():
        fields = line.split("\t")
        if fields[0] == name:
            return bytearray.fromhex(fields[2])
    raise KeyError(name)


def with_descriptor_text(edid, tag, text):
    """The EDID with the text of its first display descriptor tagged `tag` replaced (13 bytes, LF
    then spaces after the text) and the base block's checksum made right again."""
    edid = bytearray(edid)
    for at in (54, 72, 90, 108):
        if edid[at:at + 3] == b"\0\0\0" and edid[at + 3] == tag:
            body = (text.encode("ascii") + b"\n").ljust(13, b" ")
            edid[at + 5:at + 18] = body
            edid[127] = (-sum(edid[:127])) % 256
            return bytes(edid)
    raise ValueError(f"no descriptor {tag:#x}")


def write_fleet(folder, data):
    """The test fleet: every real EDID of tests/data/edids in one dump; the spreadsheet traps (serial
    texts with leading zeros and one that reads as a number in scientific notation, a name that
    reads as a formula, an instance ID holding the format's escape pattern); a message dump; a
    malformed one."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    edids = sorted((data / "edids").glob("*.bin"))
    real = [(f"DISPLAY\\MON{index:04d}\\5&{index:x}&0&UID{index}", path.read_bytes())
            for index, path in enumerate(edids)]
    real.append(("DISPLAY\\DEFAULT_MONITOR\\0000&0000", b""))
    (folder / "real.txt").write_bytes(dump_text(real).encode("latin-1"))

    # 0256-a956f0fc3531's serial text is 000000010000, 0128-33e739650864's 003782; the third is
    # 0128-e9482c024bde (an LG 22MP65) with its serial text made 1E5 and its name =1+1.
    lg = corpus_edid(data, "0128-e9482c024bde")
    traps = [
        ("DISPLAY\\AAA0001\\1&zeros&0&UID1", corpus_edid(data, "0256-a956f0fc3531")),
        ("DISPLAY\\AAA0002\\1&zeros&0&UID2", corpus_edid(data, "0128-33e739650864")),
        ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3",
         with_descriptor_text(with_descriptor_text(lg, 0xFF, "1E5"), 0xFC, "=1+1")),
    ]
    (folder / "PC-0042.txt").write_bytes(dump_text(traps).encode("latin-1"))
    (folder / "message.txt").write_bytes(b"No displays found.\r\n")
    (folder / "broken.txt").write_bytes(
        dump_text(real[:1]).encode("latin-1") + b"DISPLAY\\X\\1:\r\nZZ\r\n")


def main(argv):
    if len(argv) == 3 and argv[1] == "cells":
        sheets, _ = read_sheets(argv[2])
        for name, rows in sheets.items():
            for row in rows:
                print(json.dumps([name] + row, ensure_ascii=False))
        return 0
    if len(argv) == 4 and argv[1] == "fleet":
        write_fleet(argv[2], pathlib.Path(argv[3]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
