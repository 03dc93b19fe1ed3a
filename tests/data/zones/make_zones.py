#!/usr/bin/env python3
"""Writes the crafted zone files beside this script (run it after changing them).

Each file is a small TZif zone file whose data the C library reads otherwise than the plain
reading would suggest, or refuses; zone_test.cpp runs logconv with TZDIR pointing at a copy and
compares every record with the C library's own answer. The files are committed, so nothing
runs this script at build or test time.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def data(width, transitions, indexes, types, chars, isstd=b"", isut=b"", counts=None):
    """One header's counts and the data after it, with `width`-byte times.

    types: (offset east in seconds, daylight-saving flag byte, abbreviation index) each.
    counts: header counts to state instead of the true ones.
    """
    stated = dict(isut=len(isut), isstd=len(isstd), leap=0, time=len(transitions),
                  type=len(types), char=len(chars))
    stated.update(counts or {})
    time = ">q" if width == 8 else ">i"
    body = b"".join(struct.pack(time, t) for t in transitions) + bytes(indexes)
    body += b"".join(struct.pack(">iBB", *t) for t in types) + chars + isstd + isut
    return stated, body


def header(version, counts):
    return (b"TZif" + version + bytes(15) +
            struct.pack(">6I", counts["isut"], counts["isstd"], counts["leap"], counts["time"],
                        counts["type"], counts["char"]))


def zone(transitions, indexes, types, chars, footer, **flaws):
    """A version 2 file: a minimal version 1 block, which the C library skips, then the data
    with 64-bit times and `footer`, the bytes after that data ("\\nRULES\\n" when well formed).
    """
    counts1, data1 = data(4, [], [], [(0, 0, 0)], b"\0")
    counts2, data2 = data(8, transitions, indexes, types, chars, **flaws)
    return header(b"2", counts1) + data1 + header(b"2", counts2) + data2 + footer


def version1(transitions, indexes, types, chars):
    counts, body = data(4, transitions, indexes, types, chars)
    return header(b"\0", counts) + body


def year_start(year):
    """1 January 00:00 UTC of `year`, for 1970 to 2099."""
    return (year - 1970) * 31536000 + ((year - 1969) // 4) * 86400


# Two local time types that no rule string below names: +03 standard time and +02 daylight
# saving time, so that an answer shows whether it came from the file or from the rules.
PLUS3 = (10800, 0, 0)
PLUS2 = (7200, 1, 4)
CHARS = b"+03\0+02\0"
STEADY = b"\n<+03>-3\n"

FILES = {
    # Well formed: every change comes from the data, so logconv serves spans from it.
    "valid.tzif": zone([year_start(2000), year_start(2000) + 182 * 86400], [1, 0], [PLUS3, PLUS2], CHARS,
                       b"\n<+03>-3<+02>-2,M3.5.0/0,M10.5.0/0\n"),
    # No transitions: the C library gives the one type's offset at every instant and never
    # reads the footer's rules.
    "no_transitions.tzif": zone([], [], [PLUS3], CHARS, b"\nAAA5BBB,M3.2.0,M11.1.0\n"),
    # Files the C library refuses; it then reads TZ as rules.
    "isdst_2.tzif": zone([], [], [(10800, 2, 0)], CHARS, STEADY),
    "type_index_past_types.tzif": zone([year_start(2000)], [1], [PLUS3], CHARS, STEADY),
    "abbreviation_past_chars.tzif": zone([], [], [(10800, 0, 9)], CHARS, STEADY),
    "isstd_above_types.tzif": zone([], [], [PLUS3], CHARS, STEADY, isstd=b"\0\0"),
    "isut_above_types.tzif": zone([], [], [PLUS3], CHARS, STEADY, isut=b"\0\0"),
    "no_types.tzif": zone([year_start(2000)], [0], [], CHARS, STEADY),
    # Version 1, without a footer: +03 from each 1 January 12:00 UTC, +02 from each 1 July,
    # 2020 to 2030, and +03 from 2031 on. The C library reads nothing after the data, so
    # padding there (the test makes the file larger than any zone file read whole) keeps it
    # valid.
    "version1.tzif": version1(
        [year_start(y) + d for y in range(2020, 2032) for d in (43200, 181 * 86400)][:-1],
        [i % 2 for i in range(23)], [PLUS3, PLUS2], CHARS),
    # A line after the footer's: the C library reads the footer to the end of the file, so
    # for it "AAA5" is followed by a line feed instead of ending there.
    "footer_then_blank_line.tzif": zone([year_start(2000)], [1], [PLUS3, PLUS2], CHARS, b"\nAAA5\n\n"),
    # A footer with a daylight-saving name and no rules: the C library takes the rules from
    # its "posixrules" file at its first question after the last transition, and then
    # answers every instant from that file.
    "footer_daylight_without_rules.tzif": zone([year_start(2000)], [1], [PLUS3, PLUS2], CHARS,
                                               b"\nAAA5BBB\n"),
    "posixrules.tzif": zone(
        [year_start(y) + d for y in range(1995, 2006) for d in (90 * 86400, 300 * 86400)],
        [1 - i % 2 for i in range(22)], [(-18000, 0, 0), (-14400, 1, 4)], b"EST\0EDT\0",
        b"\nEST5EDT,M3.2.0,M11.1.0\n"),
    # Transitions out of order: the C library searches them as if sorted, and answers +02
    # from 2010 to 2020, +03 before and after.
    "transitions_out_of_order.tzif": zone(
        [year_start(2010), year_start(2000), year_start(2030) + 43200, year_start(2020)],
        [1, 1, 0, 0], [PLUS3, PLUS2], CHARS, STEADY),
}

for name, contents in FILES.items():
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(contents)
