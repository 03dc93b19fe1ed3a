#!/usr/bin/env python3
"""Writes the seeds of fuzz_records (fuzz/corpus/records/), in the input layout that
fuzz/fuzz_records.cpp describes: a zone of stretches, then an export built from entry recipes
or given as JSON text. Run it from anywhere; it replaces the directory's files."""
import json
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent / "corpus" / "records"

# ---- the zone ----

NONE, ZERO = 0, 1


def hours(h, m=0):
    """The offset code of whole quarter hours, east of UTC for h >= 0."""
    quarters = (h * 60 + (m if h >= 0 else -m)) // 15
    assert -62 <= quarters <= 63
    return quarters + 64


def with_seconds(k):
    """Offsets within a day that carry seconds; odd k are west of UTC."""
    assert 0 <= k < 96
    return 128 + k


def end(k):
    """The ends: 0-1 +-86399, 2-3 +-86400, 4-5 +-86401, 6-7 +-25 h, 8-9 +-2 days,
    10-11 +-2^30, 12 the 32-bit top, 13 its bottom, 14-25 seconds around the hours."""
    return 224 + k


WHOLE, MARGIN, WINDOW, INSTANT = 0, 1, 2, 3


def answer(mode, margin=0):
    """Margins and windows from margin % 16: 1, 2, 59, 60, 3599, 3600, 43200, 86399, 86400,
    86401, 172799, 172800, 604800 s, a month, a year, 2^40 s; a window's end after the instant
    also from margin // 4 and the instant."""
    assert 0 <= margin < 64
    return mode | margin << 2


UNITS = {1: 0, 60: 1, 3600: 2, 86400: 3, 604800: 4, "month": 5, "year": 6, 2**32: 7}


def after_previous(step, unit=1, tweak=0):
    """A change `step` units after the previous one (or the first entry), -1 to 2 s more."""
    return (((tweak + 1) << 4 | UNITS[unit] << 1 | (1 if step < 0 else 0)), abs(step))


def at_entry(index, tweak=0):
    return (1 << 6 | (tweak + 32), index)


def at_local_midnight(index, incoming=True, days=0, tweak=0):
    return ((2 if incoming else 3) << 6 | (days + 1) << 4 | (tweak + 8), index)


def zone(first, changes=(), built=True, pieces=0):
    """`first`: (offset, answer) before every change; each change (where, offset, answer).
    `pieces`: the list is also written in pieces of that many entries (1 to 7)."""
    assert len(changes) < 16 and 0 <= pieces < 8
    out = bytes([len(changes) | pieces << 4 | (0x80 if built else 0), *first])
    for where, offset, reply in changes:
        out += bytes([*where, offset, reply])
    return out


# ---- the built export ----


def signed(value):
    assert -128 <= value <= 127
    return value & 0xFF


TWEAKS = [0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, 1, 1, 1, 1,
          -2, 2, -3, 3, -5, 5, -8, 8, -15, 15, -16, 16, -59, 59, -60, 60]


def tweak_code(seconds):
    return TWEAKS.index(seconds)


def plus(seconds):
    """The previous second plus -128 to 127 s."""
    return (0 << 5, signed(seconds))


def plus_units(step, unit, tweak=0):
    return (1 << 5 | (tweak + 2) << 3 | UNITS[unit], signed(step))


def utc_midnight(days, tweak=0):
    """The UTC midnight of the previous second's day plus `days`, -16 to 15 s more."""
    return (2 << 5 | tweak_code(tweak), signed(days))


def raw_second(second):
    """A 64-bit second, in the eight bytes after the recipe."""
    return (16, 0, second)


def local_midnight(stretch, days=0, tweak=0):
    """The local midnight under the offset of the `stretch`-th stretch of the recipe."""
    return (3 << 5 | stretch, (days + 8) << 4 | (tweak + 8))


FAR = {"year 0": 0, "year 10000": 1, "year 1": 2, "year 9999": 3, 2**24: 4, 2**31: 5,
       -2**31: 6, 2**35: 7, 2**40: 8, -2**40: 9, 2**60: 10, -2**60: 11, 2**62: 12,
       "top": 13, "bottom": 14, 1700000000: 15}


def far(which, days=0, tweak=0):
    return (4 << 5 | tweak_code(tweak), (days + 8) << 4 | FAR[which])


def fraction(step, power):
    """The previous timestamp plus step * 2^power, power in [-20, 11]."""
    return (5 << 5 | (power + 20), signed(step))


def earlier(back, tweak=0):
    """The second of the entry `back` + 1 entries before, -16 to 15 s off."""
    return (6 << 5 | tweak_code(tweak), back)


