#!/usr/bin/python3
"""edid-report --xlsx, read back by another program (openpyxl): each cell of the "Monitors" sheet
holds the CSV's field of the same row and column, as a cell of the field's type; the "Dumps" sheet;
the layout; the spreadsheet traps the CSV falls into; the command line and files around it.

  workbook_test.py EDID_REPORT DATA_DIR [unittest arguments]
"""
import csv
import io
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import workbook_reader  # noqa: E402

REPORT = None
DATA = None

# The README's field types; every other column is text.
NUMBERS = {"edidSize", "productCode", "serialNumber", "week", "year", "modelYear", "widthCm",
           "heightCm", "diagonalInches", "width", "height", "refreshHz", "extensionBlocks"}
BOOLEANS = {"interlaced", "checksumsValid", "serialShared"}
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def run(*arguments, cwd):
    return subprocess.run([REPORT, *arguments], cwd=cwd, capture_output=True)


def csv_rows(text):
    """The CSV's rows as lists of fields, the byte order mark gone."""
    return list(csv.reader(io.StringIO(text.lstrip("\ufeff"), newline="")))


def without_guard(field):
    """A CSV text field as it was before the CSV's formula guard (a leading apostrophe)."""
    if field.startswith("'") and field[1:2] in FORMULA_STARTS and field[1:2] != "":
        return field[1:]
    return field


class Fleet(unittest.TestCase):
    """The test fleet's workbook, against its CSV."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = pathlib.Path(cls.scratch.name)
        workbook_reader.write_fleet(cls.folder / "fleet", DATA)
        # A Linux file name that is not UTF-8: its bytes must not break the workbook.
        (cls.folder / "fleet").joinpath(os.fsdecode(b"caf\xe9.txt")).write_bytes(b"No displays found.\r\n")
        cls.csv_run = run("--csv", "fleet", cwd=cls.folder)
        cls.xlsx_run = run("--xlsx", "-o", "fleet.xlsx", "fleet", cwd=cls.folder)
        cls.csv = csv_rows(cls.csv_run.stdout.decode("utf-8", errors="replace"))
        cls.sheets, cls.workbook = workbook_reader.read_sheets(cls.folder / "fleet.xlsx")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_exit_code_and_messages_as_the_csv(self):
        # One malformed file: exit code 1 for both, and the same message.
        self.assertEqual(self.xlsx_run.returncode, 1, self.xlsx_run.stderr)
        self.assertEqual(self.csv_run.returncode, 1)
        self.assertEqual(self.xlsx_run.stderr, self.csv_run.stderr)
        self.assertEqual(self.xlsx_run.stdout, b"")

    def test_sheets(self):
        self.assertEqual(list(self.sheets)[:2], ["Monitors", "Dumps"])

    def test_monitors_hold_the_csv_fields_typed(self):
        rows = self.sheets["Monitors"]
        header = [value for _, value in rows[0]]
        self.assertEqual(header, self.csv[0])
        self.assertEqual(len(rows), len(self.csv))
        self.assertGreater(len(rows), 40)
        for line, (cells, fields) in enumerate(zip(rows[1:], self.csv[1:]), start=2):
            self.assertEqual(len(fields), len(header))
            cells = cells + [(None, None)] * (len(header) - len(cells))
            for name, (kind, value), field in zip(header, cells, fields):
                where = f"row {line}, {name}: {field!r} -> {kind} {value!r}"
                if field == "":
                    self.assertIsNone(value, where)
                elif name in NUMBERS:
                    self.assertEqual(kind, "n", where)
                    self.assertEqual(value, float(field), where)
                elif name in BOOLEANS:
                    self.assertEqual(kind, "b", where)
                    self.assertEqual(value, field == "true", where)
                else:
                    self.assertEqual(kind, "s", where)
                    self.assertEqual(value, without_guard(field), where)

    def test_spreadsheet_traps_stay_text(self):
        header = [value for _, value in self.sheets["Monitors"][0]]
        column = {name: index for index, name in enumerate(header)}
        by_id = {row[column["instanceId"]][1]: row for row in self.sheets["Monitors"][1:]}
        cases = [  # instance ID, field, the cell as it must read
            ("DISPLAY\\AAA0001\\1&zeros&0&UID1", "serialText", ("s", "000000010000")),
            ("DISPLAY\\AAA0002\\1&zeros&0&UID2", "serialText", ("s", "003782")),
            ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3", "serialText", ("s", "1E5")),
            ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3", "name", ("s", "=1+1")),
            ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3", "instanceId", ("s", "DISPLAY\\GSM5A3B\\_x0041_&0&UID3")),
            ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3", "version", ("s", "1.3")),
            ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3", "refreshHz", ("n", 60)),
            ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3", "checksumsValid", ("b", True)),
            ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3", "serialNumber", ("n", 347846)),
            ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3", "productCode", ("n", 23099)),
            ("DISPLAY\\GSM5A3B\\_x0041_&0&UID3", "pnpId", ("s", "GSM5A3B")),
        ]
        for instance_id, field, expected in cases:
            with self.subTest(instance_id=instance_id, field=field):
                self.assertEqual(by_id[instance_id][column[field]], expected)

    def test_dumps_sheet(self):
        rows = self.sheets["Dumps"]
        self.assertEqual([value for _, value in rows[0]],
                         ["file", "computer", "status", "error", "monitors"])
        # From the CSV: each file's own fields, and its rows that are monitors.
        expected = {}
        for fields in self.csv[1:]:
            key = tuple(field or None for field in fields[:4])
            expected.setdefault(key, 0)
            expected[key] += fields[4] != ""
        got = {tuple(value for _, value in row[:4]): row[4] for row in rows[1:]}
        self.assertEqual(got, {key: ("n", count) for key, count in expected.items()})
        names = [key[0] for key in expected]
        self.assertIn("fleet/caf\ufffd.txt", names)
        self.assertIn(("fleet/broken.txt", "broken", "malformed", "line 11: 'Z' at column 1 is not a hex digit"),
                      [key for key in expected])

    def test_layout(self):
        for name in ("Monitors", "Dumps"):
            with self.subTest(sheet=name):
                sheet = self.workbook[name]
                rows = self.sheets[name]
                self.assertEqual(sheet.freeze_panes, "A2")
                last = openpyxl_column(len(rows[0]))
                self.assertEqual(sheet.auto_filter.ref, f"A1:{last}{len(rows)}")
                self.assertTrue(all(kind == "s" for kind, _ in rows[0]))
                self.assertTrue(sheet.cell(1, 1).font.b, "the header is not bold")
                for index, (_, title) in enumerate(rows[0], start=1):
                    longest = max(len(str(row[index - 1][1])) for row in rows if len(row) >= index
                                  and row[index - 1][1] is not None)
                    width = sheet.column_dimensions[openpyxl_column(index)].width
                    # Wide enough for the header, its filter button and the longest text (up to a
                    # limit), never wider than that limit.
                    self.assertGreaterEqual(width, max(len(title) + 2, min(longest, 60)), title)
                    self.assertLessEqual(width, 62, title)


def openpyxl_column(number):
    from openpyxl.utils import get_column_letter
    return get_column_letter(number)


class Since(unittest.TestCase):
    """--since: the "Changes" sheet holds the --csv rows typed, "Shared serials" JSON's list."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = pathlib.Path(cls.scratch.name)
        workbook_reader.write_fleet(cls.folder / "fleet", DATA)
        workbook_reader.write_fleet(cls.folder / "before", DATA)
        # PC-0042 only now: its monitors (the spreadsheet traps among them) appeared.
        (cls.folder / "before" / "PC-0042.txt").unlink()
        arguments = ("--since", "before", "fleet")
        cls.csv = csv_rows(run("--csv", *arguments, cwd=cls.folder).stdout.decode("utf-8"))
        cls.json = json.loads(run("--json", *arguments, cwd=cls.folder).stdout)
        cls.xlsx_run = run("--xlsx", "-o", "since.xlsx", *arguments, cwd=cls.folder)
        cls.sheets, _ = workbook_reader.read_sheets(cls.folder / "since.xlsx")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_sheets(self):
        self.assertEqual(list(self.sheets), ["Monitors", "Dumps", "Changes", "Shared serials"])

    def test_changes_hold_the_csv_rows_typed(self):
        rows = self.sheets["Changes"]
        header = [value for _, value in rows[0]]
        self.assertEqual(header, self.csv[0])
        self.assertEqual(len(rows), len(self.csv))
        self.assertEqual(len(rows) - 1, len(self.json["changes"]))
        self.assertGreaterEqual(len(rows), 4)
        for line, (cells, fields) in enumerate(zip(rows[1:], self.csv[1:]), start=2):
            cells = cells + [(None, None)] * (len(header) - len(cells))
            for name, (kind, value), field in zip(header, cells, fields):
                where = f"row {line}, {name}: {field!r} -> {kind} {value!r}"
                if field == "":
                    self.assertIsNone(value, where)
                elif name in NUMBERS:
                    self.assertEqual((kind, value), ("n", float(field)), where)
                else:
                    self.assertEqual((kind, value), ("s", without_guard(field)), where)
        names = [row[header.index("name")] for row in rows[1:]]
        self.assertIn(("s", "=1+1"), names)

    def test_shared_serials_as_the_json(self):
        rows = self.sheets["Shared serials"]
        header = [value for _, value in rows[0]]
        self.assertEqual(header, ["snapshot", "manufacturer", "productCode", "serialNumber",
                                  "serialText", "computers", "records"])
        expected = [[("s", shared["snapshot"]), ("s", shared["manufacturer"]),
                     ("n", shared["productCode"]),
                     ("n", shared["serialNumber"]) if shared["serialNumber"] is not None else (None, None),
                     ("s", shared["serialText"]) if shared["serialText"] is not None else (None, None),
                     ("s", ", ".join(shared["computers"])), ("n", shared["records"])]
                    for shared in self.json["sharedSerials"]]
        got = [row + [(None, None)] * (len(header) - len(row)) for row in rows[1:]]
        self.assertEqual(got, expected)
        self.assertTrue(expected, "the fleet has shared serials")