def same_slot(step, tweak=0):
    """The previous second plus `step` times as many days as the renderer has slots."""
    return (7 << 5 | tweak_code(tweak), signed(step))


IP_LENGTHS = [0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 39, 45]
PORTS = [0, 80, 443, 65535, -1, 9, 10, 99, 100, 9999, 10000, 999999, 1000000, -1000000,
         2**63 - 1, -2**63]


def name_code(length):
    if length < 48:
        return length
    assert length % 100 == 0 and 100 <= length <= 3200
    return length // 100 + 223


def entry(timestamp, name=4, ip=7, port=80):
    raw = struct.pack("<q", timestamp[2]) if len(timestamp) == 3 else b""
    return bytes([*timestamp[:2], name_code(name), IP_LENGTHS.index(ip) | PORTS.index(port) << 4]) + raw


def built(zone_bytes, timestamps, **fields):
    return zone_bytes + b"".join(entry(t, **fields) for t in timestamps)


def raw(zone_bytes, export):
    return zone_bytes + export.encode()


# ---- the seeds ----

SEEDS = {}

# A day east of UTC, minutes apart and then second by second across 23:00Z, its local midnight,
# back over it, and on into the next UTC day.
SEEDS["one-day-east-many-timestamps"] = built(
    zone((hours(1), answer(WHOLE)), pieces=2),
    [utc_midnight(100), plus_units(22, 3600), plus_units(59, 60), plus(58)]
    + [plus(1)] * 20 + [plus(-30), plus(-1), plus(2)]
    + [plus_units(1, 60)] * 20 + [plus_units(1, 3600, tweak=-1)] * 3)

# Two days west of UTC (-03:30), whose local midnight is 03:30Z, many timestamps in each.
SEEDS["one-day-west-many-timestamps"] = built(
    zone((hours(-3, 30), answer(WHOLE)), pieces=3),
    [utc_midnight(120), plus_units(3, 3600), plus_units(29, 60), plus(59)]
    + [plus(1)] * 8 + [plus(-5)] + [plus_units(7, 60)] * 30
    + [utc_midnight(1), plus(-1), plus(1), plus_units(3, 3600), plus_units(30, 60, tweak=-1),
       plus(1), plus(1)])

# Eight entries, so eight slots: days eight apart share one, back and forth, with earlier
# entries again.
SEEDS["days-sharing-a-slot"] = built(
    zone((hours(5, 30), answer(WHOLE)), pieces=5),
    [utc_midnight(120), plus_units(12, 3600), same_slot(1), same_slot(1, tweak=-5),
     same_slot(-2), earlier(3), same_slot(3, tweak=8), earlier(0, tweak=1)])

# Two entries, two slots: the second two days after the first, so that their days share one,
# given as a raw second.
SEEDS["two-days-sharing-a-slot"] = built(
    zone((ZERO, answer(WHOLE))),
    [utc_midnight(10, tweak=15), raw_second(12 * 86400 + 7215)])

# Pairs, written in pieces of two (two slots, so that days two apart share one): a second
# before or after a UTC midnight, then one either side of the midnight two days on; then pairs
# around local midnights under +01:00.
SEEDS["pairs-around-midnights-two-days-apart"] = built(
    zone((ZERO, answer(WHOLE)), [(at_entry(8), hours(1), answer(WHOLE))], pieces=2),
    [utc_midnight(40, tweak=1), utc_midnight(2, tweak=-1),
     utc_midnight(3, tweak=-1), utc_midnight(2, tweak=1),
     utc_midnight(5, tweak=1), utc_midnight(2, tweak=1),
     plus_units(12, 3600), utc_midnight(2, tweak=-1),
     local_midnight(1, days=3, tweak=1), local_midnight(1, days=2, tweak=-1),
     local_midnight(1, days=3, tweak=-1), local_midnight(1, days=2, tweak=1),
     plus_units(5, 3600), local_midnight(1, days=2, tweak=-1)])

# Changes at entries' seconds and beside them, west and east, each with entries on both sides.
cluster = [plus(-1), plus(1), plus(1), plus_units(1, 3600), plus_units(-2, 3600), plus(127)]
SEEDS["both-sides-of-changes"] = built(
    zone((hours(-5), answer(WHOLE)),
         [(at_entry(1), hours(-4), answer(WHOLE)),
          (at_entry(8, tweak=1), hours(1), answer(WHOLE)),
          (at_entry(14, tweak=-1), hours(2), answer(WHOLE)),
          (at_entry(20), NONE, answer(WHOLE)),
          (after_previous(1, 86400), hours(9, 30), answer(WHOLE))], pieces=2),
    [utc_midnight(30), plus_units(7, 3600)] + cluster
    + [plus_units(1, 86400)] + cluster + [plus_units(30, 60)] + cluster + [plus_units(1, 86400)]
    + cluster + [utc_midnight(1)] + cluster)