class CommandLine(unittest.TestCase):
    """--xlsx with and without -o; nothing written where it should not be."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.folder = pathlib.Path(self.scratch.name)
        workbook_reader.write_fleet(self.folder / "fleet", DATA)

    def tearDown(self):
        self.scratch.cleanup()

    def test_refused_command_lines(self):
        cases = [  # arguments, the message's words
            (["--xlsx", "fleet"], b"-o FILE"),
            (["--xlsx", "-o", "-", "fleet"], b"-o FILE"),
            (["--xlsx", "--csv", "-o", "out.xlsx", "fleet"], b"excludes"),
            (["--xlsx", "--bin", "bins", "-o", "out.xlsx", "fleet"], b"excludes"),
        ]
        for arguments, words in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments, cwd=self.folder)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["fleet"])


    def test_files_around_the_workbook(self):
        # An older FILE is replaced whole, and nothing else is left beside it.
        (self.folder / "out.xlsx").write_bytes(b"older")
        result = run("--xlsx", "-o", "out.xlsx", "fleet/real.txt", cwd=self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((self.folder / "out.xlsx").read_bytes()[:2], b"PK")
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["fleet", "out.xlsx"])
        # A folder that is not there: a message naming FILE, exit code 1, nothing made.
        result = run("--xlsx", "-o", "missing/out.xlsx", "fleet/real.txt", cwd=self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"missing/out.xlsx", result.stderr)
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["fleet", "out.xlsx"])


def main():
    global REPORT, DATA
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    REPORT = os.path.abspath(sys.argv[1])
    DATA = pathlib.Path(sys.argv[2])
    program = unittest.main(argv=[sys.argv[0]] + sys.argv[3:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