# Changes at the local midnights of entries, under the offset coming in and going out, with
# entries at the local midnights either side.
SEEDS["changes-at-local-midnight"] = built(
    zone((hours(2), answer(WHOLE)),
         [(at_local_midnight(0, incoming=False, days=1), hours(3), answer(WHOLE)),
          (at_local_midnight(3, incoming=True, days=1), hours(-7), answer(WHOLE)),
          (at_local_midnight(6, incoming=False, days=1, tweak=-1), hours(-8), answer(WHOLE)),
          (at_local_midnight(9, incoming=True, days=2, tweak=1), hours(12, 45), answer(WHOLE))]),
    [utc_midnight(60), plus_units(12, 3600),
     local_midnight(1, days=1, tweak=-1), local_midnight(1, days=0), local_midnight(1, tweak=1),
     local_midnight(2, days=1, tweak=-1), local_midnight(2), local_midnight(3, tweak=1),
     local_midnight(3, days=1, tweak=-1), local_midnight(3), local_midnight(4, tweak=1),
     local_midnight(4, days=1), local_midnight(4, days=-1, tweak=-1), plus(1)])


def changing_zone(reply, pieces=0):
    changes = [(at_entry(2), hours(2), reply), (at_entry(5, tweak=-1), hours(-6), reply),
               (after_previous(3, 3600), with_seconds(17), reply),
               (after_previous(1, 86400, tweak=1), hours(1), reply)]
    return zone((hours(1), reply), changes, pieces=pieces)


timeline = ([utc_midnight(127), plus_units(22, 3600)] + cluster + [plus_units(1, 3600)]
            + cluster + [plus_units(2, 3600)] + cluster + [plus_units(1, 86400)] + cluster
            + [earlier(20), earlier(5), earlier(11)])

# The same timeline under a zone whose answers hold for a part of their stretch: a margin off
# each end, a window around the instant, or the instant alone.
SEEDS["answers-with-margins"] = built(changing_zone(answer(MARGIN, margin=5)), timeline)
SEEDS["answers-in-windows"] = built(changing_zone(answer(WINDOW, margin=27)), timeline)
SEEDS["answers-in-windows-in-pieces"] = built(
    changing_zone(answer(WINDOW, margin=27), pieces=7), timeline)
SEEDS["answers-for-the-instant-alone"] = built(changing_zone(answer(INSTANT)), timeline)
SEEDS["answers-for-whole-stretches"] = built(changing_zone(answer(WHOLE)), timeline)

# Offsets that carry seconds, west and east, and stretches without an answer.
SEEDS["offsets-with-seconds"] = built(
    zone((with_seconds(0), answer(WHOLE)),
         [(at_entry(2), with_seconds(1), answer(WHOLE)),
          (at_entry(4), NONE, answer(MARGIN, margin=2)),
          (at_entry(6), with_seconds(94), answer(WINDOW, margin=8)),
          (at_entry(8), with_seconds(95), answer(WHOLE)),
          (at_entry(10), with_seconds(60), answer(WHOLE))]),
    [utc_midnight(-100), plus_units(23, 3600)] + [plus_units(17, 60), plus(-1)] * 6
    + [local_midnight(4), local_midnight(4, tweak=-1), local_midnight(5), local_midnight(5, 1)])

# Offsets of a day and more, to the 32-bit ends, and those a second either side of a day.
SEEDS["offsets-of-a-day-and-more"] = built(
    zone((end(0), answer(WHOLE)),
         [(at_entry(2), end(1), answer(WHOLE)), (at_entry(4), end(2), answer(WHOLE)),
          (at_entry(6), end(3), answer(WHOLE)), (at_entry(8), end(7), answer(WHOLE)),
          (at_entry(10), end(12), answer(WHOLE)), (at_entry(12), end(13), answer(WHOLE)),
          (at_entry(14), end(5), answer(INSTANT)), (at_entry(16), ZERO, answer(WHOLE))]),
    [utc_midnight(50), plus_units(12, 3600)]
    + [plus(1), plus_units(1, 3600)] * 8 + [earlier(3), earlier(9)])

# Years 0 and 9999 and their neighbours, where the renderer keeps days and where it does not,
# under the offsets farthest east and west; then seconds far beyond and the 64-bit ends.
year_ends = [far("year 0", days=-1), far("year 0"), far("year 0", days=1), far("year 1", days=-1),
             plus_units(1, 86400), plus_units(-2, 86400), far("year 10000", days=-1),
             far("year 10000"), far("year 10000", days=1), far("year 9999", days=1),
             plus_units(-1, 86400), plus_units(1, 3600), far("year 0", days=-1),
             far("year 10000", days=-2), far(2**60), far(-2**60), far("top"), far("bottom"),
             far(2**62), far(2**40)]
SEEDS["years-0-and-9999-east"] = built(zone((hours(14), answer(WHOLE))), year_ends)
SEEDS["years-0-and-9999-west"] = built(
    zone((hours(-12), answer(WHOLE)), [(at_entry(14), with_seconds(33), answer(WHOLE))]),
    year_ends)

# A long Name first, then shorter ones, and Ips of each length.
SEEDS["long-name-before-shorter-ones"] = b"".join(
    [zone((hours(-9), answer(WHOLE))),
     entry(utc_midnight(20), name=3200, ip=45, port=-2**63),
     entry(plus(1), name=1000, ip=33, port=65535), entry(plus(1), name=47, ip=16),
     entry(plus(1), name=33, ip=8), entry(plus(1), name=32, ip=4, port=-1),
     entry(plus(1), name=16, ip=3), entry(plus(1), name=8, ip=2, port=0),
     entry(plus(1), name=3, ip=1), entry(plus(1), name=1, ip=0), entry(plus(1), name=0, ip=0)])

# Fractions of a second on both sides of 0 and of a day's end, truncated toward zero.
SEEDS["fractions"] = built(
    zone((hours(-1), answer(WHOLE)), [(at_entry(0), hours(1), answer(WHOLE))]),
    [fraction(-3, -1), fraction(-1, -2), fraction(-1, -2), fraction(4, -1), fraction(1, -3),
     fraction(-1, -20), utc_midnight(1), fraction(-1, -4), fraction(1, -4), fraction(1, -4)])


def many_entries(count):
    """`count` entries over a month under a zone of many changes and answers of each kind,
    every step chosen by a small generator, so that the ring of answers turns over."""
    state = 12345
    recipes = [far(1700000000)]
    steps = [plus(1), plus(-1), plus(60), plus_units(1, 3600), plus_units(-3, 3600),
             plus_units(1, 86400), plus_units(-1, 86400), earlier(7), earlier(30),
             same_slot(1), same_slot(-1), local_midnight(1), local_midnight(2, tweak=-1),
             utc_midnight(1), utc_midnight(-1, tweak=-1), plus_units(5, 604800)]
    for _ in range(count - 1):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        recipes.append(steps[state >> 16 & 15])
    changes = []
    for k in range(15):
        where = after_previous(2 + k % 3, 86400, tweak=k % 4 - 1) if k % 2 else at_entry(7 * k)
        changes.append((where, [hours(1), hours(-2), NONE, with_seconds(k), ZERO][k % 5],
                        answer(k % 4, margin=k)))
    return built(zone((hours(2), answer(WHOLE)), changes, pieces=2), recipes)


SEEDS["three-hundred-entries"] = many_entries(300)

# Exports as JSON text: numbers with exponents reach far years.
SEEDS["export-with-exponents"] = raw(
    zone((hours(1), answer(WHOLE)),
         [(at_entry(1), hours(2), answer(WHOLE)), (at_entry(3), hours(-11), answer(INSTANT))],
         built=False),
    json.dumps([{"Ip": "10.0.0.1", "Name": "gateway", "Port": 80, "Timestamp": 1e9},
                {"Ip": "2001:db8::7", "Name": "", "Port": 443, "Timestamp": 1000000064},
                {"Name": "edge", "Timestamp": 1.0000001e9}, {"Timestamp": -6.2167219e10},
                {"Timestamp": 2.534023e11}, {"Timestamp": 1e30}, {"Timestamp": -3.4e38},
                {"Timestamp": -1.9}, None], separators=(",", ":")))
SEEDS["export-long-name-first"] = raw(
    zone((hours(-4), answer(WHOLE)), built=False),
    '[{"Name":"' + "n" * 300 + '","Ip":"' + "1" * 40 + '","Port":-9223372036854775808},'
    '{"Name":"a"},{"Ip":"b"},{},{"Timestamp":1e9}]')


def main():
    HERE.mkdir(parents=True, exist_ok=True)
    for old in HERE.iterdir():
        old.unlink()
    for name, data in SEEDS.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
